/*
 * Walks a cursor through a bundle buffer and collects one chunk per URL, version and body triple.
 * parse maps a file and hands it to parseBuffer, whose loop calls readChunk until the cursor meets
 * the end; the three field readers all go through _readHeader, which checks the tag and length
 * before moving past the value. URLs and versions are copied, bodies are slices of the buffer.
 */
#include "proxy/bundle_parser.h"

#include "proxy/file_utils.h"

namespace CProxy {

bool BundleParser::parse(const std::string& path) {
    clear();
    // Mapped, not read into a copy: the chunk bodies are views of the file's pages.
    return parseBuffer(FileUtils::mapBlob(path));
}

bool BundleParser::parseBuffer(const BlobPtr& buffer) {
    clear();
    if (!buffer) {
        return false;
    }
    _buffer = buffer;
    _cursor = _buffer.data();
    _end = _cursor + _buffer.length();
    // An empty non-null buffer skips the loop and succeeds with no chunks. Each successful chunk
    // consumes at least 15 bytes, three 5-byte headers, so the loop ends.
    while (_cursor < _end) {
        Chunk chunk;
        if (!readChunk(chunk)) {
            return false;
        }
        _chunks.push_back(std::move(chunk));
    }
    return true;
}

void BundleParser::clear() {
    _buffer.reset();
    _cursor = nullptr;
    _end = nullptr;
    _chunks.clear();
}

bool BundleParser::readChunk(Chunk& chunk) {
    return readURL(chunk) && readVer(chunk) && readBody(chunk);
}

bool BundleParser::readURL(Chunk& chunk) {
    return readTLV(tagURL, chunk.url);
}

bool BundleParser::readVer(Chunk& chunk) {
    return readTLV(tagVersion, chunk.version);
}

bool BundleParser::readBody(Chunk& chunk) {
    return readTLV(tagBody, chunk.body);
}

bool BundleParser::readTLV(unsigned char tag, std::string& value) {
    const char* begin = nullptr;
    uint32_t length = 0;
    if (!_readHeader(tag, &begin, &length)) {
        return false;
    }
    value.assign(begin, length);
    return true;
}

bool BundleParser::readTLV(unsigned char tag, BlobPtr& value) {
    const char* begin = nullptr;
    uint32_t length = 0;
    if (!_readHeader(tag, &begin, &length)) {
        return false;
    }
    // A view into the file buffer that shares its ownership.
    value = _buffer.slice(static_cast<uint32_t>(begin - _buffer.data()), length);
    // An empty body as the last field still succeeds: its slice starts at the buffer's end with
    // length 0 and is not null.
    return !value.isNull();
}

bool BundleParser::readChar(unsigned char& value) {
    if (_cursor == nullptr || _remaining() < 1) {
        return false;
    }
    value = static_cast<unsigned char>(*_cursor);
    _cursor += 1;
    return true;
}

bool BundleParser::readInt(uint32_t& value) {
    if (_cursor == nullptr || _remaining() < 4) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(_cursor);
    // Bytes 00 00 01 02 give 258. Widening to uint32_t first keeps a top byte of 0x80 or more from
    // being shifted into an int's sign bit.
    value = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
            uint32_t{bytes[3]};
    _cursor += 4;
    return true;
}

bool BundleParser::_readHeader(unsigned char tag, const char** begin, uint32_t* length) {
    unsigned char found = 0;
    if (!readChar(found) || found != tag || !readInt(*length)) {
        return false;
    }
    // Compared as sizes, never by forming a pointer past the end.
    if (*length > _remaining()) {
        return false;
    }
    *begin = _cursor;
    _cursor += *length;
    return true;
}

}  // namespace CProxy
