#pragma once
// A fixed table from command names to handlers, built once from a list of distinct names and
// looked up on every command: a hash of the length and three characters picks a slot of an
// open-addressed table, and the length and the bytes confirm the hit. No allocation, no call
// into the library's string hash. Names are borrowed and must outlive the table.

#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace bridge::detail {

template <typename Handler>
class NameTable {
  public:
    struct Entry {
        const char* name;
        Handler handler;
    };

    explicit NameTable(std::span<const Entry> entries) {
        size_t capacity = 16;
        while (capacity < entries.size() * 4) {
            capacity *= 2;
        }
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        for (const Entry& entry : entries) {
            const std::string_view name(entry.name);
            size_t at = hash(name) & mask_;
            while (slots_[at].handler != nullptr) {
                at = (at + 1) & mask_;
            }
            slots_[at] = Slot{name, entry.handler};
        }
    }

    // The handler of exactly this name, or null.
    Handler find(std::string_view name) const {
        for (size_t at = hash(name) & mask_;; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (slot.handler == nullptr) {
                return nullptr;
            }
            if (slot.name.size() == name.size() &&
                std::memcmp(slot.name.data(), name.data(), name.size()) == 0) {
                return slot.handler;
            }
        }
    }

  private:
    struct Slot {
        std::string_view name;
        Handler handler = nullptr;
    };

    // The names of a table differ mostly in length and in their last and middle letters.
    static size_t hash(std::string_view name) {
        const size_t n = name.size();
        if (n == 0) {
            return 0;
        }
        const auto at = [&](size_t i) {
            return static_cast<size_t>(static_cast<unsigned char>(name[i]));
        };
        return n * 131 + at(n - 1) * 31 + at(n / 2) * 7 + at(n / 3);
    }

    std::vector<Slot> slots_;
    size_t mask_ = 0;
};

}  // namespace bridge::detail
