// A table of names to their numbers, for sets of many names (the columns of a wide data set)
// looked up one by one. Names compare as sameName compares them: case-blind, surrounding blanks
// ignored. The table holds each number with its name's hash in one array addressed by the hash;
// the names stay with their owner, which gives the name of a number when asked, so that adding
// a name allocates nothing but the array's growth.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/core/memory.h"
#include "host/data/dsutil.h"

namespace zavh::data {

class NameTable {
public:
    // The number held for the name, -1 when none. nameOf(k) gives the name of number k. With
    // other, *other tells whether a number of the name's hash had another name on the way (the
    // owner renamed it since it was added, or, rarely, two names share a hash).
    template <class NameOf>
    int find(std::string_view name, NameOf nameOf, bool* other = nullptr) const {
        if (other) *other = false;
        if (slots_.empty()) return -1;
        const uint32_t h = hashName(name);
        const size_t mask = slots_.size() - 1;
        for (size_t s = h & mask;; s = (s + 1) & mask) {
            const Slot& e = slots_[s];
            if (e.number < 0) return -1;
            if (e.hash != h) continue;
            if (sameName(nameOf(e.number), name)) return e.number;
            if (other) *other = true;
        }
    }

    // Hold number k under its name, unless the table holds that name already: -1 when k was
    // added, else the number held (which stays).
    template <class NameOf>
    int insert(std::string_view name, int k, NameOf nameOf) {
        if ((count_ + 1) * 2 > slots_.size()) rehash(std::max<size_t>(64, slots_.size() * 2));
        const uint32_t h = hashName(name);
        const size_t mask = slots_.size() - 1;
        for (size_t s = h & mask;; s = (s + 1) & mask) {
            Slot& e = slots_[s];
            if (e.number < 0) {
                e = Slot{h, k};
                ++count_;
                return -1;
            }
            if (e.hash == h && sameName(nameOf(e.number), name)) return e.number;
        }
    }

    // Room for n names without growing.
    void reserve(size_t n) {
        size_t want = 64;
        while (want < 2 * n) want *= 2;
        if (want > slots_.size()) rehash(want);
    }
    void clear() {
        slots_.clear();
        count_ = 0;
    }
    size_t size() const { return count_; }

    // The hash of a name, equal for two names that sameName takes as one.
    static uint32_t hashName(std::string_view name) {
        uint32_t h = 2166136261u;   // FNV-1a
        for (char c : trimBlanks(name)) h = (h ^ (uint8_t)std::toupper((unsigned char)c)) * 16777619u;
        return h;
    }

private:
    struct Slot {
        uint32_t hash = 0;
        int32_t number = -1;   // -1: empty
    };
    void rehash(size_t slots) {
        std::vector<Slot> old;
        reserveMapped(old, slots);
        old.resize(slots);
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const Slot& e : old) {
            if (e.number < 0) continue;
            size_t s = e.hash & mask;
            while (slots_[s].number >= 0) s = (s + 1) & mask;
            slots_[s] = e;
        }
    }
    std::vector<Slot> slots_;   // a power of two in size, at most half full
    size_t count_ = 0;
};

}  // namespace zavh::data
