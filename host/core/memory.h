// Allocators and pools.
//
// Every pool belongs to the step that was running when it was made (or to the session between
// steps); the step driver frees whatever pools of a step are left when the step ends. Blocks
// carry a small header so that a block can be freed without its size and the pool can free
// them all at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/host.h"
#include "zav/toolkit.h"

namespace zavh {

// Allocator objects of the host vector.
ZALLOC* generalAllocator();              // word 19: lives for the session
ZALLOC* stepAllocator();                 // word 5: the running step's allocator
void beginStepAllocator(uint64_t step);  // make a fresh step allocator for a step
void freeStepPools(uint64_t step);       // free every pool the step still holds

// Pools.
ZALLOC* newPool(const char* name);       // an allocator-object pool (xpoolnew)
int deletePool(ZALLOC* pool);            // 0, or a negative status for a pool the host never made
VQPOOL* newToolkitPool(const char* name, uint32_t flags);   // a toolkit pool (vqPoolCreate)

// Generic operations on any allocator object.
void* allocate(ZALLOC* a, size_t size, uint32_t flags);
int release(ZALLOC* a, void* block, int64_t size, uint32_t flags);
void* reallocate(ZALLOC* a, void* block, size_t oldsize, size_t newsize, uint32_t flags);

// Accounting: pools alive for a step (0: the session) and the bytes they hold.
int livePools(uint64_t step);
int64_t poolBytes(uint64_t step);

// Map the pages of n bytes from p, to be written, in one call: a large block just allocated
// (the columns of a data set of many variables) is otherwise mapped one fault at a time, which
// costs more than filling it. Advice only: nothing where the system cannot; the contents stay.
void populateForWrite(void* p, size_t n);

// Reserve room for n elements in a vector and map its new memory at once (see
// populateForWrite).
template <class Vec>
void reserveMapped(Vec& v, size_t n) {
    if (n <= v.capacity()) return;
    v.reserve(n);
    populateForWrite(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(*v.data()));
}

// Bytes of memory the system has available (0 when it cannot say).
double memoryAvailable();

// Tests: make the n-th allocation from now fail (0: never).
void failAllocationAfter(int64_t n);

// The step id that new pools belong to (0 between steps); set by the step driver.
void setPoolOwner(uint64_t step);
uint64_t poolOwner();

}  // namespace zavh
