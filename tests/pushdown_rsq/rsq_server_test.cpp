// rsqpush as an R-square selection drives it: load, create, the exec slot with its row
// callback, destroy, release. The units' vectors added up equal an independent computation of
// the same table (tests/oracles/pushdown_rsq) for 2, 3 and 8 units; a row record too small for
// a unit's vector fails the run with its reason. The plain-SQL slot's one row of sums equals the
// independent computation for models with and without frequency and weight and a class target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <map>
#include <set>

#include "frame/support/modglobals.h"
#include "host/core/commands.h"
#include "host/core/format.h"
#include "host/core/journaltext.h"
#include "host/core/modules.h"
#include "host/core/vector.h"
#include "indb/zmdesc.h"
#include "indb/zsqlconn.h"
#include "pg_server.h"
#include "tests/pushdown/extension_caller.h"
#include "tests/pushdown/testvar.h"
#include "pushdown/frame/pushrec.h"
#include "pushdown/rsqpush/rsqpush.h"

namespace {

const std::string kOracle = std::string(ZAV_SOURCE_DIR) + "/tests/oracles/pushdown_rsq/";

// The variables C G X (inputs), F, W and the interval target Y.
struct Model {
    ZMDESC* d = nullptr;
    std::u16string clev = u"A       B       C       ", glev = u"1           2           3           ";
    int32_t cref = 1, gref = 2;
    ZVARSTAT sc{}, sg{}, sx{};
    ZVARNODE* var(const char16_t* name, int32_t role, int32_t kind, int32_t valuekind, const char16_t* fmt, int64_t width,
                  ZVARSTAT* st) {
        return addTestVar(d, {name, role, kind, valuekind, fmt, width, st});
    }
    Model() {
        EXPECT_EQ(zmdcreate(nullptr, &d), 0);
        sc = ZVARSTAT{1, {}, 3, 8, {}, clev.data(), 0, 0, 0, 0, nullptr};
        sc.reflevel = &cref;
        sg = ZVARSTAT{1, {}, 3, 12, {}, glev.data(), 0, 0, 0, 0, nullptr};
        sg.reflevel = &gref;
        var(u"c", ZVR_INPUT, ZVL_CLASS, 0, u"$8.", 8, &sc);
        var(u"f", ZVR_FREQ, ZVL_INTERVAL, 1, u"BEST12.", 12, nullptr);
        var(u"g", ZVR_INPUT, ZVL_CLASS, 1, u"BEST12.", 12, &sg);
        var(u"w", ZVR_WEIGHT, ZVL_INTERVAL, 1, u"BEST12.", 12, nullptr);
        var(u"x", ZVR_INPUT, ZVL_INTERVAL, 1, u"BEST12.", 12, &sx);
        var(u"y", ZVR_TARGET, ZVL_INTERVAL, 1, u"BEST12.", 12, nullptr);
        EXPECT_EQ(d->vartab->zvtroles(d->vartab), 0);
    }
    ~Model() { zmdfree(&d); }
};

// What the row callback gathers: the units seen and their vectors added up.
struct Gathered {
    std::set<int> units;
    std::vector<double> sum;
};

int gather(RSQRESROW* r, int32_t count, int64_t) {
    auto* g = static_cast<Gathered*>(r->caller);
    g->units.insert(r->ampnum);
    g->sum.resize((size_t)count, 0);
    for (int32_t k = 0; k < count; ++k) {
        double x;
        std::memcpy(&x, r->bound + 80 + 8 * k, 8);
        g->sum[(size_t)k] += x;
    }
    return 0;
}

class RsqDriver : public pushtest::ServerTest {
protected:
    void makeTables() override {
        pushtest::makeTableFromCsv("rsq_data", "c varchar(1), g float8, x float8, y float8, f float8, w float8",
                                   kOracle + "data.csv");
        serverSql("DROP TABLE IF EXISTS rsq_wide; CREATE TABLE rsq_wide AS SELECT *, 2 * x + 1 AS x2, -x AS x3, "
                  "x + 3 AS x4, x / 2 AS x5, x - 1 AS x6, 3 * x AS x7 FROM rsq_data");
    }
};

// The extension, one object on rsq_data with the inputs of the model, released in order.
struct Loaded : pushtest::TableConnection, pushtest::LoadedExtension<RSQPUSHOBJ> {
    std::vector<uint8_t> buffer;
    RSQRESROW row{};
    const double widths[3] = {0, 0, 0.5}, lower[3] = {0, 0, -2}, fills[3] = {0, 0, 0.1};
    Loaded(ZMDESC* d, Gathered* g, size_t bufsize, const char16_t* tablename = u"rsq_data")
        : TableConnection(pgServer().connectionString(), tablename), LoadedExtension(u"rsqpush") {
        if (ext) o = reinterpret_cast<RSQNEWFN>(ext[RSQPUSH_EXT_NEW])(ext, &c);
        if (!o) return;
        buffer.resize(bufsize);
        row.buffer = buffer.data();
        row.size = (int64_t)buffer.size();
        o->row = &row;
        o->mdesc = d;
        o->caller = g;
        o->rowfn = gather;
        o->ninputs = 3;
        o->targetkind = 'V';
        o->m = 2;
        o->n = 3;
        o->widths = widths;
        o->lower = lower;
        o->fills = fills;
    }
};

TEST_F(RsqDriver, SumsOfTheUnits) {
    std::vector<double> want;
    for (const auto& r : plainCsvRows(kOracle + "expected.csv")) want.push_back(std::stod(r[1]));
    for (int units : {2, 3, 8}) {
        SCOPED_TRACE(std::to_string(units) + " units");
        serverSql("ALTER ROLE " + pgServer().user + " SET zav.units = " + std::to_string(units), true);
        Model m;
        Gathered g;
        Loaded l(m.d, &g, 60000);
        ASSERT_TRUE(l.o);
        ASSERT_EQ(l.o->exec(l.o), 0) << l.why();
        EXPECT_EQ(g.units.size(), (size_t)units);
        ASSERT_EQ(g.sum.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k)
            EXPECT_NEAR(g.sum[k], want[k], 1e-12 * std::max(1.0, std::fabs(want[k]))) << k;
        EXPECT_EQ(l.o->flags[RF_FREQ] + l.o->flags[RF_NUMERIC] + l.o->flags[RF_CHARACTER] + l.o->flags[RF_WEIGHT], 4);
    }
    serverSql("ALTER ROLE " + pgServer().user + " RESET zav.units", true);
}

TEST_F(RsqDriver, Failures) {
    Model m;
    Gathered g;
    {   // a row record of 100 bytes cannot take a vector of 50 doubles
        Loaded l(m.d, &g, 100);
        ASSERT_TRUE(l.o);
        EXPECT_EQ(l.o->exec(l.o), 1);
        EXPECT_TRUE(g.units.empty());   // the caller never reads past its buffer
        EXPECT_NE(l.why().find("A result row of zav_peltor2 is 480 bytes; the row record holds 100."), std::string::npos)
            << l.why();
    }
    {   // more level-count slots than the information table holds
        Loaded l(m.d, &g, 60000);
        ASSERT_TRUE(l.o);
        l.o->m = 64000;
        EXPECT_EQ(l.o->exec(l.o), 1);
        EXPECT_EQ(l.why(), "INDB: The variable information is 256136 bytes; zav_pr2Info holds at most 256000.\n");
        // The object goes on: the next run with a proper blob succeeds.
        l.o->m = 2;
        EXPECT_EQ(l.o->exec(l.o), 0) << l.why();
    }
}

// The sums path's model: the class inputs c (character, levels A B C, reference B) and g
// (numeric, levels 1 2 3, reference 3), the interval inputs x, x2, ..., x7 and the target y, or
// c as a class target; frequency f and weight w when the case has them. Variable numbers: c 0,
// g 1, x 2, x2 3, ..., x7 8 (the bucket arrays are indexed by them).
struct SumsCase {
    const char* id;                        // the case of expected_sums.csv
    bool f, w;                             // frequency, weight
    std::vector<const char16_t*> inputs;   // in list order
    bool classTarget;                      // c is the target (else y)
};

struct SumsModel {
    ZMDESC* d = nullptr;
    std::u16string clev = u"A       B       C       ", glev = u"1           2           3           ";
    int32_t cref = 1, gref = 2;
    ZVARSTAT sc{}, sg{};
    ZVARNODE* var(const char16_t* name, int32_t number, int32_t role, int32_t kind, int32_t valuekind, ZVARSTAT* st) {
        const bool character = kind == ZVL_CLASS && valuekind == 0;
        return addTestVar(d, {name, role, kind, valuekind, character ? u"$8." : u"BEST12.", character ? 8 : 12, st, number});
    }
    explicit SumsModel(const SumsCase& c) {
        EXPECT_EQ(zmdcreate(nullptr, &d), 0);
        sc = ZVARSTAT{1, {}, 3, 8, {}, clev.data(), 0, 0, 0, 0, nullptr};
        sc.reflevel = &cref;
        sg = ZVARSTAT{1, {}, 3, 12, {}, glev.data(), 0, 0, 0, 0, nullptr};
        sg.reflevel = &gref;
        const std::u16string_view names[9] = {u"c", u"g", u"x", u"x2", u"x3", u"x4", u"x5", u"x6", u"x7"};
        if (c.f) var(u"f", 20, ZVR_FREQ, ZVL_INTERVAL, 1, nullptr);
        for (const char16_t* in : c.inputs) {
            const int32_t k = (int32_t)(std::find(names, names + 9, std::u16string_view(in)) - names);
            if (k <= 1) var(in, k, ZVR_INPUT, ZVL_CLASS, k, k == 0 ? &sc : &sg);
            else var(in, k, ZVR_INPUT, ZVL_INTERVAL, 1, nullptr);
        }
        if (c.w) var(u"w", 21, ZVR_WEIGHT, ZVL_INTERVAL, 1, nullptr);
        if (c.classTarget) var(u"c", 0, ZVR_TARGET, ZVL_CLASS, 0, &sc);
        else var(u"y", 22, ZVR_TARGET, ZVL_INTERVAL, 1, nullptr);
        EXPECT_EQ(d->vartab->zvtroles(d->vartab), 0);
    }
    ~SumsModel() { zmdfree(&d); }
};

// The packed row of the sums path: its values, the header checked.
int gatherSums(RSQRESROW* r, int32_t count, int64_t) {
    auto* g = static_cast<Gathered*>(r->caller);
    int32_t head[2];
    std::memcpy(head, r->bound, 8);
    if (count != 0 || head[0] != r->expected || head[1] != 'B') return 1;
    g->units.insert(r->ampnum);
    g->sum.resize((size_t)head[0]);
    std::memcpy(g->sum.data(), r->bound + 8, 8 * (size_t)head[0]);
    return 0;
}

// Set an object for the sums path: the bucket arrays by variable number, interval columns
// from 10 on, the expected number of values.
void sumsInputs(Loaded* l, bool classTarget, int32_t expected) {
    static const double widths[9] = {0, 0, 0.5, 1, 0.25, 0.5, 0.2, 0.4, 0.75},
                        lower[9] = {0, 0, -2, -4, -3, 0, -1, -3, -6}, fills[9] = {0, 0, 0.1, 0, -0.5, 3, 0, -1, 0};
    l->o->rowfn = gatherSums;
    l->o->targetkind = classTarget ? 'C' : 'V';
    l->o->n = 9;
    l->o->widths = widths;
    l->o->lower = lower;
    l->o->fills = fills;
    l->o->intoffset = 10;
    l->row.expected = expected;
}

// Every case's sums equal the independent computation (tests/oracles/pushdown_rsq/make_sums.py);
// "fw" has 138 values (two zav_tovb calls joined, the second opened inside x3's buckets),
// "wide248" exactly two full calls.
TEST_F(RsqDriver, PlainSqlSums) {
    std::map<std::string, std::vector<double>> want;
    for (const auto& r : plainCsvRows(kOracle + "expected_sums.csv")) want[r[0]].push_back(std::stod(r[2]));
    const SumsCase cases[] = {{"fw", true, true, {u"c", u"g", u"x", u"x2", u"x3"}, false},
                              {"plain", false, false, {u"c", u"x"}, false},
                              {"f", true, false, {u"g", u"x"}, false},
                              {"classtarget", true, true, {u"g", u"x"}, true},
                              {"wide248", true, true, {u"x", u"x2", u"x3", u"x4", u"x5", u"x6", u"x7"}, false}};
    for (int units : {2, 3, 8}) {
        serverSql("ALTER ROLE " + pgServer().user + " SET zav.units = " + std::to_string(units), true);
        for (const SumsCase& c : cases) {
            SCOPED_TRACE(std::string(c.id) + ", " + std::to_string(units) + " units");
            const std::vector<double>& w = want[c.id];
            SumsModel m(c);
            Gathered g;
            Loaded l(m.d, &g, 8 + 8 * w.size(), u"rsq_wide");
            ASSERT_TRUE(l.o);
            sumsInputs(&l, c.classTarget, (int32_t)w.size());
            ASSERT_EQ(l.o->sums(l.o), 0) << l.why();
            ASSERT_EQ(g.sum.size(), w.size());
            for (size_t k = 0; k < w.size(); ++k) EXPECT_NEAR(g.sum[k], w[k], 1e-12 * std::max(1.0, std::fabs(w[k]))) << k;
            EXPECT_EQ(l.o->flags[RF_FREQ], c.f ? 1 : 0);
            EXPECT_EQ(l.o->flags[RF_WEIGHT], c.w ? 1 : 0);
        }
    }
    serverSql("ALTER ROLE " + pgServer().user + " RESET zav.units", true);
}

// The caller's WHERE condition is one condition of its own: an "or" in it keeps the rows the
// slot leaves out (zero frequencies, missing targets) out.
TEST_F(RsqDriver, PlainSqlSumsWhereStaysWhole) {
    std::vector<double> w;
    for (const auto& r : plainCsvRows(kOracle + "expected_sums.csv"))
        if (r[0] == "f") w.push_back(std::stod(r[2]));
    const SumsCase c{"f", true, false, {u"g", u"x"}, false};
    const std::u16string where = u"1 = 0 or 1 = 1";
    SumsModel m(c);
    Gathered g;
    Loaded l(m.d, &g, 8 + 8 * w.size(), u"rsq_wide");
    ASSERT_TRUE(l.o);
    sumsInputs(&l, false, (int32_t)w.size());
    l.o->where = where.c_str();
    l.o->wherelen = (int64_t)where.size();
    ASSERT_EQ(l.o->sums(l.o), 0) << l.why();
    ASSERT_EQ(g.sum.size(), w.size());
    for (size_t k = 0; k < w.size(); ++k) EXPECT_NEAR(g.sum[k], w[k], 1e-12 * std::max(1.0, std::fabs(w[k]))) << k;
}

TEST_F(RsqDriver, PlainSqlSumsFailures) {
    const SumsCase plain{"plain", false, false, {u"c", u"x"}, false};
    struct Bad {
        const char* id;
        int32_t expected;          // values the row record expects
        int64_t bufsize;           // the result buffer
        int32_t n;                 // length of the bucket arrays
        const char* why;           // the journal
    } bad[] = {
        {"count", 43, 8 + 8 * 43, 5, "INDB: rsqpush writes 44 sums; the row record expects 43.\n"},
        {"buffer", 44, 300, 5, "INDB: The sums row of rsqpush is 360 bytes; the row record holds 300.\n"},
        {"bucket", 44, 8 + 8 * 44, 2, "INDB: rsqpush has no bucket range for the interval variable of number 2.\n"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.id);
        SumsModel m(plain);
        Gathered g;
        Loaded l(m.d, &g, (size_t)b.bufsize, u"rsq_wide");
        ASSERT_TRUE(l.o);
        sumsInputs(&l, false, b.expected);
        l.o->n = b.n;
        EXPECT_EQ(l.o->sums(l.o), 1);
        EXPECT_EQ(l.why(), b.why);
        EXPECT_TRUE(g.sum.empty());
    }
    {   // a term the sums have no form for: two interval variables in one term
        SumsModel m(plain);
        ZVARNODE* two[2] = {m.d->vartab->first->next, m.d->vartab->first->next};
        ASSERT_TRUE(m.d->zmdaddterm(m.d, u"xx", 2, two, 2, 0));
        Gathered g;
        Loaded l(m.d, &g, 8 + 8 * 44, u"rsq_wide");
        ASSERT_TRUE(l.o);
        sumsInputs(&l, false, 44);
        EXPECT_EQ(l.o->sums(l.o), 1);
        EXPECT_EQ(l.why(), "INDB: rsqpush cannot sum a term of kind 11.\n");
    }
}

}  // namespace
