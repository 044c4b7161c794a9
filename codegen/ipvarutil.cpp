// Reading an input-variable record and making its arrays.
#include "codegen/ipvarutil.h"

#include "codegen/sdzutil.h"
#include "frame/catalog/qmcatalog.h"
#include "numeric/missing.h"
#include "zav/calls.h"

namespace zipv {

int32_t levels(const ZIPVAR* zv) {
    if (zv->cats > 0) return zv->cats;
    if (zv->cats < 0 && zv->meta) return static_cast<const ZQMCLSENT*>(zv->meta)->rec.nlevels;
    return 0;
}

const double* levelFreqs(const ZIPVAR* zv) {
    return zv->meta ? static_cast<const ZQMCLSENT*>(zv->meta)->dbls : nullptr;
}

bool usable(const ZIPVAR* zv, int32_t l) {
    if (isMissingLevel(zv, l)) return false;
    if (zv->empty && zv->empty[l]) return false;
    return levelFreqs(zv) != nullptr;
}

double* poolDoubles(ZALLOC* pool, int32_t dim) {
    if (dim < 1) dim = 1;
    return static_cast<double*>(xmalloc(pool, sizeof(double) * (size_t)dim, 8192));
}

bool columns(ZIPVAR* zv, ZALLOC* pool) {
    double** arrays[] = {&zv->freqx, &zv->weightx, &zv->meanx, &zv->stdx, &zv->minx, &zv->maxx};
    for (double** a : arrays) {
        if (*a) continue;
        *a = poolDoubles(pool, zv->dim);
        if (!*a) return false;
    }
    return true;
}

IntervalStats intervalStats(const ZIPVAR* zv) {
    IntervalStats s{0, 0, 0, 0, 0, 0, ZMISSING, ZMISSING, ZMISSING};
    auto* v = static_cast<const QM_INTREC*>(zv->meta);
    if (!v) return s;
    // PROC TIRN counts by the frequency and has no separate weight: the first count is both the
    // sum of weights and the frequency count of the values.
    s.W = v->n;
    s.count = v->n;
    s.nmiss = v->nmiss;
    s.S = v->sum;
    s.U = v->uss;
    s.Q = v->css;
    s.sd = v->spread;
    s.min = v->min;
    s.max = v->max;
    return s;
}

double* scratch(int64_t n) { return zsdz::allocDoubles(n); }
void releaseScratch(double* block) { zsdz::release(block); }

}  // namespace zipv
