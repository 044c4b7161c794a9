// The last evaluated point of a likelihood fit with its -log L and gradient.
#include "fitting/mlcache.h"

#include <cstring>

#include "fitting/fit.h"
#include "fitting/mlfit.h"

namespace {

constexpr int64_t kHessKept = (int64_t)1 << 20;   // the most Hessian elements a record keeps (8 MB)

// Whether c was made for fit as it stands (a copy of the fit with other columns is another fit).
bool samefit(const ZMLEVALCACHE* c, const ZMLFIT* fit) {
    // The rows and active columns are compared by address, not by content, so changing either in
    // place would still count as the same fit.
    return c->n == fit->n && c->rows == fit->rows && c->act == fit->act && c->m == fit->m;
}

}  // namespace

ZMLEVALCACHE* zmlcachenew(ZSTATE* st, const ZMLFIT* fit) {
    auto* c = zgroupalloc<ZMLEVALCACHE>(st, 1);
    if (!c) return nullptr;
    c->x = zgroupalloc<double>(st, fit->n);
    c->grad = zgroupalloc<double>(st, fit->n);
    if (!c->x || !c->grad) return nullptr;
    c->n = fit->n;
    c->held = 0;
    const int64_t tri = (int64_t)fit->n * (fit->n + 1) / 2;
    // Up to n = 1447 (1,047,628 elements) the Hessian gets an array; n = 1448 would need
    // 1,049,076. A refusal here does not fail the record.
    if (tri <= kHessKept) c->hess = zgroupalloc<double>(st, tri);
    return c;
}

bool zmlcachehit(const ZMLEVALCACHE* c, const ZMLFIT* fit, const double* x, bool increments, double* f, double* grad) {
    if (!c || !c->held || !samefit(c, fit) || c->increments != (uint8_t)increments) return false;
    const size_t bytes = sizeof(double) * (size_t)c->n;
    // Bits are compared, not values: 0.0 and -0.0 differ, which costs only another pass.
    if (std::memcmp(c->x, x, bytes) != 0) return false;
    *f = c->f;
    if (grad) std::memcpy(grad, c->grad, bytes);
    return true;
}

void zmlcachekeep(ZMLEVALCACHE* c, const ZMLFIT* fit, const double* x, bool increments, double f, const double* grad) {
    if (!c) return;
    // Cleared before the size check, so a fit with another n, which the arrays cannot take, leaves
    // the record empty rather than holding the old point.
    c->held = 0;
    c->extremes = 0;
    // The Hessian belonged to the previous point; zmlcachehess must follow this call, not precede
    // it.
    c->hessheld = 0;
    if (c->n != fit->n) return;
    c->rows = fit->rows;
    c->act = fit->act;
    c->m = fit->m;
    c->increments = increments;
    c->f = f;
    const size_t bytes = sizeof(double) * (size_t)c->n;
    std::memcpy(c->x, x, bytes);
    std::memcpy(c->grad, grad, bytes);
    c->held = 1;
}

void zmlcacheextremes(ZMLEVALCACHE* c, const double sep[4]) {
    if (!c || !c->held) return;
    std::memcpy(c->sep, sep, sizeof c->sep);
    c->extremes = 1;
}

void zmlcachehess(ZMLEVALCACHE* c, const double* hess) {
    if (!c || !c->held || !c->hess) return;
    // Bytes of the packed triangle: n = 3 gives 8 * 3 * 4 / 2 = 48, six doubles.
    std::memcpy(c->hess, hess, sizeof(double) * (size_t)c->n * (size_t)(c->n + 1) / 2);
    c->hessheld = 1;
}

bool zmlcachehithess(const ZMLEVALCACHE* c, const ZMLFIT* fit, const double* x, bool increments, double* f,
                     double* grad, double* hess) {
    // Testing hessheld first leaves *f and grad untouched when only the Hessian is lacking.
    if (!c || !c->hessheld || !zmlcachehit(c, fit, x, increments, f, grad)) return false;
    std::memcpy(hess, c->hess, sizeof(double) * (size_t)c->n * (size_t)(c->n + 1) / 2);
    return true;
}
