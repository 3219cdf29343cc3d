/*
 * Builds trees of reference-counted objects from JSON by recursion, and implements the containers
 * that hold them. Each container takes its own reference on what it stores, so a converted child
 * stays alive with its parent after the autorelease pool drains. The root has no such holder: a
 * caller that keeps it must retain it.
 */
#include "engine/dictionary.h"

#include <json/value.h>

#include <limits>

namespace stage {
namespace {

// Null for JSON null.
Ref* convert(const Json::Value& value) {
    switch (value.type()) {
        case Json::nullValue:
            return nullptr;
        case Json::intValue:
            // A float holds whole numbers exactly only up to 16777216, so 16777217 is stored as
            // 16777216.
            return Float::create(static_cast<float>(value.asLargestInt()));
        case Json::uintValue: {
            const Json::LargestUInt u = value.asLargestUInt();
            // Without the clamp, a value above the signed maximum would turn negative in the cast.
            const auto limit = static_cast<Json::LargestUInt>(std::numeric_limits<int64_t>::max());
            return Integer::create(static_cast<int64_t>(u > limit ? limit : u));
        }
        case Json::realValue:
            return Double::create(value.asDouble());
        case Json::stringValue:
            return String::create(value.asString());
        case Json::booleanValue:
            return Bool::create(value.asBool());
        case Json::arrayValue: {
            Array* array = Array::create();
            for (const Json::Value& element : value) {
                // add() ignores null, so later elements move up: [1, null, 2] gives a count of 2
                // with the 2 at index 1.
                array->add(convert(element));
            }
            return array;
        }
        case Json::objectValue: {
            Dictionary* dictionary = Dictionary::create();
            for (auto it = value.begin(); it != value.end(); ++it) {
                Ref* member = convert(*it);
                if (member != nullptr) {
                    dictionary->set(it.name(), member);
                }
            }
            return dictionary;
        }
    }
    return nullptr;
}

}  // namespace

Array* Array::create() {
    auto* array = new Array();
    array->autorelease();
    return array;
}

Array::~Array() {
    for (Ref* object : objects_) {
        object->release();
    }
}

void Array::add(Ref* object) {
    if (object == nullptr) {
        return;
    }
    object->retain();
    objects_.push_back(object);
}

// The pointer is borrowed: it stays valid only while the array or someone else retains the object.
Ref* Array::at(size_t index) const {
    return index < objects_.size() ? objects_[index] : nullptr;
}

Dictionary* Dictionary::create() {
    auto* dictionary = new Dictionary();
    dictionary->autorelease();
    return dictionary;
}

Dictionary::~Dictionary() {
    for (auto& [key, object] : objects_) {
        object->release();
    }
}

void Dictionary::set(const std::string& key, Ref* object) {
    if (object == nullptr) {
        remove(key);
        return;
    }
    // Retained before the old value is released, so setting the object a key already holds cannot
    // destroy it in between.
    object->retain();
    auto [it, inserted] = objects_.try_emplace(key, object);
    if (!inserted) {
        it->second->release();
        it->second = object;
    }
}

void Dictionary::remove(const std::string& key) {
    const auto it = objects_.find(key);
    if (it != objects_.end()) {
        Ref* object = it->second;
        // The entry goes before the release, so a destructor that runs from it no longer finds the
        // object in the map.
        objects_.erase(it);
        object->release();
    }
}

Ref* Dictionary::get(const std::string& key) const {
    const auto it = objects_.find(key);
    return it != objects_.end() ? it->second : nullptr;
}

// Returns copies, so a caller can change the dictionary while walking the list.
std::vector<std::string> Dictionary::keys() const {
    std::vector<std::string> keys;
    keys.reserve(objects_.size());
    for (const auto& [key, object] : objects_) {
        keys.push_back(key);
    }
    return keys;
}

Dictionary* dictionaryWithJson(const Json::Value& json) {
    if (json.isObject()) {
        // The cast holds because convert() returns a Dictionary for every JSON object, even an
        // empty one.
        return static_cast<Dictionary*>(convert(json));
    }
    Dictionary* dictionary = Dictionary::create();
    Ref* value = convert(json);
    if (value != nullptr) {
        dictionary->set("", value);
    }
    return dictionary;
}

}  // namespace stage
