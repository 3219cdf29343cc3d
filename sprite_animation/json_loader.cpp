/*
 * Turns the file at a path into a parsed JSON tree held by the loader. load() works on local
 * values and hands the tree to the member only once parsing has succeeded, so a failed load leaves
 * an earlier document in place. It then calls loaded(), whose answer decides whether the tree
 * stays.
 */
#include "sprite_animation/json_loader.h"

#include <json/reader.h>

#include <memory>
#include <string>

#include "animation/file_cache.h"
#include "platform/log.h"

namespace AnimationBuilder::SpriteAnimation {

namespace {
constexpr const char* kTag = "SpriteAnimation";
}

bool JsonLoader::loaded(const Json::Value& /*document*/, const char* /*path*/) {
    return false;
}

bool JsonLoader::load(const char* path) {
    if (path == nullptr || *path == '\0') {
        MOX_LOGE(kTag, "SpriteAnimation::JsonLoader::load(): no path given");
        return false;
    }
    FileCache* files = FileCache::sharedFileCache();
    if (!files->isFileExist(path)) {
        MOX_LOGE(kTag, "SpriteAnimation::JsonLoader::load(): %s does not exist", path);
        return false;
    }
    unsigned int size = 0;
    const char* text = files->readFile(path, &size);
    if (text == nullptr) {
        MOX_LOGE(kTag, "SpriteAnimation::JsonLoader::load(): %s cannot be read", path);
        return false;
    }
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    std::string errors;
    if (!reader->parse(text, text + size, &parsed, &errors)) {
        // The reader's own message ends with a line feed and may span lines; the first line
        // names the position.
        const std::string first = errors.substr(0, errors.find('\n'));
        MOX_LOGE(kTag, "SpriteAnimation::JsonLoader::load(): %s does not parse: %s", path,
                 first.c_str());
        return false;
    }
    document_ = std::move(parsed);
    // The hook sees the member rather than the local, so pointers it takes into the document stay
    // valid for as long as the document is kept.
    if (loaded(document_, path)) {
        document_ = Json::Value();
    }
    return true;
}

}  // namespace AnimationBuilder::SpriteAnimation
