#include "proxy/blob.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace CProxy {
namespace {

TEST(BlobPtr, NullAndEmptyAreDistinct) {
    BlobPtr null;
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null.length(), 0u);
    EXPECT_EQ(null.toString(), "");

    BlobPtr empty = BlobPtr::allocBuffer(0);
    ASSERT_FALSE(empty.isNull());
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_EQ(empty.data()[0], '\0');
}

TEST(BlobPtr, ViewsDoNotOwnTheirBytes) {
    // Freeing a literal would crash under the sanitizer; the view must leave it alone.
    static const char text[] = "literal";
    {
        BlobPtr view(text);
        BlobPtr copy = view;
        EXPECT_EQ(copy.length(), 7u);
        EXPECT_EQ(copy.toString(), "literal");
    }
    const char* begin = text + 1;
    BlobPtr range(begin, begin + 3);
    EXPECT_EQ(range.toString(), "ite");
    BlobPtr sized(text, 0);  // a literal 0 length picks the (pointer, length) form
    EXPECT_FALSE(sized.isNull());
    EXPECT_EQ(sized.length(), 0u);
}

TEST(BlobPtr, OwnedMemoryLivesUntilTheLastCopyGoes) {
    BlobPtr last;
    {
        BlobPtr owned = BlobPtr::allocBuffer(4);
        std::memcpy(owned.data(), "abcd", 4);
        EXPECT_EQ(owned.data()[4], '\0');
        last = owned;
        owned.reset();
        EXPECT_TRUE(owned.isNull());
    }
    // Still readable: the sanitizer reports a use after free otherwise.
    EXPECT_EQ(last.toString(), "abcd");

    char* raw = static_cast<char*>(std::malloc(3));
    std::memcpy(raw, "xyz", 3);
    BlobPtr adopted(raw, 3, true);
    EXPECT_EQ(adopted.toString(), "xyz");  // freed at scope end; the leak checker would object
}

TEST(BlobPtr, CopyStringIsTerminated) {
    BlobPtr copy = BlobPtr::copyString(std::string("a\0b", 3));
    ASSERT_EQ(copy.length(), 3u);
    EXPECT_EQ(copy.toString(), std::string("a\0b", 3));
    EXPECT_EQ(copy.data()[3], '\0');
}

}  // namespace
}  // namespace CProxy
