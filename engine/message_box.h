#pragma once
// The engine's message box. Here it never blocks: it logs the text under the tag "stage" at
// warning priority and records it, so tests and the host can see what would have been shown.

#include <string>
#include <vector>

namespace stage {

struct ShownMessage {
    std::string title;
    std::string text;
};

// Null texts count as empty.
void messageBox(const char* text, const char* title);

// Every message shown since the last clear, oldest first.
std::vector<ShownMessage> shownMessages();
void clearShownMessages();

}  // namespace stage
