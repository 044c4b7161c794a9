// Type 3 hypothesis matrices with the column elimination, against car::Anova(type = 3) on a
// sum-to-zero fit in R (fixtures in tests/oracles/design), and the relations they rest on.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

#include "design/desctx.h"
#include "design/desrow.h"
#include "design/relation.h"
#include "design/type3.h"
#include "design_host.h"
#include "oracle_io.h"

using namespace dtest;

namespace {

using Mat = std::vector<std::vector<double>>;

// Solve A z = b (A square, nonsingular) by Gaussian elimination with partial pivoting.
std::vector<double> solve(Mat a, std::vector<double> b) {
    // Both arguments are copies, so the elimination can overwrite them and the caller's matrix and
    // right side stay as they were.
    size_t n = b.size();
    for (size_t k = 0; k < n; ++k) {
        size_t p = k;
        for (size_t i = k + 1; i < n; ++i)
            if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
        std::swap(a[k], a[p]);
        std::swap(b[k], b[p]);
        for (size_t i = k + 1; i < n; ++i) {
            // The factor is taken before the row changes, since the inner loop starts at j = k and
            // clears a[i][k] itself.
            double f = a[i][k] / a[k][k];
            for (size_t j = k; j < n; ++j) a[i][j] -= f * a[k][j];
            b[i] -= f * b[k];
        }
    }
    std::vector<double> z(n);
    // Back substitution from the last row up. The test reads k before the decrement, so the
    // unsigned index runs n-1 to 0 and stops without wrapping.
    for (size_t k = n; k-- > 0;) {
        double s = b[k];
        for (size_t j = k + 1; j < n; ++j) s -= a[k][j] * z[j];
        z[k] = s / a[k][k];
    }
    return z;
}

// The expected results keyed by R's term name. readCsv does not fit here because the first cell of
// each row is text, which std::stod would reject. The pair's second number is the degrees of
// freedom; its first is compared with an F value for a model term but with the error sum of
// squares for "Residuals".
std::map<std::string, std::pair<double, int>> readAnova() {
    std::map<std::string, std::pair<double, int>> out;
    std::ifstream f(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/design/type3_anova.csv");
    std::string line;
    std::getline(f, line);
    while (std::getline(f, line)) {
        auto c = splitCsv(line);
        out[c[0]] = {std::stod(c[1]), std::stoi(c[2])};
    }
    return out;
}

}  // namespace

// With the GLM (less-than-full-rank) coding, the hypothesis rows of each effect, made from the
// general form of the estimable functions H = G X'X, give the F tests of R's Type 3 analysis on
// a sum-to-zero fit: the rows span the same space as R's hypothesis.
TEST(Type3, EqualsCarAnovaOnASumToZeroFit) {
    Csv data = readCsv("design/type3_data.csv");
    auto anova = readAnova();
    // A fixture that cannot be opened gives no rows, so the test stops here. The error degrees of
    // freedom below also count on 32 observations.
    ASSERT_EQ(data.rows.size(), 32u);
    // A value's position in its list is its level number: cyl 4, 6, 8 become 0, 1, 2.
    const std::map<std::string, std::vector<double>> levels = {{"cyl", {4, 6, 8}}, {"am", {0, 1}}};
    // From the design's effect names to R's term names. The wt by am crossing is listed in both
    // orders, so either spelling finds wt:am.
    const std::map<std::string, std::string> rterm = {{"wt", "wt"}, {"cyl", "cyl"}, {"am", "am"}, {"cyl*am", "cyl:am"}, {"am*wt", "wt:am"}, {"wt*am", "wt:am"}};
    setVars({{"mpg"}, {"wt"}, {"cyl"}, {"am"}});
    int rc = inStep([&](ZSTMT* node) {
        setClass(node, {"cyl", "am"});
        parseEffects("wt cyl am cyl*am wt*am");
        auto* d = static_cast<ZDESREC*>(xmalloc(zav_host->galloc, sizeof(ZDESREC), 0x3006));
        zdesbuild(d, &fx().ds, 1, 2, node, 5, 0, 0);
        auto cls = registryNames(node, 2);
        for (int i = 0; i < d->nclass; ++i) {
            // The level counts are filled in by hand from the table above, with the last level as
            // reference: cyl gets nlev 3 and ref 2.
            d->classv[i].nlev = (int)levels.at(cls[(size_t)i]).size();
            d->classv[i].ref = d->classv[i].nlev - 1;
        }
        ZDESCTX x{};
        x.design = d;
        std::vector<int32_t> levix((size_t)d->nclass);
        std::vector<double> cval(1), work(3);
        x.levix = levix.data();
        x.contval = cval.data();
        x.workrow = work.data();
        ASSERT_EQ(zeffcols(&x), 0);
        const size_t n = (size_t)d->ncols;
        // Intercept, wt, cyl, am, cyl*am (3 x 2) and wt*am: 15 columns, one for every level or
        // level combination, so X'X is singular.
        ASSERT_EQ(n, 1u + 1 + 3 + 2 + 6 + 2);
        Mat xtx(n, std::vector<double>(n, 0.0));
        std::vector<double> xty(n, 0.0), row(n);
        double yty = 0;
        for (auto& obs : data.rows) {
            cval[0] = obs[(size_t)column(data, "wt")];
            for (int i = 0; i < d->nclass; ++i) {
                const auto& lv = levels.at(cls[(size_t)i]);
                levix[(size_t)i] = (int)(std::find(lv.begin(), lv.end(), obs[(size_t)column(data, cls[(size_t)i])]) - lv.begin());
            }
            ASSERT_EQ(zdesvals(&x), 0);
            zdesrow(&x, nullptr, nullptr, row.data());
            double y = obs[(size_t)column(data, "mpg")];
            for (size_t i = 0; i < n; ++i) {
                xty[i] += row[i] * y;
                for (size_t j = 0; j < n; ++j) xtx[i][j] += row[i] * row[j];
            }
            yty += y * y;
        }
        // Pivots in column order: a column joins when it is not a combination of earlier ones.
        std::vector<size_t> piv;
        // Each trial refactors the block of the accepted columns plus column k. The three cyl
        // columns add up to the intercept, for example, so once the others are in, the last of
        // them adds nothing and is left out.
        for (size_t k = 0; k < n; ++k) {
            std::vector<size_t> trial = piv;
            trial.push_back(k);
            Mat a(trial.size(), std::vector<double>(trial.size()));
            for (size_t i = 0; i < trial.size(); ++i)
                for (size_t j = 0; j < trial.size(); ++j) a[i][j] = xtx[trial[i]][trial[j]];
            // Cholesky pivot of the new column.
            Mat l = a;
            bool ok = true;
            for (size_t i = 0; i < l.size() && ok; ++i) {
                for (size_t j = 0; j <= i; ++j) {
                    double s = l[i][j];
                    for (size_t m = 0; m < j; ++m) s -= l[i][m] * l[j][m];
                    if (i == j) {
                        // s is the squared length of the column left after removing its part along
                        // the earlier ones. It is compared with the column's own squared length,
                        // so the test does not depend on the variable's scale.
                        if (s <= 1e-9 * a[i][i]) ok = false;
                        else l[i][i] = std::sqrt(s);
                    } else {
                        l[i][j] = s / l[j][j];
                    }
                }
            }
            if (ok) piv = trial;
        }
        ASSERT_EQ(piv.size(), 1u + 1 + 2 + 1 + 2 + 1);   // the rank of the model
        // G is a generalized inverse of X'X: the inverse of the pivot block, found one column at a
        // time from unit vectors, put back at the pivots' positions with zeros elsewhere.
        Mat g(n, std::vector<double>(n, 0.0));
        for (size_t j = 0; j < piv.size(); ++j) {
            Mat a(piv.size(), std::vector<double>(piv.size()));
            std::vector<double> e(piv.size(), 0.0);
            e[j] = 1.0;
            for (size_t r = 0; r < piv.size(); ++r)
                for (size_t c = 0; c < piv.size(); ++c) a[r][c] = xtx[piv[r]][piv[c]];
            auto col = solve(a, e);
            for (size_t r = 0; r < piv.size(); ++r) g[piv[r]][piv[j]] = col[r];
        }
        // b = G X'y solves the normal equations, with 0 for every column that is not a pivot. The
        // fit, and so the error sum of squares y'y - b'X'y, is the same whichever pivots were
        // chosen.
        std::vector<double> b(n, 0.0);
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j) b[i] += g[i][j] * xty[j];
        double sse = yty;
        for (size_t i = 0; i < n; ++i) sse -= b[i] * xty[i];
        // 32 observations less rank 8 leaves 24.
        int dfe = 32 - (int)piv.size();
        EXPECT_EQ(dfe, anova.at("Residuals").second);
        EXPECT_NEAR(sse, anova.at("Residuals").first, 1e-9 * sse);
        double mse = sse / dfe;
        // The general form H = G X'X, one row per design column; rows of swept pivots in use.
        std::vector<double> h(n * n, 0.0);
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j)
                for (size_t m = 0; m < n; ++m) h[i * n + j] += g[i][m] * xtx[m][j];
        std::vector<int32_t> flags0(n, 0);
        for (size_t p : piv) flags0[p] = 1;
        // Effect 0 is the intercept, which has no entry in rterm.
        for (int e = 1; e < d->nmeff; ++e) {
            std::string term = rterm.at(d->meff[e].mename);
            // Fresh copies for each effect, because ztype3l gets writable pointers and the next
            // effect must start from the full H.
            std::vector<double> mat = h;
            std::vector<int32_t> flags = flags0;
            ZT3DESC t{d, mat.data(), flags.data(), 1e-8};
            ZT3L* l = ztype3l(3, e, &t, zav_host->galloc);
            ASSERT_NE(l, nullptr);
            int r = l->t3lnrow;
            EXPECT_EQ(r, anova.at(term).second) << term;
            // With L the hypothesis rows, lb is Lb and lgl is LGL'. The sum of squares
            // (Lb)'(LGL')^-1(Lb) keeps its value when L's rows are replaced by another basis of
            // the same space, so F can be compared with R although the rows themselves may differ.
            // The solve needs the rows to be independent.
            std::vector<double> lb((size_t)r, 0.0);
            Mat lgl((size_t)r, std::vector<double>((size_t)r, 0.0));
            for (int i = 0; i < r; ++i) {
                const double* li = l->t3lrows + (size_t)i * n;
                for (size_t j = 0; j < n; ++j) lb[(size_t)i] += li[j] * b[j];
                for (int k = 0; k < r; ++k) {
                    const double* lk = l->t3lrows + (size_t)k * n;
                    for (size_t p = 0; p < n; ++p)
                        for (size_t q = 0; q < n; ++q) lgl[(size_t)i][(size_t)k] += li[p] * g[p][q] * lk[q];
                }
            }
            auto z = solve(lgl, lb);
            double ss = 0;
            for (int i = 0; i < r; ++i) ss += lb[(size_t)i] * z[(size_t)i];
            double f = ss / r / mse;
            EXPECT_NEAR(f, anova.at(term).first, 1e-8 * anova.at(term).first) << term;
        }
    });
    // An ASSERT inside the lambda returns from the lambda alone, so the step's own return code is
    // checked separately.
    EXPECT_EQ(rc, 0);
}

// The comparisons share one code: 0 for equal, -1 when the first is contained in the second, 1 for
// the reverse, and 999 when neither holds.
TEST(Relations, ListComparisonsAndEffects) {
    int32_t a12[] = {1, 2}, a2[] = {2}, a1[] = {1};
    EXPECT_EQ(znlsub(nullptr, 0, nullptr, 0, 4), 0);
    EXPECT_EQ(znlsub(nullptr, 0, a12, 2, 4), -1);
    EXPECT_EQ(znlsub(a12, 2, a2, 1, 4), 1);
    EXPECT_EQ(znlsub(a1, 1, a2, 1, 4), 999);
    // Repeats count in znlsame: x against x*x is unrelated (999), while x against x*y is contained
    // (-1).
    int32_t xx[] = {0, 0}, x[] = {0}, xy[] = {0, 1};
    EXPECT_EQ(znlsame(x, 1, xx, 2, 4), 999);
    EXPECT_EQ(znlsame(x, 1, xy, 2, 4), -1);
    EXPECT_EQ(znlsame(xy, 2, xy, 2, 4), 0);
    // Effects: a = class 0, b = class 1, c = class 2, x = continuous 0.
    int32_t ca[] = {0}, cb[] = {1}, cab[] = {0, 1}, cbc[] = {1, 2};
    // The effect borrows the index arrays, which must outlive it; the remaining fields are zero.
    auto eff = [](int32_t* cont, int nc, int32_t* cls, int ncl) {
        ZMEFF m{};
        m.mecontl = cont;
        m.mencont = nc;
        m.meclassl = cls;
        m.menclass = ncl;
        return m;
    };
    ZMEFF A = eff(nullptr, 0, ca, 1), AB = eff(nullptr, 0, cab, 2), XA = eff(x, 1, ca, 1), X = eff(x, 1, nullptr, 0),
          BC = eff(nullptr, 0, cbc, 2), I = eff(nullptr, 0, nullptr, 0), B = eff(nullptr, 0, cb, 1);
    // Containment needs the same continuous part and then goes by the class lists. So x*a contains
    // x but not a, and the intercept, with both lists empty, is contained in b but unrelated to x.
    // Sharing one class is not enough: a*b and b*c give 999.
    EXPECT_EQ(zeffrelc(&A, &AB), -1);
    EXPECT_EQ(zeffrelc(&AB, &A), 1);
    EXPECT_EQ(zeffrelc(&XA, &A), 999);
    EXPECT_EQ(zeffrelc(&XA, &X), 1);
    EXPECT_EQ(zeffrelc(&AB, &BC), 999);
    EXPECT_EQ(zeffrelc(&I, &B), -1);
    EXPECT_EQ(zeffrelc(&I, &X), 999);
    EXPECT_EQ(zeffrelc(&A, &A), 0);
}
