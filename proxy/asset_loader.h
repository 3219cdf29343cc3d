#pragma once
// ABAssetLoader: where native code finds the local copy of an asset that the page names by its
// content path ("/<content directory>/<rel>"). A content path maps to the asset's canonical
// remote URL as the proxy's cache endpoint computes it (static content URL + rel, resolved
// against the proxy's base URL and written with all parts); that URL is the key of the asset in
// the proxy's "cache" database and in the packaged embedded cache.
//
// Lookups (defined here, in the proxy module) need only the proxy's stores. The load operations
// (cproxyLoadBundleItem, storageLoadBundleItem, loadBundleItem) put an item's bytes into the
// runtime's texture and file caches; they are defined in the storage module (mox_storage), which
// a caller of them must link.
//
// Threads: setContentPath runs on the host's thread; the lookups on any thread (the GL thread,
// the host's thread, audio). The two content strings are guarded by one mutex held only while
// they are copied, so a lookup sees both strings of one setContentPath. Lookups read the
// proxy's published stores and see either the old or the new file while a proxy worker replaces
// it (the proxy writes by rename). The proxy singleton must exist before lookups run on several
// threads (Proxy::getStaticInstance is for the host's thread). The load operations are for the
// GL thread only (they fill GL textures).
//
// Every lookup gives "" (the load operations false) when setContentPath has not been called,
// for an empty name, for a name outside the content directory (one that does not begin with it,
// or whose rest holds a ".." segment), or when the URL does not resolve.

#include <string>

namespace Json {
class Value;
}

class ABAssetLoader {
  public:
    ABAssetLoader() = delete;

    // The content directory becomes path with a leading "/" added when it lacks one; the static
    // content URL becomes url with a trailing "/" added when it is non-empty and lacks one.
    static void setContentPath(const std::string& path, const std::string& url);
    // The two strings as stored; ("", "") before setContentPath.
    static std::string getContentDirectoryPath();
    static std::string getStaticContentUrl();

    // The asset's canonical remote URL: its key in the "cache" database and the embedded cache.
    static std::string getCacheKey(const std::string& name);
    // The local file of the asset: its "cache" database file when downloaded, else its path
    // inside the package (www directory + "/" + manifest path, not a file system path) when
    // the embedded cache lists it, else "".
    static std::string getCachedFilePath(const std::string& name);
    // The "cache" database file path of the asset, whether or not it has been downloaded; ""
    // before the proxy is initialized.
    static std::string getCacheDBPath(const std::string& name);
    // The embedded cache's www directory followed directly by the name's rest after the
    // content directory (no separator added); "" before the proxy is initialized.
    static std::string getEmbeddedCacheDBPath(const std::string& name);

    // Load operations (mox_storage; GL thread). cproxyLoadBundleItem takes the asset's bytes
    // from the "cache" database, else from the embedded cache, and presets them as a texture
    // (".png", ".jpg", ".pvr") or a file (anything else but ".ttf") under the name without its
    // first character; false when the name does not map or no bytes are found. (A ".fnt" is
    // preset as a file like any other text.)
    static bool cproxyLoadBundleItem(const std::string& name);
    // Takes the text from value's string member "body", else from key/value storage under name
    // (nothing happens without either), and presets it under name without a leading "/": a
    // ".png" is base64-decoded (standard alphabet) into a texture, unless one is preset under
    // that name already; anything else but ".ttf", ".ogg" and ".caf" goes to the file cache
    // with its terminating zero counted.
    static void storageLoadBundleItem(const std::string& name, const Json::Value& value);
    // cproxyLoadBundleItem, and storageLoadBundleItem when that gives false.
    static void loadBundleItem(const std::string& name, const Json::Value& value);
};
