// The crossproducts of a design context and what derives from them, computed on request and kept.
//
// zsscpget answers numbered requests over the weighted crossproducts of the X columns of the
// design (n_x of them) and the n_y response columns: the crossproducts themselves (order
// n = n_x + n_y, packed lower triangle by rows), the matrix with the X pivots swept, the
// coefficient block, the residual, total and model blocks of the responses, a square-root factor
// and its triangular inverse, and estimates and tests of linear hypotheses. A result is computed
// on its first request and handed out unchanged until the cache is emptied (request 3). Every
// cached block, node and record comes from the allocator of the design context's binding (the
// owner's allocator) and lives until request 3 or until that allocator's pool ends; work arrays
// of a request come from the host's general allocator and are freed before it returns. Requests
// run on the calling thread, and the cache takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZDESCTX;
struct ZSSCP;
struct ZT3L;

// Request codes of zsscpget.
enum : uint32_t {
    ZSSCP_XPX = 0,      // packed n x n crossproducts of [X, Y]
    ZSSCP_SWEPT = 1,    // request 0 with pivots 0 .. n_x - 1 swept
    ZSSCP_COEF = 2,     // (i) row i of the n_y x n_x coefficient block
    ZSSCP_CLEAR = 3,    // empty the cache; null
    ZSSCP_ROOT = 4,     // square-root factor of request 0
    ZSSCP_ROOTINV = 5,  // request 4 with its leading n_x rows inverted
    ZSSCP_RESID = 6,    // (i) packed n_y x n_y residual crossproducts; address of (i, i)
    ZSSCP_TOTAL = 7,    // (i) packed n_y x n_y total crossproducts; address of (i, i)
    ZSSCP_MODEL = 8,    // (i) request 7 minus request 6; address of (i, i)
    ZSSCP_EST = 9,      // (ZT3L*, r, letters) a new ZSSCPEST, not cached
    ZSSCP_STORE = 10,   // (code, block) store the block under the code; the block
    ZSSCP_SWPREC = 12,  // the sweep record made while sweeping for request 1
};

// One node of the cache list (from the owner's allocator, zero-filled, appended at the tail).
struct ZSSCPC {
    uint32_t code;          // request code
    uint32_t pad4_;
    void* block;            // the cached result (may be null: a request that gave nothing)
    ZSSCPC* next;           // next node, or null
};
static_assert(offsetof(ZSSCPC, block) == 8 && sizeof(ZSSCPC) == 24);

// The result of request 9 (from the owner's allocator). Fields whose letter was not asked for
// stay zero.
struct ZSSCPEST {
    double* ss;             // 's': packed q x q hypothesis crossproducts E' Q^- E
    int32_t rank;           // 'd': rank of Q = L S L' (pivots swept)
    int32_t count;          // 'e', 'v': number of estimates
    double* est;            // 'e': the estimates, response t in block t of m
    double* var;            // 'v': L S L' (m(m+1)/2 values) in a packed block of order q m
};
static_assert(offsetof(ZSSCPEST, est) == 16 && sizeof(ZSSCPEST) == 32);

// Flag bits of sscpflags.
constexpr uint8_t ZSSCPF_INPLACE = 1;   // request 1 sweeps request 0's block in place
constexpr uint8_t ZSSCPF_MINTOL = 2;    // pivot tolerances are raised to mintol

// Make the six computing methods callable and store them in the crossproducts part. 0.
int32_t zsscpreg(ZSSCP* s);

// Answer request code of the design context x; the further arguments by code (see the codes
// above): an int32 index for 2, 6, 7 and 8 (below 1 counts as 0; n_y or above gives null), a
// ZT3L*, an int32 r and a letters text for 9, an int32 code and a block for 10. Null for codes
// 3, 11 and above 12, and when a result cannot be had.
void* zsscpget(ZDESCTX* x, uint32_t code, ...);

// The methods, installed by zsscpreg and called by zsscpget.
// Request 0: one pass over the observations.
void* zsscpacc(ZDESCTX* x);
// Request 4: the square-root factor of request 0.
void* zsscpxx(ZDESCTX* x);
// Request 2: the n_y x n_x coefficient block from request 1.
void* zsscpxy(ZDESCTX* x);
// Request 6: the response block of request 1.
void* zsscpblk1(ZDESCTX* x);
// Request 7: the response block of request 0.
void* zsscpblk0(ZDESCTX* x);
// Request 9: estimates and tests of the hypothesis L (m rows of n_x) for response r (all when
// r < 0), filling the fields named by letters ('s', 'd', 'e', 'v').
void* zsscpest(ZDESCTX* x, const ZT3L* l, int32_t r, const char* letters);

// Invert in place the leading lower triangle of the given order of the packed matrix a: a pivot
// whose absolute value is not above tol leaves its row and zeroes its column below the diagonal.
// work holds order doubles. 0.
int32_t zpkinv(double* a, int32_t order, double* work, double tol);
