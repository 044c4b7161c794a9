// The blocked objective passes of the cumulative-link and generalized-logit models and their
// threaded form: the gradient and Hessian against central differences (binary, ordinal and
// nominal, rows read in place and gathered, several blocks), the thread counts 1, 2, 3 and 8 of
// all three against the calling thread within 1e-12 and to the bit on a repeated run, the
// cut-offs and FORCE choosing the path, a pool that cannot be had giving the calling
// thread's result with its warning, and the record of the last point (its -log L and gradient
// read again without a pass, the separation extremes of a Hessian pass).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "../korva_threads/threads_fixture.h"
#include "design/desrec.h"
#include "fitting/links.h"
#include "fitting/mlcache.h"
#include "fitting/mlfit.h"
#include "fitting/mlrows.h"
#include "fitting/mlthread.h"
#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "zav/calls.h"

namespace {

// Rows of a cumulative-link model with k + 1 target levels: width columns of which the fit
// uses act, levels drawn from the model at slopes 0.3, -0.2, ... so that every level occurs.
struct Data {
    std::vector<double> x, freq;
    std::vector<int32_t> level, act;
    ZMLROWS rows{};
    ZMLFIT fit{};
    Data(int64_t n, int32_t width, std::vector<int32_t> cols, int32_t k, int32_t link, uint32_t seed) : act(std::move(cols)) {
        std::mt19937_64 gen(seed);
        std::normal_distribution<double> z;
        std::uniform_real_distribution<double> u(0.0, 1.0);
        x.resize((size_t)(n * width));
        level.resize((size_t)n);
        freq.resize((size_t)n);
        for (int64_t i = 0; i < n; ++i) {
            double eta = 0;
            for (int32_t j = 0; j < width; ++j) {
                x[(size_t)(i * width + j)] = z(gen);
                eta += (j % 2 ? -0.2 : 0.3) * x[(size_t)(i * width + j)];
            }
            const double e = eta + 0.8 * (u(gen) - 0.5) * k;
            level[(size_t)i] = std::clamp((int32_t)std::floor(e + 0.5 * (k + 1)), 0, k);
            freq[(size_t)i] = 1.0 + (double)(i % 3);
        }
        rows.nobs = rows.cap = n;
        rows.width = width;
        rows.x = x.data();
        rows.level = level.data();
        rows.freq = freq.data();
        fit.rows = &rows;
        fit.link = zlinkof(link);
        fit.nicpt = k;
        fit.m = (int32_t)act.size();
        fit.n = fit.nicpt + fit.m;
        fit.act = act.data();
        fit.threads = 1;
    }
    // The same rows as a nominal target: k response functions, the last level the reference,
    // intercepts unless noint.
    void nominal(bool noint) {
        const int32_t k = fit.nicpt;
        resp.resize((size_t)k + 1);
        for (int32_t l = 0; l <= k; ++l) resp[(size_t)l] = l;
        fit.nfun = k;
        fit.nlev = k + 1;
        fit.ref = k;
        fit.resp = fit.lvresp = resp.data();
        fit.nicpt = noint ? 0 : k;
        fit.n = k * ((noint ? 0 : 1) + fit.m);
    }
    std::vector<int32_t> resp;   // the response maps of a nominal target (the identity)
    // A point: cut points spread around 0, small slopes; for a nominal fit small values of both
    // signs.
    std::vector<double> point() const {
        std::vector<double> p((size_t)fit.n);
        if (fit.nfun > 0) {
            for (int32_t i = 0; i < fit.n; ++i) p[(size_t)i] = 0.15 * std::sin(1.7 * i + 0.3);
            return p;
        }
        for (int32_t i = 0; i < fit.nicpt; ++i) p[(size_t)i] = -0.5 * (fit.nicpt - 1) + i;
        for (int32_t j = 0; j < fit.m; ++j) p[(size_t)(fit.nicpt + j)] = 0.05 * (j + 1) * (j % 2 ? -1 : 1);
        return p;
    }
};

struct Eval {
    double f = 0;
    std::vector<double> g, h;
};

Eval eval(const ZMLFIT& fit, const std::vector<double>& p) {
    Eval e;
    e.g.resize((size_t)fit.n);
    e.h.resize((size_t)fit.n * (fit.n + 1) / 2);
    EXPECT_EQ(zobjeval(&fit, p.data(), &e.f, e.g.data(), e.h.data(), false), 0);
    return e;
}

double rel(double a, double b) { return std::fabs(a - b) / std::max({std::fabs(a), std::fabs(b), 1.0}); }

// The largest difference of two packed Hessians, element (i, j) relative to the geometric mean
// of the diagonal elements i and j: an off-diagonal sum whose terms cancel is as exact as the
// scale of its terms, not as its own size.
double hessdiff(const std::vector<double>& a, const std::vector<double>& b, int32_t n) {
    double worst = 0;
    auto diag = [&](int32_t i) { return std::fabs(b[(size_t)i * (i + 1) / 2 + i]); };
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j <= i; ++j) {
            const size_t k = (size_t)i * (i + 1) / 2 + j;
            worst = std::max(worst, std::fabs(a[k] - b[k]) / std::max(std::sqrt(diag(i) * diag(j)), 1e-300));
        }
    return worst;
}

struct DiffCase {
    const char* id;
    int64_t n;                  // rows (more than one block of 655 rows for 50 columns)
    int32_t width;
    std::vector<int32_t> act;   // consecutive: read in place; otherwise gathered
    int32_t k;                  // cut points (response functions of a nominal target)
    int32_t link;
    int32_t nominal = 0;        // 1 a nominal target, 2 one without intercepts
};

class PassDerivatives : public testing::TestWithParam<DiffCase> {};

// The gradient against central differences of -log L, the Hessian against those of the gradient.
TEST_P(PassDerivatives, EqualCentralDifferences) {
    const DiffCase& c = GetParam();
    Data d(c.n, c.width, c.act, c.k, c.link, 7);
    if (c.nominal) d.nominal(c.nominal == 2);
    const std::vector<double> p = d.point();
    const Eval at = eval(d.fit, p);
    ASSERT_TRUE(std::isfinite(at.f));
    const double step = 1e-5;
    for (int32_t i = 0; i < d.fit.n; ++i) {
        std::vector<double> up = p, dn = p;
        up[(size_t)i] += step;
        dn[(size_t)i] -= step;
        const Eval eu = eval(d.fit, up), ed = eval(d.fit, dn);
        EXPECT_LT(rel((eu.f - ed.f) / (2 * step), at.g[(size_t)i]), 1e-6) << c.id << " gradient " << i;
        for (int32_t j = 0; j < d.fit.n; ++j) {
            const double fd = (eu.g[(size_t)j] - ed.g[(size_t)j]) / (2 * step);
            const int32_t r = std::max(i, j), s = std::min(i, j);
            EXPECT_LT(rel(fd, at.h[(size_t)r * (r + 1) / 2 + s]), 1e-6) << c.id << " Hessian " << i << "," << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pass, PassDerivatives,
                         testing::Values(DiffCase{"logit_inplace", 1500, 6, {0, 1, 2, 3, 4, 5}, 1, 0},
                                         DiffCase{"logit_gathered", 1500, 7, {0, 2, 3, 6}, 1, 0},
                                         DiffCase{"probit_noint", 700, 4, {1, 2}, 0, 1},
                                         DiffCase{"cloglog_ordinal", 900, 5, {0, 1, 2, 3, 4}, 3, 2},
                                         DiffCase{"logit_ordinal_gathered", 900, 5, {4, 0, 2}, 2, 0},
                                         DiffCase{"nominal_inplace", 1500, 6, {0, 1, 2, 3, 4, 5}, 2, 0, 1},
                                         DiffCase{"nominal_gathered_four", 1300, 7, {5, 0, 3}, 3, 0, 1},
                                         DiffCase{"nominal_noint", 700, 4, {1, 2}, 2, 0, 2},
                                         DiffCase{"nominal_binary", 900, 5, {0, 1, 2, 3, 4}, 1, 0, 1}),
                         [](const auto& info) { return std::string(info.param.id); });

class PassThreads : public ThreadsTest {};

struct ThreadCase {
    const char* id;
    int64_t n;          // rows: fewer than the threads, one block each, several blocks each
    int32_t link;
    int32_t k = 1;      // cut points (response functions of a nominal target)
    bool nominal = false;
};

// Every thread count gives the calling thread's -log L, gradient and Hessian within 1e-12
// relative, and a repeated run with the same count the same bits.
TEST_F(PassThreads, CountsGiveTheCallingThreadsSums) {
    const ThreadCase cases[] = {{"rows_below_threads", 5, 0},          {"one_block", 499, 0},
                                {"blocks", 8011, 0},                   {"probit_blocks", 6001, 1},
                                {"ordinal_blocks", 6001, 0, 2},        {"probit_ordinal_rows_below", 6, 1, 3},
                                {"nominal_blocks", 5003, 0, 2, true},  {"nominal_rows_below", 7, 0, 3, true},
                                {"nominal_binary_one_block", 400, 0, 1, true}};
    for (const ThreadCase& c : cases) {
        Data d(c.n, 50, [] {
            std::vector<int32_t> a(50);
            for (int32_t j = 0; j < 50; ++j) a[(size_t)j] = j;
            return a;
        }(), c.k, c.link, 11);
        if (c.nominal) d.nominal(false);
        SCOPED_TRACE(c.id);
        const std::vector<double> p = d.point();
        Eval one;
        step([&] { one = eval(d.fit, p); });
        for (int32_t T : {1, 2, 3, 8}) {
            d.fit.threads = T;
            Eval a, b;
            ASSERT_EQ(step([&] {
                          a = eval(d.fit, p);
                          b = eval(d.fit, p);
                      }),
                      0);
            EXPECT_LT(rel(a.f, one.f), 1e-12) << c.id << " T=" << T;
            for (size_t i = 0; i < a.g.size(); ++i) EXPECT_LT(rel(a.g[i], one.g[i]), 1e-12) << c.id << " T=" << T;
            EXPECT_LT(hessdiff(a.h, one.h, d.fit.n), 1e-12) << c.id << " T=" << T;
            EXPECT_EQ(std::memcmp(&a.f, &b.f, sizeof a.f), 0) << c.id << " T=" << T;
            EXPECT_EQ(std::memcmp(a.g.data(), b.g.data(), a.g.size() * 8), 0) << c.id << " T=" << T;
            EXPECT_EQ(std::memcmp(a.h.data(), b.h.data(), a.h.size() * 8), 0) << c.id << " T=" << T;
        }
    }
    EXPECT_TRUE(linesWith("WARNING").empty());
}

// A pool that cannot be created: the warning, and the calling thread's sums (no row lost).
TEST_F(PassThreads, PoolFailureGivesTheCallingThreadsSums) {
    Data d(3001, 8, {0, 1, 2, 3, 4, 5, 6, 7}, 1, 0, 5);
    const std::vector<double> p = d.point();
    Eval one, four;
    step([&] { one = eval(d.fit, p); });
    for (const char* fault : {"vqepdl.create", "vqepdl.enqueue=2", "vqepdl.wait"}) {
        poolFaults(fault);
        log.clear();
        d.fit.threads = 4;
        EXPECT_EQ(step([&] { four = eval(d.fit, p); }), 4) << fault;
        poolFaults("");
        EXPECT_FALSE(linesWith("WARNING").empty()) << fault;
        EXPECT_LT(rel(four.f, one.f), 1e-12) << fault;
        for (size_t i = 0; i < one.g.size(); ++i) EXPECT_LT(rel(four.g[i], one.g[i]), 1e-12) << fault;
        EXPECT_LT(hessdiff(four.h, one.h, d.fit.n), 1e-12) << fault;
    }
}

struct PathCase {
    const char* id;
    uint8_t on;        // threading on
    uint8_t force;     // FORCE
    int32_t threads;   // the step's thread count
    int64_t rows;
    int32_t cols;      // design columns
    int32_t k;         // cut points
    int32_t want;      // threads of the pass
};

// The work (rows times design columns, one thread per 32,768) and FORCE choose the threads of
// a pass over rows in memory; OBSCUTOFF= and PARMSCUTOFF= do not (many rows of a few columns
// used to stay on one thread below 50 columns).
TEST(PassPath, WorkAndForceChooseTheThreads) {
    const PathCase cases[] = {
        {"off", 0, 0, 8, 10000, 60, 1, 1},
        {"one_thread", 1, 0, 1, 10000, 60, 1, 1},
        {"little_work", 1, 0, 8, 500, 50, 1, 1},
        {"two_shares", 1, 0, 8, 1311, 50, 1, 2},
        {"many_rows_few_cols", 1, 0, 8, 400000, 20, 1, 8},
        {"below_parms_cutoff", 1, 0, 8, 1000000, 16, 2, 8},
        {"few_rows_many_cols", 1, 0, 8, 700, 100, 1, 2},
        {"capped_by_rows", 1, 0, 8, 4, 100000, 1, 4},
        {"force_small", 1, 1, 8, 10, 2, 1, 8},
        {"force_fewer_rows", 1, 1, 8, 3, 2, 1, 3},
        {"ordinal", 1, 1, 8, 10000, 60, 2, 8},
        {"force_off", 0, 1, 8, 10000, 60, 1, 1},
    };
    for (const PathCase& c : cases) {
        auto st = std::make_unique<ZSTATE>();
        ZDESREC des{};
        des.ncols = c.cols;
        st->desctx.design = &des;
        st->threadson = c.on;
        st->perfforce = c.force;
        st->nthreads = c.threads;
        st->obscutoff = 500;
        st->parmscutoff = 50;
        ZMLROWS rows{};
        rows.nobs = c.rows;
        ZMLFIT fit{};
        fit.rows = &rows;
        fit.nicpt = c.k;
        EXPECT_EQ(zmlthreads(st.get(), &fit), c.want) << c.id;
    }
}

// Turning threads off releases the utility pool and forgets it and the per-thread arrays made
// from it: a second call (a later fall-back of the same step) neither frees the pool again nor
// reaches the arrays.
TEST_F(PassThreads, ThreadsOffForgetsTheUtilityPool) {
    auto st = std::make_unique<ZSTATE>();
    const int rc = step([&] {
        st->ufon = 1;
        st->ufblock = 1;
        st->ufnfiles = 1;
        st->ufpool = xpoolnew(0, 1024, 4);
        ASSERT_NE(st->ufpool, nullptr);
        st->ufpagesz = static_cast<int32_t*>(xmalloc(st->ufpool, 4 * sizeof(int32_t), 0));
        st->ufpages = static_cast<int32_t*>(xmalloc(st->ufpool, 4 * sizeof(int32_t), 0));
        zthroff(st.get());
        EXPECT_EQ(st->ufpool, nullptr);
        EXPECT_EQ(st->ufpagesz, nullptr);
        EXPECT_EQ(st->ufpages, nullptr);
        EXPECT_EQ(st->ufon, 0);
        EXPECT_EQ(st->ufblock, 0);
        zthroff(st.get());
        EXPECT_EQ(st->ufpool, nullptr);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(linesWith("NOTE: The fit runs on one thread without utility files.").size(), 2u);
}

}  // namespace

// The record of the last point, on the test's stack.
struct Held {
    std::vector<double> x, g;
    ZMLEVALCACHE c{};
    explicit Held(int32_t n) : x((size_t)n), g((size_t)n) {
        c.n = n;
        c.x = x.data();
        c.grad = g.data();
    }
};

// -log L alone at a point of a binary logit or a nominal fit keeps its gradient: the gradient
// call at the same point then reads no rows (they are spoilt in between) and gives the bits of
// a pass of its own, on the calling thread and on three; a point one bit away, the cut points
// read as increments, or a copy of the fit on other columns reads the rows again (and fails).
TEST_F(PassThreads, SamePointReadsNoRows) {
    for (const bool nominal : {false, true})
    for (int32_t T : {1, 3}) {
        SCOPED_TRACE(testing::Message() << (nominal ? "nominal " : "binary ") << T);
        Data d(2003, 6, {0, 1, 2, 3, 4, 5}, nominal ? 2 : 1, 0, 3);
        if (nominal) d.nominal(false);
        d.fit.threads = T;
        const std::vector<double> p = d.point();
        Eval own;
        step([&] { own = eval(d.fit, p); });
        Held held(d.fit.n);
        d.fit.cache = &held.c;
        double f = 0;
        std::vector<double> g((size_t)d.fit.n);
        ASSERT_EQ(step([&] { EXPECT_EQ(zobjeval(&d.fit, p.data(), &f, nullptr, nullptr, false), 0); }), 0);
        EXPECT_EQ(std::memcmp(&f, &own.f, sizeof f), 0);
        const std::vector<double> kept = d.x;
        std::fill(d.x.begin(), d.x.end(), std::nan(""));
        double f2 = 0;
        ASSERT_EQ(step([&] { EXPECT_EQ(zobjeval(&d.fit, p.data(), &f2, g.data(), nullptr, false), 0); }), 0);
        EXPECT_EQ(std::memcmp(&f2, &own.f, sizeof f2), 0);
        EXPECT_EQ(std::memcmp(g.data(), own.g.data(), g.size() * 8), 0);
        std::vector<double> q = p;
        q[1] = std::nextafter(q[1], 1.0);
        ZMLFIT other = d.fit;
        std::vector<int32_t> cols = {0, 1, 2, 3, 5, 4};
        other.act = cols.data();
        struct Miss {
            const char* id;
            const ZMLFIT* fit;
            const double* x;
            bool increments;
        } const misses[] = {{"next_bit", &d.fit, q.data(), false},
                            {"increments", &d.fit, p.data(), true},
                            {"other_columns", &other, p.data(), false}};
        for (const Miss& m : misses) {
            ASSERT_EQ(step([&] { EXPECT_EQ(zobjeval(m.fit, m.x, &f2, g.data(), nullptr, m.increments), 1) << m.id; }), 0);
        }
        d.x = kept;
    }
}

// Every link and ordinal targets too: -log L alone keeps the gradient (the ordinal one by the
// increments of the cut points when they are the parameters), read again without the rows.
TEST_F(PassThreads, EveryLinkKeepsTheGradientAhead) {
    const struct {
        const char* id;
        int32_t k, link;
        bool increments;
    } cases[] = {{"probit", 1, 1, false},         {"cloglog", 1, 2, false},        {"logit_ordinal", 2, 0, false},
                 {"probit_ordinal_incr", 3, 1, true}, {"cloglog_ordinal_incr", 2, 2, true}};
    for (const auto& c : cases) {
        Data d(900, 4, {0, 1, 2, 3}, c.k, c.link, 9);
        std::vector<double> p = d.point();
        if (c.increments)
            for (int32_t i = c.k - 1; i >= 1; --i) p[(size_t)i] -= p[(size_t)i - 1];
        Eval own;
        own.g.resize((size_t)d.fit.n);
        step([&] { EXPECT_EQ(zobjeval(&d.fit, p.data(), &own.f, own.g.data(), nullptr, c.increments), 0) << c.id; });
        Held held(d.fit.n);
        d.fit.cache = &held.c;
        double f = 0;
        std::vector<double> g((size_t)d.fit.n);
        step([&] { EXPECT_EQ(zobjeval(&d.fit, p.data(), &f, nullptr, nullptr, c.increments), 0) << c.id; });
        std::fill(d.x.begin(), d.x.end(), std::nan(""));
        step([&] { EXPECT_EQ(zobjeval(&d.fit, p.data(), &f, g.data(), nullptr, c.increments), 0) << c.id; });
        EXPECT_EQ(std::memcmp(&f, &own.f, sizeof f), 0) << c.id;
        EXPECT_EQ(std::memcmp(g.data(), own.g.data(), g.size() * 8), 0) << c.id;
    }
}

// An ordinal complementary log-log fit whose middle level lies far in the right tail: its
// interval has a value but no derivatives. -log L alone is still given (the same as without
// the record) and nothing is kept: the gradient call fails.
TEST_F(PassThreads, FailingDerivativeLeavesTheObjective) {
    std::vector<double> x = {0.0, 0.0, 0.0}, freq = {1.0, 1.0, 1.0};
    std::vector<int32_t> level = {0, 1, 2}, act = {0};
    ZMLROWS rows{};
    rows.nobs = rows.cap = 3;
    rows.width = rows.cols = 1;
    rows.x = x.data();
    rows.level = level.data();
    rows.freq = freq.data();
    ZMLFIT fit{};
    fit.rows = &rows;
    fit.link = zlinkof(2);
    fit.nicpt = 2;
    fit.m = 1;
    fit.n = 3;
    fit.act = act.data();
    fit.threads = 1;
    const std::vector<double> p = {300.0, 301.0, 0.0};
    double plain = 0, f = 0;
    std::vector<double> g(3);
    step([&] {
        EXPECT_EQ(zobjeval(&fit, p.data(), &plain, nullptr, nullptr, false), 0);
        EXPECT_EQ(zobjeval(&fit, p.data(), &f, g.data(), nullptr, false), 1);
    });
    Held held(3);
    fit.cache = &held.c;
    step([&] {
        EXPECT_EQ(zobjeval(&fit, p.data(), &f, nullptr, nullptr, false), 0);
        EXPECT_EQ(zobjeval(&fit, p.data(), &f, g.data(), nullptr, false), 1);
    });
    EXPECT_TRUE(std::isfinite(plain));
    EXPECT_EQ(std::memcmp(&f, &plain, sizeof f), 0);
    EXPECT_EQ(held.c.held, 0);
}

// A Hessian pass of a binary target keeps the extremes of the slope parts of the linear
// predictors by level over the rows of nonzero frequency (a zero-frequency row holding the
// largest and the least values is left out), on one thread and on three.
TEST_F(PassThreads, HessianPassKeepsTheExtremes) {
    for (int32_t T : {1, 3}) {
        Data d(1500, 5, {4, 0, 2}, 1, 2, 13);
        d.fit.threads = T;
        for (int32_t j = 0; j < 5; ++j) {
            d.x[(size_t)(700 * 5 + j)] = 1e3;
            d.x[(size_t)(701 * 5 + j)] = -1e3;
        }
        d.freq[700] = d.freq[701] = 0.0;
        const std::vector<double> p = d.point();
        double want[4] = {HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};
        for (int64_t i = 0; i < 1500; ++i) {
            if (d.freq[(size_t)i] == 0) continue;
            double s = 0;
            for (int32_t j = 0; j < d.fit.m; ++j) s += p[(size_t)(1 + j)] * d.x[(size_t)(i * 5 + d.act[(size_t)j])];
            if (d.level[(size_t)i] == 0)
                want[0] = std::min(want[0], s);
            else
                want[1] = std::max(want[1], s);
            want[2] = std::min(want[2], s);
            want[3] = std::max(want[3], s);
        }
        Held held(d.fit.n);
        d.fit.cache = &held.c;
        step([&] { eval(d.fit, p); });
        ASSERT_EQ(held.c.extremes, 1) << T;
        for (int32_t u = 0; u < 4; ++u) EXPECT_LT(rel(held.c.sep[u], want[u]), 1e-14) << T << " " << u;
    }
}

// A Hessian asked for at the point just evaluated: the later passes for -log L alone take the
// Hessian along, and the Hessian call at their point reads no rows and gives the bits of a pass
// of its own (a nominal fit too). Without such a request nothing is taken along.
TEST_F(PassThreads, HessianAfterObjectiveIsTakenAlong) {
    for (const bool nominal : {false, true}) {
        SCOPED_TRACE(nominal ? "nominal" : "binary");
        Data d(1300, 5, {0, 1, 3, 4}, nominal ? 2 : 1, 0, 17);
        if (nominal) d.nominal(false);
        const std::vector<double> p = d.point();
        std::vector<double> q = p;
        for (double& v : q) v *= 0.5;
        const Eval own = eval(d.fit, q);
        std::vector<size_t> sizes = {(size_t)d.fit.n, (size_t)d.fit.n * (d.fit.n + 1) / 2};
        for (const bool asked : {false, true}) {
            std::vector<double> hx(sizes[1]);
            Held held(d.fit.n);
            held.c.hess = hx.data();
            d.fit.cache = &held.c;
            double f = 0;
            std::vector<double> g(sizes[0]), h(sizes[1]);
            step([&] {
                EXPECT_EQ(zobjeval(&d.fit, p.data(), &f, nullptr, nullptr, false), 0);
                if (asked) {
                    EXPECT_EQ(zobjeval(&d.fit, p.data(), &f, g.data(), h.data(), false), 0);
                }
                EXPECT_EQ(zobjeval(&d.fit, q.data(), &f, nullptr, nullptr, false), 0);
            });
            EXPECT_EQ(held.c.hessheld, asked ? 1 : 0);
            if (!asked) continue;
            const std::vector<double> kept = d.x;
            std::fill(d.x.begin(), d.x.end(), std::nan(""));
            step([&] { EXPECT_EQ(zobjeval(&d.fit, q.data(), &f, g.data(), h.data(), false), 0); });
            d.x = kept;
            EXPECT_EQ(std::memcmp(&f, &own.f, sizeof f), 0);
            EXPECT_EQ(std::memcmp(g.data(), own.g.data(), g.size() * 8), 0);
            EXPECT_EQ(std::memcmp(h.data(), own.h.data(), h.size() * 8), 0);
        }
        d.fit.cache = nullptr;
    }
}
