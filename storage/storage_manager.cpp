/*
 * Forwards C-string calls to the shared LocalStore and answers null keys or paths itself. Both
 * text-returning calls share one buffer, so a successful call of either overwrites the text the
 * other returned.
 */
#include "storage/storage_manager.h"

#include <optional>
#include <string>

#include "engine/local_store.h"

namespace LocalStorage {
namespace {

// The text handed out by GetItem and GetAllKeys, kept until the next call.
std::string& lastText() {
    // Never deleted, so the destruction of statics at exit cannot invalidate a pointer already
    // handed out.
    static std::string* text = new std::string();
    return *text;
}

const char* keep(std::optional<std::string> text) {
    if (!text) {
        return nullptr;
    }
    lastText() = std::move(*text);
    return lastText().c_str();
}

}  // namespace

bool StorageManager::Init(const char* path) {
    return path != nullptr && stage::LocalStore::shared().open(path);
}

void StorageManager::Free() {
    stage::LocalStore::shared().close();
}

bool StorageManager::SetItem(const char* key, const char* value) {
    return key != nullptr &&
           stage::LocalStore::shared().setItem(key, value != nullptr ? value : "");
}

const char* StorageManager::GetItem(const char* key) {
    if (key == nullptr) {
        return nullptr;
    }
    std::optional<std::string> text = stage::LocalStore::shared().getItem(key);
    // A text starting with NUL would look empty to a C-string reader, so it gives null too. This
    // return leaves the previously kept text unchanged.
    if (!text || text->empty() || text->front() == '\0') {
        return nullptr;
    }
    return keep(std::move(text));
}

bool StorageManager::RemoveItem(const char* key) {
    return key != nullptr && stage::LocalStore::shared().removeItem(key);
}

const char* StorageManager::GetAllKeys() {
    return keep(stage::LocalStore::shared().allKeysJson());
}

}  // namespace LocalStorage
