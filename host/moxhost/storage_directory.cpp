/*
 * Turns page keys into file names inside one directory and carries out the three storage host
 * calls that answer() recognises. The constructor settles directory_ once and the const methods
 * only read it. File system errors go into error codes that are dropped, so no failure is reported
 * to the caller.
 */
#include "host/moxhost/storage_directory.h"

#include <filesystem>
#include <system_error>

namespace moxhost {

StorageDirectory::StorageDirectory(std::string directory) : directory_(std::move(directory)) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(directory_, error);
    if (!error) {
        directory_ = absolute.lexically_normal().string();
    }
    // Normalising keeps a trailing slash, which toRealPath would double. The size test leaves the
    // root "/" as it is.
    while (directory_.size() > 1 && directory_.back() == '/') {
        directory_.pop_back();
    }
}

std::string StorageDirectory::fileNameForKey(const std::string& key) {
    if (key.empty()) {
        return "%";
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::string name;
    // The key "a.b c" becomes "a%2Eb+c". The byte is taken as unsigned because a negative char
    // would index outside kHex.
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '_') {
            name.push_back(c);
        } else if (byte == ' ') {
            name.push_back('+');
        } else {
            name.push_back('%');
            name.push_back(kHex[byte >> 4]);
            name.push_back(kHex[byte & 15]);
        }
    }
    return name;
}

std::string StorageDirectory::toRealPath(const std::string& key) const {
    return directory_ + "/" + fileNameForKey(key);
}

void StorageDirectory::createIfNeeded() const {
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
}

void StorageDirectory::clear() const {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory_, error)) {
        std::error_code ignored;
        if (!entry.is_directory(ignored)) {
            std::filesystem::remove(entry.path(), ignored);
        }
    }
}

// Calls without a value leave result untouched; true only means that the call was recognised.
bool StorageDirectory::answer(const platform::HostCall& call, std::string& result) const {
    if (call.className != "jp/kelo/mox/PlatformBridge") {
        return false;
    }
    if (call.method == "toRealPath" && call.stringArgs.size() == 1) {
        result = toRealPath(call.stringArgs[0]);
        return true;
    }
    if (call.method == "createStorageDirIfNeeded") {
        createIfNeeded();
        return true;
    }
    if (call.method == "storageClear") {
        clear();
        return true;
    }
    return false;
}

}  // namespace moxhost
