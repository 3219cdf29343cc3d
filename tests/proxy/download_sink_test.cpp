// What a download's observer sees of the temporary file through the sink: after a flush, the
// bytes reported so far can be read from the file's descriptor (a streamed reply sends them from
// there); a flush that cannot write fails the download, so nothing short is stored or relayed.

#include "proxy/detail/download_sink.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "proxy/file_utils.h"
#include "tests/proxy/support/temp_dir.h"

namespace {

using CProxy::DownloadFile;
using CProxy::detail::DownloadSink;

// Flushes after every piece and reads the file back from the descriptor, as a streamed reply
// does before it sends a piece.
class FlushingObserver : public CProxy::DownloadObserver {
  public:
    bool bodyBegins(int64_t length, DownloadFile& file) override {
        announced = length;
        _file = &file;
        return true;
    }
    void bodyData(const char* /*data*/, size_t size) override {
        received += size;
        flushes.push_back(_file->flush());
        std::string back(received, '\0');
        const ssize_t n = ::pread(_file->descriptor(), back.data(), back.size(), 0);
        readBack = n < 0 ? std::string() : back.substr(0, static_cast<size_t>(n));
    }
    void bodyStored(const struct stat& /*file*/) override {}

    int64_t announced = -2;
    size_t received = 0;
    std::vector<bool> flushes;
    std::string readBack;

  private:
    DownloadFile* _file = nullptr;
};

void answer200(DownloadSink& sink, const std::string& length) {
    const std::string lines[] = {"HTTP/1.1 200 OK\r\n", "Content-Length: " + length + "\r\n",
                                 "\r\n"};
    for (const std::string& line : lines) {
        sink.header(line.data(), line.size());
    }
}

TEST(DownloadSink, FlushedBytesAreReadableFromTheTemporaryFile) {
    proxytest::TempDir dir;
    std::string tmp;
    FILE* file = CProxy::FileUtils::openTmpFile(dir.file("asset.bin"), tmp);
    ASSERT_NE(file, nullptr);
    // Gathered by stdio: without the flush nothing would be in the file yet.
    char buffer[1 << 16];
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    FlushingObserver observer;
    {
        DownloadSink sink([file] { return file; }, dir.path(), 0, 0, &observer);
        answer200(sink, "7");
        ASSERT_TRUE(sink.write("abc", 3));
        EXPECT_EQ(observer.readBack, "abc");
        ASSERT_TRUE(sink.write("defg", 4));
        EXPECT_EQ(observer.readBack, "abcdefg");
        EXPECT_TRUE(sink.finish());
    }
    EXPECT_EQ(observer.announced, 7);
    EXPECT_EQ(observer.flushes, (std::vector<bool>{true, true}));
    std::fclose(file);
    EXPECT_EQ(proxytest::readFile(tmp), "abcdefg");
}

TEST(DownloadSink, AFlushThatCannotWriteFailsTheDownload) {
    // Every write to this device fails as on a full disk.
    FILE* file = std::fopen("/dev/full", "w");
    ASSERT_NE(file, nullptr);
    FlushingObserver observer;
    {
        DownloadSink sink([file] { return file; }, "/dev", 0, 0, &observer);
        answer200(sink, "6");
        // The piece is taken (stdio gathers it), the observer's flush fails.
        EXPECT_TRUE(sink.write("abc", 3));
        EXPECT_EQ(observer.flushes, (std::vector<bool>{false}));
        EXPECT_EQ(sink.failure(), "cannot write the temporary file");
        // The transfer stops at its next piece, and a body whose last piece it was is not
        // complete either.
        EXPECT_FALSE(sink.write("def", 3));
        EXPECT_FALSE(sink.finish());
    }
    std::fclose(file);
}

}  // namespace
