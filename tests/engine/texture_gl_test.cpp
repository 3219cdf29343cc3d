// Textures and the engine texture cache with a real GL context.
#include <GLES2/gl2.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "engine/ref.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "render_fixture.h"

namespace {

using enginetest::fixturePath;
using enginetest::RenderTest;
using stage::Texture;
using stage::TextureCache;

// Drives the shared texture cache through loading, lookup, refusal and removal on a real GL
// context. Images go in as a file path, encoded bytes or decoded pixels, and come out as a texture
// pointer or null. Several tests compare the texture count with a fixed number, so they depend on
// starting with an empty cache. The pointers are borrowed: after the autorelease pool is drained,
// a texture lives on through the cache's reference or an explicit retain.
class TextureCacheTest : public RenderTest {};

TEST_F(TextureCacheTest, AddImageLoadsOnceAndKeysByGivenPath) {
    TextureCache& cache = TextureCache::shared();
    Texture* first = cache.addImage(fixturePath("quad4.png"));
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->name(), 0u);
    EXPECT_EQ(first->pixelWidth(), 4);
    EXPECT_EQ(first->pixelHeight(), 4);
    EXPECT_EQ(first->contentSize(), stage::Size(4, 4));
    EXPECT_TRUE(first->hasPremultipliedAlpha());
    EXPECT_EQ(cache.addImage(fixturePath("quad4.png")), first);
    EXPECT_EQ(cache.textureForKey(fixturePath("quad4.png")), first);
    EXPECT_EQ(cache.keyForTexture(first), fixturePath("quad4.png"));
    EXPECT_EQ(cache.textureCount(), 1u);
    // References still waiting in the autorelease pool would be counted too, so it is drained
    // before the count is read.
    stage::AutoreleasePool::drain();
    // Only the cache holds it now.
    EXPECT_EQ(first->referenceCount(), 1u);
}

TEST_F(TextureCacheTest, MissingOrUndecodableFilesGiveNullAndCacheNothing) {
    TextureCache& cache = TextureCache::shared();
    EXPECT_EQ(cache.addImage(fixturePath("no-such-image.png")), nullptr);
    EXPECT_EQ(cache.addImage(fixturePath("make_fixtures.py")), nullptr);
    // The PNG signature and three more bytes, too few for a chunk's length and type: the data
    // looks like a PNG but cannot be decoded.
    const uint8_t junk[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0};
    EXPECT_EQ(cache.addImageData(junk, sizeof junk, "junk"), nullptr);
    EXPECT_EQ(cache.textureCount(), 0u);
}

TEST_F(TextureCacheTest, EncodedAndDecodedImagesGoUnderTheirKeysAndAreNotReplaced) {
    std::ifstream in(fixturePath("halves.jpg"), std::ios::binary);
    // Stream buffer iterators copy the bytes unchanged, where formatted reads would skip
    // whitespace bytes.
    const std::vector<uint8_t> jpg{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
    TextureCache& cache = TextureCache::shared();
    Texture* fromJpeg = cache.addImageData(jpg.data(), jpg.size(), "images/halves.jpg");
    ASSERT_NE(fromJpeg, nullptr);
    EXPECT_EQ(fromJpeg->pixelWidth(), 16);
    EXPECT_EQ(fromJpeg->pixelHeight(), 8);

    platform::RgbaImage image;
    image.width = 2;
    image.height = 1;
    image.pixels = {255, 255, 255, 128, 0, 0, 0, 255};
    Texture* decoded = cache.addImage(image, "generated");
    ASSERT_NE(decoded, nullptr);
    // A second add under a key in use returns the cached texture, whatever the data.
    EXPECT_EQ(cache.addImageData(jpg.data(), jpg.size(), "generated"), decoded);
    // The same rule in the other direction: decoded pixels do not replace a texture that came from
    // encoded data.
    EXPECT_EQ(cache.addImage(image, "images/halves.jpg"), fromJpeg);
    EXPECT_EQ(cache.textureCount(), 2u);
}

TEST_F(TextureCacheTest, ImagesBeyondTheGlSizeLimitAreRefused) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    platform::RgbaImage wide;
    // One past the limit is the smallest width to refuse, and a height of 1 keeps the buffer
    // small: a limit of 4096 needs 4097 × 4 = 16388 bytes.
    wide.width = maxSize + 1;
    wide.height = 1;
    wide.pixels.assign(size_t(wide.width) * 4, 255);
    EXPECT_EQ(TextureCache::shared().addImage(wide, "too wide"), nullptr);
    EXPECT_EQ(TextureCache::shared().textureCount(), 0u);
    // GL keeps an error until it is read, so one left by the refused upload would show up in
    // unrelated code later.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureCacheTest, RemoveUnusedKeepsTexturesHeldElsewhere) {
    TextureCache& cache = TextureCache::shared();
    Texture* held = cache.addImage(fixturePath("quad4.png"));
    Texture* unused = cache.addImage(fixturePath("checker.png"));
    ASSERT_NE(held, nullptr);
    ASSERT_NE(unused, nullptr);
    held->retain();
    // Without this, references pending in the pool could make the unused texture look held.
    stage::AutoreleasePool::drain();
    const size_t liveBefore = Texture::liveCount();
    cache.removeUnusedTextures();
    EXPECT_EQ(cache.textureForKey(fixturePath("checker.png")), nullptr);
    EXPECT_EQ(cache.textureForKey(fixturePath("quad4.png")), held);
    EXPECT_EQ(Texture::liveCount(), liveBefore - 1);  // the unused one was freed
    // Removing by pointer drops the cache's reference only: the holder keeps a live texture.
    cache.removeTexture(held);
    EXPECT_EQ(cache.textureCount(), 0u);
    EXPECT_EQ(held->referenceCount(), 1u);
    held->release();
}

TEST_F(TextureCacheTest, RepeatIsRefusedOnTexturesWithoutPowerOfTwoSides) {
    platform::RgbaImage npot;
    npot.width = 3;
    npot.height = 4;
    npot.pixels.assign(3 * 4 * 4, 255);
    platform::RgbaImage pot = npot;
    pot.width = 4;
    pot.pixels.assign(4 * 4 * 4, 255);
    Texture* a = TextureCache::shared().addImage(npot, "npot");
    Texture* b = TextureCache::shared().addImage(pot, "pot");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const stage::TexParams repeat{GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT};
    // In GLES2 a repeating texture without power-of-two sides is incomplete and samples as black.
    // The width of 3 is enough to clamp both axes, although the height of 4 alone would allow
    // repeating.
    a->setTexParameters(repeat);
    b->setTexParameters(repeat);
    EXPECT_EQ(a->texParameters().wrapS, unsigned(GL_CLAMP_TO_EDGE));
    EXPECT_EQ(a->texParameters().wrapT, unsigned(GL_CLAMP_TO_EDGE));
    EXPECT_EQ(b->texParameters(), repeat);
    // Switching the filter keeps the wrap modes.
    b->setAliasTexParameters();
    EXPECT_FALSE(b->isAntiAliased());
    EXPECT_EQ(b->texParameters().wrapS, unsigned(GL_REPEAT));
}

}  // namespace
