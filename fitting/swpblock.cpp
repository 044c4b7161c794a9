// The sweep of many pivots in panels.
//
// Sweeping a set S of unswept pivots at once turns the matrix M (held in the packed form of the
// one-pivot sweep: symmetric between pivots of one status, antisymmetric across statuses) into
//   M_SS -> W = M_SS^-1,  M_RS -> M_RS W,  M_SR -> -W M_SR,  M_RR -> M_RR - M_RS W M_SR,
// R being every other pivot, which is what sweeping the pivots of S one after the other gives.
// With X = M_RS, M_SR = X' up to the sign s_j of each column j of R (+1 unswept, -1 swept), so
// the update of the stored lower triangle is a(i, j) -= s_j (X W X')(i, j).
#include "fitting/swpblock.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fitting/blasbuf.h"
#include "fitting/poolwrap.h"
#include "fitting/swpstruct.h"
#include "numeric/fpguard.h"
#include "zav/calls.h"

extern "C" {
void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, size_t, size_t);
}

namespace {

constexpr int32_t kPanel = 64;     // pivots decided per panel
constexpr int32_t kRowBlock = 64;  // rows of one product

inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }

// What the row products of one panel share.
struct Panel {
    double* a;          // the packed matrix
    int32_t n;          // its order
    int32_t s;          // pivots swept in the panel
    const double* y;    // n x s column-major: X W
    const double* xs;   // n x s column-major: X with row j times s_j
    int32_t threads;    // items of the panel
};

// One item: the row blocks t, t + T, t + 2T, ... of the update, with a tile of its own.
struct Item {
    const Panel* p;
    int32_t first;      // first row block
    double* tile;       // kRowBlock x n
};

// a(i, j) -= (Y Xs')(i, j) for the rows of the item's blocks, j <= i.
void updateRows(const Item& it) {
    const Panel& p = *it.p;
    ZBLASBUF buffer;
    if (!buffer.ok()) return;   // out of memory on a worker thread: the step ends after the join
    ZFPGUARD guard;
    const double one = 1.0, zero = 0.0;
    const int ld = p.n;
    for (int64_t b = it.first; b * kRowBlock < p.n; b += p.threads) {
        const int32_t i0 = (int32_t)(b * kRowBlock);
        const int32_t i1 = std::min(p.n, i0 + kRowBlock);
        const int h = i1 - i0, cols = i1, k = p.s;
        dgemm_("N", "T", &h, &cols, &k, &one, p.y + i0, &ld, p.xs, &ld, &zero, it.tile, &h, 1, 1);
        for (int32_t i = i0; i < i1; ++i) {
            double* row = p.a + rowstart(i);
            const double* t = it.tile + (i - i0);
            for (int32_t j = 0; j <= i; ++j) row[j] -= t[(int64_t)j * h];
        }
    }
    guard.check();
}

void rowWorker(VQPDL* pool, void* item) {
    (void)pool;
    updateRows(*static_cast<Item*>(item));
}

// The element M(r, c) of the matrix the packed a holds, from the statuses.
inline double element(const double* a, int32_t r, int32_t c, const char* stat) {
    if (r >= c) return a[rowstart(r) + c];
    const double v = a[rowstart(c) + r];
    return stat[r] == stat[c] ? v : -v;
}

}  // namespace

int32_t zswpblocked(double* a, int32_t n, const int32_t* cand, int32_t m, const double* tol, char* stat,
                    int32_t threads) {
    if (m <= 0) return 0;
    for (int32_t u = 0; u < m; ++u)
        if (cand[u] < 0 || cand[u] >= n || stat[cand[u]] != '0' || (u > 0 && cand[u] <= cand[u - 1])) return -1;
    const int32_t T = std::max(threads, 1);
    std::vector<double> q, w, x, y, tiles;
    std::vector<char> qs;
    std::vector<int32_t> sw;
    std::vector<uint8_t> inS;
    try {
        q.resize((size_t)rowstart(kPanel));
        w.resize((size_t)kPanel * kPanel);
        x.resize((size_t)n * kPanel);
        y.resize((size_t)n * kPanel);
        tiles.resize((size_t)T * kRowBlock * (size_t)n);
        qs.resize(kPanel);
        sw.resize(kPanel);
        inS.resize((size_t)n);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    ZPUDL pool{};
    if (T > 1) zpudi(&pool, T, ZPUDI_REPORT, &rowWorker, nullptr);
    std::vector<double> work(kPanel);
    int32_t total = 0;
    int32_t before = 0;   // pivots swept on entry
    for (int32_t i = 0; i < n; ++i) before += stat[i] == '1';
    for (int32_t at = 0, np = 0; at < m; at += np) {
        // The columns of a class input with many levels go by the structure of their block where
        // it holds; while few pivots are swept, the pivots before such a run go one at a time,
        // so that the run still finds its form.
        int32_t single = 0;
        if (m - at >= ZSWP_STRUCT_MINRUN && before + total <= ZSWP_STRUCT_MAXSWEPT) {
            const int32_t len = zswpsrun(a, n, cand + at, m - at, stat);
            if (len >= ZSWP_STRUCT_MINRUN) {
                const int32_t s = zswpsrunsweep(a, n, cand + at, len, tol, stat);
                if (s >= 0) {
                    total += s;
                    np = len;
                    continue;
                }
            }
            single = 1;
        }
        np = single ? 1 : std::min(kPanel, m - at);
        const int32_t* P = cand + at;
        // The panel's own block (its pivots are unswept: symmetric), swept one pivot at a time
        // with the tolerances, which decides the pivots as the one-pivot sweep of a would.
        for (int32_t u = 0; u < np; ++u)
            for (int32_t v = 0; v <= u; ++v) q[(size_t)rowstart(u) + v] = a[rowstart(P[u]) + P[v]];
        std::memset(qs.data(), '0', (size_t)np);
        for (int32_t u = 0; u < np; ++u) xsweep(q.data(), u, np, qs.data(), work.data(), tol[P[u]]);
        int32_t s = 0;
        for (int32_t u = 0; u < np; ++u)
            if (qs[(size_t)u] == '1') sw[(size_t)s++] = u;
        if (s == 0) continue;
        // W: the inverse of the swept pivots' block, as the panel's sweep left it.
        for (int32_t c = 0; c < s; ++c)
            for (int32_t d = 0; d <= c; ++d) {
                const double v = q[(size_t)rowstart(sw[(size_t)c]) + sw[(size_t)d]];
                w[(size_t)c + (size_t)d * s] = v;
                w[(size_t)d + (size_t)c * s] = v;
            }
        for (int32_t c = 0; c < s; ++c) inS[(size_t)P[sw[(size_t)c]]] = 1;
        // X = M_RS (rows of S zero) and Xs = X with row j times s_j (y holds Xs until the product).
        for (int32_t c = 0; c < s; ++c) {
            const int32_t piv = P[sw[(size_t)c]];
            double* xc = x.data() + (size_t)c * n;
            double* sc = y.data() + (size_t)c * n;
            for (int32_t r = 0; r < n; ++r) {
                const double v = inS[(size_t)r] ? 0.0 : element(a, r, piv, stat);
                xc[r] = v;
                sc[r] = stat[r] == '1' ? -v : v;
            }
        }
        std::vector<double> xs(y.begin(), y.begin() + (ptrdiff_t)n * s);
        {
            ZBLASBUF buffer;
            if (!buffer.ok()) break;
            ZFPGUARD guard;
            const double one = 1.0, zero = 0.0;
            dgemm_("N", "N", &n, &s, &s, &one, x.data(), &n, w.data(), &s, &zero, y.data(), &n, 1, 1);
            guard.check();
        }
        // The rest of the matrix: a(i, j) -= (Y Xs')(i, j) over blocks of rows.
        Panel pan{a, n, s, y.data(), xs.data(), T};
        std::vector<Item> items((size_t)T);
        for (int32_t t = 0; t < T; ++t) {
            items[(size_t)t] = Item{&pan, t, tiles.data() + (size_t)t * kRowBlock * (size_t)n};
            if (T > 1)
                zpudleq(&pool, &items[(size_t)t]);
            else
                updateRows(items[(size_t)t]);
        }
        if (T > 1) zpudlwt(&pool);
        // The rows and columns of the swept pivots: M_RS W below them, -W M_SR left of them,
        // W between them.
        for (int32_t c = 0; c < s; ++c) {
            const int32_t piv = P[sw[(size_t)c]];
            const double* yc = y.data() + (size_t)c * n;
            for (int32_t r = 0; r < n; ++r) {
                if (inS[(size_t)r]) continue;
                if (r > piv)
                    a[rowstart(r) + piv] = yc[r];
                else
                    a[rowstart(piv) + r] = stat[r] == '1' ? yc[r] : -yc[r];
            }
            for (int32_t d = 0; d <= c; ++d) a[rowstart(piv) + P[sw[(size_t)d]]] = w[(size_t)c + (size_t)d * s];
        }
        for (int32_t c = 0; c < s; ++c) {
            stat[P[sw[(size_t)c]]] = '1';
            inS[(size_t)P[sw[(size_t)c]]] = 0;
        }
        total += s;
    }
    if (T > 1) zpudlt(&pool);
    return total;
}
