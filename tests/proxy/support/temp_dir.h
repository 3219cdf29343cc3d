#pragma once
// A fresh, empty directory for one test, removed with everything in it when the TempDir goes
// away. It sits below the test's output directory (MOX_TEST_OUTPUT_DIR) when that is set.

#include <string>

namespace proxytest {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Absolute path without a trailing slash; "" when it could not be made.
    const std::string& path() const { return _path; }
    // path() + "/" + name.
    std::string file(const std::string& name) const { return _path + "/" + name; }

  private:
    std::string _path;
};

// Writes bytes to path (replacing it); false on failure.
bool writeFile(const std::string& path, const std::string& bytes);
// The file's bytes; "" when it is missing.
std::string readFile(const std::string& path);

}  // namespace proxytest
