// bundletool: makes and inspects the bundle files that a bundle service sends to the proxy's
// multi-precache endpoints.
//
//   bundletool build <bundle> <folder> <list>   one chunk per line of list, in order
//   bundletool list <bundle>                    one line per chunk: url, version, body size
//
// A list line is "<url> <version> [<file>]", fields separated by spaces or tabs; the file is
// relative to folder and defaults to the url's path (without query and leading "/"). A version
// of "-" stands for the empty version. Empty lines and lines beginning with "#" are skipped.
// Exit status: 0 done, 1 a file could not be read or written, 2 bad command line.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/cli/command_line.h"
#include "proxy/blob.h"
#include "proxy/bundle_parser.h"
#include "proxy/bundle_writer.h"
#include "proxy/file_utils.h"
#include "proxy/uri.h"

namespace {

constexpr int kExitFailure = 1;

const char kUsage[] =
    "Usage:\n"
    "  bundletool build <bundle> <folder> <list>\n"
    "      Writes <bundle> with one chunk per line of <list>, in order. A line is\n"
    "      \"<url> <version> [<file>]\"; <file> is read relative to <folder> and defaults to\n"
    "      the url's path without its leading \"/\" and query. \"-\" is the empty version.\n"
    "      Empty lines and lines beginning with \"#\" are skipped.\n"
    "  bundletool list <bundle>\n"
    "      Prints one line per chunk: url, version (\"-\" when empty) and body size in bytes,\n"
    "      separated by tabs.\n"
    "Options:\n";

const char kExitStatus[] =
    "Exit status: 0 done, 1 a file could not be read or written, 2 bad command line.\n";

int usageError(const std::string& message) {
    return hostcli::usageError("bundletool", message);
}

// The url's path below its host, without the leading "/" ("" when it has none).
std::string defaultFile(const std::string& url) {
    CProxy::URI uri;
    if (!uri.parse(url)) {
        return std::string();
    }
    std::string path = uri.getPath();
    return path.empty() ? path : path.substr(1);
}

int build(const std::string& bundlePath, const std::string& folder, const std::string& listPath) {
    std::ifstream list(listPath);
    if (!list) {
        std::fprintf(stderr, "bundletool: cannot read list %s\n", listPath.c_str());
        return kExitFailure;
    }
    std::vector<CProxy::BundleWriter::Entry> entries;
    std::string line;
    int lineNumber = 0;
    while (std::getline(list, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::istringstream fields(line);
        std::string url;
        std::string version;
        std::string file;
        std::string extra;
        if (!(fields >> url) || url[0] == '#') {
            continue;
        }
        if (!(fields >> version) || (fields >> file && fields >> extra)) {
            std::fprintf(stderr, "bundletool: %s:%d: expected \"<url> <version> [<file>]\"\n",
                         listPath.c_str(), lineNumber);
            return kExitFailure;
        }
        if (version == "-") {
            version.clear();
        }
        if (file.empty()) {
            file = defaultFile(url);
        }
        const std::string path = folder + "/" + file;
        CProxy::BlobPtr body = CProxy::FileUtils::readBlob(path);
        if (file.empty() || !body) {
            std::fprintf(stderr, "bundletool: %s:%d: cannot read %s\n", listPath.c_str(),
                         lineNumber, path.c_str());
            return kExitFailure;
        }
        entries.push_back({url, version, body});
    }
    if (!CProxy::BundleWriter::writeFile(bundlePath, entries)) {
        std::fprintf(stderr, "bundletool: cannot write %s\n", bundlePath.c_str());
        return kExitFailure;
    }
    std::printf("%zu chunks written to %s\n", entries.size(), bundlePath.c_str());
    return 0;
}

int listChunks(const std::string& bundlePath) {
    CProxy::BundleParser parser;
    const bool parsed = parser.parse(bundlePath);
    for (const CProxy::BundleParser::Chunk& chunk : parser.getChunks()) {
        std::printf("%s\t%s\t%u\n", chunk.url.c_str(),
                    chunk.version.empty() ? "-" : chunk.version.c_str(), chunk.body.length());
    }
    if (!parsed) {
        std::fprintf(stderr, "bundletool: %s is unreadable or malformed after %zu chunks\n",
                     bundlePath.c_str(), parser.getChunks().size());
        return kExitFailure;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    hostcli::CommandLine line;
    std::string why;
    if (!hostcli::parse(argc, argv, {}, line, &why)) {
        return usageError(why);
    }
    if (line.help) {
        std::printf("%s%s%s", kUsage, hostcli::optionsHelp({}).c_str(), kExitStatus);
        return 0;
    }
    if (line.version) {
        std::fputs(hostcli::versionText("bundletool").c_str(), stdout);
        return 0;
    }
    const std::vector<std::string>& args = line.operands;
    if (args.empty()) {
        return usageError("missing command");
    }
    const std::string& command = args[0];
    if (command == "build") {
        return args.size() == 4 ? build(args[1], args[2], args[3])
                                : usageError("build takes <bundle> <folder> <list>");
    }
    if (command == "list") {
        return args.size() == 2 ? listChunks(args[1]) : usageError("list takes <bundle>");
    }
    return usageError("unknown command " + command);
}
