// The F test of a class input's effect with many columns by the structure of its crossproducts
// (see effstruct.h).
#include "results/effstruct.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "design/desrec.h"
#include "fitting/swpstruct.h"
#include "frame/state/zstate.h"
#include "zav/calls.h"
#include "zav/calls_cat.h"

namespace {

constexpr double kMatch = 1e-12;    // relative agreement of an element with the form
constexpr double kClear = 1e-6;     // relative room a pivot's decision needs from its tolerance

inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }

inline double dot(const double* x, const double* y, int32_t k) {
    double s = 0.0;
    for (int32_t i = 0; i < k; ++i) s += x[i] * y[i];
    return s;
}

// The rows of the BY group's unswept crossproducts of order n, the last matrix appended to the
// store; the store is left at its end.
class UnsweptRows {
public:
    UnsweptRows(void* store, int32_t n) : store_(store) {
        int64_t end = 0;
        const int64_t bytes = 8 * rowstart(n);
        ok_ = store && xrsseek(store, ZRS_END) == 0 && xrstell(store, &end) == 0 && end >= bytes;
        base_ = end - bytes;
    }
    ~UnsweptRows() {
        if (store_) xrsseek(store_, ZRS_END);
    }
    bool ok() const { return ok_; }
    // Row i (i + 1 doubles) into buf.
    bool read(int32_t i, double* buf) {
        const int64_t bytes = 8 * ((int64_t)i + 1);
        ok_ = ok_ && xrsseek(store_, base_ + 8 * rowstart(i)) == 0 && xrsread(store_, buf, bytes) == bytes;
        return ok_;
    }

private:
    void* store_;
    int64_t base_ = 0;
    bool ok_ = false;
};

}  // namespace

bool zlsqefftstruct(ZSTATE* st, int32_t first, int32_t cols, const double* swept, const double* est, double s,
                    double* ss, int32_t* df) {
    const char* piv = st->swpstat;
    const int32_t c = st->desctx.design->ncols;
    const int32_t n = c + 2;
    try {
        std::vector<int32_t> A, O;
        for (int32_t k = 0; k <= c; ++k)
            if (piv[k] == '1') (k >= first && k < first + cols ? A : O).push_back(k);
        const int32_t na = (int32_t)A.size(), p = (int32_t)O.size(), r = 1 + p;
        if (na < ZSWP_STRUCT_MINRUN || p > ZSWP_STRUCT_MAXSWEPT) return false;
        UnsweptRows rows(st->util1, n);
        if (!rows.ok()) return false;
        std::vector<double> row((size_t)n), V((size_t)na * r, 0.0), D((size_t)na), boo((size_t)rowstart(p));
        // The rows of the other pivots: B_OO and B_OA left of their diagonal.
        for (int32_t t = 0; t < p; ++t) {
            if (!rows.read(O[(size_t)t], row.data())) return false;
            for (int32_t u = 0; u <= t; ++u) boo[(size_t)(rowstart(t) + u)] = row[(size_t)O[(size_t)u]];
            for (int32_t b = 0; b < na && A[(size_t)b] < O[(size_t)t]; ++b) V[(size_t)b * r + 1 + t] = row[(size_t)A[(size_t)b]];
        }
        // The rows of the effect's columns: their diagonal, B_AO left of it and the form of B_AA.
        double alpha = 0.0;
        for (int32_t b = 0; b < na; ++b) {
            const int32_t i = A[(size_t)b];
            if (!rows.read(i, row.data())) return false;
            V[(size_t)b * r] = 1.0;
            for (int32_t t = 0; t < p && O[(size_t)t] < i; ++t) V[(size_t)b * r + 1 + t] = row[(size_t)O[(size_t)t]];
            D[(size_t)b] = row[(size_t)i];
            if (b == 1) alpha = row[(size_t)A[0]];
            for (int32_t u = 0; u < b; ++u) {
                const double scale = std::sqrt(std::fabs(D[(size_t)b] * D[(size_t)u])) + std::fabs(alpha);
                if (!(std::fabs(row[(size_t)A[(size_t)u]] - alpha) <= kMatch * scale)) return false;
            }
        }
        for (int32_t b = 0; b < na; ++b) {
            D[(size_t)b] -= alpha;
            if (!(D[(size_t)b] > 0.0)) return false;
        }
        // G = diag(alpha, -B_OO^-1).
        std::vector<double> work((size_t)p + 1), G((size_t)r * r, 0.0), g((size_t)r);
        std::string stat((size_t)p, '0');
        for (int32_t t = 0; t < p; ++t)
            if (xsweep(boo.data(), t, p, stat.data(), work.data(), 0.0) != 1) return false;
        G[0] = alpha;
        for (int32_t t = 0; t < p; ++t)
            for (int32_t u = 0; u < p; ++u)
                G[(size_t)(1 + t) * r + 1 + u] = -boo[(size_t)(t >= u ? rowstart(t) + u : rowstart(u) + t)];
        // The decisions of the bordered sweep, from the last pivot to the first; the first one's
        // diagonal must be the inverse of the swept block's.
        std::vector<double> K = G;
        for (int32_t b = na - 1; b >= 0; --b) {
            const double* v = V.data() + (size_t)b * r;
            for (int32_t t = 0; t < r; ++t) g[(size_t)t] = dot(K.data() + (size_t)t * r, v, r);
            const double cb = D[(size_t)b] + dot(v, g.data(), r);
            const int32_t q = A[(size_t)b];
            const double w = swept[rowstart(q) + q];
            const double tl = w > 0 ? w * s : s;
            if (!(cb > 0.0) || !(1.0 / cb > tl * (1.0 + kClear))) return false;
            if (b == 0 && !(std::fabs(w * cb - 1.0) <= kClear)) return false;
            for (int32_t t = 0; t < r; ++t)
                for (int32_t u = 0; u < r; ++u) K[(size_t)t * r + u] -= g[(size_t)t] * g[(size_t)u] / cb;
        }
        // b' H b = sum D b^2 + (V'b)' G (V'b).
        double sum = 0.0;
        std::vector<double> vb((size_t)r, 0.0);
        for (int32_t b = 0; b < na; ++b) {
            const double e = est[A[(size_t)b]];
            sum += D[(size_t)b] * e * e;
            for (int32_t t = 0; t < r; ++t) vb[(size_t)t] += V[(size_t)b * r + t] * e;
        }
        for (int32_t t = 0; t < r; ++t) g[(size_t)t] = dot(G.data() + (size_t)t * r, vb.data(), r);
        *ss = sum + dot(vb.data(), g.data(), r);
        *df = na;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
