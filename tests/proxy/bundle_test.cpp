// Bundle files as the bundle service sends them: the parser over well-formed, reordered,
// truncated and lying input (bytes held in buffers of exactly their size, so that any read past
// the end is caught by the address sanitizer), and the writer that makes fixtures.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "proxy/blob.h"
#include "proxy/bundle_parser.h"
#include "proxy/bundle_writer.h"
#include "tests/proxy/support/temp_dir.h"

namespace CProxy {
namespace {

// An owned buffer of exactly bytes.size() bytes (no terminator after it).
BlobPtr exactBuffer(const std::string& bytes) {
    // malloc(0) may return null, which memcpy must not be given and which could pass for a null
    // blob. Empty input has to stay distinct from that, because the parser accepts an empty buffer
    // and refuses a null one. The blob's length is still 0.
    void* memory = std::malloc(bytes.empty() ? 1 : bytes.size());
    std::memcpy(memory, bytes.data(), bytes.size());
    // The last argument hands the memory to the blob, which frees it when the last copy goes.
    return BlobPtr(memory, static_cast<uint32_t>(bytes.size()), true);
}

// A failure here is recorded but does not stop the test, since the ASSERT macros cannot be used in
// a function that returns a value.
std::string chunk(const std::string& url, const std::string& version, const std::string& body) {
    std::string out;
    EXPECT_TRUE(BundleWriter::appendChunk(url, version, body.data(), body.size(), out));
    return out;
}

// Length fields have the high byte first: be32(4) is 00 00 00 04. The braces build the string from
// four separate characters, so zero bytes are kept.
std::string be32(uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 8), static_cast<char>(value)};
}

TEST(BundleParserTest, TwentyByteChunkHasTheDocumentedLayout) {
    // A chunk is three fields in fixed order, URL (0x55), version (0x56) and body (0x42), each
    // with a one-byte tag and a four-byte length before its bytes. That is 15 bytes plus the
    // contents, here 15 + 1 + 1 + 3 = 20. The literals are split after \x01 because "a" and "1"
    // are hex digits and would be read as part of the escape.
    const std::string expected = std::string(
                                     "\x55\x00\x00\x00\x01"
                                     "a",
                                     6) +
                                 std::string(
                                     "\x56\x00\x00\x00\x01"
                                     "1",
                                     6) +
                                 std::string(
                                     "\x42\x00\x00\x00\x03"
                                     "xyz",
                                     8);
    ASSERT_EQ(expected.size(), 20u);
    EXPECT_EQ(chunk("a", "1", "xyz"), expected);

    BundleParser parser;
    ASSERT_TRUE(parser.parseBuffer(exactBuffer(expected)));
    ASSERT_EQ(parser.getChunks().size(), 1u);
    EXPECT_EQ(parser.getChunks()[0].url, "a");
    EXPECT_EQ(parser.getChunks()[0].version, "1");
    EXPECT_EQ(parser.getChunks()[0].body.toString(), "xyz");
}

TEST(BundleParserTest, EmptyInputHasNoChunksAndMissingFileFails) {
    proxytest::TempDir dir;
    ASSERT_TRUE(proxytest::writeFile(dir.file("empty"), ""));
    BundleParser parser;
    // No bytes at all is a valid bundle with zero chunks, unlike a file that cannot be opened or a
    // null buffer.
    EXPECT_TRUE(parser.parse(dir.file("empty")));
    EXPECT_TRUE(parser.getChunks().empty());
    EXPECT_FALSE(parser.parse(dir.file("missing")));
    EXPECT_FALSE(parser.parseBuffer(BlobPtr()));
}

// The parser does not merge or drop entries: the same URL appears twice with different versions,
// and both chunks are kept.
TEST(BundleParserTest, ChunksComeInFileOrderWithDuplicatesAndEmptyFields) {
    const std::string bytes = chunk("http://h/a.png", "2", "AAAA") + chunk("", "", "") +
                              chunk("http://h/a.png", "3", "B");
    proxytest::TempDir dir;
    ASSERT_TRUE(proxytest::writeFile(dir.file("bundle"), bytes));
    BundleParser parser;
    ASSERT_TRUE(parser.parse(dir.file("bundle")));
    const auto& chunks = parser.getChunks();
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].version, "2");
    EXPECT_EQ(chunks[0].body.toString(), "AAAA");
    EXPECT_EQ(chunks[1].url, "");
    EXPECT_EQ(chunks[1].body.length(), 0u);
    // An empty body is a view of length 0 and not a null blob, so callers can tell it from no
    // body.
    EXPECT_FALSE(chunks[1].body.isNull());
    EXPECT_EQ(chunks[2].url, "http://h/a.png");
    EXPECT_EQ(chunks[2].body.toString(), "B");
}

TEST(BundleParserTest, BodiesAreViewsThatOutliveTheParser) {
    BlobPtr buffer = exactBuffer(chunk("u", "v", "body bytes"));
    BlobPtr body;
    {
        BundleParser parser;
        ASSERT_TRUE(parser.parseBuffer(buffer));
        body = parser.getChunks()[0].body;
        // No copy: the body points into the file buffer.
        EXPECT_EQ(body.data(), buffer.data() + 15 + 1 + 1);
    }
    // This drops the test's own handle after the parser is gone, so from here the body alone keeps
    // the buffer alive.
    buffer.reset();
    EXPECT_EQ(body.toString(), "body bytes");
}

TEST(BundleParserTest, FilesAreReadInPlaceAndTheirBodiesOutliveParserAndFile) {
    // Two pages exactly, so that the last body ends where the file's pages end.
    const std::string first = chunk("http://h/a.png", "1", std::string(1000, 'a'));
    // The 30 is what the second chunk needs besides its body: 15 bytes of headers, 14 of URL and 1
    // of version. The first chunk takes 1030 bytes, which leaves a body of 7132. Changing a URL or
    // version here means changing the 30 as well.
    const std::string last =
        chunk("http://h/b.png", "2", std::string(8192 - first.size() - 30, 'b'));
    ASSERT_EQ(first.size() + last.size(), 8192u);
    proxytest::TempDir dir;
    ASSERT_TRUE(proxytest::writeFile(dir.file("bundle"), first + last));
    BlobPtr body;
    {
        BundleParser parser;
        ASSERT_TRUE(parser.parse(dir.file("bundle")));
        ASSERT_EQ(parser.getChunks().size(), 2u);
        EXPECT_EQ(parser.getChunks()[0].body.toString(), std::string(1000, 'a'));
        body = parser.getChunks()[1].body;
        // Both bodies are views of one buffer, in file order.
        EXPECT_EQ(body.data(), parser.getChunks()[0].body.data() + first.size());
    }
    // The body is compared only after the file's name is gone, so it must not depend on opening
    // the file again.
    ASSERT_EQ(std::remove(dir.file("bundle").c_str()), 0);
    EXPECT_EQ(body.toString(), std::string(8192 - first.size() - 30, 'b'));

    // A body announced one byte longer than the file holds, ending on the page boundary (the
    // low byte of the last body's length follows its chunk's URL and version fields).
    std::string lying = first + last;
    // Within the second chunk the body's length is at offsets 26 to 29, with the low byte last.
    // 7132 is 0x1bdc, so adding one to that byte gives 0x1bdd without a carry.
    lying[first.size() + 29] += 1;
    ASSERT_TRUE(proxytest::writeFile(dir.file("lying"), lying));
    BundleParser parser;
    EXPECT_FALSE(parser.parse(dir.file("lying")));
    EXPECT_EQ(parser.getChunks().size(), 1u);
}

TEST(BundleParserTest, MalformedInputFailsKeepingEarlierChunks) {
    const std::string good = chunk("a", "1", "xyz");
    struct Case {
        const char* name;
        std::string bytes;
        // How many complete chunks must remain after the failure. A chunk that breaks off before
        // its body is not counted.
        size_t chunksBefore;
    };
    // Inputs that begin with "good" hold one valid chunk first and so expect 1. With a URL length
    // of 0xffffffff, a bounds check that added the length to a 32-bit offset would wrap round to a
    // small number and pass, so this case needs a check that cannot overflow.
    const Case cases[] = {
        {"version before URL",
         std::string("\x56\x00\x00\x00\x01"
                     "1",
                     6) +
             std::string("\x55\x00\x00\x00\x01"
                         "a",
                         6) +
             std::string("\x42\x00\x00\x00\x00", 5),
         0},
        {"unknown tag", "\x41" + be32(0), 0},
        {"body length beyond the end", good + chunk("b", "2", "").substr(0, 12) + be32(4) + "abc",
         1},
        {"URL length 0xffffffff", good + "\x55" + be32(0xffffffffu) + "abc", 1},
        {"version length beyond the end", std::string("\x55") + be32(1) + "a\x56" + be32(9) + "1",
         0},
        {"length field cut", good + "\x55\x00\x00", 1},
        {"tag without length", good + "\x55", 1},
        {"chunk without body", std::string("\x55") + be32(1) + "a\x56" + be32(1) + "1", 0},
        {"trailing garbage", good + std::string(1, '\0'), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BundleParser parser;
        EXPECT_FALSE(parser.parseBuffer(exactBuffer(c.bytes)));
        EXPECT_EQ(parser.getChunks().size(), c.chunksBefore);
    }
}

TEST(BundleParserTest, EveryTruncationFailsExceptAtChunkBoundaries) {
    const std::string first = chunk("http://h/one.png", "7", "0123456789");
    const std::string bytes = first + chunk("http://h/two.css", "", "body{}");
    for (size_t length = 0; length <= bytes.size(); ++length) {
        SCOPED_TRACE(length);
        BundleParser parser;
        // The first chunk is 42 bytes and the second 37, so of the lengths 0 to 79 only 0, 42 and
        // 79 may parse. A bundle cut exactly between chunks cannot be told from a shorter complete
        // one.
        const bool boundary = length == 0 || length == first.size() || length == bytes.size();
        EXPECT_EQ(parser.parseBuffer(exactBuffer(bytes.substr(0, length))), boundary);
    }
}

TEST(BundleParserTest, ClearReleasesEverything) {
    BundleParser parser;
    ASSERT_TRUE(parser.parseBuffer(exactBuffer(chunk("a", "1", "x"))));
    parser.clear();
    EXPECT_TRUE(parser.getChunks().empty());
    unsigned char byte = 0;
    // With the buffer released there is no byte left to read, and readChar has to report that
    // instead of touching old memory.
    EXPECT_FALSE(parser.readChar(byte));
}

TEST(BundleWriterTest, WrittenFileParsesBackToTheSameEntries) {
    proxytest::TempDir dir;
    // The null body is written as an empty one. The comparison below goes through toString, which
    // gives "" for both, so the difference does not matter there.
    std::vector<BundleWriter::Entry> entries = {
        {"http://h/a.png", "1", BlobPtr::copyString(std::string("\x00\x01\x02", 3))},
        {"http://h/b.css", "v=2", BlobPtr()},
        {"http://h/c.js", "", BlobPtr::copyString("var c;")},
    };
    ASSERT_TRUE(BundleWriter::writeFile(dir.file("out.bundle"), entries));
    BundleParser parser;
    ASSERT_TRUE(parser.parse(dir.file("out.bundle")));
    ASSERT_EQ(parser.getChunks().size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(parser.getChunks()[i].url, entries[i].url);
        EXPECT_EQ(parser.getChunks()[i].version, entries[i].version);
        EXPECT_EQ(parser.getChunks()[i].body.toString(), entries[i].body.toString());
    }
}

// Random and mutated bundles from a fixed seed. A parse that succeeds must account for every
// input byte (writing its chunks back gives the input); one that fails must not have read past
// the buffer, which the address sanitizer checks on the exact-size buffers.
TEST(BundleParserFuzzTest, RandomAndMutatedInputsNeverReadPastTheBuffer) {
    // The fixed seed makes the rounds repeat from run to run, so the round number printed on
    // failure leads back to the same input.
    std::mt19937 random(20261223u);
    auto randomBytes = [&](size_t length) {
        std::string bytes(length, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(random() & 0xff);
        }
        return bytes;
    };
    const std::string seed = chunk("http://h/a.png", "1", randomBytes(40)) + chunk("b", "", "") +
                             chunk("http://h/c.css", "22", randomBytes(7));
    // Counts the parses that succeed. Without the check at the end, a parser that refused
    // everything would pass, because the comparison runs only on success.
    int succeeded = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        // The rounds take turns between pure noise of 0 to 63 bytes, a valid bundle with a few
        // bytes overwritten, and fields put together from real tags.
        switch (round % 3) {
            case 0:
                bytes = randomBytes(random() % 64);
                break;
            case 1: {
                bytes = seed;
                // One to four bytes are replaced. A change that lands in the contents of a field
                // leaves a valid bundle, while one in a tag or length usually breaks it.
                const int flips = 1 + static_cast<int>(random() % 4);
                for (int i = 0; i < flips; ++i) {
                    bytes[random() % bytes.size()] = static_cast<char>(random() & 0xff);
                }
                break;
            }
            default:
                // Plausible tags with small lengths, so that deep paths are reached.
                for (int field = 0; field < 1 + static_cast<int>(random() % 7); ++field) {
                    const char tags[] = {'\x55', '\x56', '\x42'};
                    // The announced length is 0 to 5 and the bytes that follow are 0 to 7, drawn
                    // separately, so they agree only some of the time.
                    const uint32_t length = random() % 6;
                    bytes += tags[random() % 3] + be32(length) + randomBytes(random() % 8);
                }
                // The + 1 lets the cut fall at the very end too, which leaves the input whole.
                bytes = bytes.substr(0, random() % (bytes.size() + 1));
                break;
        }
        BundleParser parser;
        if (parser.parseBuffer(exactBuffer(bytes))) {
            ++succeeded;
            std::string rewritten;
            for (const auto& c : parser.getChunks()) {
                rewritten += chunk(c.url, c.version, c.body.toString());
            }
            // Equality holds only if the parser skipped nothing and put each byte in the right
            // field, since a chunk's fields have just one encoding.
            ASSERT_EQ(rewritten, bytes) << "round " << round;
        }
    }
    EXPECT_GT(succeeded, 0);
}

}  // namespace
}  // namespace CProxy
