// Sprite animation on the headless surface (320 × 480 pixels over the 320 × 480 design space):
//   BM_SAFrame            1,000 two-layer sprite-animation nodes stepped (update with the
//                         clock advancing 17 ms a frame) and drawn;
//   BM_PlainSpriteFrame   the reference: plain sprites whose regions a bare loop sets from the
//                         same precomputed frames each frame, alternating the two layers (and
//                         so their two atlas textures) as the nodes' sprites do, then drawn
//                         (1,000 sprites, as many as nodes, and 2,000, as many as layer
//                         sprites);
//   BM_LoadFile           a sprite-animation file put into the cache and released (bytes from
//                         the file cache, textures from the engine's texture cache);
//   BM_JsoncppParse       the reference: the same bytes parsed by jsoncpp alone (and, in
//                         BM_JsoncppParseWithAtlases, the two atlas files it names too).
// Ratio lines compare each with its reference.

#include <benchmark/benchmark.h>
#include <json/reader.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/file_cache.h"
#include "bench/support/gl_frame.h"
#include "bench/support/ratio_main.h"
#include "engine/file_utils.h"
#include "engine/node.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/sprite.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "platform/gl_context.h"
#include "render/texture_cache.h"
#include "sprite_animation/sa_sprite.h"
#include "sprite_animation/sprite_action.h"
#include "sprite_animation/sprite_action_map.h"

namespace {

using AnimationBuilder::SpriteAnimation::SASprite;
using AnimationBuilder::SpriteAnimation::SpriteAction;
using AnimationBuilder::SpriteAnimation::SpriteFrame;

constexpr int kWidth = 320;
constexpr int kHeight = 480;
constexpr const char* kFile = "anim/multi.json";

platform::HeadlessGlContext* context() {
    static std::unique_ptr<platform::HeadlessGlContext> gl = [] {
        auto created = platform::HeadlessGlContext::create(kWidth, kHeight);
        stage::FileUtils::instance().setResourceRoot(MOX_SOURCE_DIR
                                                     "/tests/sprite_animation/fixtures");
        return created;
    }();
    return gl.get();
}

bool prepare(benchmark::State& state) {
    if (context() == nullptr) {
        state.SkipWithError("no headless OpenGL ES 2.0 context");
        return false;
    }
    context()->bindTarget();
    stage::Renderer::shared().setGlDefaults(kWidth, kHeight, stage::Size(320, 480));
    return true;
}

float spread(int i, int n, float extent) {
    return extent * (0.05f + 0.9f * float(i % n) / float(n));
}

void BM_SAFrame(benchmark::State& state) {
    if (!prepare(state)) {
        return;
    }
    stage::Node root;
    std::vector<std::unique_ptr<SASprite>> nodes;
    for (int i = 0; i < state.range(0); ++i) {
        nodes.push_back(std::make_unique<SASprite>());
        SASprite& node = *nodes.back();
        node.engineNode.setPosition(spread(i, 37, 320.f), spread(i * 7, 53, 480.f));
        root.addChild(&node.engineNode, 0);
        node.setSpriteAnimeFile(kFile);
        node.setAction("charge");
        node.setAction("blink");  // two layers, looping between its steps below
        node.start();
    }
    unsigned long long now = 1000;
    for (auto _ : state) {
        now += 17;
        for (auto& node : nodes) {
            node->update(now);
            if (!node->isPlaying()) {
                node->setAction("blink");
            }
        }
        mox::bench::drawFrame(root, *context());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    nodes.clear();
    stage::AutoreleasePool::drain();
}

void BM_PlainSpriteFrame(benchmark::State& state) {
    if (!prepare(state)) {
        return;
    }
    // The same frames, taken from the cache, shown by a bare loop.
    const int index = SASprite::cacheSpriteAnimeFile(kFile, true, false);
    const SpriteAction* action = SASprite::getCachedActionMap(index)->getAction("blink");
    const std::vector<SpriteFrame>& frames = action->frames();
    stage::Node root;
    std::vector<stage::Sprite*> sprites;
    for (int i = 0; i < state.range(0); ++i) {
        stage::Sprite* sprite = stage::Sprite::createWithTexture(frames[0].texture);
        sprite->setPosition(spread(i, 37, 320.f), spread(i * 7, 53, 480.f));
        root.addChild(sprite);
        sprites.push_back(sprite);
    }
    stage::AutoreleasePool::drain();
    // Sprite i shows layer i mod layers of the current step, so consecutive sprites switch
    // textures as the layers of a node do.
    const size_t layers = action->layers();
    size_t step = 0;
    for (auto _ : state) {
        step = (step + 1) % action->stepCount();
        for (size_t i = 0; i < sprites.size(); ++i) {
            stage::Sprite* sprite = sprites[i];
            const SpriteFrame& f = frames[step * layers + i % layers];
            sprite->setTexture(f.texture);
            sprite->setAnchorPoint(stage::Point(f.anchorX / 256.f, f.anchorY / 256.f));
            sprite->setTextureRect(stage::Rect(f.x, f.y, f.width, f.height), f.rotated != 0,
                                   stage::Size(f.width, f.height));
        }
        mox::bench::drawFrame(root, *context());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    root.removeAllChildren(true);
    SASprite::releaseCacheSpriteAnimeFile(kFile, index);
}

void BM_LoadFile(benchmark::State& state) {
    if (!prepare(state)) {
        return;
    }
    // A holder keeps the textures alive, as a project's other nodes would; every iteration
    // parses a second copy of the file under another name.
    const int held = SASprite::cacheSpriteAnimeFile(kFile, true, false);
    unsigned int size = 0;
    const char* text = AnimationBuilder::FileCache::sharedFileCache()->readFile(kFile, &size);
    AnimationBuilder::FileCache::sharedFileCache()->presetFile("anim/copy.json", text, size);
    for (auto _ : state) {
        const int index = SASprite::cacheSpriteAnimeFile("anim/copy.json", true, false);
        benchmark::DoNotOptimize(index);
        SASprite::releaseCacheSpriteAnimeFile("anim/copy.json", index);
    }
    SASprite::releaseCacheSpriteAnimeFile(kFile, held);
}

// Parses the given files (bytes from the file cache) with jsoncpp alone.
void parseAlone(benchmark::State& state, const std::vector<const char*>& files) {
    if (!prepare(state)) {
        return;
    }
    std::vector<std::string> texts;
    for (const char* file : files) {
        unsigned int size = 0;
        const char* text = AnimationBuilder::FileCache::sharedFileCache()->readFile(file, &size);
        texts.emplace_back(text == nullptr ? "" : text, size);
    }
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (auto _ : state) {
        for (const std::string& text : texts) {
            Json::Value value;
            std::string errors;
            benchmark::DoNotOptimize(
                reader->parse(text.data(), text.data() + text.size(), &value, &errors));
        }
    }
}

void BM_JsoncppParse(benchmark::State& state) {
    parseAlone(state, {kFile});
}

// The file and the two atlases its "imageList" names, which loading parses as well.
void BM_JsoncppParseWithAtlases(benchmark::State& state) {
    parseAlone(state, {kFile, "battery/battery.json", "glue/arrows.json"});
}

BENCHMARK(BM_SAFrame)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSpriteFrame)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsoncppParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsoncppParseWithAtlases)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    const int code = mox::bench::runWithRatios(
        argc, argv,
        {{"1,000 sprite-animation nodes over 1,000 plain sprites", "BM_SAFrame/1000",
          "BM_PlainSpriteFrame/1000"},
         {"1,000 two-layer nodes over 2,000 plain sprites", "BM_SAFrame/1000",
          "BM_PlainSpriteFrame/2000"},
         {"loading a file over jsoncpp parsing it", "BM_LoadFile", "BM_JsoncppParse"},
         {"loading a file over jsoncpp parsing it and its atlases", "BM_LoadFile",
          "BM_JsoncppParseWithAtlases"}});
    // The engine's cache still holds the frame textures; give them back before exit.
    stage::TextureCache::shared().removeAllTextures();
    AnimationBuilder::FileCache::sharedFileCache()->clean();
    return code;
}
