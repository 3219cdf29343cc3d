#pragma once
// Golden-image comparison for the GL tests: an RGBA8 read-back is compared with a reference PNG
// kept beside the tests (tests/<module>/golden/<file>.png). On a mismatch the actual image and
// a diff image are written into the test's output directory and the worst pixels are printed.
// References are (re)written only when the environment has MOX_UPDATE_GOLDENS=1.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/image.h"
#include "tests/support/test_output.h"

namespace moxtest {

struct GoldenTolerance {
    // A pixel differs when any of its R, G, B, A channels differs by more than this (0..255).
    int channelDelta = 0;
    // The images still match with at most this many differing pixels (≥ 0).
    int maxDifferingPixels = 0;
    // The images still match while the mean absolute channel difference over every channel
    // of every pixel stays at or below this (0..255; 255 disables the check).
    double maxMeanDelta = 255.0;
};

struct PixelDifference {
    int x = 0;
    int y = 0;  // rows top-down
    uint8_t actual[4] = {};
    uint8_t expected[4] = {};
    int delta = 0;  // largest channel difference
};

struct ImageComparison {
    bool sameSize = false;
    int differingPixels = 0;             // pixels over the channel tolerance
    int maxDelta = 0;                    // largest channel difference anywhere
    double meanDelta = 0.0;              // mean absolute channel difference
    std::vector<PixelDifference> worst;  // up to 8 differing pixels, largest delta first
    bool matches = false;                // within every bound of the tolerance
};

// Compares two images pixel by pixel. Images of different sizes never match.
ImageComparison compareImages(const platform::RgbaImage& actual,
                              const platform::RgbaImage& expected,
                              const GoldenTolerance& tolerance);

// Image where matching pixels are the expected image dimmed to a quarter and differing pixels
// are red, brighter for a larger delta. Empty when the sizes differ.
platform::RgbaImage diffImage(const platform::RgbaImage& actual,
                              const platform::RgbaImage& expected,
                              const GoldenTolerance& tolerance);

// Absolute path of a reference: <source dir>/tests/<module>/golden/<file>.
std::string goldenPath(const std::string& module, const std::string& file);

// Compares actual with the reference PNG at goldenFile. On failure writes
// <outputDir>/<stem>.actual.png and <stem>.diff.png and explains the difference in the
// assertion message. With MOX_UPDATE_GOLDENS=1 the reference is written from actual instead
// and the assertion succeeds.
::testing::AssertionResult matchesGoldenIn(const std::string& outputDir,
                                           const platform::RgbaImage& actual,
                                           const std::string& goldenFile,
                                           const GoldenTolerance& tolerance);

inline ::testing::AssertionResult matchesGolden(const platform::RgbaImage& actual,
                                                const std::string& goldenFile,
                                                const GoldenTolerance& tolerance = {}) {
    return matchesGoldenIn(testOutputDir(), actual, goldenFile, tolerance);
}

}  // namespace moxtest
