/*
 * Makes a temporary directory in the constructor and removes it in the destructor, next to two
 * helpers that read and write whole files in binary mode.
 */
#include "tests/proxy/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <stdlib.h>

namespace proxytest {

TempDir::TempDir() {
    std::error_code ec;
    std::string parent = "/tmp";
    if (const char* out = std::getenv("MOX_TEST_OUTPUT_DIR"); out && *out) {
        std::filesystem::create_directories(out, ec);
        // An output directory that cannot be created leaves /tmp as the parent.
        if (!ec) {
            parent = out;
        }
    }
    // mkdtemp replaces the six X in place, so pattern then holds the real name.
    std::string pattern = parent + "/tmpXXXXXX";
    if (mkdtemp(pattern.data())) {
        _path = std::filesystem::absolute(pattern, ec).string();
    }
}

TempDir::~TempDir() {
    if (!_path.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace proxytest
