// Cost of a tile map: one frame of a 256 × 256 layer of 16-pixel tiles (one vertex buffer,
// one draw call) beside 65,536 plain sprites of the same texture and size (the renderer's
// quad batch), both scaled to fit the 320 × 480 design screen; and reading the map (XML,
// base64, zlib inflate into gids) beside decoding and inflating its layer data alone.
//
// Ratios printed: tile layer frame / sprites frame, map parse / data inflate.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/gl_frame.h"
#include "bench/support/ratio_main.h"
#include "engine/node.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/sprite.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "engine/tmx_map.h"
#include "engine/tmx_map_info.h"
#include "platform/base64.h"
#include "platform/gl_context.h"
#include "platform/image.h"

namespace {

// mapText() spells the sides 256, 16 and 64 out as literals in its XML, so a change to kSide or
// kTile needs the same change there, or the layer data no longer fits the size the map declares.
constexpr int kSide = 256;
constexpr int kTile = 16;

// Created on the first call and kept until exit. A failed creation is kept too: later calls return
// the same null, which main() and glReady() test before anything draws.
platform::HeadlessGlContext* context() {
    static std::unique_ptr<platform::HeadlessGlContext> gl =
        platform::HeadlessGlContext::create(320, 480);
    return gl.get();
}

// Turns three bytes into four characters and pads the rest with '='. After the loop `i` stands at
// the first byte not yet encoded, with none, one or two left. Five bytes run the loop once and
// leave two, which give three characters and one '='. Empty input gives an empty string.
std::string base64Of(const std::vector<uint8_t>& bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as `i + 2 < size` because `size - 2` would wrap round to a huge number for inputs
    // shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], abc[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        // One byte left: its upper six bits, then its lower two moved up over four zero bits. Byte
        // 77 gives indices 19 and 16, so "TQ==".
        out += {abc[bytes[i] >> 2], abc[(bytes[i] & 3) << 4], '=', '='};
    } else if (i + 2 == bytes.size()) {
        // Two bytes left make 16 bits, split 6 + 6 + 4, with two zero bits filling the last group.
        // Bytes 77 and 97 give "TWE=".
        const uint32_t v = uint32_t(bytes[i]) << 8 | bytes[i + 1];
        out += {abc[v >> 10], abc[(v >> 4) & 63], abc[(v << 2) & 63], '='};
    }
    return out;
}

// The layer data as the editor saves it by default: base64 of zlib of the gids.
const std::string& layerData() {
    // Built once and also embedded by mapText(), so the parse benchmark and the inflate benchmark
    // work on the same compressed bytes.
    static const std::string data = [] {
        std::vector<uint8_t> raw(size_t(kSide) * kSide * 4);
        // The fixed seed gives the same gids in every run; the unsigned arithmetic below wraps
        // modulo 2^32 by definition.
        uint32_t seed = 7;
        for (size_t k = 0; k < raw.size() / 4; ++k) {
            seed = seed * 1664525u + 1013904223u;
            // Takes the upper half of the seed, since the low bits of such a generator repeat
            // after short periods. The result lies in 1..16, the tileset's whole range, and never
            // 0, which marks an empty cell in TMX. The first step gives 1025555898, whose upper
            // half 15648 is a multiple of 16, so the first gid is 1.
            const uint32_t gid = 1 + (seed >> 16) % 16;
            for (int b = 0; b < 4; ++b) {
                // TMX stores gids least significant byte first; shifting gives that order whatever
                // the byte order of the machine.
                raw[k * 4 + b] = uint8_t(gid >> (8 * b));
            }
        }
        // `size` goes in as the capacity, zlib's worst case, and comes back as the length really
        // written. The resize then cuts the unused tail, which would otherwise be encoded as well.
        uLongf size = compressBound(uLong(raw.size()));
        std::vector<uint8_t> packed(size);
        compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 6);
        packed.resize(size);
        return base64Of(packed);
    }();
    return data;
}

const std::string& mapText() {
    static const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.8\" "
        "orientation=\"orthogonal\" width=\"256\" height=\"256\" tilewidth=\"16\" "
        "tileheight=\"16\">\n <tileset firstgid=\"1\" name=\"t\" tilewidth=\"16\" "
        "tileheight=\"16\" tilecount=\"16\" columns=\"4\">\n  <image source=\"bench/tiles.png\" "
        "width=\"64\" height=\"64\"/>\n </tileset>\n <layer id=\"1\" name=\"l\" width=\"256\" "
        "height=\"256\">\n  <data encoding=\"base64\" compression=\"zlib\">\n   " +
        layerData() + "\n  </data>\n </layer>\n</map>\n";
    return text;
}

stage::Texture* tilesTexture() {
    platform::RgbaImage image;
    image.width = 64;
    image.height = 64;
    image.pixels.resize(64 * 64 * 4);
    for (size_t k = 0; k < image.pixels.size(); ++k) {
        // The set top bit keeps each byte, alpha included, at 128 or more, so no texel is fully
        // transparent. Byte 10 gives 370 % 251 = 119, stored as 247.
        image.pixels[k] = uint8_t(k * 37 % 251) | 0x80;
    }
    return stage::TextureCache::shared().addImage(image, "bench/tiles.png");
}

// The retain() keeps the node alive through the pool drain that opens measureFrames(), whose
// release() balances it.
stage::Node* fittedRoot() {
    stage::Node* root = stage::Node::create();
    root->retain();
    // 320 / 4096 = 0.078125, so a 16-pixel tile covers 1.25 units and the whole square map fits
    // the screen's width.
    root->setScale(320.f / float(kSide * kTile));
    return root;
}

// Skips the benchmark when there is no GLES2 context; otherwise sets the renderer up for the
// 320 × 480 surface.
bool glReady(benchmark::State& state) {
    if (context() == nullptr) {
        state.SkipWithError("no GLES2 context");
        return false;
    }
    stage::Renderer::shared().setGlDefaults(320, 480, stage::Size(320, 480));
    return true;
}

// Times frames of the retained `root` after one warm-up frame (the vertex buffer is uploaded),
// records the draw calls of the last one, then releases `root` and the textures.
void measureFrames(benchmark::State& state, stage::Node* root) {
    // Nothing in the scene may depend on the pool from here on: the tree has to be held through
    // `root`, the texture through its cache or users.
    stage::AutoreleasePool::drain();
    mox::bench::drawFrame(*root, *context());
    for (auto _ : state) {
        mox::bench::drawFrame(*root, *context());
    }
    state.counters["draws"] = stage::Renderer::shared().drawCallCount();
    root->release();
    stage::TextureCache::shared().removeAllTextures();
}

void BM_TileLayerFrame(benchmark::State& state) {
    if (!glReady(state)) {
        return;
    }
    stage::Texture* texture = tilesTexture();
    const std::string& text = mapText();
    stage::TmxMapInfo* info = stage::TmxMapInfo::create(text.data(), text.size(), "", "bench");
    if (info == nullptr) {
        state.SkipWithError("map does not parse");
        return;
    }
    // Hands the tileset the texture made in memory before the map is built from the info. Index 0
    // is the single tileset that mapText() declares.
    info->tilesets[0]->setTexture(texture);
    stage::Node* root = fittedRoot();
    stage::TmxMap* map = stage::TmxMap::create();
    map->buildWithMapInfo(info);
    root->addChild(map);
    measureFrames(state, root);
}

void BM_PlainSpritesFrame(benchmark::State& state) {
    if (!glReady(state)) {
        return;
    }
    stage::Texture* texture = tilesTexture();
    stage::Node* root = fittedRoot();
    for (int r = 0; r < kSide; ++r) {
        for (int c = 0; c < kSide; ++c) {
            // As 256 is a multiple of 16, this equals c % 16 and the rows are alike, while the
            // layer's gids are scattered. Id 6 takes the texture rectangle at x = 32, y = 16.
            const int id = (r * kSide + c) % 16;
            stage::Sprite* sprite = stage::Sprite::createWithTexture(
                texture, stage::Rect(float(id % 4 * kTile), float(id / 4 * kTile), kTile, kTile),
                false);
            // With the anchor at the corner, the position is the sprite's corner and neighbours
            // meet exactly on the 16-pixel grid.
            sprite->setAnchorPoint(stage::Point(0.f, 0.f));
            sprite->setPosition(float(c * kTile), float(r * kTile));
            root->addChild(sprite);
        }
    }
    measureFrames(state, root);
}

void BM_ParseMap(benchmark::State& state) {
    const std::string& text = mapText();
    for (auto _ : state) {
        stage::TmxMapInfo* info = stage::TmxMapInfo::create(text.data(), text.size(), "", "bench");
        benchmark::DoNotOptimize(info);
        // Drained inside the loop so that parsed maps do not pile up over the iterations; freeing
        // them is therefore part of the measured time.
        stage::AutoreleasePool::drain();
    }
}

void BM_InflateDataOnly(benchmark::State& state) {
    const std::string& data = layerData();
    std::vector<uint8_t> packed;
    std::vector<uint8_t> raw(size_t(kSide) * kSide * 4);
    for (auto _ : state) {
        platform::base64Decode(data.data(), data.size(), packed);
        // uncompress() overwrites `size` with the length it produced, so the capacity of 262,144
        // bytes is set again for each pass.
        uLongf size = uLongf(raw.size());
        uncompress(raw.data(), &size, packed.data(), uLong(packed.size()));
        benchmark::DoNotOptimize(raw.data());
    }
}

BENCHMARK(BM_TileLayerFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSpritesFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InflateDataOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (context() != nullptr) {
        context()->makeCurrent();
    }
    return mox::bench::runWithRatios(
        argc, argv,
        {{"tile layer frame/65536 sprites frame", "BM_TileLayerFrame", "BM_PlainSpritesFrame"},
         {"map parse/data inflate alone", "BM_ParseMap", "BM_InflateDataOnly"}});
}
