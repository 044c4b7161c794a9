// The sweep of a class input's columns by the structure of their crossproducts (see swpstruct.h).
#include "fitting/swpstruct.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "fitting/blasbuf.h"
#include "numeric/fpguard.h"
#include "zav/calls.h"

extern "C" {
void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, size_t, size_t);
}

namespace {

constexpr double kMatch = 1e-12;       // relative agreement of an element with the form
constexpr double kMaxOther = 3.3e7;    // largest (other rows) x (run pivots) product held

inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }

// The element M(r, c) of the matrix the packed a holds, from the statuses.
inline double element(const double* a, int32_t r, int32_t c, const char* stat) {
    if (r >= c) return a[rowstart(r) + c];
    const double v = a[rowstart(c) + r];
    return stat[r] == stat[c] ? v : -v;
}

inline double dot(const double* x, const double* y, int32_t k) {
    double s = 0.0;
    for (int32_t i = 0; i < k; ++i) s += x[i] * y[i];
    return s;
}

// The part of the form that the swept pivots give: Q, the inverse of their block W and, per
// pivot j of the run, z_j = M(j, Q) and u_j = W^-1 z_j.
struct Swept {
    std::vector<int32_t> q;     // the swept pivots
    std::vector<double> winv;   // q x q, row-major: W^-1
    int32_t nq = 0;

    // False when too many pivots are swept or their block cannot be inverted.
    bool build(const double* a, int32_t n, const char* stat) {
        for (int32_t k = 0; k < n; ++k)
            if (stat[k] == '1') {
                if ((int32_t)q.size() == ZSWP_STRUCT_MAXSWEPT) return false;
                q.push_back(k);
            }
        nq = (int32_t)q.size();
        if (nq == 0) return true;
        std::vector<double> w((size_t)rowstart(nq)), work((size_t)nq);
        for (int32_t u = 0; u < nq; ++u)
            for (int32_t v = 0; v <= u; ++v) w[(size_t)(rowstart(u) + v)] = element(a, q[(size_t)u], q[(size_t)v], stat);
        std::string st((size_t)nq, '0');
        for (int32_t u = 0; u < nq; ++u)
            if (xsweep(w.data(), u, nq, st.data(), work.data(), 0.0) != 1) return false;
        winv.resize((size_t)nq * nq);
        for (int32_t u = 0; u < nq; ++u)
            for (int32_t v = 0; v <= u; ++v) {
                const double x = w[(size_t)(rowstart(u) + v)];
                winv[(size_t)u * nq + v] = x;
                winv[(size_t)v * nq + u] = x;
            }
        return true;
    }

    // z and u of pivot j into z[0..nq) and u[0..nq).
    void coef(const double* a, int32_t j, const char* stat, double* z, double* u) const {
        for (int32_t t = 0; t < nq; ++t) z[t] = element(a, j, q[(size_t)t], stat);
        for (int32_t t = 0; t < nq; ++t) u[t] = dot(winv.data() + (size_t)t * nq, z, nq);
    }
};

// Whether a pivot with diagonal mjj, diagonal part dj and coefficients z on the swept pivots
// fits the form: a diagonal part of its own, or a column that is zero throughout (the indicator
// of a level without rows), which is never swept.
inline bool ownDiagonal(double dj, double mjj, double alpha, const double* z, int32_t q) {
    if (dj > kMatch * (std::fabs(mjj) + std::fabs(alpha))) return true;
    if (mjj != 0.0 || alpha != 0.0) return false;
    for (int32_t t = 0; t < q; ++t)
        if (z[t] != 0.0) return false;
    return true;
}

}  // namespace

int32_t zswpsrun(const double* a, int32_t n, const int32_t* cand, int32_t m, const char* stat) {
    if (m < 3) return 0;
    Swept sw;
    try {
        if (!sw.build(a, n, stat)) return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const int32_t q = sw.nq;
    std::vector<double> z((size_t)m * q), u((size_t)m * q), diag((size_t)m);
    auto zj = [&](int32_t k) { return z.data() + (size_t)k * q; };
    auto uj = [&](int32_t k) { return u.data() + (size_t)k * q; };
    for (int32_t k = 0; k < 2; ++k) {
        if (stat[cand[k]] != '0') return 0;
        sw.coef(a, cand[k], stat, zj(k), uj(k));
        diag[(size_t)k] = a[rowstart(cand[k]) + cand[k]];
    }
    const double alpha = a[rowstart(cand[1]) + cand[0]] + dot(zj(1), uj(0), q);
    for (int32_t k = 0; k < 2; ++k)
        if (!ownDiagonal(diag[(size_t)k] - alpha + dot(zj(k), uj(k), q), diag[(size_t)k], alpha, zj(k), q)) return 0;
    for (int32_t k = 2; k < m; ++k) {
        const int32_t j = cand[k];
        if (stat[j] != '0' || j <= cand[k - 1]) return k;
        sw.coef(a, j, stat, zj(k), uj(k));
        const double mjj = a[rowstart(j) + j];
        diag[(size_t)k] = mjj;
        if (!ownDiagonal(mjj - alpha + dot(zj(k), uj(k), q), mjj, alpha, zj(k), q)) return k;
        const double* row = a + rowstart(j);
        const double* zk = zj(k);
        for (int32_t i = 0; i < k; ++i) {
            const double low = dot(zk, uj(i), q);
            const double want = alpha - low;
            const double scale = std::sqrt(std::fabs(mjj * diag[(size_t)i])) + std::fabs(alpha) + std::fabs(low);
            if (!(std::fabs(row[cand[i]] - want) <= kMatch * scale)) return k;
        }
    }
    return m;
}

namespace {

// The form of a run: V = [1, Z], the diagonal part D and G = diag(alpha, -W^-1).
struct RunForm {
    Swept sw;
    int32_t r = 0;
    std::vector<double> V, D, G;

    // Throws std::bad_alloc; false when the swept pivots' block cannot be inverted.
    bool build(const double* a, int32_t n, const int32_t* cand, int32_t len, const char* stat) {
        if (!sw.build(a, n, stat)) return false;
        const int32_t q = sw.nq;
        r = 1 + q;
        V.assign((size_t)len * r, 0.0);
        D.resize((size_t)len);
        std::vector<double> u((size_t)len * q);
        for (int32_t k = 0; k < len; ++k) {
            double* v = V.data() + (size_t)k * r;
            v[0] = 1.0;
            sw.coef(a, cand[k], stat, v + 1, u.data() + (size_t)k * q);
        }
        const double alpha = len > 1 ? a[rowstart(cand[1]) + cand[0]] + dot(V.data() + r + 1, u.data(), q) : 0.0;
        for (int32_t k = 0; k < len; ++k)
            D[(size_t)k] = a[rowstart(cand[k]) + cand[k]] - alpha + dot(V.data() + (size_t)k * r + 1, u.data() + (size_t)k * q, q);
        G.assign((size_t)r * r, 0.0);
        G[0] = alpha;
        for (int32_t s = 0; s < q; ++s)
            for (int32_t t = 0; t < q; ++t) G[(size_t)(1 + s) * r + 1 + t] = -sw.winv[(size_t)s * q + t];
        return true;
    }

    // The pivots decided in order with the tolerances: acc[k] 1 for each swept; K becomes the last
    // G. The number swept before the first one left alone goes to *prefix.
    void decide(const int32_t* cand, int32_t len, const double* tol, std::vector<uint8_t>& acc, std::vector<double>& K,
                int32_t* prefix) const {
        std::vector<double> g((size_t)r);
        K = G;
        acc.assign((size_t)len, 0);
        *prefix = len;
        for (int32_t k = 0; k < len; ++k) {
            const double* v = V.data() + (size_t)k * r;
            for (int32_t s = 0; s < r; ++s) g[(size_t)s] = dot(K.data() + (size_t)s * r, v, r);
            const double d = D[(size_t)k] + dot(v, g.data(), r);
            const double t = tol[cand[k]];
            // The test of the one-pivot sweep: above the tolerance (t >= 0), or |d| above -t.
            if (t >= 0.0 ? !(d > t) : !(std::fabs(d) > -t)) {
                if (*prefix == len) *prefix = k;
                continue;
            }
            acc[(size_t)k] = 1;
            for (int32_t s = 0; s < r; ++s)
                for (int32_t w = 0; w < r; ++w) K[(size_t)s * r + w] -= g[(size_t)s] * g[(size_t)w] / d;
        }
    }
};

}  // namespace

int32_t zswpsrunprefix(const double* a, int32_t n, const int32_t* cand, int32_t len, const double* tol, const char* stat) {
    if (len <= 0) return 0;
    try {
        RunForm f;
        if (!f.build(a, n, cand, len, stat)) return -1;
        std::vector<uint8_t> acc;
        std::vector<double> K;
        int32_t prefix = 0;
        f.decide(cand, len, tol, acc, K, &prefix);
        return prefix;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int32_t zswpsrunsweep(double* a, int32_t n, const int32_t* cand, int32_t len, const double* tol, char* stat) {
    if (len <= 0) return 0;
    std::vector<double> V, D, E, F, Xo, Yo, H, C;
    std::vector<int32_t> A, RS, Ro;
    std::vector<uint8_t> inS;
    int32_t r = 0;
    try {
        RunForm form;
        if (!form.build(a, n, cand, len, stat)) return -1;
        r = form.r;
        std::vector<double> K;
        std::vector<uint8_t> acc;
        int32_t prefix = 0;
        form.decide(cand, len, tol, acc, K, &prefix);
        V.swap(form.V);
        D.swap(form.D);
        const std::vector<double>& G = form.G;
        for (int32_t k = 0; k < len; ++k)
            if (acc[(size_t)k] && !(D[(size_t)k] > 0.0)) return -1;   // a zero column swept: not this path's
        inS.assign((size_t)n, 0);
        for (int32_t k = 0; k < len; ++k) {
            inS[(size_t)cand[k]] = 1;
            (acc[(size_t)k] ? A : RS).push_back(k);
        }
        for (int32_t i = 0; i < n; ++i)
            if (!inS[(size_t)i]) Ro.push_back(i);
        const int32_t na = (int32_t)A.size(), nr = (int32_t)Ro.size(), ns = (int32_t)RS.size();
        if (na == 0) return 0;
        if ((double)nr * na > kMaxOther) return -1;
        // E = D^-1 V_A and F = K E' (column b: K E_b), both |A| x r by rows.
        E.resize((size_t)na * r);
        F.resize((size_t)na * r);
        for (int32_t b = 0; b < na; ++b) {
            const int32_t k = A[(size_t)b];
            for (int32_t s = 0; s < r; ++s) E[(size_t)b * r + s] = V[(size_t)k * r + s] / D[(size_t)k];
            for (int32_t s = 0; s < r; ++s) F[(size_t)b * r + s] = dot(K.data() + (size_t)s * r, E.data() + (size_t)b * r, r);
        }
        // The other rows: X = M(Ro, A), h = E' m_t, Y = X M_AA^-1 = m_t D^-1 - (K h)' E'.
        Xo.resize((size_t)nr * na);
        Yo.resize((size_t)nr * na);
        H.resize((size_t)nr * r);
        std::vector<double> c((size_t)r);
        for (int32_t t = 0; t < nr; ++t) {
            double* x = Xo.data() + (size_t)t * na;
            double* h = H.data() + (size_t)t * r;
            std::fill(h, h + r, 0.0);
            for (int32_t b = 0; b < na; ++b) {
                x[b] = element(a, Ro[(size_t)t], cand[A[(size_t)b]], stat);
                for (int32_t s = 0; s < r; ++s) h[s] += E[(size_t)b * r + s] * x[b];
            }
            for (int32_t s = 0; s < r; ++s) c[(size_t)s] = dot(K.data() + (size_t)s * r, h, r);
            double* y = Yo.data() + (size_t)t * na;
            for (int32_t b = 0; b < na; ++b)
                y[b] = x[b] / D[(size_t)A[(size_t)b]] - dot(c.data(), E.data() + (size_t)b * r, r);
        }
        // The other rows among themselves: C = Y X'.
        C.assign((size_t)nr * nr, 0.0);
        if (nr > 0) {
            ZBLASBUF buffer;
            if (!buffer.ok()) return -1;
            ZFPGUARD guard;
            const double one = 1.0, zero = 0.0;
            dgemm_("T", "N", &nr, &nr, &na, &one, Yo.data(), &na, Xo.data(), &na, &zero, C.data(), &nr, 1, 1);
            guard.check();
        }
        // The quadratic forms of the rest of the run: P = G - K (v_i' P v_j for rejected pivots).
        std::vector<double> P((size_t)r * r);
        for (size_t s = 0; s < P.size(); ++s) P[s] = G[s] - K[s];

        // Writes from here on: everything read above.
        auto sign = [&](int32_t col) { return stat[col] == '1' ? -1.0 : 1.0; };
        auto vk = [&](int32_t k) { return V.data() + (size_t)k * r; };
        // R x R: a(i, j) -= s_j (Y X')(i, j), j <= i.
        for (int32_t ti = 0; ti < nr; ++ti)
            for (int32_t tj = 0; tj <= ti; ++tj)
                a[rowstart(Ro[(size_t)ti]) + Ro[(size_t)tj]] -= sign(Ro[(size_t)tj]) * C[(size_t)ti + (size_t)tj * nr];
        std::vector<double> kv((size_t)r), pv((size_t)r);
        for (int32_t si = 0; si < ns; ++si) {
            const int32_t i = cand[RS[(size_t)si]];
            const double* vi = vk(RS[(size_t)si]);
            for (int32_t s = 0; s < r; ++s) kv[(size_t)s] = dot(K.data() + (size_t)s * r, vi, r);
            for (int32_t t = 0; t < nr; ++t) {
                const int32_t j = Ro[(size_t)t];
                const double val = dot(kv.data(), H.data() + (size_t)t * r, r);
                if (i > j)
                    a[rowstart(i) + j] -= sign(j) * val;
                else
                    a[rowstart(j) + i] -= val;   // the column is a pivot of the run, unswept
            }
            for (int32_t s = 0; s < r; ++s) pv[(size_t)s] = dot(P.data() + (size_t)s * r, vi, r);
            for (int32_t sj = 0; sj <= si; ++sj) {
                const int32_t j = cand[RS[(size_t)sj]];
                a[rowstart(i) + j] -= dot(pv.data(), vk(RS[(size_t)sj]), r);
            }
        }
        // The rows and columns of the pivots swept: M_RA W below them, -W M_AR left of them.
        for (int32_t b = 0; b < na; ++b) {
            const int32_t piv = cand[A[(size_t)b]];
            const double* fb = F.data() + (size_t)b * r;
            for (int32_t t = 0; t < nr; ++t) {
                const int32_t row = Ro[(size_t)t];
                const double y = Yo[(size_t)t * na + b];
                if (row > piv)
                    a[rowstart(row) + piv] = y;
                else
                    a[rowstart(piv) + row] = stat[row] == '1' ? y : -y;
            }
            for (int32_t si = 0; si < ns; ++si) {
                const int32_t row = cand[RS[(size_t)si]];
                const double y = dot(vk(RS[(size_t)si]), fb, r);
                if (row > piv)
                    a[rowstart(row) + piv] = y;
                else
                    a[rowstart(piv) + row] = -y;
            }
        }
        // W = D^-1 - E K E' between them.
        for (int32_t b = 0; b < na; ++b) {
            const int32_t kb = A[(size_t)b];
            double* row = a + rowstart(cand[kb]);
            const double* eb = E.data() + (size_t)b * r;
            for (int32_t c2 = 0; c2 < b; ++c2) row[cand[A[(size_t)c2]]] = -dot(eb, F.data() + (size_t)c2 * r, r);
            row[cand[kb]] = 1.0 / D[(size_t)kb] - dot(eb, F.data() + (size_t)b * r, r);
        }
        for (int32_t b = 0; b < na; ++b) stat[cand[A[(size_t)b]]] = '1';
        return na;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}
