#pragma once
// The host's side of the page's key/value files, as moxhost and the tests play it: one
// directory, one file a key. A key becomes its file name the way the Java host encodes it
// (URL form encoding: letters, digits, "-" and "_" stay, a blank becomes "+", every other byte
// "%XX" in upper case, "." and "*" included), so no key can name a path outside the directory
// or the temporary name ("<name>.tmp") of another key. The empty key is the file "%", a name
// the encoding never makes otherwise.

#include <string>

#include "platform/host_calls.h"

namespace moxhost {

class StorageDirectory {
  public:
    // directory: where the files live (created on demand); a trailing "/" is dropped.
    explicit StorageDirectory(std::string directory);

    static std::string fileNameForKey(const std::string& key);
    const std::string& directory() const { return directory_; }
    // The absolute path of key's file.
    std::string toRealPath(const std::string& key) const;
    // Creates the directory (and its parents) when missing.
    void createIfNeeded() const;
    // Deletes every file directly in the directory.
    void clear() const;

    // Answers the host calls "toRealPath", "createStorageDirIfNeeded" and "storageClear" of
    // "jp/kelo/mox/PlatformBridge": true (with the result) for those, false for any other.
    // Safe from several threads at once.
    bool answer(const platform::HostCall& call, std::string& result) const;

  private:
    std::string directory_;
};

}  // namespace moxhost
