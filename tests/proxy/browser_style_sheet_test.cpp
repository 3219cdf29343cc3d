// A real browser behind the proxy: headless Chromium loads a page through "/cache" whose style
// sheet (fetched with css_operator) references a font and images by relative, root-relative and
// absolute url()s. The page itself checks that the font is loaded and the images decode at
// their sizes, and that every resource it loaded came from the proxy; the origin checks that
// it was asked only by the proxy, once per asset. Host names other than 127.0.0.1 do not
// resolve in the browser. Skipped when no chromium is found (MOX_CHROMIUM or PATH).

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "proxy/proxy.h"
#include "tests/proxy/support/origin_server.h"
#include "tests/proxy/support/run_program.h"
#include "tests/proxy/support/temp_dir.h"

namespace CProxy {
namespace {

// A set MOX_CHROMIUM wins and is returned without checking that it can be run. Otherwise PATH is
// walked in order, and in each directory "chromium" is tried before "chromium-browser". An empty
// result means none was found, which makes the test skip.
std::string findChromium() {
    if (const char* configured = std::getenv("MOX_CHROMIUM")) {
        return configured;
    }
    // A std::string must not be built from a null pointer, so an unset PATH becomes an empty one
    // and the loop below finds nothing.
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    std::string dir;
    while (std::getline(path, dir, ':')) {
        for (const char* name : {"chromium", "chromium-browser"}) {
            const std::string candidate = dir + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
    }
    return std::string();
}

// PNG stores integers with the high byte first: 3 is appended as 00 00 00 03. The shift has to be
// signed, because the loop ends when it drops to -8.
void appendBE32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>(value >> shift));
    }
}

// The length field counts only the data, while the checksum covers the type and the data, so the
// two are joined before the CRC is taken. An empty chunk such as IEND still gets a length of 0 and
// a checksum.
void appendPNGChunk(std::string& out, const char* type, const std::string& data) {
    appendBE32(out, static_cast<uint32_t>(data.size()));
    const std::string typed = type + data;
    out += typed;
    appendBE32(out, static_cast<uint32_t>(
                        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

// An opaque RGB PNG of width x height.
std::string makePNG(uint32_t width, uint32_t height) {
    std::string header;
    appendBE32(header, width);
    appendBE32(header, height);
    // The explicit length keeps the three zero bytes, where a plain literal would be cut at the
    // first one.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, no interlace
    std::string rows;
    // Each row is one filter byte and three bytes per pixel, so the 3x2 image has 2 rows of 10
    // bytes, 20 in all before compression.
    for (uint32_t y = 0; y < height; ++y) {
        rows.push_back('\0');  // no filter
        rows += std::string(width * 3, static_cast<char>(0x40 + y));
    }
    // compressBound gives the largest size the packed rows can take. compress then overwrites
    // packedSize with the size really used, and the resize drops the unused tail, which would
    // otherwise end up inside the IDAT chunk.
    uLongf packedSize = compressBound(rows.size());
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
             reinterpret_cast<const Bytef*>(rows.data()), rows.size());
    packed.resize(packedSize);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    appendPNGChunk(png, "IHDR", header);
    appendPNGChunk(png, "IDAT", packed);
    appendPNGChunk(png, "IEND", "");
    return png;
}

// The script turns what it sees into one line of text in the "result" element, in the order font,
// a, b, outside. A computed background reads url("..."), so slice(5, -2) removes the five
// characters before the address and the two after it. An image that does not decode rejects the
// promise, and the text becomes "error ..." instead, so the test fails with the reason in its
// output.
const char kPage[] = R"(<!doctype html>
<html><head><meta charset="utf-8">
<link rel="stylesheet" href="/cache?url=css%2Fmain.css&ver=1&css_operator=1">
</head><body>
<div id="a" class="a">a</div><div id="b" class="b">b</div>
<p class="text">Text in the test font</p>
<pre id="result">pending</pre>
<script>
// The page is served by the proxy, so its own origin is the proxy's.
const proxyPrefix = location.origin + '/cache?url=';
async function run() {
  await document.fonts.load('16px TestFont');
  await document.fonts.ready;
  const face = [...document.fonts].find(f => f.family.replace(/"/g, '') === 'TestFont');
  const parts = ['font=' + (face ? face.status : 'none')];
  for (const id of ['a', 'b']) {
    const background = getComputedStyle(document.getElementById(id)).backgroundImage;
    const src = background.slice(5, -2);
    const image = new Image();
    image.src = src;
    await image.decode();
    const viaProxy = src.startsWith(proxyPrefix);
    parts.push(id + '=' + image.naturalWidth + 'x' + image.naturalHeight + (viaProxy ? '' : '!' + src));
  }
  const outside = performance.getEntriesByType('resource').map(e => e.name)
      .filter(name => !name.startsWith(proxyPrefix));
  parts.push('outside=' + outside.length + (outside.length ? ' ' + outside.join(' ') : ''));
  document.getElementById('result').textContent = parts.join(' ');
}
run().catch(e => { document.getElementById('result').textContent = 'error ' + e; });
</script>
</body></html>
)";

TEST(BrowserStyleSheetTest, EveryReferenceOfARewrittenSheetLoadsThroughTheProxy) {
    const std::string chromium = findChromium();
    if (chromium.empty()) {
        GTEST_SKIP() << "no chromium on PATH (set MOX_CHROMIUM)";
    }
    const char fontPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (::access(fontPath, R_OK) != 0) {
        GTEST_SKIP() << "no DejaVu font (fonts-dejavu-core)";
    }
    proxytest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    auto origin = proxytest::OriginServer::start();
    ASSERT_TRUE(origin);

    // The sheet lives at /site/css/main.css, so "../img/a.png" means /site/img/a.png, while
    // "/fonts/..." leaves /site/ altogether. The last reference is absolute, quoted and padded
    // with spaces.
    const std::string css =
        "@font-face { font-family: TestFont; src: url(\"/fonts/DejaVuSans.ttf\") "
        "format('truetype'); }\n"
        ".text { font-family: TestFont; }\n"
        ".a { background-image: url(../img/a.png); }\n"
        ".b { background-image: url( '" +
        origin->url("/site/img/b.png") + "' ); }\n";
    ASSERT_TRUE(origin->expectGet("/site/index.html", kPage));
    // The origin sees everything after "ver=" as one encoded value: "1&css_operator=1" arrives as
    // 1%26css_operator%3d1.
    ASSERT_TRUE(origin->expectGet("/site/css/main.css?ver=1%26css_operator%3d1", css));
    ASSERT_TRUE(origin->expectGet("/site/img/a.png", makePNG(3, 2)));
    ASSERT_TRUE(origin->expectGet("/site/img/b.png", makePNG(5, 4)));
    proxytest::Expectation font;
    font.path = "/fonts/DejaVuSans.ttf";
    font.bodyFile = fontPath;
    ASSERT_TRUE(origin->expect(font));

    Config config;
    config.documentsAbsDir = dir.path();
    config.cachesAbsDir = dir.path();
    // Relative url= values are resolved against this base, so its path has to match the /site/
    // paths expected above: index.html is fetched as /site/index.html.
    config.baseURL = origin->url("/site/");
    config.port = 0;  // ports the system picks; the rewritten sheet names the bound one
    config.secondPort = 0;
    Proxy proxy;
    proxy.initialize(config, nullptr);
    proxy.start();
    ASSERT_TRUE(proxy.isRunning());
    // The port was given as 0, so the real number can only be asked for once the proxy is running.
    const std::string page =
        "http://127.0.0.1:" + std::to_string(proxy.boundPort(0)) + "/cache?url=index.html";

    // The first argument is the limit in seconds for timeout, which ends a browser that hangs. The
    // profile is put in the temporary directory so that no cache from an earlier run can answer in
    // place of the proxy. --dump-dom prints the document after the script has changed it, which is
    // how the result text gets back here.
    std::vector<std::string> arguments = {
        "60",
        chromium,
        "--headless",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--user-data-dir=" + dir.file("profile"),
        "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
        "--virtual-time-budget=20000",
        "--dump-dom",
        page};
    // Chromium refuses to run as root with its sandbox on. The option goes in at index 2, after
    // the time limit and the program, so that the browser receives it and not timeout.
    if (::geteuid() == 0) {
        arguments.insert(arguments.begin() + 2, "--no-sandbox");
    }
    auto result = proxytest::runProgram("/usr/bin/timeout", arguments);
    proxy.stop();

    // The sizes are those given to makePNG above. They differ between the two images, so a mix-up
    // would show.
    const std::string expected = "<pre id=\"result\">font=loaded a=3x2 b=5x4 outside=0</pre>";
    EXPECT_NE(result.output.find(expected), std::string::npos) << result.output;
    for (const auto& request : origin->requests()) {
        SCOPED_TRACE(request.path);
        // Chromium's User-Agent contains "Chrome" in headless mode too, so finding it in a request
        // gives away one that did not come through the proxy.
        EXPECT_EQ(request.header("User-Agent").find("Chrome"), std::string::npos)
            << "the browser reached the origin directly";
    }
    std::string why;
    EXPECT_TRUE(origin->verify(&why)) << why;
}

}  // namespace
}  // namespace CProxy
