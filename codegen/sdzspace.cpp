// Spacing estimators of standardisation: AGK (the mean, and the standard deviation times the root
// of the mean half squared difference of the closest pairs) with its two closest-pair searches,
// and SPACING (the shortest interval that holds a proportion of the weight).
#include <algorithm>
#include <cmath>

#include "codegen/sdzutil.h"
#include "codegen/stdize.h"
#include "numeric/gamma_beta.h"
#include "numeric/missing.h"
#include "numeric/normal.h"
#include "zav/calls.h"

namespace {

using zsdz::isMissing;

constexpr int kAgkIterations = 10;       // at most this many rounds of the working variance
constexpr double kAgkChange = 0.001;     // rounds go on while the variance changes more
constexpr double kAgkFloor = 0.0001;     // the working variance is taken at least this large

// A pair of the unweighted search.
struct Pair {
    double d2;             // squared difference
    uint32_t i;            // first observation
    uint32_t j;            // second observation (j < i)
};

// A pair tied with the boundary of the unweighted search.
struct TieNode {
    TieNode* next;
    uint32_t i, j;
};

void freeTies(TieNode* t) {
    while (t) {
        TieNode* n = t->next;
        zsdz::release(t);
        t = n;
    }
}

// Restore the max-heap order below position p of a[0..n).
void siftDown(Pair* a, int64_t n, int64_t p) {
    for (;;) {
        int64_t c = 2 * p + 1;
        if (c >= n) return;
        if (c + 1 < n && a[c + 1].d2 > a[c].d2) ++c;
        if (!(a[c].d2 > a[p].d2)) return;
        std::swap(a[c], a[p]);
        p = c;
    }
}

void freeHeap(ZPAIRNODE* root) {
    ZPAIRNODE* n = nullptr;
    for (;;) {
        zuheappop(&root, &n);
        if (!n) return;
        zsdz::release(n);
    }
}

}  // namespace

int64_t zsdzspace2(ZSDZREQ* r, double* sum, const double* y, int64_t K, double tol) {
    const double* x = r->values;
    int64_t present = 0;
    for (int32_t i = 0; i < r->nval; ++i)
        if (!isMissing(y[i])) ++present;
    // The heap never needs more room than there are pairs.
    int64_t cap = std::min<int64_t>(K, present * (present - 1) / 2);
    Pair* a = static_cast<Pair*>(zsdz::allocBytes(sizeof(Pair) * (size_t)std::max<int64_t>(cap, 1)));
    if (!a || (uint64_t)cap > SIZE_MAX / sizeof(Pair)) {
        zsdz::release(a);
        xerrset(16);
        return -1;
    }
    int64_t filled = 0, nties = 0;
    bool heaped = false;
    TieNode* ties = nullptr;
    for (int32_t i = 0; i < r->nval; ++i) {
        if (isMissing(y[i])) continue;
        for (int32_t j = 0; j < i; ++j) {
            if (isMissing(y[j])) continue;
            double d = y[i] - y[j];
            double d2 = d * d;
            if (filled < cap) {
                a[filled++] = {d2, (uint32_t)i, (uint32_t)j};
                continue;
            }
            if (!heaped) {
                for (int64_t p = cap / 2 - 1; p >= 0; --p) siftDown(a, cap, p);
                heaped = true;
            }
            double T = a[0].d2;
            Pair gone{};
            bool keepGone = false;
            if (std::fabs(d2 - T) <= tol) {
                gone = {d2, (uint32_t)i, (uint32_t)j};
                keepGone = true;
            } else if (d2 < T) {
                gone = a[0];
                a[0] = {d2, (uint32_t)i, (uint32_t)j};
                siftDown(a, cap, 0);
                if (std::fabs(a[0].d2 - T) <= tol) {
                    keepGone = true;
                } else {
                    freeTies(ties);
                    ties = nullptr;
                    nties = 0;
                }
            }
            if (keepGone) {
                auto* t = static_cast<TieNode*>(zsdz::allocBytes(sizeof(TieNode)));
                if (!t) {
                    xmsgn(zsdz::kMsgSet, 4007);
                    xerrset(xerrget());
                    freeTies(ties);
                    zsdz::release(a);
                    return -1;
                }
                *t = {ties, gone.i, gone.j};
                ties = t;
                ++nties;
            }
        }
    }
    double s = 0;
    for (int64_t p = 0; p < filled; ++p) {
        double d = x[a[p].i] - x[a[p].j];
        s += d * d;
    }
    for (TieNode* t = ties; t; t = t->next) {
        double d = x[t->i] - x[t->j];
        s += d * d;
    }
    *sum = s;
    freeTies(ties);
    zsdz::release(a);
    return filled + nties;
}

int64_t zsdzheap(ZSDZREQ* r, double* sum, const double* y, int64_t K, double tol) {
    const double* x = r->values;
    const double* w = r->weights;
    double acc = 0, thr = zsdz::kHuge;
    ZPAIRNODE* root = nullptr;
    auto weightOf = [&](const ZPAIRNODE* n) { return w[n->i] * w[n->j]; };
    // Drop the largest pairs while the rest still weigh K, then take back those tied with the
    // new boundary; the threshold follows the boundary once K is reached.
    auto prune = [&]() {
        ZPAIRNODE* popped = nullptr;
        while (root && acc - weightOf(root) >= (double)K) {
            ZPAIRNODE* n = nullptr;
            zuheappop(&root, &n);
            acc -= weightOf(n);
            n->link = popped;
            popped = n;
        }
        double ref = root ? root->key : 0.0;
        while (popped) {
            ZPAIRNODE* next = popped->link;
            if (std::fabs(popped->key - ref) <= tol) {
                ref = popped->key;
                acc += weightOf(popped);
                zuheapmerge(&root, popped);
                popped = next;
            } else {
                while (popped) {
                    next = popped->link;
                    zsdz::release(popped);
                    popped = next;
                }
            }
        }
        if (acc >= (double)K) thr = root ? root->key : 0.0;
    };
    for (int32_t i = 0; i < r->nval; ++i) {
        if (!zsdz::usableWeight(w[i]) || isMissing(y[i])) continue;
        acc += w[i] * (w[i] - 1) / 2;
        prune();
        for (int32_t j = 0; j < i; ++j) {
            if (!zsdz::usableWeight(w[j]) || isMissing(y[j])) continue;
            double d = y[i] - y[j];
            double d2 = d * d;
            if (!(d2 - thr <= tol)) continue;
            auto* n = static_cast<ZPAIRNODE*>(zsdz::allocBytes(sizeof(ZPAIRNODE)));
            if (!n) {
                xerrset(48);
                freeHeap(root);
                return -1;
            }
            *n = ZPAIRNODE{};
            n->key = d2;
            n->i = i;
            n->j = j;
            zuheapmerge(&root, n);
            acc += w[i] * w[j];
            prune();
        }
    }
    bool empty = root == nullptr;
    double s = 0;
    for (;;) {
        ZPAIRNODE* n = nullptr;
        zuheappop(&root, &n);
        if (!n) break;
        double d = x[n->i] - x[n->j];
        s += d * d * weightOf(n);
        zsdz::release(n);
    }
    *sum = s;
    return empty ? K : (int64_t)acc;
}

namespace {

// AGK: the mean, and the standard deviation times the root of the mean half squared difference
// of the closest pairs of the standardised values (iterated on the working variance).
int agk(ZSDZREQ* r, double p) {
    ZSDZSUM s{};
    if (int st = zsdzstats(r, &s)) return st;
    r->loc = s.mean;
    double M = 0;
    for (int32_t i = 0; i < r->nval; ++i) {
        if (!zsdz::usableWeight(zsdz::weightOf(r, i)) || isMissing(r->values[i])) continue;
        double x = r->values[i];
        if (std::fabs(x) > M) M = x * x;
        r->values[i] = x - s.mean;
    }
    if (s.sd > 0)
        for (int32_t i = 0; i < r->nval; ++i)
            if (zsdz::usableWeight(zsdz::weightOf(r, i)) && !isMissing(r->values[i])) r->values[i] /= s.sd;
    double s2 = s.sumw > 0 ? 1.0 : 0.0;
    double* y = zsdz::allocDoubles(r->nval);
    if (!y) {
        xmsgn(zsdz::kMsgSet, 4005);
        return 0;
    }
    double Kd = 0;
    if (s.sumw > 0) {
        double W = s.sumw;
        Kd = std::floor(p * (W * (W - 1) / 2 + ZSDZ_WEPS));
        if (s.sd == 0) s2 = 0;
    }
    if (!(Kd >= 1) || Kd > 9.0e18) {
        // Too few pairs (or more than any count can hold).
        xmsgn(zsdz::kMsgSet, 4006);
        zsdz::release(y);
        return 0;
    }
    auto K = (int64_t)Kd;
    double change = 1;
    for (int it = 0; it < kAgkIterations && change > kAgkChange; ++it) {
        double f = 1 / std::sqrt(std::max(s2, kAgkFloor));
        for (int32_t i = 0; i < r->nval; ++i) {
            double v = r->values[i];
            y[i] = isMissing(v) ? ZMISSING : f * v;
        }
        // With a standard deviation of 0 every difference is 0: any finite tolerance will do.
        double tol = s.sd > 0 ? ZSDZ_WEPS / s.sd * M * s2 : 0.0;
        double sum = 0;
        int64_t count = r->weights ? zsdzheap(r, &sum, y, K, tol) : zsdzspace2(r, &sum, y, K, tol);
        if (count < 0) {
            zsdz::release(y);
            return 0;
        }
        double next;
        if (count > 0) {
            next = sum / (2.0 * (double)count);
            change = std::fabs(next - s2);
        } else {
            next = sum;
            if (it == 0) change = 0;
        }
        s2 = next;
    }
    zsdz::release(y);
    r->scale = isMissing(s.var) ? ZMISSING : std::sqrt(s.var * s2);
    if (r->option) {
        double W = s.sumw;
        if (!(W > 0)) {
            r->scale = ZMISSING;
            return 0;
        }
        double pairs = W * (W - 1) / 2;
        double k = std::floor(p * W * (W - 1) / 2 + ZSDZ_WEPS);
        double q = std::min(1.0, k / pairs);
        double z = znormquant(0.5 + q / 2);
        double P = 0, Q = 0, aux = 0;
        if (zgammaratio(z * z / 2, 1.5, &P, &Q, &aux) != 0) {
            xmsgn(zsdz::kMsgSet, 4004);
            return 112;
        }
        r->scale /= std::sqrt(P / q);
    }
    return 0;
}

// The sliding window of SPACING over the sorted values: a ring of the values and weights that
// the window holds.
struct Window {
    double k1;             // K - 1
    double share;          // K / W, the proportion actually used
    double divisor;        // normal-consistency divisor
    int64_t head;          // ring index of the window's first value
    int64_t tail;          // ring index of its last value
    double weight;         // weight in the window
};

// Storage of SPACING, released on every path.
struct SpacingStore {
    double* x = nullptr;
    double* w = nullptr;
    double* ringx = nullptr;
    double* ringw = nullptr;
    double* wsort = nullptr;
    ~SpacingStore() {
        zsdz::release(x);
        zsdz::release(w);
        zsdz::release(ringx);
        zsdz::release(ringw);
        zsdz::release(wsort);
    }
};

int spacing(ZSDZREQ* r, double p) {
    int32_t m = 0;
    double W = 0;
    for (int32_t i = 0; i < r->nval; ++i) {
        double w = zsdz::weightOf(r, i);
        if (!zsdz::usableWeight(w) || isMissing(r->values[i])) continue;
        ++m;
        W += w;
    }
    if (W <= ZSDZ_WEPS) return 1012;
    double K = std::max(0.0, std::ceil(p * W - ZSDZ_WEPS));
    bool weighted = r->weights != nullptr;
    SpacingStore st;
    st.x = zsdz::allocDoubles(m);
    st.w = zsdz::allocDoubles(m);
    if (weighted) st.wsort = zsdz::allocDoubles(m);
    if (!st.x || !st.w || (weighted && !st.wsort)) {
        xmsgn(zsdz::kMsgSet, 4008);
        return 116;
    }
    for (int32_t i = 0, k = 0; i < r->nval; ++i) {
        double w = zsdz::weightOf(r, i);
        if (!zsdz::usableWeight(w) || isMissing(r->values[i])) continue;
        st.x[k] = r->values[i];
        st.w[k] = w;
        ++k;
    }
    // Capacity of the ring: the most values a window can hold.
    double count;
    if (weighted) {
        std::copy(st.w, st.w + m, st.wsort);
        if (zusortd(st.wsort, nullptr, 0, m - 1)) {
            xbug("Internal error on determining size of stack for quick sort when METHOD= SPACING.");
            return 112;
        }
        double run = 0;
        count = m;
        for (int32_t i = 0; i < m; ++i) {
            run += st.wsort[i];
            if (run >= K) {
                count = i + 1;
                break;
            }
        }
    } else {
        count = std::min<double>(K, m);
    }
    // One place more than a window can hold, so that the newest value never lands on the head.
    auto cap = (int64_t)std::min<double>(std::max(count, K - 1), m) + 1;
    st.ringx = zsdz::allocDoubles(cap);
    st.ringw = zsdz::allocDoubles(cap);
    if (!st.ringx || !st.ringw) {
        xmsgn(zsdz::kMsgSet, 4008);
        return 116;
    }
    std::fill(st.ringx, st.ringx + cap, ZMISSING);
    std::fill(st.ringw, st.ringw + cap, 0.0);
    if (zusortd(st.x, st.w, 0, m - 1)) {
        xbug("Internal error on determining size of stack for quick sort when METHOD= SPACING");
        return 112;
    }
    for (int32_t a = 0; a < m;) {
        int32_t b = a;
        while (b + 1 < m && st.x[b + 1] == st.x[a]) ++b;
        if (b > a) zuinsortd(st.w, nullptr, a, b);
        a = b + 1;
    }
    Window win{K - 1, K / W, 0, 0, -1, 0};
    if (r->option) {
        win.divisor = 2 * znormquant(0.5 + win.share / 2);
        if (r->option == 2) win.divisor -= 2.6 * std::pow(W, -0.55) * std::pow(p, 0.25);
    }
    double best = zsdz::kHuge, mid = 0;
    if (K > 0) {
        for (int32_t k = 0; k < m; ++k) {
            double x = st.x[k], w = st.w[k];
            win.tail = win.tail + 1 == cap ? 0 : win.tail + 1;
            win.weight += w;
            // The newest value stays in the window however heavy it is.
            while (win.head != win.tail && win.weight - st.ringw[win.head] >= K) {
                win.weight -= st.ringw[win.head];
                win.head = win.head + 1 == cap ? 0 : win.head + 1;
            }
            double f = win.weight < K ? ZMISSING : win.head == win.tail ? x : st.ringx[win.head];
            st.ringx[win.tail] = x;
            st.ringw[win.tail] = w;
            if (!isMissing(f) && x - f < best) {
                best = x - f;
                mid = f + (x - f) / 2;
            }
        }
    }
    r->loc = mid;
    r->scale = best;
    if (r->option) r->scale /= win.divisor;
    return 0;
}

}  // namespace

int zsdzspace(ZSDZREQ* r) {
    double p = r->tune;
    // A missing proportion is no more usable than a negative one.
    if (isMissing(p) || p <= 0) {
        xmsgn(zsdz::kMsgSet, 4002);
        return 112;
    }
    r->loc = r->scale = ZMISSING;
    if (r->method == ZSDZ_AGK) return agk(r, p);
    if (r->method == ZSDZ_SPACING) return spacing(r, p);
    return 0;
}
