/*
 * Implements a byte range as a raw pointer and length plus a type-erased shared owner. Copies and
 * slices carry the same owner, so its deleter runs when the last of them goes; views leave it
 * empty. Null data never gets an owner.
 */
#include "proxy/blob.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace CProxy {

BlobPtr::BlobPtr(const void* data, uint32_t length, bool owned) {
    reset(data, length, owned);
}

BlobPtr::BlobPtr(const void* data, uint32_t length, std::shared_ptr<void> owner)
    : _data(static_cast<char*>(const_cast<void*>(data))),
      _owner(data ? std::move(owner) : nullptr),
      _length(length) {}

BlobPtr::BlobPtr(const void* data, uint32_t length)
    : _data(static_cast<char*>(const_cast<void*>(data))), _length(length) {}

BlobPtr::BlobPtr(const char* text)
    : _data(const_cast<char*>(text)),
      _length(text ? static_cast<uint32_t>(std::strlen(text)) : 0) {}

void BlobPtr::reset() {
    _data = nullptr;
    _owner.reset();
    _length = 0;
}

void BlobPtr::reset(const void* data, uint32_t length, bool owned) {
    char* bytes = static_cast<char*>(const_cast<void*>(data));
    if (owned && bytes) {
        _owner = std::shared_ptr<void>(bytes, [](void* p) { std::free(p); });
    } else {
        _owner.reset();
    }
    _data = bytes;
    _length = length;
}

BlobPtr BlobPtr::allocBuffer(uint32_t length) {
    // The extra byte also makes a request for length 0 allocate something, so success yields an
    // empty value and not the null blob.
    char* bytes = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (!bytes) {
        return BlobPtr();
    }
    bytes[length] = '\0';
    return BlobPtr(bytes, length, true);
}

BlobPtr BlobPtr::copyString(const std::string& text) {
    BlobPtr blob = allocBuffer(static_cast<uint32_t>(text.size()));
    if (blob) {
        std::memcpy(blob._data, text.data(), text.size());
    }
    return blob;
}

std::string BlobPtr::toString() const {
    return _data ? std::string(_data, _length) : std::string();
}

BlobPtr BlobPtr::slice(uint32_t offset, uint32_t length) const {
    // Subtracting avoids 32-bit wraparound: with _length 10, offset 8 and length 4294967295, the
    // sum would wrap to 7 and pass, while 10 - 8 = 2 rejects it. Offset 10 with length 0 passes
    // and gives a non-null empty slice.
    if (!_data || offset > _length || length > _length - offset) {
        return BlobPtr();
    }
    BlobPtr view;
    view._data = _data + offset;
    view._length = length;
    view._owner = _owner;
    return view;
}

}  // namespace CProxy
