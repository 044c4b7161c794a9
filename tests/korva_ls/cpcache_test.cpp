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
        x->sscp.colmap = nullptr;
    });
    EXPECT_EQ(rc, 0);
}

}  // namespace
