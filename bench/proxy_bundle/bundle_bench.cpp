// Extracting a 50 MB bundle of 1,000 assets into the "cache" database (parse, then one
// temporary file + rename per asset and per version) beside writing the same bodies and
// versions into the same directory with plain fopen/fwrite/fclose; the ratio is the cost of the
// format and the atomic replacement. And url() rewriting of a 200 KB style sheet.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/ratio_main.h"
#include "proxy/blob.h"
#include "proxy/bundle_writer.h"
#include "proxy/config.h"
#include "proxy/css_modifier.h"
#include "proxy/directory_db.h"
#include "proxy/file_utils.h"
#include "proxy/handler_context.h"
#include "proxy/multi_precache.h"
#include "proxy/string_utils.h"
#include "proxy/url_encode.h"

namespace {

constexpr int kAssets = 1000;
constexpr uint32_t kAssetBytes = 50 * 1000;  // 1,000 x 50 kB = 50 MB

// A scratch directory with the bundle, removed at exit.
struct Fixture {
    std::string root;
    std::string bundlePath;
    // The bundle is written from these entries and BM_PlainFileWrites writes the same ones, so
    // both sides of the ratio store identical bodies and versions.
    std::vector<CProxy::BundleWriter::Entry> entries;
    // What the extraction is asked for, keyed by URL, with the version each entry carries in the
    // bundle.
    CProxy::MultiPrecache::BundleItems items;
    std::shared_ptr<CProxy::DirectoryDB> db;

    Fixture() {
        // mkdtemp() writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/mox-bundle-bench-XXXXXX";
        root = ::mkdtemp(pattern) ? pattern : "";
        bundlePath = root + "/assets.bundle";
        for (int i = 0; i < kAssets; ++i) {
            CProxy::BlobPtr body = CProxy::BlobPtr::allocBuffer(kAssetBytes);
            for (uint32_t b = 0; b < kAssetBytes; ++b) {
                // Shifts the byte pattern by one from asset to asset, so neighbours differ. Byte
                // 10 of asset 2 is 312 & 255 = 56.
                body.data()[b] = static_cast<char>((b * 31 + i) & 0xff);
            }
            const std::string url = "http://assets.example/img/" + std::to_string(i) + ".png";
            // Versions run through v0 to v6. The last asset, 999, gets v5, the value checked after
            // the extraction.
            entries.push_back({url, "v" + std::to_string(i % 7), body});
            items[url] = {url, url, entries.back().version, ""};
        }
        CProxy::BundleWriter::writeFile(bundlePath, entries);
        db = std::make_shared<CProxy::DirectoryDB>(root, root);
        db->openDatabase(CProxy::DirectoryDB::dbCache);
    }
    ~Fixture() { CProxy::FileUtils::removeDir(root); }
};

// Built by the first benchmark that asks for it, outside its timed loop. BM_RewriteStyleSheet does
// not use it, so running that one alone creates no bundle.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_ExtractBundleIntoCache(benchmark::State& state) {
    Fixture& f = fixture();
    auto context = std::make_shared<CProxy::HandlerContext>(
        std::make_shared<const CProxy::Config>(), f.db, nullptr, nullptr);
    CProxy::MultiPrecache precache(context);
    for (auto _ : state) {
        // Later passes extract over the files of earlier ones, so with many iterations the time is
        // mostly that of replacing files, not of creating them.
        if (!precache.handleMultiPrecache_extractBundle(f.bundlePath, f.items)) {
            state.SkipWithError("extraction failed");
            break;
        }
    }
    // 50,000,000 bytes per pass: the bodies alone, without the version strings. BM_PlainFileWrites
    // counts the same way, so the two rates compare directly.
    state.SetBytesProcessed(state.iterations() * int64_t{kAssets} * kAssetBytes);
    // Checked after timing: the last asset is in place with its version.
    const std::string& last = f.entries.back().url;
    if (f.db->getString(CProxy::DirectoryDB::dbCache, last + ".ver") != f.entries.back().version) {
        state.SkipWithError("last asset missing");
    }
}
BENCHMARK(BM_ExtractBundleIntoCache)->Unit(benchmark::kMillisecond);

void BM_PlainFileWrites(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string dir = f.db->dbNameToAbsDir(CProxy::DirectoryDB::dbCache) + "/";
    for (auto _ : state) {
        for (const auto& entry : f.entries) {
            // The URL contains slashes, so it is encoded to serve as one file name directly under
            // `dir`.
            const std::string path = dir + CProxy::URLEncode::encode(entry.url);
            FILE* file = std::fopen(path.c_str(), "wb");
            std::fwrite(entry.body.data(), 1, entry.body.length(), file);
            std::fclose(file);
            // "%2e" is the percent code of a dot, so the name stands for the URL followed by
            // ".ver", the key the extraction benchmark reads. It is appended after encoding, or
            // its percent sign would be encoded again.
            FILE* version = std::fopen((path + "%2ever").c_str(), "wb");
            std::fwrite(entry.version.data(), 1, entry.version.size(), version);
            std::fclose(version);
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kAssets} * kAssetBytes);
}
BENCHMARK(BM_PlainFileWrites)->Unit(benchmark::kMillisecond);

// About 200 kB of rules, one url() in three of them, in every quoting.
std::string styleSheet() {
    // Three of the six templates hold a url(): unquoted, single-quoted with a query, and
    // double-quoted with inner spaces and a parent path.
    const char* const rules[] = {
        ".a%d{color:#123;margin:0 auto;padding:4px 8px;}\n",
        ".b%d{background:url(img/b%d.png) no-repeat;}\n",
        ".c%d{font:12px/1.5 sans-serif;border:1px solid #ccc;}\n",
        "@font-face{font-family:f%d;src:url('fonts/f%d.woff?v=3') format('woff');}\n",
        ".d%d{display:flex;}\n",
        ".e%d{background-image:url( \"../shared/e%d.css\" );}\n",
    };
    std::string css;
    char line[160];
    // Ends on size, not on a rule count: the line that reaches 200,000 bytes is the last and is
    // kept whole.
    for (int i = 0; css.size() < 200 * 1000; ++i) {
        // Two numbers are passed for every template; printf ignores the spare one where a rule has
        // a single %d.
        std::snprintf(line, sizeof line, rules[i % 6], i, i);
        css += line;
    }
    return css;
}

void BM_RewriteStyleSheet(benchmark::State& state) {
    const std::string css = styleSheet();
    const CProxy::BlobPtr data(css.data(), static_cast<uint32_t>(css.size()));
    size_t outputBytes = 0;
    for (auto _ : state) {
        std::vector<CProxy::BlobPtr> pieces;
        if (!CProxy::CSSModifier().modify("http://assets.example/css/main.css", "", data, 1,
                                          pieces)) {
            state.SkipWithError("rewrite failed");
            break;
        }
        // Joining the pieces is inside the loop, so the time covers producing the finished sheet
        // and not just the list of fragments.
        outputBytes = CProxy::StringUtils::concat(pieces).length();
        benchmark::DoNotOptimize(pieces.data());
    }
    // The rate is based on the input size; the size after rewriting is reported separately as a
    // counter.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(css.size()));
    state.counters["output_bytes"] = static_cast<double>(outputBytes);
}
BENCHMARK(BM_RewriteStyleSheet)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return mox::bench::runWithRatios(
        argc, argv,
        {{"bundle extraction / plain writes", "BM_ExtractBundleIntoCache", "BM_PlainFileWrites"}});
}
