// A block of n elements from a host allocator, freed when its holder goes out of scope.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/calls.h"

template <class T>
class morVenBlock {
public:
    morVenBlock() = default;
    morVenBlock(const morVenBlock&) = delete;
    morVenBlock& operator=(const morVenBlock&) = delete;
    ~morVenBlock() { reset(); }

    // Allocate n elements (zero-filled when zero is set) from the allocator a; false when the
    // size does not fit in memory or the allocator refuses it (the host's pending error is then
    // cleared: the caller reports the failure itself). n of 0 gives an empty block.
    bool allocate(ZALLOC* a, int64_t n, bool zero) {
        reset();
        if (n < 0 || (uint64_t)n > SIZE_MAX / sizeof(T)) return false;
        size_t bytes = (size_t)n * sizeof(T);
        if (bytes == 0) bytes = sizeof(T);
        p_ = static_cast<T*>(xmalloc(a, bytes, zero ? 0x3006 : 0x3004));
        if (!p_) {
            xerrset(0);
            return false;
        }
        a_ = a;
        n_ = cap_ = n;
        return true;
    }
    // n elements, not zero-filled, in the block already held when it has room for them (so that
    // a block used again and again is allocated once), else as allocate does.
    bool hold(ZALLOC* a, int64_t n) {
        if (p_ && a == a_ && n >= 0 && n <= cap_) {
            n_ = n;
            return true;
        }
        return allocate(a, n, false);
    }
    void reset() {
        if (p_) xmfree(a_, p_, -1, 4);
        p_ = nullptr;
        n_ = cap_ = 0;
    }
    // Give the block up to the caller (it then lives as long as its allocator's blocks do).
    T* release() {
        T* p = p_;
        p_ = nullptr;
        n_ = cap_ = 0;
        return p;
    }
    T* get() const { return p_; }
    T& operator[](int64_t i) const { return p_[i]; }
    int64_t size() const { return n_; }

private:
    ZALLOC* a_ = nullptr;
    T* p_ = nullptr;
    int64_t n_ = 0;     // elements in use
    int64_t cap_ = 0;   // elements the block has room for
};
