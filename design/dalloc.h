// Allocation for the design and fitting set-up: every block comes from a host allocator, and a
// request that cannot be met ends the step with completion code 1016 instead of handing a null
// block to code that would use it.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZALLOC;

// Allocation flags of the host allocators.
constexpr uint32_t ZA_ZERO = 0x3006;    // zero-filled block
constexpr uint32_t ZA_PLAIN = 0x3004;   // block left as it comes
constexpr uint32_t ZA_FREE = 4;         // flags of a free with unknown size

// A block of n bytes from a. n of 0 gives null without asking. A negative n (a size that
// overflowed) or a refused request raises completion code 1016 (on the step thread that ends
// the step; on a worker thread it is recorded) and gives null.
void* zdalloc(ZALLOC* a, int64_t n, uint32_t flags);

// n elements of size bytes each, with the product checked for overflow.
void* zdalloc(ZALLOC* a, int64_t n, int64_t size, uint32_t flags);

// Give a block back to its allocator (size unknown); a null block is ignored.
void zdfree(ZALLOC* a, void* block);

// The product of two non-negative counts, or -1 when it does not fit 63 bits.
int64_t zdmul(int64_t a, int64_t b);
