// The asset loader's load operations: bundle items from the proxy's "cache" database and from
// key/value storage become textures that draw and file-cache entries; sounds and fonts are
// left alone.

#include <gtest/gtest.h>
#include <json/value.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "animation/file_cache.h"
#include "animation/manager.h"
#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/sprite.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "host/moxhost/storage_directory.h"
#include "platform/gl_context.h"
#include "platform/host_calls.h"
#include "platform/image.h"
#include "proxy/asset_loader.h"
#include "proxy/directory_db.h"
#include "proxy/handler_context.h"
#include "proxy/proxy.h"
#include "render/texture_cache.h"
#include "storage/file_store.h"
#include "tests/support/golden.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 80;
constexpr int kHeight = 120;

platform::HeadlessGlContext* glContext() {
    static std::unique_ptr<platform::HeadlessGlContext> context =
        platform::HeadlessGlContext::create(kWidth, kHeight);
    return context.get();
}

// A 2 × 2 PNG, rows top-down: a b / c d.
std::string pngBytes(const std::string& directory, const uint8_t (&colors)[4][3]) {
    platform::RgbaImage image;
    image.width = 2;
    image.height = 2;
    for (const auto& c : colors) {
        image.pixels.insert(image.pixels.end(), {c[0], c[1], c[2], 255});
    }
    const std::string path = directory + "/image.png";
    EXPECT_TRUE(platform::writePngFile(path, image));
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    CProxy::HandlerContext::base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                                          bytes.size(), out.data());
    out.resize(out.size() - 1);
    return out;
}

Json::Value withBody(const std::string& body) {
    Json::Value value(Json::objectValue);
    value["body"] = body;
    return value;
}

class AssetLoaderLoadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (glContext() == nullptr) {
            GTEST_SKIP() << "no GLES2 context";
        }
        char pattern[] = "/tmp/mox-asset-loads-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        storage = std::make_unique<moxhost::StorageDirectory>(root + "/files");
        platform::HostCalls::setHandler([this](const platform::HostCall& call, bool& found) {
            std::string result;
            found = storage->answer(call, result);
            return result;
        });
        CProxy::Config config;
        config.documentsAbsDir = root;
        config.cachesAbsDir = root;
        config.baseURL = "http://127.0.0.1:9/";
        CProxy::Proxy::getStaticInstance()->initialize(config, nullptr);
        ABAssetLoader::setContentPath("/game/", "static/");

        glContext()->makeCurrent();
        glContext()->bindTarget();
        stage::Director::instance().reset();
        stage::GLView* view = stage::GLView::create();
        view->setFrameSize(kWidth, kHeight);
        view->setDesignResolutionSize(320, 480, stage::ResolutionPolicy::ExactFit);
        stage::Director::instance().setGLView(view);
        stage::Renderer& renderer = stage::Renderer::shared();
        renderer.setGlDefaults(kWidth, kHeight, stage::Size(320, 480));
        renderer.setClearColor(0, 0, 0, 1);
    }
    void TearDown() override {
        stage::AutoreleasePool::drain();
        stage::TextureCache::shared().removeAllTextures();
        stage::Director::instance().reset();
        AnimationBuilder::FileCache::sharedFileCache()->clean();
        CProxy::Proxy::destroyStaticInstance();
        platform::HostCalls::setHandler({});
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Stores bytes in the proxy's "cache" database under the key of a content path.
    void putInCache(const std::string& name, const std::string& bytes) {
        const std::string key = ABAssetLoader::getCacheKey(name);
        ASSERT_FALSE(key.empty()) << name;
        ASSERT_TRUE(CProxy::Proxy::getStaticInstance()->getDirectoryDB()->putString(
            CProxy::DirectoryDB::dbCache, key, bytes));
    }
    static std::string cachedFile(const char* name) {
        unsigned size = 0;
        const char* data = AnimationBuilder::FileCache::sharedFileCache()->readFile(name, &size);
        return data != nullptr ? std::string(data, size) : std::string("<none>");
    }

    std::string root;
    std::unique_ptr<moxhost::StorageDirectory> storage;
};

// Left half: the cached PNG (red, green / blue, white); right half: the base64 body PNG
// (yellow, cyan / magenta, grey), each stretched over its half of the surface.
TEST_F(AssetLoaderLoadsTest, CachedAndBase64BodyPngsAreDrawn) {
    const uint8_t left[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    const uint8_t right[4][3] = {{255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {128, 128, 128}};
    putInCache("/game/img/left.png", pngBytes(root, left));
    EXPECT_TRUE(ABAssetLoader::cproxyLoadBundleItem("/game/img/left.png"));
    EXPECT_TRUE(GL2::TextureCache::isPresetTexture("game/img/left.png"));
    // Not in the cache: the body is taken.
    ABAssetLoader::loadBundleItem("/game/img/right.png", withBody(base64(pngBytes(root, right))));
    ASSERT_TRUE(GL2::TextureCache::isPresetTexture("game/img/right.png"));

    stage::Node scene;
    const char* names[] = {"game/img/left.png", "game/img/right.png"};
    for (int i = 0; i < 2; ++i) {
        stage::Texture* texture = GL2::TextureCache::getTexture(names[i], false);
        ASSERT_NE(texture, nullptr) << names[i];
        stage::Sprite* sprite = stage::Sprite::createWithTexture(texture);
        sprite->setAnchorPoint(stage::Point(0, 0));
        sprite->setPosition(160.f * i, 0);
        sprite->setScaleX(160.f / 2);
        sprite->setScaleY(480.f / 2);
        scene.addChild(sprite);
    }
    stage::Renderer& renderer = stage::Renderer::shared();
    glContext()->bindTarget();
    renderer.beginFrame();
    scene.visit();
    renderer.endFrame();
    glContext()->finish();
    const platform::RgbaImage frame = glContext()->readPixels();

    // Near the texel centres, independent of the golden (rows top-down): a texel spans 20
    // pixels, so a pixel centre half a pixel off the texel centre blends in 1/40 of the next
    // texel (up to 7 levels).
    const int xs[] = {10, 30, 50, 70};
    for (int column = 0; column < 4; ++column) {
        const auto& colors = column < 2 ? left : right;
        for (int row = 0; row < 2; ++row) {
            const uint8_t* expected = colors[row * 2 + column % 2];
            const uint8_t* px = frame.at(xs[column], row == 0 ? 30 : 90);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(px[c], expected[c], 8) << "column " << column << " row " << row;
            }
        }
    }
    // Linear filtering blends between texel centres; one level of difference is the driver's
    // rounding.
    EXPECT_TRUE(moxtest::matchesGolden(frame, moxtest::goldenPath("storage", "bundle_pngs.png"),
                                       {1, 0, 255.0}));
}

TEST_F(AssetLoaderLoadsTest, TextGoesToTheFileCacheAndSoundsAndFontsAreSkipped) {
    putInCache("/game/data/a.json", "{\"from\":\"cache\"}");
    putInCache("/game/font/f.ttf", "TTF");
    EXPECT_TRUE(ABAssetLoader::cproxyLoadBundleItem("/game/data/a.json"));
    EXPECT_EQ(cachedFile("game/data/a.json"), "{\"from\":\"cache\"}");
    EXPECT_TRUE(ABAssetLoader::cproxyLoadBundleItem("/game/font/f.ttf")) << "found, not cached";
    EXPECT_EQ(cachedFile("game/font/f.ttf"), "<none>");
    EXPECT_FALSE(ABAssetLoader::cproxyLoadBundleItem("/game/data/missing.json"));
    EXPECT_FALSE(ABAssetLoader::cproxyLoadBundleItem("/elsewhere/a.json"));

    // From a body: the entry counts the terminating zero.
    ABAssetLoader::storageLoadBundleItem("/b.json", withBody("[1]"));
    EXPECT_EQ(cachedFile("b.json"), std::string("[1]\0", 4));
    for (const char* skipped : {"/s.ogg", "/s.caf", "/f.ttf"}) {
        ABAssetLoader::storageLoadBundleItem(skipped, withBody("bytes"));
        EXPECT_EQ(cachedFile(skipped + 1), "<none>") << skipped;
    }
    // Without a body the item comes from key/value storage under its name.
    ASSERT_TRUE(LocalStorage::FileStore::set("/save/c.json", "{\"saved\":1}", 11));
    ABAssetLoader::loadBundleItem("/save/c.json", Json::Value(Json::objectValue));
    EXPECT_EQ(cachedFile("save/c.json"), std::string("{\"saved\":1}\0", 12));
    // Neither a body nor a stored item: nothing happens.
    ABAssetLoader::loadBundleItem("/save/none.json", Json::Value("not an object"));
    EXPECT_EQ(cachedFile("save/none.json"), "<none>");
    // A body that is not base64 presets no texture.
    ABAssetLoader::storageLoadBundleItem("/bad.png", withBody("not base64!"));
    EXPECT_FALSE(GL2::TextureCache::isPresetTexture("bad.png"));
}

// A bitmap font among the bundle's items becomes the runtime's default font, from the cache and
// from storage alike, and its text is still there for the label that opens it.
TEST_F(AssetLoaderLoadsTest, BitmapFontsBecomeTheDefaultFont) {
    putInCache("/game/font/title.fnt", "info face=\"T\"");
    EXPECT_TRUE(ABAssetLoader::cproxyLoadBundleItem("/game/font/title.fnt"));
    EXPECT_EQ(AnimationBuilder::AnimationBuilderManager::getDefaultFont(), "game/font/title.fnt");
    EXPECT_EQ(cachedFile("game/font/title.fnt"), "info face=\"T\"");

    ABAssetLoader::storageLoadBundleItem("/ui.fnt", withBody("info face=\"U\""));
    EXPECT_EQ(AnimationBuilder::AnimationBuilderManager::getDefaultFont(), "ui.fnt");
    EXPECT_EQ(cachedFile("ui.fnt"), std::string("info face=\"U\"\0", 14));
}

}  // namespace
