#include "engine/ref.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace stage {
namespace {

// Pending entries in autorelease order. A slot is nulled when its object is destroyed early.
std::vector<Ref*>& pool() {
    static std::vector<Ref*>* entries = new std::vector<Ref*>();
    return *entries;
}

}  // namespace

Ref::~Ref() {
    if (pendingAutoreleases_ > 0) {
        AutoreleasePool::withdraw(this);
    }
}

void Ref::retain() {
    ++referenceCount_;
}

void Ref::release() {
    assert(referenceCount_ > 0 && "release of an object without references");
    if (referenceCount_ == 0) {
        return;
    }
    if (--referenceCount_ == 0) {
        delete this;
    }
}

Ref* Ref::autorelease() {
    AutoreleasePool::add(this);
    return this;
}

void AutoreleasePool::add(Ref* object) {
    ++object->pendingAutoreleases_;
    pool().push_back(object);
}

void AutoreleasePool::withdraw(Ref* object) {
    auto& entries = pool();
    std::replace(entries.begin(), entries.end(), object, static_cast<Ref*>(nullptr));
    object->pendingAutoreleases_ = 0;
}

void AutoreleasePool::drain() {
    auto& entries = pool();
    // Index loop: releasing may destroy objects that autorelease others (appended here) or
    // withdraw their own later entries (nulled in place).
    for (size_t i = 0; i < entries.size(); ++i) {
        Ref* object = entries[i];
        if (object == nullptr) {
            continue;
        }
        entries[i] = nullptr;
        --object->pendingAutoreleases_;
        object->release();
    }
    entries.clear();
}

size_t AutoreleasePool::pendingCount() {
    const auto& entries = pool();
    return static_cast<size_t>(
        std::count_if(entries.begin(), entries.end(), [](Ref* r) { return r != nullptr; }));
}

}  // namespace stage
