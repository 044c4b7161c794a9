// Shared pieces of the standardisation estimators: the freq/weight message, working storage from
// the host's general allocator, and the VARDEF= divisor.
#include <algorithm>
#include <cstdint>

#include "codegen/sdzutil.h"
#include "codegen/stdize.h"
#include "zav/calls.h"

namespace zsdz {

int freqWeightFailure(const ZSDZREQ* r) {
    // Six blanks after "or": the message keeps the layout it has always had.
    xlogf("%*v has freq/weight that is either missing or      nonpositive on every observation.",
          (int)r->colname.len, r->colname.text ? r->colname.text : "");
    return 108;
}

void* allocBytes(size_t n) {
    // A zero-size request still gets a block, so that null always means refused.
    return xmalloc(zav_host->galloc, n ? n : 1, 0x2004);
}

double* allocDoubles(int64_t n) {
    if (n < 0 || (uint64_t)n > SIZE_MAX / sizeof(double) / 2) {
        xerrset(INT64_MAX);
        return nullptr;
    }
    return static_cast<double*>(allocBytes((size_t)n * sizeof(double)));
}

void release(void* block) {
    if (block) xmfree(zav_host->galloc, block, -1, 4);
}

}  // namespace zsdz

double zvardef(const char* vardef, double n, double lost, double sumw) {
    char c = vardef ? vardef[1] : ' ';
    switch (c) {
    case ' ':
    case '\0':
        return std::max(0.0, n);
    case 'F':
        return std::max(0.0, n - lost);
    case 'D': {
        // WDF: a sum of weights indistinguishable from the lost degrees of freedom gives 0.
        volatile double probe = lost + 0.0001 * (sumw - lost);
        if (probe == lost) return 0.0;
        return std::max(0.0, sumw - lost);
    }
    case 'E':
    case 'G':
        return std::max(0.0, sumw);
    default: {
        char16_t text[9] = {};
        for (int i = 0; i < 8; ++i) text[i] = (unsigned char)vardef[i];
        ztkj(nullptr, u"ERROR: invalid VARDEF=%.8hS.", text);
        return std::max(0.0, n - lost);
    }
    }
}
