#pragma once
// Reference counting for engine objects (nodes, actions, textures, containers).
//
// A new object starts with a count of 1, owned by whoever constructed it. retain() adds one,
// release() takes one and destroys the object when the count reaches 0. autorelease() hands
// one reference to the autorelease pool, which releases it when the director drains the pool
// at the end of the frame (or when AutoreleasePool::drain() is called by hand).
//
// Objects may also live outside reference counting (a node embedded as a member of another
// object): such an object is destroyed by its owner whatever its count, and its destructor
// withdraws any pending autorelease so that the pool never touches a dead object.
//
// Single-threaded: every engine object belongs to the GL thread.

#include <cstddef>

namespace stage {

class Ref {
  public:
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    // Adds one reference.
    void retain();
    // Takes one reference; at 0 the object is deleted. Releasing an object whose count is
    // already 0 is a programmer error (asserted in debug builds, ignored otherwise).
    void release();
    // Gives one reference to the autorelease pool; returns this. The same object may be
    // autoreleased several times; each entry releases once.
    Ref* autorelease();
    // Current count of references (the pool's pending entries included).
    unsigned referenceCount() const { return referenceCount_; }

  protected:
    Ref() = default;
    virtual ~Ref();

  private:
    friend class AutoreleasePool;
    unsigned referenceCount_ = 1;
    // How many entries the autorelease pool holds for this object.
    unsigned pendingAutoreleases_ = 0;
};

// Hands a freshly made object to the autorelease pool and gives it back with its own type, for
// create() functions: `return autoreleased(new MoveBy(...));`.
template <typename T>
T* autoreleased(T* object) {
    object->autorelease();
    return object;
}

// The one autorelease pool of the GL thread.
class AutoreleasePool {
  public:
    // Releases every pending entry, oldest first. Objects autoreleased while draining are
    // released in the same drain.
    static void drain();
    // Number of pending entries.
    static size_t pendingCount();

  private:
    friend class Ref;
    static void add(Ref* object);
    static void withdraw(Ref* object);
};

// Retains a new value and releases the old one; safe when both are the same object. Either may
// be null.
template <typename T>
void assignRetained(T*& slot, T* value) {
    if (value != nullptr) {
        value->retain();
    }
    if (slot != nullptr) {
        slot->release();
    }
    slot = value;
}

}  // namespace stage
