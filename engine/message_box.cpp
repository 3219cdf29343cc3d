/*
 * Keeps messages in one process-wide list that grows until cleared; readers receive a copy.
 */
#include "engine/message_box.h"

#include "platform/log.h"

namespace stage {
namespace {

std::vector<ShownMessage>& shown() {
    // Allocated once and not deleted, so the list stays usable during static destruction at exit.
    static std::vector<ShownMessage>* messages = new std::vector<ShownMessage>();
    return *messages;
}

}  // namespace

void messageBox(const char* text, const char* title) {
    ShownMessage message{title != nullptr ? title : "", text != nullptr ? text : ""};
    MOX_LOGW("stage", "message box: %s: %s", message.title.c_str(), message.text.c_str());
    shown().push_back(std::move(message));
}

std::vector<ShownMessage> shownMessages() {
    return shown();
}

void clearShownMessages() {
    shown().clear();
}

}  // namespace stage
