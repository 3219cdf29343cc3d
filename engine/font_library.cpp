/*
 * Resolves a font name to a font file, trying the cheap and certain answers first. resolve() asks
 * the file utilities, then rejects names that can only mean a missing file, then looks in
 * families_, and only then has matchFamily() query fontconfig. File lookups are repeated on each
 * call, whereas family answers are kept as long as the library lives.
 */
#include "engine/font_library.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <cstdlib>

#include "engine/detail/freetype_glyphs.h"
#include "engine/file_utils.h"
#include "platform/log.h"

namespace stage {
namespace {

constexpr const char* kTag = "engine";

std::string matchFamily(const std::string& family) {
    // The initialiser runs once per process, so a failed start is remembered and not tried again;
    // later calls only log and return "".
    static const bool started = [] {
        if (FcInit() == FcFalse) {
            return false;
        }
        // Fontconfig's caches go with the process, not before.
        std::atexit(FcFini);
        return true;
    }();
    if (!started) {
        MOX_LOGE(kTag, "stage::FontLibrary::resolve(): fontconfig does not start");
        return "";
    }
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Both substitutions must come before FcFontMatch(): the first applies the configured aliases
    // and fallbacks, the second fills in what the pattern leaves open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string file;
    if (match != nullptr) {
        FcChar8* path = nullptr;
        FcChar8* found = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
            // The string belongs to match, so it is copied before FcPatternDestroy() frees it.
            file = reinterpret_cast<const char*>(path);
        }
        // Case is ignored, so asking for "arial" and getting "Arial" is not logged as a
        // substitution.
        if (FcPatternGetString(match, FC_FAMILY, 0, &found) == FcResultMatch &&
            strcasecmp(reinterpret_cast<const char*>(found), family.c_str()) != 0) {
            MOX_LOGI(kTag, "stage::FontLibrary::resolve(): family \"%s\" is drawn with \"%s\"",
                     family.c_str(), reinterpret_cast<const char*>(found));
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    if (file.empty()) {
        MOX_LOGE(kTag, "stage::FontLibrary::resolve(): no installed font for \"%s\"",
                 family.c_str());
    }
    return file;
}

// A name with a font file's extension or a folder is a file, never a family.
bool looksLikeFontFile(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return true;
    }
    // Only the part after the last dot counts: "Title.v2.TTF" is a file, while "Title.v2" can
    // still be a family.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    const std::string ext = name.substr(dot + 1);
    for (const char* known : {"ttf", "otf", "ttc", "fnt"}) {
        if (strcasecmp(ext.c_str(), known) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

FontLibrary& FontLibrary::shared() {
    static FontLibrary library;
    return library;
}

bool FontLibrary::isFontFile(const std::string& name) {
    return !name.empty() && FileUtils::instance().isFileExist(name);
}

std::string FontLibrary::resolve(const std::string& name) {
    if (name.empty()) {
        return "";
    }
    if (isFontFile(name)) {
        return FileUtils::instance().fullPathForFilename(name);
    }
    if (looksLikeFontFile(name)) {
        MOX_LOGE(kTag, "stage::FontLibrary::resolve(): font file \"%s\" not found", name.c_str());
        return "";
    }
    // Comes after the file test, so a file that later appears under a cached family's name takes
    // precedence.
    auto found = families_.find(name);
    if (found != families_.end()) {
        return found->second;
    }
    std::string file = matchFamily(name);
    // A failed match is stored too, as "", so an unknown family costs one query and is not logged
    // again.
    families_[name] = file;
    return file;
}

size_t FontLibrary::loadedFaceCount() const {
    return detail::loadedFaceCount();
}

}  // namespace stage
