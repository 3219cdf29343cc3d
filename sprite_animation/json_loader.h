#pragma once
// One parsed JSON document read through the file cache. Subclasses look at the document once
// it has parsed (loaded()) and say whether it is still needed: atlases keep theirs, because
// their region names point into it.
//
// GL thread only (the file cache is not locked).

#include <json/value.h>

namespace AnimationBuilder::SpriteAnimation {

class JsonLoader {
  public:
    JsonLoader() = default;
    virtual ~JsonLoader() = default;
    JsonLoader(const JsonLoader&) = delete;
    JsonLoader& operator=(const JsonLoader&) = delete;

    // Called after a successful parse with the document and the path it came from. True means
    // the document is no longer needed and is cleared. The base keeps it (false).
    virtual bool loaded(const Json::Value& document, const char* path);

    // Reads path through the file cache and parses it (comments are not kept). False, with a
    // log line naming the file and the fault, when the file does not exist, cannot be read or
    // does not parse; loaded() is then not called.
    bool load(const char* path);

    const Json::Value& document() const { return document_; }

  private:
    Json::Value document_;
};

}  // namespace AnimationBuilder::SpriteAnimation
