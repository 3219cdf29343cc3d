#pragma once
// CProxy::BlobPtr: a reference-counted view of a byte range (file contents, downloaded bodies,
// bundle chunks, pieces of rewritten style sheets). A blob either owns its memory (released
// with free() when the last copy goes away) or views memory owned elsewhere, which must then
// outlive every copy of the blob.
//
// Null data means "no value" (a missing file, a failed read); non-null data with length 0 is
// an empty value. Buffers the blob allocates itself (allocBuffer, copyString) always carry one
// zero byte after the data, so data() can be read as a C string.
//
// Copies share the range and the ownership; the count is atomic, so copies may be handed
// between threads. The bytes themselves are not synchronised.

#include <cstdint>
#include <memory>
#include <string>

namespace CProxy {

class BlobPtr {
  public:
    // Null blob, length 0.
    BlobPtr() = default;
    // Takes [data, data + length). When owned, data must come from malloc() and is released
    // with free() when the last copy goes away.
    BlobPtr(const void* data, uint32_t length, bool owned);
    // Takes [data, data + length), kept alive by owner: whatever releases that memory when the
    // last copy of the blob (and of its slices) goes away, such as a file mapping.
    BlobPtr(const void* data, uint32_t length, std::shared_ptr<void> owner);
    // Non-owning view of [data, data + length).
    BlobPtr(const void* data, uint32_t length);
    // Non-owning view of a C string, length = strlen (null pointer gives a null blob).
    explicit BlobPtr(const char* text);
    // Non-owning view of [begin, end); end must not precede begin. A template so that a
    // literal 0 length never selects this form.
    template <class T>
    BlobPtr(const T* begin, const T* end)
        : BlobPtr(begin, static_cast<uint32_t>(reinterpret_cast<const char*>(end) -
                                               reinterpret_cast<const char*>(begin))) {}

    // Back to the null blob.
    void reset();
    // Same as the three-argument constructor.
    void reset(const void* data, uint32_t length, bool owned);

    // New owned buffer of length + 1 bytes; length() is the requested length and the extra
    // byte is 0 (the rest is uninitialised). Null blob when the memory cannot be allocated.
    static BlobPtr allocBuffer(uint32_t length);
    // New owned copy of text including its terminating zero; length() = text.size().
    static BlobPtr copyString(const std::string& text);

    // First byte, or nullptr for the null blob. Writable only for buffers this blob allocated.
    char* data() const { return _data; }
    uint32_t length() const { return _length; }
    bool isNull() const { return _data == nullptr; }
    explicit operator bool() const { return _data != nullptr; }
    // The bytes as a string (empty for the null blob).
    std::string toString() const;
    // A view of [offset, offset + length) of this blob that shares its ownership (the memory
    // stays alive while the slice lives). Null blob when the range does not lie inside this
    // blob or this blob is null.
    BlobPtr slice(uint32_t offset, uint32_t length) const;

  private:
    char* _data = nullptr;
    std::shared_ptr<void> _owner;  // empty for views; frees the memory of owned ranges
    uint32_t _length = 0;
};

}  // namespace CProxy
