// The crossproducts request cache of the design context against R (tests/oracles/cpcache): the
// crossproducts of the sparse and dense adders, with weights and a column map, the swept matrix
// and its record, the coefficient and response blocks, the square-root factor and its inverse,
// hypothesis estimates and tests, and the cache's keeping and freeing of its results.
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../design_levelize/lvfixture.h"
#include "design/desctx.h"
#include "design/desrec.h"
#include "design/obssrc.h"
#include "design/readers.h"
#include "design/type3.h"
#include "fitting/cpcache.h"
#include "fitting/sweep.h"
#include "frame/state/zstate.h"
#include "host/core/options.h"
#include "numeric/packed.h"
#include "zav/calls.h"

using namespace lvtest;

namespace {

// A CSV of tests/oracles/cpcache as a matrix with named rows and columns (first column the row
// name) or as named values.
struct Named {
    std::vector<std::string> names;
    std::map<std::string, std::map<std::string, double>> m;
    double at(const std::string& r, const std::string& c) const { return m.at(r).at(c); }
};

Named readMatrix(const std::string& rel) {
    Table t = readFixture("cpcache/" + rel);
    Named n;
    for (size_t j = 1; j < t.header.size(); ++j) n.names.push_back(t.header[j]);
    for (const auto& row : t.rows)
        for (size_t j = 1; j < row.size(); ++j) n.m[row[0]][t.header[j]] = std::stod(row[j]);
    return n;
}

::testing::AssertionResult near(double got, double want, double rel, const std::string& what) {
    const double d = std::fabs(got - want);
    if (d <= rel * std::max(1.0, std::fabs(want))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": got " << got << ", want " << want;
}

// The design-column names of the design of x, then the response's name.
std::vector<std::string> columns(const ZDESCTX* x, const std::string& response) {
    std::vector<std::string> out;
    for (int32_t c = 0; c < x->design->ncols; ++c) out.push_back(x->design->colname[c]);
    out.push_back(response);
    return out;
}

// Make the design of spec and run body on its design context bound to the training data, the
// continuous values used as read; the step's completion code.
int withContext(const Spec& spec, const std::function<void(ZDESCTX* x)>& body, std::vector<std::string>* log = nullptr) {
    return withSetUp(
        spec,
        [&](ZSTATE* st, ZDATASET*) {
            ZDESCTX* x = &st->desctx;
            zdesbind(x, &st->trainsrc, 0);
            x->design->desflags |= ZDF_ASREAD;
            body(x);
            zsscpget(x, ZSSCP_CLEAR);
        },
        log);
}

class CpCacheTest : public LevelizeTest {
protected:
    void SetUp() override {
        LevelizeTest::SetUp();
        writeOracleData();
    }
};

const char* kMain = "race smoke age lwt";
const char* kInter = "race smoke race*smoke age age*race lwt";

// The birthwt design of a case: less-than-full-rank coding (the sparse adder) or reference
// coding with race reference 3 and smoke reference 0 (the dense adder).
Spec bwtSpec(bool glm, const char* effects) {
    Spec s{"T.BWT", {"race", "smoke"}, effects, "bwt"};
    s.glm = glm;
    if (!glm) s.opts = {{"race", {2, -3, "3"}}, {"smoke", {2, -3, "0"}}};
    return s;
}

// Give back a hypothesis result (not cached: its caller frees it).
void freeEst(ZDESCTX* x, ZSSCPEST* e) {
    if (!e) return;
    for (void* b : {(void*)e->ss, (void*)e->est, (void*)e->var, (void*)e}) xmfree(x->bind->alloc, b, -1, 4);
}

// The index of continuous variable name in the design of x.
int32_t contIndex(const ZDESCTX* x, const std::string& name) {
    for (int32_t i = 0; i < x->design->ncontv; ++i) {
        const ZVARDESC* v = x->design->contv[i].vdesc;
        if (v && std::string(v->name, v->namelen) == name) return i;
    }
    return -1;
}

// The weight callback of the weighted cases: the observation check, then lwt / 100.
int32_t g_lwt = -1;
int32_t lwtWeight(ZDESCTX* x, double* w, void*) {
    const int32_t ok = zlevcbu(x, w);
    *w = x->contval[g_lwt] / 100.0;
    return ok;
}

// Element (i, j) of the packed matrix h.
double el(const double* h, int32_t i, int32_t j) { return h[zpackidx(i, j)]; }

// The packed matrix h of the named columns against the oracle square, to rel.
void expectMatrix(const double* h, const std::vector<std::string>& names, const Named& want, double rel,
                  const std::string& id) {
    for (size_t i = 0; i < names.size(); ++i)
        for (size_t j = 0; j <= i; ++j)
            EXPECT_TRUE(near(el(h, (int32_t)i, (int32_t)j), want.at(names[i], names[j]), rel,
                             id + " (" + names[i] + ", " + names[j] + ")"));
}

std::map<std::string, double> readValues(const std::string& rel) {
    Table t = readFixture("cpcache/" + rel);
    std::map<std::string, double> v;
    for (const auto& row : t.rows) v[row[0]] = std::stod(row[1]);
    return v;
}

// The two-row hypothesis of the oracle over the X columns of x: race 1 against race 2 (for
// non-smokers at age 0 in the interaction design), and the slopes of lwt and age (of race 1).
struct Hyp {
    std::vector<double> rows;
    ZT3L l{};
};
void makeHyp(const ZDESCTX* x, Hyp& h) {
    const auto names = columns(x, "bwt");
    const int32_t nx = x->sscp.nx;
    h.rows.assign(2 * (size_t)nx, 0.0);
    for (int32_t c = 0; c < nx; ++c) {
        if (names[c] == "race1" || names[c] == "race1smoke0") h.rows[c] = 1;
        if (names[c] == "race2" || names[c] == "race2smoke0") h.rows[c] = -1;
        if (names[c] == "age" || names[c] == "lwt" || names[c] == "race1age") h.rows[nx + c] = 1;
    }
    h.l.t3ldesign = x->design;
    h.l.t3lnrow = 2;
    h.l.t3lrows = h.rows.data();
}

// Every design, unweighted and weighted through a weight callback with a threshold: the
// crossproducts and the row count of the pass, the residual, total and model sums of squares,
// the rank the sweep found and an estimable two-row hypothesis; for the full-rank designs also
// the coefficients, the square-root factor and its leading inverse.
TEST_F(CpCacheTest, ResultsAgreeWithR) {
    struct Case {
        const char* id;
        bool glm;
        const char* effects;
        bool weighted;
    };
    const Case cases[] = {
        {"glm_main", true, kMain, false},   {"glm_inter", true, kInter, false}, {"ref_main", false, kMain, false},
        {"ref_inter", false, kInter, false}, {"glm_main_w", true, kMain, true},  {"glm_inter_w", true, kInter, true},
        {"ref_main_w", false, kMain, true},  {"ref_inter_w", false, kInter, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const Named xpx = readMatrix(std::string("xpx_") + c.id + ".csv");
        auto summ = readValues(std::string("summ_") + c.id + ".csv");
        auto hyp = readValues(std::string("hyp_") + c.id + ".csv");
        int rc = withContext(bwtSpec(c.glm, c.effects), [&](ZDESCTX* x) {
            const auto names = columns(x, "bwt");
            if (c.weighted) {
                g_lwt = contIndex(x, "lwt");
                x->sscp.lvcheck2 = reinterpret_cast<void*>(&lwtWeight);
                x->sscp.minwt = 1.1;
            }
            auto* h = static_cast<double*>(zsscpget(x, ZSSCP_XPX));
            ASSERT_NE(h, nullptr);
            ASSERT_EQ(x->sscp.nx + 1, (int32_t)names.size());
            expectMatrix(h, names, xpx, 1e-12, "crossproducts");
            // The sparse adder counts every row it adds, the dense adder the rows of nonzero weight.
            EXPECT_EQ(x->rowcount, c.glm ? 189 : (int32_t)summ["rows"]);

            auto* res = static_cast<double*>(zsscpget(x, ZSSCP_RESID, 0));
            auto* tot = static_cast<double*>(zsscpget(x, ZSSCP_TOTAL, 0));
            auto* mod = static_cast<double*>(zsscpget(x, ZSSCP_MODEL, 0));
            ASSERT_TRUE(res && tot && mod);
            EXPECT_TRUE(near(*res, summ["rss"], 1e-9, "residual"));
            EXPECT_TRUE(near(*tot, summ["tss"], 1e-12, "total"));
            EXPECT_EQ(*mod, *tot - *res);
            auto* rec = static_cast<ZSWPREC*>(zsscpget(x, ZSSCP_SWPREC));
            ASSERT_NE(rec, nullptr);
            int32_t rank = 0;
            for (int32_t i = 0; i < x->sscp.nx; ++i) rank += rec->swflags[i];
            EXPECT_EQ(rank, (int32_t)summ["rank"]);

            Hyp hy;
            makeHyp(x, hy);
            auto* est = static_cast<ZSSCPEST*>(zsscpget(x, ZSSCP_EST, &hy.l, 0, "sdev"));
            ASSERT_NE(est, nullptr);
            EXPECT_EQ(est->rank, 2);
            EXPECT_EQ(est->count, 2);
            EXPECT_TRUE(near(est->est[0], hyp["est1"], 1e-9, "estimate 1"));
            EXPECT_TRUE(near(est->est[1], hyp["est2"], 1e-9, "estimate 2"));
            EXPECT_TRUE(near(est->var[0], hyp["v11"], 1e-9, "variance 11"));
            EXPECT_TRUE(near(est->var[1], hyp["v21"], 1e-9, "variance 21"));
            EXPECT_TRUE(near(est->var[2], hyp["v22"], 1e-9, "variance 22"));
            EXPECT_TRUE(near(est->ss[0], hyp["ss"], 1e-9, "hypothesis sum of squares"));
            freeEst(x, est);

            if (c.glm) return;
            auto coef = readValues(std::string("coef_") + c.id + ".csv");
            auto* b = static_cast<double*>(zsscpget(x, ZSSCP_COEF, 0));
            ASSERT_NE(b, nullptr);
            for (int32_t j = 0; j < x->sscp.nx; ++j) EXPECT_TRUE(near(b[j], coef[names[j]], 1e-9, names[j]));
            auto* root = static_cast<double*>(zsscpget(x, ZSSCP_ROOT));
            auto* rinv = static_cast<double*>(zsscpget(x, ZSSCP_ROOTINV));
            ASSERT_TRUE(root && rinv);
            expectMatrix(root, names, readMatrix(std::string("root_") + c.id + ".csv"), 1e-9, "root");
            expectMatrix(rinv, names, readMatrix(std::string("rootinv_") + c.id + ".csv"), 1e-9, "root inverse");
        });
        EXPECT_EQ(rc, 0);
    }
}

// The second response of the two-response case: age, read from the design's continuous values.
int32_t g_age = -1;
double g_y[2];
int32_t twoResponses(ZDESCTX* x, double* y, void*) {
    const int32_t ok = zlevcbc(x, y);
    y[1] = x->contval[g_age];
    return ok;
}

// Two responses, bwt and age, on race, smoke and lwt through a column map that leaves the
// design's age column out: the dense adder places the mapped columns, the residual block and the
// coefficient rows of both responses, and a hypothesis tested for both responses at once.
TEST_F(CpCacheTest, TwoResponsesThroughAColumnMap) {
    const Named xpx = readMatrix("xpx_multi.csv");
    const Named resid = readMatrix("resid_multi.csv");
    const Named coef = readMatrix("coef_multi.csv");
    auto hyp = readValues("hyp_multi.csv");
    int rc = withContext(bwtSpec(false, "race smoke lwt age"), [&](ZDESCTX* x) {
        const auto all = columns(x, "bwt");
        std::vector<int32_t> map;
        std::vector<std::string> names;
        for (int32_t c = 0; c < x->design->ncols; ++c) {
            map.push_back(all[c] == "age" ? -1 : (int32_t)names.size());
            if (all[c] != "age") names.push_back(all[c]);
        }
        const int32_t nx = (int32_t)names.size();
        names.push_back("bwt");
        names.push_back("age");
        const int32_t ny = x->sscp.ny;
        double* yrow = x->sscp.yrow;
        x->sscp.colmap = map.data();
        x->sscp.ny = 2;
        x->sscp.yrow = g_y;
        g_age = contIndex(x, "age");
        x->sscp.lvcheck = reinterpret_cast<void*>(&twoResponses);
        auto* h = static_cast<double*>(zsscpget(x, ZSSCP_XPX));
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(x->sscp.nx, nx);
        expectMatrix(h, names, xpx, 1e-12, "crossproducts");
        const std::string resp[2] = {"bwt", "age"};
        for (int32_t i = 0; i < 2; ++i) {
            auto* b = static_cast<double*>(zsscpget(x, ZSSCP_COEF, i));
            ASSERT_NE(b, nullptr);
            for (int32_t j = 0; j < nx; ++j) EXPECT_TRUE(near(b[j], coef.at(resp[i], names[j]), 1e-9, resp[i] + names[j]));
        }
        auto* r0 = static_cast<double*>(zsscpget(x, ZSSCP_RESID, 0));
        auto* r1 = static_cast<double*>(zsscpget(x, ZSSCP_RESID, 1));
        ASSERT_TRUE(r0 && r1);
        // Index i gives element (i, i) of the packed block: (1, 1) is two places after (0, 0).
        EXPECT_EQ(r1, r0 + 2);
        EXPECT_TRUE(near(r0[0], resid.at("bwt", "bwt"), 1e-9, "resid bwt"));
        EXPECT_TRUE(near(r0[1], resid.at("age", "bwt"), 1e-9, "resid age bwt"));
        EXPECT_TRUE(near(r0[2], resid.at("age", "age"), 1e-9, "resid age"));
        std::vector<double> row(nx, 0.0);
        row[1] = 1;
        row[2] = -1;
        ZT3L l{x->design, 1, 0, row.data()};
        auto* est = static_cast<ZSSCPEST*>(zsscpget(x, ZSSCP_EST, &l, -1, "esv"));
        ASSERT_NE(est, nullptr);
        // 'e' leaves the count at the number of rows.
        EXPECT_EQ(est->count, 1);
        EXPECT_TRUE(near(est->est[0], hyp["est_bwt"], 1e-9, "estimate bwt"));
        EXPECT_TRUE(near(est->est[1], hyp["est_age"], 1e-9, "estimate age"));
        EXPECT_TRUE(near(est->var[0], hyp["v"], 1e-9, "variance"));
        EXPECT_TRUE(near(est->ss[0], hyp["s11"], 1e-9, "ss 11"));
        EXPECT_TRUE(near(est->ss[1], hyp["s21"], 1e-9, "ss 21"));
        EXPECT_TRUE(near(est->ss[2], hyp["s22"], 1e-9, "ss 22"));
        freeEst(x, est);
        zsscpget(x, ZSSCP_CLEAR);
        x->sscp.colmap = nullptr;
        x->sscp.ny = ny;
        x->sscp.yrow = yrow;
    });
    EXPECT_EQ(rc, 0);
}

// The nodes of the cache list.
int nodes(const ZDESCTX* x) {
    int n = 0;
    for (auto* c = static_cast<const ZSSCPC*>(x->sscp.sscphead); c; c = c->next) ++n;
    return n;
}

// A result is kept: a second request gives the same block without reading the data again, and
// every index below 1 gives the start of a block. An index past the responses, request 11 and
// request 13 give null and leave the cache as it was.
TEST_F(CpCacheTest, KeptResultsAndIndexes) {
    int rc = withContext(bwtSpec(true, kMain), [&](ZDESCTX* x) {
        auto* h = static_cast<double*>(zsscpget(x, ZSSCP_XPX));
        ASSERT_NE(h, nullptr);
        x->rowcount = -7;
        EXPECT_EQ(zsscpget(x, ZSSCP_XPX), h);
        auto* s1 = zsscpget(x, ZSSCP_SWEPT);
        EXPECT_EQ(zsscpget(x, ZSSCP_SWEPT), s1);
        EXPECT_EQ(x->rowcount, -7);
        for (uint32_t code : {ZSSCP_COEF, ZSSCP_RESID, ZSSCP_TOTAL, ZSSCP_MODEL}) {
            SCOPED_TRACE(code);
            void* first = zsscpget(x, code, 0);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(zsscpget(x, code, -5), first);
            EXPECT_EQ(zsscpget(x, code, 0), first);
            // One response: index 1 lies past the block, on the first request and on later ones.
            EXPECT_EQ(zsscpget(x, code, 1), nullptr);
        }
        EXPECT_EQ(*static_cast<double*>(zsscpget(x, ZSSCP_TOTAL, 0)), h[zpackidx(x->sscp.nx, x->sscp.nx)]);
        const int before = nodes(x);
        EXPECT_EQ(zsscpget(x, 11), nullptr);
        EXPECT_EQ(zsscpget(x, 13), nullptr);
        EXPECT_EQ(nodes(x), before);
        EXPECT_EQ(x->rowcount, -7);
    });
    EXPECT_EQ(rc, 0);
}

// Sweeping in place: request 1 hands back request 0's block swept, and request 0 then reads the
// data again into a new block.
TEST_F(CpCacheTest, SweepInPlace) {
    int rc = withContext(bwtSpec(false, kMain), [&](ZDESCTX* x) {
        x->sscp.sscpflags = ZSSCPF_INPLACE;
        auto* h = static_cast<double*>(zsscpget(x, ZSSCP_XPX));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(zsscpget(x, ZSSCP_SWEPT), h);
        EXPECT_NE(h[0], 189.0);
        x->rowcount = -7;
        auto* again = static_cast<double*>(zsscpget(x, ZSSCP_XPX));
        ASSERT_NE(again, nullptr);
        EXPECT_NE(again, h);
        EXPECT_EQ(again[0], 189.0);
        EXPECT_EQ(x->rowcount, 189);
        EXPECT_EQ(zsscpget(x, ZSSCP_SWEPT), h);
    });
    EXPECT_EQ(rc, 0);
}

// The sweep record: made with request 1 and handed out by request 12 (request 1 afterwards does
// not touch it); when request 1's block was stored by the caller, request 12 sweeps a temporary
// copy of the crossproducts for its record and leaves the stored block alone. Storing under a code
// replaces the block there, and emptying the cache makes request 0 read the data again.
TEST_F(CpCacheTest, RecordStoreAndClear) {
    int rc = withContext(bwtSpec(true, kMain), [&](ZDESCTX* x) {
        auto* rec = static_cast<ZSWPREC*>(zsscpget(x, ZSSCP_SWPREC));
        ASSERT_NE(rec, nullptr);
        const int32_t nx = x->sscp.nx;
        std::vector<int32_t> flags(rec->swflags, rec->swflags + nx);
        // Intercept race1 race3 race2 smoke0 smoke1 age lwt: race2 and smoke1 are sums of others.
        EXPECT_EQ(flags, std::vector<int32_t>({1, 1, 1, 0, 1, 0, 1, 1}));
        EXPECT_EQ(rec->swtol, 1e-8);
        EXPECT_NE(zsscpget(x, ZSSCP_SWEPT), nullptr);
        EXPECT_EQ(zsscpget(x, ZSSCP_SWPREC), rec);
        EXPECT_EQ(std::vector<int32_t>(rec->swflags, rec->swflags + nx), flags);

        zsscpget(x, ZSSCP_CLEAR);
        EXPECT_EQ(x->sscp.sscphead, nullptr);
        const int32_t n = nx + 1;
        auto* mine = static_cast<double*>(xmalloc(x->bind->alloc, sizeof(double) * (size_t)(n * (n + 1) / 2), 0x3006));
        mine[0] = 42.0;
        EXPECT_EQ(zsscpget(x, ZSSCP_STORE, (uint32_t)ZSSCP_SWEPT, mine), mine);
        x->rowcount = -7;
        auto* rec2 = static_cast<ZSWPREC*>(zsscpget(x, ZSSCP_SWPREC));
        ASSERT_NE(rec2, nullptr);
        EXPECT_EQ(x->rowcount, 189);   // request 0 was read again after the cache was emptied
        EXPECT_EQ(std::vector<int32_t>(rec2->swflags, rec2->swflags + nx), flags);
        EXPECT_EQ(zsscpget(x, ZSSCP_SWEPT), mine);
        EXPECT_EQ(mine[0], 42.0);
        EXPECT_EQ(mine[1], 0.0);

        auto* other = static_cast<double*>(xmalloc(x->bind->alloc, sizeof(double), 0x3006));
        EXPECT_EQ(zsscpget(x, ZSSCP_STORE, (uint32_t)ZSSCP_SWEPT, other), other);
        EXPECT_EQ(zsscpget(x, ZSSCP_SWEPT), other);
        auto* mod = static_cast<double*>(xmalloc(x->bind->alloc, sizeof(double), 0x3006));
        *mod = 5.0;
        EXPECT_EQ(zsscpget(x, ZSSCP_STORE, (uint32_t)ZSSCP_MODEL, mod), mod);
        EXPECT_EQ(zsscpget(x, ZSSCP_MODEL, 0), mod);
    });
    EXPECT_EQ(rc, 0);
}

// The inverse of a packed lower triangle: exact on a small triangle; a pivot not above the
// tolerance keeps its row and has its column below it cleared.
TEST(CpInverse, PackedTriangle) {
    struct Case {
        const char* id;
        std::vector<double> a;      // packed lower triangle of order 3
        double tol;
        std::vector<double> want;
    };
    const Case cases[] = {
        // L = [2; 1 4; 3 -2 8]: its inverse [1/2; -1/8 1/4; -7/32 1/16 1/8].
        {"regular", {2, 1, 4, 3, -2, 8}, 1e-9, {0.5, -0.125, 0.25, -7.0 / 32, 1.0 / 16, 0.125}},
        // A zero middle pivot: its own step leaves row 1 as pivot 0 left it and clears (2, 1).
        {"zero-pivot", {2, 1, 0, 3, -2, 8}, 1e-9, {0.5, 0.5, 0, -3.0 / 16, 0, 0.125}},
        // A pivot of 1e-12 is not above the tolerance 1e-9.
        {"small-pivot", {2, 1, 1e-12, 3, -2, 8}, 1e-9, {0.5, 0.5, 1e-12, -3.0 / 16, 0, 0.125}},
    };
    for (const Case& c : cases) {
        std::vector<double> a = c.a, work(3);
        EXPECT_EQ(zpkinv(a.data(), 3, work.data(), c.tol), 0);
        for (size_t i = 0; i < a.size(); ++i) EXPECT_DOUBLE_EQ(a[i], c.want[i]) << c.id << " element " << i;
    }
}

// The weight callback decides: an observation it refuses is left out of the pass (and out of
// the row count), and an observation whose callback writes no weight has weight 1 rather than the
// weight of the observation before it. A weight not above the threshold counts as 0: the sparse
// adder still counts the row, the dense one does not.
int32_t g_seen = 0;
int32_t refuseAll(ZDESCTX*, double*, void*) { return 0; }
int32_t firstLight(ZDESCTX* x, double* w, void*) {
    const int32_t ok = zlevcbu(x, w);
    if (g_seen++ == 0) *w = 0.5;
    return ok;
}
TEST_F(CpCacheTest, WeightCallback) {
    const Named xpx = readMatrix("xpx_glm_main.csv");
    for (bool glm : {true, false}) {
        SCOPED_TRACE(glm ? "sparse" : "dense");
        int rc = withContext(bwtSpec(glm, kMain), [&](ZDESCTX* x) {
            x->sscp.lvcheck2 = reinterpret_cast<void*>(&refuseAll);
            auto* h = static_cast<double*>(zsscpget(x, ZSSCP_XPX));
            ASSERT_NE(h, nullptr);
            const int32_t n = x->sscp.nx + 1;
            for (int64_t i = 0; i < n * (n + 1) / 2; ++i) EXPECT_EQ(h[i], 0.0) << i;
            EXPECT_EQ(x->rowcount, 0);
        });
        EXPECT_EQ(rc, 0);
    }
    // The first observation of birthwt: race 2, smoke 0, age 19, lwt 182, bwt 2523.
    std::map<std::string, double> first = {{"Intercept", 1}, {"race2", 1}, {"smoke0", 1},
                                           {"age", 19},      {"lwt", 182}, {"bwt", 2523}};
    int rc = withContext(bwtSpec(true, kMain), [&](ZDESCTX* x) {
        g_seen = 0;
        x->sscp.lvcheck2 = reinterpret_cast<void*>(&firstLight);
        x->sscp.minwt = 0.6;
        auto* h = static_cast<double*>(zsscpget(x, ZSSCP_XPX));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(x->rowcount, 189);
        const auto names = columns(x, "bwt");
        for (size_t i = 0; i < names.size(); ++i)
            for (size_t j = 0; j <= i; ++j) {
                const double want = xpx.at(names[i], names[j]) - first[names[i]] * first[names[j]];
                EXPECT_EQ(el(h, (int32_t)i, (int32_t)j), want) << names[i] << " " << names[j];
            }
    });
    EXPECT_EQ(rc, 0);
}

// A column map keeps the mapped columns in their positions: the X columns are the largest
// position plus one, so the last mapped column stays apart from the response. The sweep record
// of a map narrower than the design holds every entry its sweep writes.
TEST_F(CpCacheTest, ColumnMap) {
    const Named xpx = readMatrix("xpx_glm_main.csv");
    for (bool glm : {true, false}) {
        SCOPED_TRACE(glm ? "sparse" : "dense");
        const Named ref = glm ? xpx : readMatrix("xpx_ref_main.csv");
        int rc = withContext(bwtSpec(glm, kMain), [&](ZDESCTX* x) {
            const auto all = columns(x, "bwt");
            const std::vector<std::string> keep = {"Intercept", "age", "lwt", "race1"};
            std::vector<int32_t> map((size_t)x->design->ncols, -1);
            for (size_t c = 0; c + 1 < all.size(); ++c)
                for (size_t k = 0; k < keep.size(); ++k)
                    if (all[c] == keep[k]) map[c] = (int32_t)k;
            x->sscp.colmap = map.data();
            auto* h = static_cast<double*>(zsscpget(x, ZSSCP_XPX));
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(x->sscp.nx, 4);
            std::vector<std::string> names = keep;
            names.push_back("bwt");
            expectMatrix(h, names, ref, 1e-12, "mapped crossproducts");
            auto* rec = static_cast<ZSWPREC*>(zsscpget(x, ZSSCP_SWPREC));
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(std::vector<int32_t>(rec->swflags, rec->swflags + 4), std::vector<int32_t>({1, 1, 1, 1}));
            const int64_t s = x->design->ncols;
            for (int64_t k = 0; k < 4; ++k) EXPECT_EQ(rec->swside[k + k * s], 1.0) << k;
            x->sscp.colmap = nullptr;
        });
        EXPECT_EQ(rc, 0);
    }
}

// Crossproducts beyond the size limit: the message and completion code 1012, and no matrix is
// made. An allocator that refuses the blocks ends the step with completion code 1016.
ZALLOC* refusing() {
    static const ZALLOCOPS ops = {[](ZALLOC*, size_t, uint32_t) -> void* { return nullptr; },
                                  [](ZALLOC*, void*, int64_t, uint32_t) { return 0; }};
    static ZALLOC a{&ops};
    return &a;
}
TEST_F(CpCacheTest, SizeLimitAndRefusedBlocks) {
    std::vector<std::string> log;
    bool returned = false;
    int rc = withContext(
        bwtSpec(true, kMain),
        [&](ZDESCTX* x) {
            x->bind->alloc = zav_host->alloc;   // the step's blocks go with the step
            std::vector<int32_t> map((size_t)x->design->ncols, -1);
            map[0] = 22936;   // order 22938: 4 n (n + 1) just above the limit
            x->sscp.colmap = map.data();
            zsscpget(x, ZSSCP_XPX);
            returned = true;
        },
        &log);
    EXPECT_EQ(rc, 1012);
    EXPECT_FALSE(returned);
    bool said = false;
    for (const auto& l : log) said = said || l.find("The matrix would exceed the largest size the procedure can hold.") != std::string::npos;
    EXPECT_TRUE(said);

    rc = withContext(bwtSpec(true, kMain), [&](ZDESCTX* x) {
        x->bind->alloc = refusing();
        returned = false;
        zsscpget(x, ZSSCP_XPX);
        returned = true;
    });
    EXPECT_EQ(rc, 1016);
    EXPECT_FALSE(returned);
}

// The requests run on the calling thread over whatever design the levelization made: a design
// levelized on 1, 2, 3 or 8 threads gives the bits of the calling thread's, run after run.
TEST_F(CpCacheTest, SameBitsWhateverTheLevelizationThreads) {
    // The crossproducts, the swept matrix and the hypothesis estimates of one run.
    auto run = [&](bool glm, int threads) {
        std::vector<double> bits;
        Spec s = bwtSpec(glm, kInter);
        s.threads = threads;
        zavh::setOption("DBGOPT", threads ? "zlvthreads=" + std::to_string(threads) : std::string(), nullptr);
        int rc = withContext(s, [&](ZDESCTX* x) {
            EXPECT_EQ(x->threaded, threads > 0 ? 1 : 0) << "the levelization's threads";
            const int32_t n = x->design->ncols + 1;
            const int64_t len = (int64_t)n * (n + 1) / 2;
            auto* h = static_cast<double*>(zsscpget(x, ZSSCP_XPX));
            auto* a = static_cast<double*>(zsscpget(x, ZSSCP_SWEPT));
            ASSERT_TRUE(h && a);
            bits.assign(h, h + len);
            bits.insert(bits.end(), a, a + len);
            Hyp hy;
            makeHyp(x, hy);
            auto* est = static_cast<ZSSCPEST*>(zsscpget(x, ZSSCP_EST, &hy.l, 0, "sde"));
            ASSERT_NE(est, nullptr);
            bits.insert(bits.end(), {est->ss[0], est->est[0], est->est[1], (double)est->rank});
            freeEst(x, est);
        });
        EXPECT_EQ(rc, 0);
        return bits;
    };
    for (bool glm : {true, false}) {
        const std::vector<double> base = run(glm, 0);
        ASSERT_FALSE(base.empty());
        for (int threads : {1, 2, 3, 8})
            for (int again = 0; again < 2; ++again) {
                const std::vector<double> got = run(glm, threads);
                ASSERT_EQ(got.size(), base.size());
                EXPECT_EQ(std::memcmp(got.data(), base.data(), 8 * base.size()), 0)
                    << (glm ? "glm" : "reference") << " on " << threads << " threads, run " << again;
            }
    }
}

}  // namespace
