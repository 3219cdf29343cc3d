#pragma once
// Reference-counted containers and boxed values, and their construction from JSON.
//
// Containers retain what they hold and release it when replaced, removed or destroyed.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/ref.h"

namespace Json {
class Value;
}

namespace stage {

// A boxed value; create() returns it autoreleased.
template <typename T>
class Boxed : public Ref {
  public:
    static Boxed* create(T value) {
        auto* box = new Boxed(std::move(value));
        box->autorelease();
        return box;
    }
    const T& value() const { return value_; }

  private:
    explicit Boxed(T value) : value_(std::move(value)) {}
    T value_;
};

using Integer = Boxed<int64_t>;
using Float = Boxed<float>;
using Double = Boxed<double>;
using Bool = Boxed<bool>;
using String = Boxed<std::string>;

class Array : public Ref {
  public:
    static Array* create();
    ~Array() override;
    // Retains object (not null; null is ignored).
    void add(Ref* object);
    size_t count() const { return objects_.size(); }
    // Null when out of range.
    Ref* at(size_t index) const;

  private:
    Array() = default;
    std::vector<Ref*> objects_;
};

// Keys in ascending byte order.
class Dictionary : public Ref {
  public:
    static Dictionary* create();
    ~Dictionary() override;
    // Retains object and releases what the key held (null removes the key).
    void set(const std::string& key, Ref* object);
    void remove(const std::string& key);
    // Null when absent.
    Ref* get(const std::string& key) const;
    size_t count() const { return objects_.size(); }
    std::vector<std::string> keys() const;

  private:
    Dictionary() = default;
    std::map<std::string, Ref*> objects_;
};

// Converts a JSON value to containers, every object autoreleased. JSON null gives nothing and
// null members and elements are skipped; a signed integer becomes a Float (converted to float),
// an unsigned one (beyond the signed 64-bit range, as the JSON reader reports it) an Integer
// (clamped to the largest signed 64-bit value), a real a Double, a string a String, a bool a
// Bool, an array an Array, an object a Dictionary keyed by member name. A top-level value that
// is not an object is wrapped in a Dictionary under the key "". Null JSON gives an empty
// Dictionary.
Dictionary* dictionaryWithJson(const Json::Value& json);

}  // namespace stage
