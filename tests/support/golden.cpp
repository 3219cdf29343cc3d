/*
 * Checks rendered images against stored PNG references. matchesGoldenIn either rewrites the
 * reference, when the environment asks for it, or reads it and lets compareImages count and
 * measure the differences; the verdict comes from the count of differing pixels and the mean
 * difference. Only a failed comparison of equal-sized images goes on to diffImage, whose per-pixel
 * test uses the same channel tolerance, so its red pixels are exactly the ones counted. Images are
 * written on failure or in update mode, not on a passing comparison.
 */
#include "tests/support/golden.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace moxtest {

namespace {

constexpr size_t kWorstListed = 8;

// Only the exact value 1 turns updating on; unset, empty or any other text leaves the references
// alone.
bool updateRequested() {
    const char* flag = std::getenv("MOX_UPDATE_GOLDENS");
    return flag != nullptr && std::string(flag) == "1";
}

// Takes the largest of the four channel differences, not their sum: (10,20,30,255) against
// (12,15,30,255) gives 5.
int pixelDelta(const uint8_t* a, const uint8_t* b) {
    int delta = 0;
    for (int c = 0; c < 4; ++c) {
        delta = std::max(delta, std::abs(int(a[c]) - int(b[c])));
    }
    return delta;
}

std::string describe(const uint8_t* p) {
    char text[32];
    std::snprintf(text, sizeof text, "(%d,%d,%d,%d)", p[0], p[1], p[2], p[3]);
    return text;
}

}  // namespace

ImageComparison compareImages(const platform::RgbaImage& actual,
                              const platform::RgbaImage& expected,
                              const GoldenTolerance& tolerance) {
    ImageComparison result;
    // The byte counts are checked as well as the dimensions, because the loops below index both
    // buffers by the actual image's width and height. Two empty images count as a mismatch.
    result.sameSize = actual.width == expected.width && actual.height == expected.height &&
                      !actual.empty() &&
                      actual.pixels.size() == size_t(actual.width) * actual.height * 4 &&
                      expected.pixels.size() == actual.pixels.size();
    if (!result.sameSize) {
        return result;
    }
    // Sixty-four bits, because one pixel can add up to 1020 and a 32-bit sum could overflow beyond
    // about 4.2 million pixels.
    uint64_t sum = 0;
    std::vector<PixelDifference> differing;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            const uint8_t* a = actual.at(x, y);
            const uint8_t* e = expected.at(x, y);
            for (int c = 0; c < 4; ++c) {
                sum += uint64_t(std::abs(int(a[c]) - int(e[c])));
            }
            const int delta = pixelDelta(a, e);
            result.maxDelta = std::max(result.maxDelta, delta);
            if (delta > tolerance.channelDelta) {
                ++result.differingPixels;
                PixelDifference d;
                d.x = x;
                d.y = y;
                d.delta = delta;
                std::copy(a, a + 4, d.actual);
                std::copy(e, e + 4, d.expected);
                differing.push_back(d);
            }
        }
    }
    // Averages over every channel byte, not per pixel: in a 2x2 image with one channel off by 8
    // the mean is 8 / 16 = 0.5.
    result.meanDelta = double(sum) / double(actual.pixels.size());
    const size_t listed = std::min(kWorstListed, differing.size());
    // Only the first listed entries need ordering. Ties in delta are broken by row, then column,
    // so the same images give the same list in each run.
    std::partial_sort(differing.begin(), differing.begin() + listed, differing.end(),
                      [](const PixelDifference& l, const PixelDifference& r) {
                          return l.delta > r.delta ||
                                 (l.delta == r.delta && (l.y < r.y || (l.y == r.y && l.x < r.x)));
                      });
    differing.resize(listed);
    result.worst = std::move(differing);
    // Both bounds must hold. With the default tolerance a single differing pixel is enough to
    // fail, whereas maxDelta is only reported.
    result.matches = result.differingPixels <= tolerance.maxDifferingPixels &&
                     result.meanDelta <= tolerance.maxMeanDelta;
    return result;
}

platform::RgbaImage diffImage(const platform::RgbaImage& actual,
                              const platform::RgbaImage& expected,
                              const GoldenTolerance& tolerance) {
    platform::RgbaImage diff;
    if (!compareImages(actual, expected, GoldenTolerance{255, 0, 255.0}).sameSize) {
        return diff;
    }
    diff.width = actual.width;
    diff.height = actual.height;
    diff.pixels.resize(actual.pixels.size());
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            const uint8_t* a = actual.at(x, y);
            const uint8_t* e = expected.at(x, y);
            uint8_t* d = diff.at(x, y);
            const int delta = pixelDelta(a, e);
            if (delta > tolerance.channelDelta) {
                // Starts at half red, so even a delta of 1 stands out: 1 gives 128, 100 gives 178
                // and 255 gives 255.
                d[0] = uint8_t(std::min(255, 128 + delta / 2));
                d[1] = 0;
                d[2] = 0;
            } else {
                d[0] = e[0] / 4;
                d[1] = e[1] / 4;
                d[2] = e[2] / 4;
            }
            d[3] = 255;
        }
    }
    return diff;
}

std::string goldenPath(const std::string& module, const std::string& file) {
    return std::string(MOX_SOURCE_DIR) + "/tests/" + module + "/golden/" + file;
}

::testing::AssertionResult matchesGoldenIn(const std::string& outputDir,
                                           const platform::RgbaImage& actual,
                                           const std::string& goldenFile,
                                           const GoldenTolerance& tolerance) {
    namespace fs = std::filesystem;
    // Checked before the update branch, so an empty image cannot replace a reference.
    if (actual.empty()) {
        return ::testing::AssertionFailure() << "the actual image is empty";
    }
    // Passing an error code keeps create_directories from throwing on file system errors; in
    // update mode such a failure shows up when the write fails.
    std::error_code ignored;
    if (updateRequested()) {
        fs::create_directories(fs::path(goldenFile).parent_path(), ignored);
        if (!platform::writePngFile(goldenFile, actual, true)) {
            return ::testing::AssertionFailure() << "cannot write the reference " << goldenFile;
        }
        std::printf("golden: wrote %s\n", goldenFile.c_str());
        return ::testing::AssertionSuccess();
    }

    // The output names come from the reference's file name alone: a reference menu.png gives
    // menu.actual.png and menu.diff.png.
    const std::string stem = fs::path(goldenFile).stem().string();
    fs::create_directories(outputDir, ignored);
    const std::string actualFile = (fs::path(outputDir) / (stem + ".actual.png")).string();
    const std::string diffFile = (fs::path(outputDir) / (stem + ".diff.png")).string();

    platform::RgbaImage expected;
    if (!platform::readPngFile(goldenFile, expected)) {
        platform::writePngFile(actualFile, actual, true);
        return ::testing::AssertionFailure()
               << "no readable reference " << goldenFile << " (actual image written to "
               << actualFile << "; run with MOX_UPDATE_GOLDENS=1 to create the reference)";
    }

    const ImageComparison comparison = compareImages(actual, expected, tolerance);
    if (comparison.matches) {
        return ::testing::AssertionSuccess();
    }
    platform::writePngFile(actualFile, actual, true);
    std::ostringstream message;
    // Returns before the diff step, because diffImage yields an empty image when the sizes differ.
    if (!comparison.sameSize) {
        message << "size " << actual.width << "x" << actual.height << " differs from the reference "
                << goldenFile << " (" << expected.width << "x" << expected.height
                << "); actual image: " << actualFile;
        return ::testing::AssertionFailure() << message.str();
    }
    const platform::RgbaImage diff = diffImage(actual, expected, tolerance);
    platform::writePngFile(diffFile, diff, false);
    message << comparison.differingPixels << " pixels differ by more than "
            << tolerance.channelDelta << " (at most " << tolerance.maxDifferingPixels
            << " allowed), largest channel delta " << comparison.maxDelta << ", mean delta "
            << comparison.meanDelta << " (at most " << tolerance.maxMeanDelta << ") against "
            << goldenFile << "\n  actual: " << actualFile << "\n  diff:   " << diffFile
            << "\n  worst pixels (x,y: actual vs expected):";
    for (const PixelDifference& d : comparison.worst) {
        message << "\n    " << d.x << "," << d.y << ": " << describe(d.actual) << " vs "
                << describe(d.expected) << " delta " << d.delta;
    }
    return ::testing::AssertionFailure() << message.str();
}

}  // namespace moxtest
