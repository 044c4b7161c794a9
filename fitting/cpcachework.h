// What the crossproducts methods share: the owner's allocator, the size limit of a packed
// matrix and the packed index.
#pragma once

#include <cstdint>

struct ZALLOC;
struct ZDESCTX;

namespace zcpc {

// The allocator of the cached blocks: the one of the design context's binding, else the host's
// general allocator.
ZALLOC* owner(const ZDESCTX* x);

// A packed matrix of order n fits the procedure's size limit (about 2^31 bytes). When it does
// not: message (172, 405), completion code 1012 (which ends the step) and false.
bool fits(int64_t n);

// A zero-filled block of count doubles from a (count 0 gives one double); null after completion
// code 1016 when a refuses it.
double* doubles(ZALLOC* a, int64_t count);

// A copy of the packed matrix of order n from the owner's allocator, or null.
double* copyPacked(ZDESCTX* x, const double* m, int64_t n);

// A work array of one request from the host's general allocator, freed when it goes out of
// scope (also when the step ends while the request runs).
class WorkArray {
public:
    explicit WorkArray(int64_t count);   // zero-filled doubles; null after completion code 1016
    ~WorkArray();
    WorkArray(const WorkArray&) = delete;
    WorkArray& operator=(const WorkArray&) = delete;
    double* get() const { return p_; }
    char* text() const { return reinterpret_cast<char*>(p_); }

private:
    double* p_;
};

// Start of packed row i.
inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }

// The relative tolerance of the X pivots: d * 1.110223024625157e-9.
constexpr double kRelTol = 1.110223024625157e-9;

}  // namespace zcpc
