// The fit driver and the fit work arrays.
#pragma once

#include <cstdint>

struct ZALLOC;
struct ZSTATE;

// Fit the current model of the BY group once. The linear model (st->linear) is the
// least-squares fit zolsfit, whose result is returned; a binary, ordinal or nominal target is
// the likelihood fit zmlfit (fitting/mlfit.h). 0 on success.
int zfit(ZSTATE* st);

// Allocate the fit work arrays of the step for k intercept positions and p design columns
// (n = k * (p + 1) for a nominal target, else k + p parameters), once per design. In the
// procedure state: parmstat (n), effstat (2 per model effect), swpstat and swpstat2 (n + 1 each,
// one block), colmask (n), colidx (n), swpwork with swptol behind its first n + 1 doubles (the
// tolerances, then the unswept diagonal), estvec and gradvec (one block of 5n), estfull
// (2n: estfull2 behind it, estslopes at element k), estbuf (5n + 1), parmse, parmchi, parmprob
// (one block of 3n), fitvec4 and fitvec5 (the lower and upper confidence limits, one block of
// 2n), and from the fit pool (fitpool, made here) cpmat and cpcopy, packed of order n + 1, for
// the linear model or when MINIMAL is not 2; in the work record (zfitwork) the row buffer xrow
// and the standard deviations stdsd. Matrices whose byte count would not fit
// a signed 32-bit integer are refused with message (675, 566) and completion code 1016 before
// anything is allocated. Allocations come from the allocator a (zero-filled).
void zfitalloc(ZSTATE* st, ZALLOC* a, int32_t k, int32_t p);

// A zero-filled block of `bytes` bytes (at least one) from the BY group's pool, freed with the
// pool when the next group starts; a refused block ends the step with completion code 1016.
void* zgroupblock(ZSTATE* st, int64_t bytes);
// The same for n elements of T.
template <class T>
T* zgroupalloc(ZSTATE* st, int64_t n) {
    return static_cast<T*>(zgroupblock(st, (n > 0 ? n : 1) * (int64_t)sizeof(T)));
}

// v[0..n-1] = value; nothing for n <= 0.
void zfill(double value, double* v, int32_t n);

// Read the last `bytes` bytes of a utility record store into buf: the record the current BY group
// appended last (every group appends its own after those of the groups before it). False when
// the store is absent or holds fewer bytes.
bool zrsreadlast(void* store, void* buf, int64_t bytes);

// Return a block to a host allocator (size unknown, flags 4). 0.
int zafree(ZALLOC* a, void* block);
