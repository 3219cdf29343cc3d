/*
 * Serves file bytes from a map keyed by name and falls back to the engine's file utilities on a
 * miss. Loaded and preset files both go through one insertion helper, which copies the bytes and
 * starts them unreferenced. Reference calls then move a per-entry count together with a running
 * total, and the entry's count decides when its bytes are freed.
 */
#include "animation/file_cache.h"

#include "engine/file_utils.h"

namespace AnimationBuilder {

FileCache* FileCache::sharedFileCache() {
    static FileCache instance;
    return &instance;
}

// The 10 is a minimum bucket count; the map starts empty.
FileCache::FileCache() : entries_(10) {}

FileCache::~FileCache() {
    clean();
}

// Both callers make sure that name has no entry first, so resetting the count here cannot lose
// references still included in totalReferences_.
FileCache::Entry& FileCache::enter(const std::string& name, const char* data, size_t length) {
    Entry& entry = entries_[name];
    entry.count = 0;
    entry.bytes.reserve(length + 1);
    entry.bytes.assign(data, data + length);
    // The terminator lets text parsers take the bytes as a C string, and keeps the size at 1 or
    // more, so the subtraction in readFile() cannot wrap for an empty preset.
    entry.bytes.push_back('\0');
    return entry;
}

const char* FileCache::readFile(const char* name, unsigned int* size) {
    if (name == nullptr) {
        return nullptr;
    }
    if (auto it = entries_.find(name); it != entries_.end()) {
        if (size != nullptr) {
            *size = static_cast<unsigned int>(it->second.bytes.size() - 1);
        }
        return it->second.bytes.data();
    }
    const stage::FileUtils& files = stage::FileUtils::instance();
    const std::string path = files.fullPathForFilename(name);
    std::string content;
    if (path.empty() || !files.readFile(path, content) || content.empty()) {
        return nullptr;
    }
    const Entry& entry = enter(name, content.data(), content.size());
    if (size != nullptr) {
        *size = static_cast<unsigned int>(content.size());
    }
    return entry.bytes.data();
}

void FileCache::presetFile(const char* name, const char* data, unsigned int length) {
    if (name == nullptr || (data == nullptr && length != 0) || entries_.count(name) != 0) {
        return;
    }
    enter(name, data, length);
}

bool FileCache::isFileExist(const char* name) const {
    if (name == nullptr) {
        return false;
    }
    return entries_.count(name) != 0 || stage::FileUtils::instance().isFileExist(name);
}

void FileCache::incRef(const char* name) {
    if (name == nullptr) {
        return;
    }
    if (auto it = entries_.find(name); it != entries_.end()) {
        ++it->second.count;
        ++totalReferences_;
    }
}

void FileCache::decRef(const char* name) {
    if (name == nullptr) {
        return;
    }
    if (auto it = entries_.find(name); it != entries_.end()) {
        --totalReferences_;
        // The test sees the count before the decrement: 1 erases the entry, while 0 becomes -1 and
        // the entry stays.
        if (it->second.count-- == 1) {
            entries_.erase(it);
        }
    }
}

void FileCache::clean() {
    // Only entries at count 0 go, also when the references add up to 0 over entries whose
    // counts went negative.
    std::erase_if(entries_, [](const auto& item) { return item.second.count == 0; });
}

void FileCache::dumpCache() const {
    for ([[maybe_unused]] const auto& item : entries_) {
    }
}

int32_t FileCache::referenceCount(const char* name) const {
    if (name == nullptr) {
        return 0;
    }
    auto it = entries_.find(name);
    return it != entries_.end() ? it->second.count : 0;
}

}  // namespace AnimationBuilder
