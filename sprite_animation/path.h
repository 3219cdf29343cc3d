#pragma once
// A file path held in a fixed buffer of N characters (at most N − 1 used, NUL-terminated),
// with the position of its file-name part: the character after the last "/", unset when the
// path has no "/". Used to resolve the image and atlas names of sprite-animation files against
// the file's own folder or the content folder.
//
// A path of N characters or more is rejected: the buffer then holds the empty path, the
// file-name position stays unset and every replacement fails.

#include <cstddef>
#include <cstring>

namespace AnimationBuilder::SpriteAnimation {

template <size_t N>
class Path {
    static_assert(N >= 2, "a path needs room for one character and its terminator");

  public:
    // Copies path when it is shorter than N characters (null reads as empty).
    explicit Path(const char* path) {
        buffer_[0] = '\0';
        if (path == nullptr) {
            return;
        }
        const size_t length = std::strlen(path);
        if (length >= N) {
            return;
        }
        std::memcpy(buffer_, path, length + 1);
        findFileName();
    }

    const char* c_str() const { return buffer_; }
    // The file-name part, or null when the path has no "/".
    const char* fileName() const { return fileName_ < 0 ? nullptr : buffer_ + fileName_; }

    // Replaces everything after the last "/" by name. Returns the file-name position; null,
    // with the path unchanged, when it has no "/" or the result would pass N − 2 characters.
    char* replaceFileName(const char* name) {
        if (fileName_ < 0 || name == nullptr) {
            return nullptr;
        }
        const size_t head = static_cast<size_t>(fileName_);
        const size_t length = std::strlen(name);
        if (head + length > kMaxReplaced) {
            return nullptr;
        }
        std::memmove(buffer_ + head, name, length + 1);
        findFileName();
        return fileNamePosition();
    }

    // Replaces everything after the last "." anywhere in the path by ext. Returns the
    // file-name position (null when the path has no "/", even though the path changed); null,
    // with the path unchanged, when it has no "." or the result would pass N − 2 characters.
    char* replaceExtension(const char* ext) {
        if (ext == nullptr) {
            return nullptr;
        }
        const char* dot = std::strrchr(buffer_, '.');
        if (dot == nullptr) {
            return nullptr;
        }
        const size_t head = static_cast<size_t>(dot - buffer_) + 1;
        const size_t length = std::strlen(ext);
        if (head + length > kMaxReplaced) {
            return nullptr;
        }
        std::memmove(buffer_ + head, ext, length + 1);
        findFileName();
        return fileNamePosition();
    }

    // Removes "./" and resolves "../" in place, left to right: "../" at the start is dropped,
    // "x/../" removes the component x, and scanning resumes where the removed part began (so
    // a/b/c/../../d becomes a/d). The result is never longer than before.
    void normalizePath() {
        size_t read = 0;
        size_t write = 0;
        char* s = buffer_;
        while (s[read] != '\0') {
            const bool atComponentStart = read == 0 || s[read - 1] == '/';
            if (atComponentStart && s[read] == '.' && s[read + 1] == '/') {
                read += 2;
                continue;
            }
            if (atComponentStart && s[read] == '.' && s[read + 1] == '.' && s[read + 2] == '/') {
                read += 3;
                // Drop the last written component together with its "/".
                if (write > 0) {
                    size_t back = write - 1;  // the "/" ending the previous component
                    while (back > 0 && s[back - 1] != '/') {
                        --back;
                    }
                    write = back;
                }
                continue;
            }
            s[write++] = s[read++];
        }
        s[write] = '\0';
        findFileName();
    }

  private:
    // A replacement may make the path at most this long.
    static constexpr size_t kMaxReplaced = N - 2;

    void findFileName() {
        const char* slash = std::strrchr(buffer_, '/');
        fileName_ = slash == nullptr ? -1 : static_cast<long>(slash - buffer_) + 1;
    }
    char* fileNamePosition() { return fileName_ < 0 ? nullptr : buffer_ + fileName_; }

    char buffer_[N];
    long fileName_ = -1;
};

}  // namespace AnimationBuilder::SpriteAnimation
