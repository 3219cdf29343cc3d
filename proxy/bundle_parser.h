#pragma once
// CProxy::BundleParser: reads a bundle file (the bundle service's answer to a multi-precache
// request) into its chunks without copying the asset bodies.
//
// Format (all integers big-endian, no header, padding or trailer): zero or more chunks back to
// back up to the end of the file, each exactly
//   0x55 ("U"), u32 N1, N1 bytes of URL,
//   0x56 ("V"), u32 N2, N2 bytes of version text,
//   0x42 ("B"), u32 N3, N3 bytes of body.
// The next chunk starts right after the body.
//
// The bytes come from the network and are not trusted: every tag, length and value is checked
// against the end of the buffer before it is read, so a truncated file or a length that
// announces more bytes than remain makes the chunk malformed and no byte outside the buffer is
// ever read. One parser is used by one thread at a time; the chunks it hands out share the file
// buffer and may go to any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "proxy/blob.h"

namespace CProxy {

class BundleParser {
  public:
    static constexpr unsigned char tagURL = 0x55;
    static constexpr unsigned char tagVersion = 0x56;
    static constexpr unsigned char tagBody = 0x42;

    struct Chunk {
        std::string url;
        std::string version;
        // A view of the body bytes inside the file buffer; it keeps the buffer alive.
        BlobPtr body;
    };

    BundleParser() = default;
    virtual ~BundleParser() = default;
    BundleParser(const BundleParser&) = delete;
    BundleParser& operator=(const BundleParser&) = delete;

    // clear, then maps the whole file at path (FileUtils::mapBlob: the bodies are views of its
    // pages, not a copy; the file must not be shortened while chunks live) and reads its
    // chunks. False when the file cannot be read or a chunk is malformed; the chunks read
    // before the malformed one stay in the list.
    bool parse(const std::string& path);
    // The same over bytes already in memory (a null blob fails). The chunks share buffer.
    bool parseBuffer(const BlobPtr& buffer);
    // Releases the buffer, resets the cursor and empties the chunk list.
    void clear();

    // The chunks in file order (two chunks for one URL are both kept).
    const std::vector<Chunk>& getChunks() const { return _chunks; }

    // readURL, readVer and readBody in this order, stopping at the first failure.
    bool readChunk(Chunk& chunk);
    bool readURL(Chunk& chunk);
    bool readVer(Chunk& chunk);
    bool readBody(Chunk& chunk);
    // One tag byte that must equal tag, a length, then that many value bytes; the cursor ends
    // past the value. False, cursor unspecified, when the tag differs or anything lies beyond
    // the end of the buffer.
    bool readTLV(unsigned char tag, std::string& value);
    bool readTLV(unsigned char tag, BlobPtr& value);
    // One byte / four bytes as an unsigned big-endian number; false at the end of the buffer.
    bool readChar(unsigned char& value);
    bool readInt(uint32_t& value);

  private:
    // Reads tag and length and checks that length bytes remain; sets *begin to the value.
    bool _readHeader(unsigned char tag, const char** begin, uint32_t* length);
    size_t _remaining() const { return static_cast<size_t>(_end - _cursor); }

    BlobPtr _buffer;
    const char* _cursor = nullptr;
    const char* _end = nullptr;
    std::vector<Chunk> _chunks;
};

}  // namespace CProxy
