#pragma once
// Decoding of a tile layer's <data> text into exactly `count` raw gids.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace stage::tmx::detail {

enum class Encoding { Csv, Base64 };
enum class Compression { None, Zlib, Gzip };

// Fills gids with count values. false with a reason in `error` (gids then empty) for a bad
// character or number, a count that differs, or compressed data inflating to any size other
// than count × 4 bytes. Nothing larger than count × 4 bytes is ever allocated beyond the
// base64 text's own decoded size.
bool decodeTileData(const char* text, size_t size, Encoding encoding, Compression compression,
                    size_t count, std::vector<uint32_t>& gids, std::string& error);

// Inflates a zlib or gzip stream into exactly `expected` bytes; false with a reason when the
// stream is damaged, ends short, or holds more.
bool inflateExactly(const uint8_t* data, size_t size, Compression compression, size_t expected,
                    std::vector<uint8_t>& out, std::string& error);

}  // namespace stage::tmx::detail
