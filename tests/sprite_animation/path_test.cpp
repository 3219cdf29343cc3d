// Fixed-buffer paths: file-name and extension replacement, normalisation, and the length
// bounds.
#include <gtest/gtest.h>

#include <string>

#include "sprite_animation/path.h"

namespace AnimationBuilder::SpriteAnimation {
namespace {

using P = Path<256>;

// The new name takes the place of everything after the last slash, and normalising then resolves
// the dots: "Content/sa/x/anim.json" first becomes "Content/sa/x/../uv/a.png", then
// "Content/sa/uv/a.png". Surplus ".." parts at the front are dropped, as the "x.png" case shows,
// and a path ending in a slash simply gains the name.
TEST(PathTest, ReplacingTheFileNameThenNormalising) {
    struct Case {
        const char* path;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"Content/sa/x/anim.json", "../uv/a.png", "Content/sa/uv/a.png"},
        {"a/b/anim.json", "../../c.png", "c.png"},
        {"a/b/c/anim.json", "../../d", "a/d"},
        {"a/anim.json", "./b/./c.png", "a/b/c.png"},
        {"a/anim.json", "../../../x.png", "x.png"},
        {"Content/", "glue/arrows.png", "Content/glue/arrows.png"},
    };
    for (const Case& c : cases) {
        P path(c.path);
        ASSERT_NE(path.replaceFileName(c.name), nullptr) << c.path;
        path.normalizePath();
        EXPECT_STREQ(path.c_str(), c.expected) << c.path << " + " << c.name;
    }
}

// The search for the dot does not stop at a slash, so a dot in a folder name cuts off the file
// name too. With no dot at all nothing is replaced.
TEST(PathTest, ExtensionUsesTheLastDotAnywhere) {
    P path("dir.old/name");
    char* fileName = path.replaceExtension("json");
    EXPECT_STREQ(path.c_str(), "dir.json");
    EXPECT_EQ(fileName, nullptr) << "no \"/\" is left, so no file-name position";

    P atlas("a/b/atlas.png");
    EXPECT_STREQ(atlas.replaceExtension("json"), "atlas.json");
    EXPECT_STREQ(atlas.c_str(), "a/b/atlas.json");

    P none("a/b/atlas");
    EXPECT_EQ(none.replaceExtension("json"), nullptr);
    EXPECT_STREQ(none.c_str(), "a/b/atlas") << "unchanged";
}

// A null result from replaceExtension() has two meanings, no dot or no slash, and only the text
// tells them apart.
TEST(PathTest, PathWithoutSlashTakesExtensionsButNoFileName) {
    P path("anim.json");
    EXPECT_EQ(path.fileName(), nullptr);
    EXPECT_EQ(path.replaceExtension("png"), nullptr) << "null although the path changed";
    EXPECT_STREQ(path.c_str(), "anim.png");
    EXPECT_EQ(path.replaceFileName("x.png"), nullptr);
    EXPECT_STREQ(path.c_str(), "anim.png");
}

// The constructor accepts 255 characters plus the terminator in the 256-byte buffer, one more than
// replacements do. With "d/" in front, a name of 252 gives 254 and fits; 253 gives 255 and is
// refused with the old path intact.
TEST(PathTest, LengthBounds) {
    const std::string longest(255, 'a');
    P kept(longest.c_str());
    EXPECT_EQ(std::string(kept.c_str()), longest);

    const std::string tooLong = "d/" + std::string(254, 'a');  // 256 characters
    P rejected(tooLong.c_str());
    EXPECT_STREQ(rejected.c_str(), "") << "a rejected path holds the empty path";
    EXPECT_EQ(rejected.fileName(), nullptr);
    EXPECT_EQ(rejected.replaceFileName("x"), nullptr);
    EXPECT_EQ(rejected.replaceExtension("x"), nullptr);

    // Replacements may make the path at most 254 characters long.
    P base("d/x.png");
    const std::string fits(252, 'n');
    EXPECT_NE(base.replaceFileName(fits.c_str()), nullptr);
    EXPECT_EQ(std::string(base.c_str()).size(), 254u);
    const std::string over(253, 'n');
    P other("d/x.png");
    EXPECT_EQ(other.replaceFileName(over.c_str()), nullptr);
    EXPECT_STREQ(other.c_str(), "d/x.png");

    P null(nullptr);
    EXPECT_STREQ(null.c_str(), "");
}

}  // namespace
}  // namespace AnimationBuilder::SpriteAnimation
