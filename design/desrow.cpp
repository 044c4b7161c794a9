// Design rows and class coding.
#include "design/desrow.h"

#include <cmath>
#include <cstring>

#include "design/dalloc.h"
#include "design/desctx.h"
#include "numeric/blas_kernels.h"
#include "numeric/matrix.h"
#include "zav/calls.h"

namespace {

bool validLevel(const ZDESVAR* v, int32_t l) { return l >= 0 && l < v->nlev; }

// The widest column count that ZDESREC::ncols and ZMEFF::mecol can hold in 32 bits. It is a 64-bit
// constant so that sums and products can be compared with it before they are narrowed.
constexpr int64_t kMaxCols = 2147483647;

}  // namespace

// Effect and reference coding are worked out from v->ref, which must already be a resolved level
// index; other codes read row l of codemat. With 4 levels, ref 1 and n 3, level 0 sets out[0],
// level 2 sets out[1] and level 3 sets out[2]. Level 1 sets all three to -scale under effect
// coding and leaves them zero under reference coding.
void zdescode(const ZDESVAR* v, double* out, int32_t l, int32_t n, double scale) {
    if (n <= 0 || !validLevel(v, l)) return;
    for (int32_t i = 0; i < n; ++i) out[i] = 0.0;
    int32_t r = v->ref;
    switch (v->paramcode) {
    case ZPC_EFFECT:
    case ZPC_REF:
        if (l < r) {
            if (l < n) out[l] = scale;
        } else if (l == r) {
            if (v->paramcode == ZPC_EFFECT)
                for (int32_t i = 0; i < n; ++i) out[i] = -scale;
        } else if (l - 1 < n) {
            out[l - 1] = scale;
        }
        break;
    default:
        // Rows are ncodecol wide, so l * n finds the row only when the widths agree; otherwise out
        // keeps the zeros written above.
        if (v->codemat && v->ncodecol == n) zvscalein(out, v->codemat + (int64_t)l * n, n, scale);
        break;
    }
}

// Places the effect's value from effval, which zdesvals fills beforehand. The less-than-full-rank
// coding sets one cell column. Under the reduced coding the nested levels choose a block of
// columns, and the crossed variables' codings are multiplied together inside that block.
int32_t zdeseff(ZDESCTX* x, int32_t e, double* out) {
    ZDESREC* d = x->design;
    const ZMEFF& m = d->meff[e];
    const ZEFFVAL& ev = d->effval[e];
    if (!(d->desflags & ZDF_REDUCED)) {
        // effectCell reports -1 without a cell table and mencells when no row matches; both are
        // turned away here, so the columns stay zero.
        if (ev.cell < 0 || ev.cell >= m.mencol) return 0;
        out[ev.cell] = ev.value;
        return 1;
    }
    // The nested levels form a mixed-radix number with the last variable running fastest. For
    // nested variables of 2 and 3 levels at levels 1 and 2, c is 2 + 1 * 3 = 5.
    int64_t c = 0, radix = 1;
    for (int32_t j = m.menest - 1; j >= 0; --j) {
        const ZDESVAR& v = d->classv[m.menestl[j]];
        int32_t l = x->levix[m.menestl[j]];
        if (!validLevel(&v, l)) return 0;
        c += l * radix;
        radix *= v.nlev;
    }
    // With no crossed variables each nested combination has a single column. The intercept and
    // purely continuous effects also end here, with c equal to 0.
    if (m.mencross == 0) {
        out[c] = ev.value;
        return 1;
    }
    int64_t p = 1;
    for (int32_t j = 0; j < m.mencross; ++j) p *= d->classv[m.mecrossl[j]].nlev - 1;
    // A crossed variable with one level contributes no columns, which makes the whole product
    // empty.
    if (p <= 0) return 0;
    // All crossed levels are checked before the first write, so an invalid one cannot leave a
    // half-built block behind.
    for (int32_t j = 0; j < m.mencross; ++j)
        if (!validLevel(&d->classv[m.mecrossl[j]], x->levix[m.mecrossl[j]])) return 0;
    double* block = out + c * p;
    const ZDESVAR& first = d->classv[m.mecrossl[0]];
    // The continuous product enters once, as the scale of the first variable; the later variables
    // are therefore coded with scale 1.
    zdescode(&first, block, x->levix[m.mecrossl[0]], first.nlev - 1, ev.value);
    int64_t w0 = first.nlev - 1;
    for (int32_t j = 1; j < m.mencross; ++j) {
        const ZDESVAR& v = d->classv[m.mecrossl[j]];
        int32_t w = v.nlev - 1;
        for (int32_t i = 0; i < w; ++i) x->workrow[i] = 0.0;
        zdescode(&v, x->workrow, x->levix[m.mecrossl[j]], w, 1.0);
        // The product is expanded in place, from the right. Entry a spreads over a * w to a * w +
        // w - 1, which never lies below a, so unread entries survive. With w0 = 2 and w = 3, a = 1
        // fills 3 to 5, then a = 0 fills 0 to 2. The copy in old is needed because a = 0
        // overwrites its own source.
        for (int64_t a = w0 - 1; a >= 0; --a) {
            double old = block[a];
            for (int32_t b = w - 1; b >= 0; --b) block[a * w + b] = old * x->workrow[b];
        }
        w0 *= w;
    }
    return (int32_t)w0;
}

void zdesrow(ZDESCTX* x, const double* cont, const int32_t* lev, double* row) {
    ZDESREC* d = x->design;
    // A caller may pass the context's own arrays; the pointer test avoids a memcpy of a buffer
    // onto itself.
    if (cont && cont != x->contval) std::memcpy(x->contval, cont, (size_t)d->ncontv * sizeof(double));
    if (lev && lev != x->levix) std::memcpy(x->levix, lev, (size_t)d->nclass * sizeof(int32_t));
    // Effects with an invalid level or no matching cell write nothing, so their columns must be
    // cleared beforehand.
    for (int32_t i = 0; i < d->ncols; ++i) row[i] = 0.0;
    for (int32_t e = 0; e < d->nmeff; ++e) zdeseff(x, e, row + d->meff[e].mecol);
}

namespace {

// The cell of effect e for the level indexes lev (0 without class variables, -1 without a cell
// table, mencells when the levels form no cell of the table); status bit 2 goes to *s when the
// levels form no cell (or, in a reduced design, a level is not valid).
int32_t effectCell(const ZDESREC* d, int32_t e, const int32_t* lev, int32_t* s) {
    const ZMEFF& m = d->meff[e];
    if (d->desflags & ZDF_REDUCED) {
        for (int32_t j = 0; j < m.menclass; ++j)
            if (!validLevel(&d->classv[m.meclassl[j]], lev[m.meclassl[j]])) *s |= 2;
        return -1;
    }
    if (m.menclass == 0) return 0;
    if (!m.mecells) return -1;
    // Starting at mencells, one past the last row, lets the test after the loop tell a miss from a
    // match.
    int32_t cell = m.mencells;
    for (int32_t c = 0; c < m.mencells; ++c) {
        // Row entries follow meclassl, crossed variables first and then nested ones, which is the
        // order in which zeffcols fills them.
        const int32_t* row = m.mecells + (int64_t)c * m.menclass;
        int32_t j = 0;
        while (j < m.menclass && row[j] == lev[m.meclassl[j]]) ++j;
        if (j == m.menclass) {
            cell = c;
            break;
        }
    }
    if (cell >= m.mencells) *s |= 2;
    return cell;
}

}  // namespace

int32_t zdesvals(ZDESCTX* x) {
    ZDESREC* d = x->design;
    int32_t s = 0;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        double v = 1.0;
        // Repeated indexes are kept in mecontl, so x*x multiplies twice: a value of 3 gives 9.
        // Effects without continuous variables keep 1.
        for (int32_t j = 0; j < m.mencont; ++j) v *= x->contval[m.mecontl[j]];
        d->effval[e].value = v;
        const int32_t cell = effectCell(d, e, x->levix, &s);
        if (!(d->desflags & ZDF_REDUCED)) d->effval[e].cell = cell;
    }
    return s;
}

int32_t zdesstatus(const ZDESREC* d, const int32_t* lev) {
    int32_t s = 0;
    for (int32_t e = 0; e < d->nmeff; ++e) effectCell(d, e, lev, &s);
    return s;
}

// Rows follow the same effect and reference rules as zdescode, so the two must be changed
// together. For n = 3 and r = 1 the rows are (1, 0), then (-1, -1) for effect or (0, 0) for
// reference coding, then (0, 1).
int32_t zcodemat(int32_t n, int32_t r, int32_t code, double* out) {
    if (n <= 1) return 0;
    const int32_t p = n - 1;
    std::memset(out, 0, sizeof(double) * (size_t)n * (size_t)p);
    for (int32_t i = 0; i < n; ++i) {
        double* row = out + (int64_t)i * p;
        switch (code) {
        case ZPC_EFFECT:
        case ZPC_ORTHEFFECT:
        case ZPC_REF:
        case ZPC_ORTHREF:
            if (i < r) row[i] = 1.0;
            else if (i > r) row[i - 1] = 1.0;
            else if (code == ZPC_EFFECT || code == ZPC_ORTHEFFECT)
                for (int32_t j = 0; j < p; ++j) row[j] = -1.0;
            break;
        case ZPC_POLY:
        case ZPC_ORTHPOLY: {
            double h = (n - 1) / 2.0;
            // Plain polynomial scores are 1, 2, 3 and so on; the orthogonal variant starts from
            // scores spread evenly over -1 to 1, such as -1, 0, 1 for three levels. Column j holds
            // the score to the power j + 1.
            double xv = code == ZPC_POLY ? i + 1.0 : (n - 1 == 2 * i ? 0.0 : (i - h) / h);
            if (xv == 0.0) break;
            double pw = xv;
            for (int32_t j = 0; j < p; ++j, pw *= xv) {
                if (!std::isfinite(pw)) {
                    std::memset(out, 0, sizeof(double) * (size_t)n * (size_t)p);
                    return 1;
                }
                row[j] = pw;
            }
            break;
        }
        default:
            break;
        }
    }
    // The orthogonal codes start from the plain matrix. Subtracting each column's mean makes it
    // sum to zero over the levels; the factor q then replaces the matrix, scaled by the square
    // root of n. The triangle l is needed only as an output of the factorization.
    if (code == ZPC_ORTHEFFECT || code == ZPC_ORTHREF || code == ZPC_ORTHPOLY) {
        for (int32_t j = 0; j < p; ++j) {
            double mean = 0.0;
            for (int32_t i = 0; i < n; ++i) mean += out[(int64_t)i * p + j];
            mean /= n;
            for (int32_t i = 0; i < n; ++i) out[(int64_t)i * p + j] -= mean;
        }
        ZALLOC* a = zav_host->galloc;
        auto* q = static_cast<double*>(zdalloc(a, (int64_t)n * p, sizeof(double), ZA_PLAIN));
        auto* l = static_cast<double*>(zdalloc(a, (int64_t)p * (p + 1) / 2, sizeof(double), ZA_PLAIN));
        if (!q || !l) {
            zdfree(a, q);
            zdfree(a, l);
            return 1;
        }
        zmgsqr(n, p, out, q, l);
        std::memcpy(out, q, sizeof(double) * (size_t)n * (size_t)p);
        zvscalein(out, out, n * p, std::sqrt((double)n));
        zdfree(a, q);
        zdfree(a, l);
    }
    return 0;
}

int32_t zeffcols(ZDESCTX* x) {
    ZDESREC* d = x->design;
    ZALLOC* a = x->bind && x->bind->alloc ? x->bind->alloc : zav_host->galloc;
    auto refuse = [&](const ZMEFF& m, int64_t cols) {
        xmsgn(174, 95, m.mename ? m.mename : "", (long long)cols);
        xsteprc(ZRC_CONFLICT, 0);
        return ZRC_CONFLICT;
    };
    if (!(d->desflags & ZDF_REDUCED)) {
        for (int32_t e = 0; e < d->nmeff; ++e) {
            ZMEFF& m = d->meff[e];
            int64_t pc = 1, pn = 1;
            for (int32_t j = 0; j < m.mencross; ++j) pc = zdmul(pc, d->classv[m.mecrossl[j]].nlev);
            for (int32_t j = 0; j < m.menest; ++j) pn = zdmul(pn, d->classv[m.menestl[j]].nlev);
            int64_t cells = zdmul(pc, pn);
            // A negative product is how zdmul's overflow shows up here; the message then carries
            // INT64_MAX as the count.
            if (cells < 0 || cells > kMaxCols) return refuse(m, cells < 0 ? INT64_MAX : cells);
            m.mencells = (int32_t)cells;
            m.mecells = nullptr;
            if (m.menclass > 0 && cells > 0) {
                m.mecells = static_cast<int32_t*>(zdalloc(a, zdmul(cells, m.menclass), 4, ZA_ZERO));
                if (!m.mecells) return ZRC_NOMEM;
                // Crossed combinations run inside nested ones, and the last variable of each list
                // runs fastest. With crossed variables of 2 and 3 levels and a nested one of 2, pc
                // is 6 and row 7 comes from u = 1, c = 1, giving levels 0, 1 and 1.
                for (int64_t u = 0; u < pn; ++u)
                    for (int64_t c = 0; c < pc; ++c) {
                        int32_t* row = m.mecells + (u * pc + c) * m.menclass;
                        int64_t t = c;
                        for (int32_t j = m.mencross - 1; j >= 0; --j) {
                            int32_t k = d->classv[m.mecrossl[j]].nlev;
                            row[j] = (int32_t)(t % k);
                            t /= k;
                        }
                        t = u;
                        for (int32_t j = m.menest - 1; j >= 0; --j) {
                            int32_t k = d->classv[m.menestl[j]].nlev;
                            row[m.mencross + j] = (int32_t)(t % k);
                            t /= k;
                        }
                    }
            }
            m.mecelltab = m.mecells;
            m.mecellw = m.menclass;
        }
    }
    return zdeslayout(x);
}

// Gives effects adjacent column ranges in table order. An effect without columns gets the same
// mecol as its successor. The total is summed in 64 bits so the limit test cannot wrap, and ncols
// is stored only when all effects fit.
int32_t zdeslayout(ZDESCTX* x) {
    ZDESREC* d = x->design;
    int64_t total = 0;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        ZMEFF& m = d->meff[e];
        int32_t n = zeffncol(d, e);
        if (n < 0 || total + n > kMaxCols) {
            xmsgn(174, 95, m.mename ? m.mename : "", (long long)(n < 0 ? INT64_MAX : total + n));
            xsteprc(ZRC_CONFLICT, 0);
            return ZRC_CONFLICT;
        }
        m.mecol = (int32_t)total;
        m.mencol = n;
        total += n;
    }
    d->ncols = (int32_t)total;
    return 0;
}
