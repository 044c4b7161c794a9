// Numbers exchanged with the database: byte order, transported missing values, and the sum of
// partial results.
#include <immintrin.h>

#include <cstring>

#include "numeric/blas.h"
#include "pushdown/frame/pushframe.h"
#include "zav/host.h"
#include "zav/missing.h"

int pushswap(void* bytes, int n) {
    auto* b = static_cast<uint8_t*>(bytes);
    for (int i = 0, j = n - 1; i < j; ++i, --j) std::swap(b[i], b[j]);
    return 0;
}

double pushmiss(char16_t c) {
    if (c == u'_' || c == u'-') return zavmiss::value('_');
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return zavmiss::value((char)c);
    return zavmiss::value('.');
}

// A special missing value has FF FF on top; its third byte b gives k = (256 - b) mod 256:
// 0 blank, 1 '_', 2 '.', 3 to 28 'A' to 'Z'; a blank and any larger k are the ordinary one.
double pushgetd(const void* bytes) {
    uint64_t bits;
    std::memcpy(&bits, bytes, 8);
    if ((bits >> 48) != 0xFFFF) {
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    const int b = (int)((bits >> 40) & 0xFF);
    const int k = (256 - b) % 256;
    if (k == 1) return pushmiss(u'_');
    if (k >= 3 && k <= 28) return pushmiss((char16_t)(u'A' + (k - 3)));
    return pushmiss(u'.');
}

int pushvadd(double* r, const double* a, const double* b, int64_t n) {
    if (n <= 0) return 0;
    if (r != a) {
        for (int64_t i = 0; i < n; ++i) r[i] = a[i] + b[i];
        return 0;
    }
    if (n <= 2) {
        for (int64_t i = 0; i < n; ++i) r[i] = a[i] + b[i];
        return 0;
    }
    // In place through daxpy, with every exception masked and the flags read after it.
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(0x1F80);
    int done = 0;
    const double one = 1.0;
    const int inc = 1;
    while (done < n) {
        const int m = (int)std::min<int64_t>(n - done, 1 << 30);
        daxpy_(&m, &one, b + done, &inc, r + done, &inc);
        done += m;
    }
    const unsigned flags = _mm_getcsr();
    _mm_setcsr(saved);
    if (flags & 0x08) return ZFP_OVERFLOW;
    if (flags & 0x04) return ZFP_DIVZERO;
    if (flags & 0x01) return ZFP_INVALID;
    return 0;
}

// The multi-byte session encodings (ids 1-27, 117-162, 165-169, 172, 205-206 of the host's
// numbering): nonzero, 1 for UTF-8 (id 20) and 5 for the others; 0 for every other id.
int pushencclass(int32_t encid) {
    if (encid == 20) return 1;
    const bool multi = (encid >= 1 && encid <= 27) || (encid >= 117 && encid <= 162) || (encid >= 165 && encid <= 169) ||
                       encid == 172 || encid == 205 || encid == 206;
    return multi ? 5 : 0;
}
