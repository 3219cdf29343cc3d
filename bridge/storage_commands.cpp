// Script commands of the page's key/value storage: the file store (one file per key) and the
// item database. Members of the wrong kind count as missing ("key": 5 is no key, "bundle": [1]
// no bundle). Every text that goes into a callback is JSON-escaped where it sits inside a JSON
// string, and replies are built at their full length.

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "bridge/detail/builtin_commands.h"
#include "bridge/platform_bridge.h"
#include "engine/file_utils.h"
#include "storage/storage_manager.h"

namespace bridge::detail {
namespace {

constexpr const char* kResultTrue = "{\"result\": true}";
constexpr const char* kResultFalse = "{\"result\": false}";
constexpr const char* kDatabaseName = "Vantelope.db";

const char* resultText(bool result) {
    return result ? kResultTrue : kResultFalse;
}

// The compact JSON writing of value followed by a line feed, as the page's replies carry it.
std::string compactJson(const Json::Value& value) {
    // Built once: the builder's settings are a JSON object of their own (GL thread only).
    static const std::unique_ptr<Json::StreamWriter> writer = [] {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
    }();
    std::ostringstream out;
    writer->write(value, &out);
    out << '\n';
    return out.str();
}

// text as a JSON string literal (quotes included, specials escaped), with the line feed.
std::string jsonStringLiteral(const std::string& text) {
    return compactJson(Json::Value(text));
}

// text as the contents of a JSON string: the literal without its quotes and line feed.
std::string jsonStringContents(const std::string& text) {
    const std::string literal = Json::valueToQuotedString(text.c_str());
    return literal.substr(1, literal.size() - 2);
}

// The string member name of params, or null when it is missing or not a string.
const char* stringMember(const Json::Value& params, const char* name) {
    const Json::Value& member = params[name];
    return member.isString() ? member.asCString() : nullptr;
}

// Parses text as one whole JSON value, as the page's JSON.parse does: text after the value,
// comments and the reader's extensions make it unparsable.
bool parseWhole(const std::string& text, Json::Value& value) {
    static const std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        Json::CharReaderBuilder::strictMode(&builder.settings_);
        builder["strictRoot"] = false;
        builder["rejectDupKeys"] = false;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    return reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
}

// The JSON string the page receives for a stored item: stored arrays and objects with
// elements as they are; anything else wrapped in an object under "value" (as its JSON when it
// is a JSON scalar or an empty container, else as a string).
std::string itemValueLiteral(const std::string& text) {
    Json::Value parsed;
    if (parseWhole(text, parsed)) {
        if ((parsed.isArray() || parsed.isObject()) && !parsed.empty()) {
            return jsonStringLiteral(text);
        }
        return jsonStringLiteral("{\"value\": " + text + "}");
    }
    return jsonStringLiteral("{\"value\":\"" + jsonStringContents(text) + "\"}");
}

}  // namespace

void storageMset(const Json::Value& params, std::string&) {
    const Json::Value& bundle = params["bundle"];
    if (!bundle.isObject()) {
        return;
    }
    for (const std::string& key : bundle.getMemberNames()) {
        const Json::Value& item = bundle[key];
        const Json::Value& body = item.isObject() ? item["body"] : Json::Value::nullSingleton();
        if (!body.isString()) {
            continue;
        }
        const char* begin = nullptr;
        const char* end = nullptr;
        body.getString(&begin, &end);
        PlatformBridge::storageSet(key, begin, static_cast<size_t>(end - begin));
    }
}

void storageMgetOrMexists(const Json::Value& params, std::string&) {
    const bool needsBody = directBool(params["needsBody"]);
    const Json::Value& bundle = params["bundle"];
    Json::Value result(Json::objectValue);
    Json::Value& items = result["bundle"] = Json::Value(Json::objectValue);
    if (bundle.isObject()) {
        for (const std::string& key : bundle.getMemberNames()) {
            Json::Value& item = items[key] = Json::Value(Json::objectValue);
            if (needsBody) {
                size_t size = 0;
                char* text = PlatformBridge::storageGet(key.c_str(), &size);
                if (text != nullptr) {
                    item["body"] = Json::Value(text, text + size);
                    std::free(text);
                }
            } else if (PlatformBridge::storageExists(key.c_str())) {
                item["exists"] = true;
            }
        }
    }
    PlatformBridge::callCallback(callbackId(params), compactJson(result).c_str());
}

void storageClear(const Json::Value&, std::string&) {
    PlatformBridge::storageClear();
}

void localStorageInit(const Json::Value& params, std::string&) {
    const std::string writable = stage::FileUtils::instance().writablePath();
    if (writable.empty()) {
        return;
    }
    const bool opened = LocalStorage::StorageManager::Init((writable + kDatabaseName).c_str());
    PlatformBridge::callCallback(callbackId(params), resultText(opened));
}

void localStorageFree(const Json::Value&, std::string&) {
    LocalStorage::StorageManager::Free();
}

void localStorageSetItem(const Json::Value& params, std::string&) {
    const char* key = stringMember(params, "key");
    if (key == nullptr) {
        return;
    }
    const bool stored = LocalStorage::StorageManager::SetItem(key, stringMember(params, "value"));
    PlatformBridge::callCallback(callbackId(params), resultText(stored));
}

void localStorageGetItem(const Json::Value& params, std::string&) {
    const char* key = stringMember(params, "key");
    if (key == nullptr) {
        return;
    }
    const char* text = LocalStorage::StorageManager::GetItem(key);
    if (text == nullptr) {
        PlatformBridge::callCallback(callbackId(params), kResultFalse);
        return;
    }
    const std::string reply = "{\"result\": true, \"value\": " + itemValueLiteral(text) + "}";
    PlatformBridge::callCallback(callbackId(params), reply.c_str());
}

void localStorageRemoveItem(const Json::Value& params, std::string&) {
    const char* key = stringMember(params, "key");
    if (key == nullptr) {
        return;
    }
    PlatformBridge::callCallback(callbackId(params),
                                 resultText(LocalStorage::StorageManager::RemoveItem(key)));
}

void localStorageGetAllKeys(const Json::Value& params, std::string&) {
    const char* keys = LocalStorage::StorageManager::GetAllKeys();
    if (keys == nullptr) {
        PlatformBridge::callCallback(callbackId(params), kResultFalse);
        return;
    }
    const std::string reply = "{\"result\": true, \"value\": \"" + jsonStringContents(keys) + "\"}";
    PlatformBridge::callCallback(callbackId(params), reply.c_str());
}

}  // namespace bridge::detail
