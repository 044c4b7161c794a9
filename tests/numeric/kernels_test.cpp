// Vector kernels, packed matrices, QR, the matrix product and the index sort.
#include "numeric/blas_kernels.h"
#include "numeric/matrix.h"
#include "numeric/missing.h"
#include "numeric/packed.h"
#include "numeric/sortix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {
// Small cases worked by hand pin exact results and the treatment of empty, missing and infinite
// input; seeded random data then checks properties instead of values. Packed symmetric matrices
// hold the lower triangle row by row, and zpackidx finds an element in them. The factorization
// tests use it to multiply the factors back together and compare with the input. The sort tests
// check that the returned positions form a permutation that puts the keys in ascending order.
constexpr double INF = std::numeric_limits<double>::infinity();
bool is_ordinary_missing(double v) { return std::bit_cast<uint64_t>(v) == ZMISSING_BITS; }
}  // namespace

TEST(Packed, IndexRule) {
    struct Case {
        const char* id;
        int32_t i, j;
        int64_t want;
    };
    // The larger index picks the row: (2, 5) and (5, 2) both give 5*6/2 + 2 = 17.
    const Case cases[] = {{"2-5", 2, 5, 17}, {"5-2", 5, 2, 17}, {"origin", 0, 0, 0}, {"diag-3", 3, 3, 9}};
    for (const Case& c : cases) EXPECT_EQ(zpackidx(c.i, c.j), c.want) << c.id;
}

TEST(Vector, DotAndUpdates) {
    std::vector<double> x = {1, 2, 3, 4, 5};
    std::vector<double> y = {5, 4, 3, 2, 1};
    EXPECT_EQ(zddot(x.data(), y.data(), 5), 35.0);
    EXPECT_EQ(zddot(x.data(), y.data(), 1), 5.0);
    EXPECT_EQ(zddot(x.data(), y.data(), 2), 13.0);
    EXPECT_EQ(zddot(x.data(), y.data(), -3), 0.0);

    std::vector<double> inf = {INF, INF, INF, INF};
    std::vector<double> w = {1, 2, 3, 4};
    zdaxpy(w.data(), inf.data(), 4, 0.0);  // a = 0 leaves y alone even against infinities
    EXPECT_EQ(w, (std::vector<double>{1, 2, 3, 4}));
    zdaxpy(w.data(), x.data(), 4, 2.0);
    EXPECT_EQ(w, (std::vector<double>{3, 6, 9, 12}));
    // Only the first two elements change, 3 - 1 = 2 and 6 - 2 = 4; the tail 9, 12 shows that
    // nothing past the length is touched.
    zdaxpy(w.data(), x.data(), 2, -1.0);
    EXPECT_EQ(w, (std::vector<double>{2, 4, 9, 12}));

    std::vector<double> out(20, -1.0), yy(20), xx(20, 1.0);
    for (int k = 0; k < 20; ++k) yy[k] = k;
    zuaxpy(out.data(), yy.data(), xx.data(), 20, 0.0);  // a = 0 copies y (block copy above 12)
    EXPECT_EQ(out, yy);
    zuaxpy(out.data(), yy.data(), xx.data(), 3, 0.5);
    EXPECT_EQ(out[2], 2.5);
    zuaxpy(yy.data(), yy.data(), xx.data(), 20, 1.0);  // in place: y <- x + y
    EXPECT_EQ(yy[19], 20.0);

    std::vector<double> s(3);
    zvscale(x.data(), s.data(), 2.0, 3);
    EXPECT_EQ(s, (std::vector<double>{2, 4, 6}));
    // The length comes before the factor here, the reverse of zvscale, and source and target may
    // be the same array.
    zvscalein(s.data(), s.data(), 3, 0.5);
    EXPECT_EQ(s, (std::vector<double>{1, 2, 3}));
}

TEST(Vector, SumsAndExtremes) {
    std::vector<double> v = {1, 3, 3, 2};
    EXPECT_EQ(zusum(v.data(), 4), 9.0);
    EXPECT_EQ(zusum(v.data(), 0), 0.0);
    EXPECT_EQ(zvargmax(v.data(), 4), 1);
    // An empty vector gives 0, which is also the index of a first element, so the result alone
    // does not tell the two apart.
    EXPECT_EQ(zvargmax(v.data(), 0), 0);
    EXPECT_EQ(zvmax(v.data(), 4), 3.0);
    EXPECT_EQ(zumin(v.data(), 4), 1.0);
    EXPECT_TRUE(is_ordinary_missing(zvmax(v.data(), 0)));
    EXPECT_TRUE(is_ordinary_missing(zumin(v.data(), 0)));

    // A NaN replaces the running value and is replaced by the next element; it never wins argmax.
    double nan = std::nan("");
    std::vector<double> n1 = {1, nan, 0.5};
    // The NaN wipes out the 1 before it, so the maximum is 0.5 and not 1.
    EXPECT_EQ(zvmax(n1.data(), 3), 0.5);
    EXPECT_EQ(zumin(n1.data(), 3), 0.5);
    EXPECT_EQ(zvargmax(n1.data(), 3), 0);
    std::vector<double> n2 = {nan, 7, 9};
    // Comparisons with NaN are false, so with a NaN in front neither 7 nor 9 displaces index 0.
    EXPECT_EQ(zvargmax(n2.data(), 3), 0);

    std::vector<double> a = {-3, 9, 4, -12};
    // Two elements at stride 2 are -3 and 4; the 9 between them is skipped.
    EXPECT_EQ(zdamax(a.data(), 2, 2), 4.0);
    EXPECT_EQ(zdamax(a.data(), 1, 0), 0.0);
    EXPECT_EQ(zuamax(a.data(), 4), 12.0);
    EXPECT_EQ(zuamax(a.data(), 0), 0.0);
}

TEST(Vector, ScaledNorm) {
    double v34[2] = {3, 4};
    double zero[3] = {0, 0, 0};
    double strided[3] = {3, 9, 4};
    EXPECT_EQ(zdnrm2(2, 1, v34), 5.0);
    EXPECT_EQ(zdnrm2(3, 1, zero), 0.0);
    EXPECT_EQ(zdnrm2(2, 2, strided), 5.0);
    EXPECT_EQ(zdnrm2(0, 1, v34), 0.0);
    double big[2] = {3e200, 4e200};
    // The square of 3e200 exceeds the double range, so a plain sum of squares would give infinity;
    // the norm has to be scaled.
    EXPECT_DOUBLE_EQ(zdnrm2(2, 1, big), 5e200);
}

TEST(Packed, RankOneUpdate) {
    std::vector<double> h(6, 0.0);
    double x[3] = {1, 0, 2};
    EXPECT_EQ(zsprank1(x, 3, 2.0, h.data()), 1);
    // The update adds w x x': 2*1*1 = 2, 2*2*1 = 4 and 2*2*2 = 8, with zeros wherever x[1] takes
    // part.
    EXPECT_EQ(h, (std::vector<double>{2, 0, 0, 4, 0, 8}));
    std::vector<double> before = h;
    EXPECT_EQ(zsprank1(x, 3, 0.0, h.data()), 0);
    // The missing value sits after a usable x[0], so an update that stopped on reaching it would
    // already have changed h[0]; the comparison with the saved copy below would show that.
    double xm[3] = {1, ZMISSING, 2};
    EXPECT_EQ(zsprank1(xm, 3, 1.0, h.data()), 0);
    double xa[3] = {1, std::bit_cast<double>(0xFFFFBE0000000000ull), 2};  // .A
    EXPECT_EQ(zsprank1(xa, 3, 1.0, h.data()), 0);
    EXPECT_EQ(zsprank1(x, 3, ZMISSING, h.data()), 0);
    EXPECT_EQ(h, before);
    // An empty vector returns 1, unlike the skipped updates above, which return 0.
    EXPECT_EQ(zsprank1(x, 0, 1.0, h.data()), 1);
}

TEST(Packed, QuadraticForms) {
    double a[3] = {2, 1, 3};  // [[2, 1], [1, 3]]
    double x[2] = {1, 2};
    double work[2];
    double out = 0;
    zspquad(a, 2, x, 1, &out, work, 0);
    // x'Ax = 2*1 + 2*(1*1*2) + 3*4 = 18.
    EXPECT_EQ(out, 18.0);
    out = 1;
    // A last argument of 1 adds to what the output holds, 1 + 18 = 19, while 0 overwrites it.
    zspquad(a, 2, x, 1, &out, work, 1);
    EXPECT_EQ(out, 19.0);

    // m = 2: B'AB for B = [(1, 2), (0, 1)].
    double b[4] = {1, 2, 0, 1};
    // The 100s would show up in the sums if the call with flag 0 failed to overwrite them.
    double o[3] = {100, 100, 100};
    zspquad(a, 2, b, 2, o, work, 0);
    EXPECT_EQ(o[0], 18.0);  // b0'A b0
    EXPECT_EQ(o[1], 7.0);   // b1'A b0 = (1, 3).(1, 2)
    EXPECT_EQ(o[2], 3.0);   // b1'A b1
    zspquad(a, 2, b, 2, o, work, 1);
    EXPECT_EQ(o[1], 14.0);
}

TEST(Packed, SquareRootRows) {
    double h[3] = {4, 2, 5};
    zmroot(0, h, 1e-12);
    // Rows go in ascending order, since row 1 needs the finished row 0: 2/2 = 1, then sqrt(5 -
    // 1*1) = 2.
    zmroot(1, h, 1e-12);
    EXPECT_EQ(h[0], 2.0);
    EXPECT_EQ(h[1], 1.0);
    EXPECT_EQ(h[2], 2.0);
    double s[3] = {1, 1, 1};
    zmroot(0, s, 1e-12);
    zmroot(1, s, 1e-12);
    // The second pivot is 1 - 1 = 0, so the singular matrix gets a zero on the diagonal.
    EXPECT_EQ(s[2], 0.0);

    // A random positive definite 6 x 6 matrix: L L' gives it back.
    std::mt19937 gen(7);
    std::normal_distribution<double> nd;
    const int n = 6;
    std::vector<double> g(n * n);
    for (double& v : g) v = nd(gen);
    std::vector<double> a(n * (n + 1) / 2);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            // Adding the identity to GG' keeps the eigenvalues at 1 or more up to rounding, so no
            // pivot comes near the 1e-12 tolerance.
            double sum = i == j ? 1.0 : 0.0;
            for (int k = 0; k < n; ++k) sum += g[i * n + k] * g[j * n + k];
            a[zpackidx(i, j)] = sum;
        }
    std::vector<double> l = a;
    for (int k = 0; k < n; ++k) zmroot(k, l.data(), 1e-12);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            double sum = 0;
            for (int k = 0; k <= j; ++k) sum += l[zpackidx(i, k)] * l[zpackidx(j, k)];
            EXPECT_NEAR(sum, a[zpackidx(i, j)], 1e-12 * std::fabs(a[zpackidx(i, i)]));
        }
}

TEST(Matrix, GramSchmidtDependentColumns) {
    double a[4] = {3, 3, 4, 4};
    double q[4], l[3];
    // Stored by rows, both columns are (3, 4). The first has length 5 and gives (0.6, 0.8);
    // nothing remains of the second, so its column of q and its diagonal entry in l are zero.
    EXPECT_EQ(zmgsqr(2, 2, a, q, l), 1);
    EXPECT_DOUBLE_EQ(q[0], 0.6);
    EXPECT_DOUBLE_EQ(q[2], 0.8);
    EXPECT_EQ(q[1], 0.0);
    EXPECT_EQ(q[3], 0.0);
    EXPECT_DOUBLE_EQ(l[0], 5.0);
    EXPECT_DOUBLE_EQ(l[1], 5.0);
    EXPECT_EQ(l[2], 0.0);
}

TEST(Matrix, GramSchmidtReconstructs) {
    std::mt19937 gen(11);
    std::normal_distribution<double> nd;
    const int n = 7, p = 4;
    std::vector<double> a(n * p), q(n * p), l(p * (p + 1) / 2);
    for (double& v : a) v = nd(gen);
    for (int r = 0; r < n; ++r) a[r * p + 3] = 2 * a[r * p + 0] - a[r * p + 1];  // column 3 dependent
    EXPECT_EQ(zmgsqr(n, p, a.data(), q.data(), l.data()), 1);
    for (int c = 0; c < p; ++c)
        for (int r = 0; r < n; ++r) {
            double sum = 0;
            // Row c of the packed l holds the coefficients that rebuild column c of a from columns
            // 0 to c of q.
            for (int k = 0; k <= c; ++k) sum += l[zpackidx(c, k)] * q[r * p + k];
            EXPECT_NEAR(sum, a[r * p + c], 1e-12);
        }
    // Column 3 is left out: being dependent, it has no unit vector in q.
    for (int c = 0; c < 3; ++c)
        for (int d = 0; d < 3; ++d) {
            double dot = 0;
            for (int r = 0; r < n; ++r) dot += q[r * p + c] * q[r * p + d];
            EXPECT_NEAR(dot, c == d ? 1.0 : 0.0, 1e-14);
        }
}

TEST(Matrix, Product) {
    double a[2] = {1, 2}, b[2] = {3, 4}, out[1] = {-1};
    zumatmul(out, a, b, 1, 2, 1);
    EXPECT_EQ(out[0], 11.0);
    double m[4] = {9, 9, 9, 9};
    zumatmul(m, a, b, 2, 0, 2);  // k < 1 writes zeros
    EXPECT_EQ(m[3], 0.0);
    double a2[6] = {1, 2, 3, 4, 5, 6}, b2[6] = {1, 0, 0, 1, 1, 1}, o2[4];
    zumatmul(o2, a2, b2, 2, 3, 2);
    EXPECT_EQ(o2[0], 4.0);
    EXPECT_EQ(o2[1], 5.0);
    EXPECT_EQ(o2[2], 10.0);
    EXPECT_EQ(o2[3], 11.0);
}

TEST(Sort, Table) {
    double k1[3] = {3, 1, 2};
    int32_t ix[6];
    // The entries are positions, not ranks: ix[0] = 1 because the smallest key, 1, stands at
    // position 1.
    EXPECT_EQ(zusortix(k1, 3, ix, 0), 3);
    EXPECT_EQ(ix[0], 1);
    EXPECT_EQ(ix[1], 2);
    EXPECT_EQ(ix[2], 0);
    double k2[3] = {3, ZMISSING, 2};
    EXPECT_EQ(zusortix(k2, 3, ix, 1), 2);
    EXPECT_EQ(ix[0], 2);
    EXPECT_EQ(ix[1], 0);
    double k3[4] = {INF, -INF, std::nan(""), 1};
    // With the last argument 1, infinities and NaN are dropped like missing values, leaving only
    // the key at position 3.
    EXPECT_EQ(zusortix(k3, 4, ix, 1), 1);
    EXPECT_EQ(ix[0], 3);
    EXPECT_EQ(zusortix(k1, 0, ix, 0), 0);
    EXPECT_EQ(zusortix(k1, 1, ix, 0), 1);
}

TEST(Sort, RandomListsWithTies) {
    std::mt19937 gen(3);
    for (int n : {2, 3, 5, 16, 17, 100, 1000}) {
        std::vector<double> keys(n);
        // The narrow range forces ties in the longer lists: for n = 100 there are 35 possible
        // keys.
        std::uniform_int_distribution<int> u(0, n / 3 + 1);
        for (double& k : keys) k = u(gen);
        // Room is given for 2n entries, but only the first n are read as the order.
        std::vector<int32_t> ix(2 * n);
        ASSERT_EQ(zusortix(keys.data(), n, ix.data(), 0), n);
        std::vector<int32_t> seen(ix.begin(), ix.begin() + n);
        std::sort(seen.begin(), seen.end());
        for (int k = 0; k < n; ++k) ASSERT_EQ(seen[k], k) << "n=" << n;  // a permutation
        // Equal keys may come in either order; the test does not ask for a stable sort.
        for (int k = 1; k < n; ++k) ASSERT_LE(keys[ix[k - 1]], keys[ix[k]]) << "n=" << n;
    }
}
