// lsqpush without a server: the zav_ols query it writes for a model (names and levels quoted,
// the packing, the columns as doubles and the level codes, the WHERE condition) and what its row callback does with each kind of
// result row, in both byte orders.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/support/modglobals.h"
#include "host/core/commands.h"
#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "indb/zmdesc.h"
#include "indb/zsqlconn.h"
#include "pushdown/frame/pushframe.h"
#include "pushdown/lsqpush/lsqpush.h"

extern "C" int vqextent(VQTOOLKIT* tk);

namespace {

// levels holds the level values end to end, 2 characters each and padded with blanks: "p " and
// "q'". After build, stats points into that string's buffer, so a Model must not be copied or
// moved while its description is in use.
struct Model {
    ZMDESC* d = nullptr;
    ZVARSTAT stats{};
    std::u16string levels = u"p q'";
};

ZVARNODE* var(ZMDESC* d, const char16_t* name, int32_t role, int32_t kind, ZVARSTAT* s = nullptr) {
    ZVARNODE v{};
    v.name = name;
    v.namelen = (int64_t)std::u16string_view(name).size();
    v.role = role;
    v.levelkind = kind;
    if (kind == ZVL_CLASS) {
        v.format = u"$2.";
        v.formatlen = 3;
        v.fmtwidth = 2;
        v.stats = s;
    }
    return d->vartab->zvtadd(d->vartab, &v);
}

// A model: terms as given ('a' the class a, 'x' x1, 'i' the intercept, 'c' x1*x2), the
// interval target y, and a frequency variable f when asked.
void build(Model& m, const std::string& terms, bool freq) {
    ASSERT_EQ(zmdcreate(nullptr, &m.d), 0);
    m.stats.classflag = 1;
    m.stats.nlevels = 2;
    m.stats.levwidth = 2;
    m.stats.levels = m.levels.data();
    ZVARNODE* a = var(m.d, u"a", ZVR_INPUT, ZVL_CLASS, &m.stats);
    ZVARNODE* x1 = var(m.d, u"x1", ZVR_INPUT, ZVL_INTERVAL);
    ZVARNODE* x2 = var(m.d, u"x\"2", ZVR_INPUT, ZVL_INTERVAL);
    var(m.d, u"y", ZVR_TARGET, ZVL_INTERVAL);
    if (freq) var(m.d, u"f", ZVR_FREQ, ZVL_INTERVAL);
    // Terms are added in the order of the letters, which is also the order of the packed values in
    // the query; other letters add nothing.
    for (char t : terms) {
        ZVARNODE* both[2] = {x1, x2};
        if (t == 'a') m.d->zmdaddterm(m.d, u"a", 1, &a, 1, 1);
        if (t == 'x') m.d->zmdaddterm(m.d, u"x1", 2, &x1, 1, 0);
        if (t == 'c') m.d->zmdaddterm(m.d, u"c", 1, both, 2, 0);
        if (t == 'i') m.d->zmdaddterm(m.d, nullptr, 0, nullptr, 0, 0);
    }
    ASSERT_EQ(m.d->zmdfinish(m.d), 0);
}

class Lsq : public ::testing::Test {
protected:
    void SetUp() override {
        zavh::hostInit();
        zav_host = zavh::hostVector();
        zav_toolkit = zav_host->toolkit;
        vqextent(zavh::toolkit());
        ext = pushextnew(nullptr, 15, PUSHEXT_NEW, reinterpret_cast<void*>(&lsqpushnew), PUSH_NOQRYWRIGHT);
        ASSERT_NE(ext, nullptr);
        o = lsqpushnew(ext, &conn);
        ASSERT_NE(o, nullptr);
        o->inst->table = u"T'x";
        o->inst->tablelen = 3;
        o->notelevel = 4;
    }
    void TearDown() override {
        // o is released before the ext it was made from. It can be null when an ASSERT ended SetUp
        // early, as TearDown runs even then.
        if (o) o->pushfree(o);
        pushextfree(ext);
    }
    // The query the run slot writes for a model (it fails to run: there is no session).
    std::string query(Model& m, const char16_t* where = nullptr) {
        // One object serves several models, so the condition and its length are both set again
        // here and none carries over from the case before.
        o->inst->mdesc = m.d;
        o->where = where;
        o->wherelen = where ? (int64_t)std::u16string_view(where).size() : 0;
        std::string text;
        // The observer writes to the local text, so it must be taken off before query returns. Of
        // several matching lines the last one counts; the caller gets what follows the 10
        // characters of the marker.
        zavh::theLog().setObserver([&](const std::string& l) { if (l.find("INDB SQL: ") != std::string::npos) text = l; }, false);
        EXPECT_EQ(o->lsqpushrun(o), 1);
        zavh::theLog().setObserver(nullptr, true);
        const size_t at = text.find("INDB SQL: ");
        return at == std::string::npos ? "" : text.substr(at + 10);
    }
    ZSQLCONN conn{};
    void** ext = nullptr;
    LSQPUSHOBJ* o = nullptr;
};

}  // namespace

// The second argument of zav_ols counts the packed values: 3 for a, x1 and y, but 2 for x1*x2 and
// y. Without a frequency variable the constant 1. stands in its place. Quotes are doubled just
// where they would end the text: 'q''' and "x""2", but "T'x". The condition is put in parentheses
// so that its OR stays together.
TEST_F(Lsq, QueryTexts) {
    struct Case {
        const char* id;
        const char* terms;
        bool freq;
        const char16_t* where;
        std::string want;
    } cases[] = {
        {"class-and-interval", "ax", false, nullptr,
         " with tab1(_vrs) as ( select  zav_tovbs(  syslib.zav_level(\"a\", '$2.', 2, zav_tovc('p ', 'q''')) , (  "
         "syslib.zav_float(\"x1\")) ,  syslib.zav_float(\"y\")) from \"T'x\" ) select * from TABLE( "
         "zav_ols(1,3,1.,1.,tab1._vrs))as tf1(ampnum,vtype, offset, fragnum, res);"},
        {"class-only", "a", false, nullptr,
         " with tab1(_vrs) as ( select  zav_tovbs(  syslib.zav_level(\"a\", '$2.', 2, zav_tovc('p ', 'q''')) ,  "
         "syslib.zav_float(\"y\")) from \"T'x\" ) select * from TABLE( zav_ols(1,2,1.,1.,tab1._vrs))as "
         "tf1(ampnum,vtype, offset, fragnum, res);"},
        {"frequency-and-where", "c", true, u"x1 > 0 or 1=1",
         " with tab1(_frq, _vrs) as ( select   syslib.zav_float(\"f\")  as _frq, zav_tovbs( (  syslib.zav_float(\"x1\") "
         "*  syslib.zav_float(\"x\"\"2\")) ,  syslib.zav_float(\"y\"))  from \"T'x\" where (x1 > 0 or 1=1)) select * "
         "from TABLE( zav_ols(1,2,tab1._frq,1.,tab1._vrs))as tf1(ampnum,vtype, offset, fragnum, res);"},
    };
    for (Case& c : cases) {
        Model m;
        zavh::runStep("LSQ", [&] {
            build(m, c.terms, c.freq);
            EXPECT_EQ(query(m, c.where), c.want) << c.id;
            zmdfree(&m.d);
        });
    }
}

TEST_F(Lsq, AnInterceptTermFailsTheRun) {
    Model m;
    zavh::runStep("LSQ", [&] {
        build(m, "ix", false);
        // query already expects the run to return 1, as it does for the other models, so the test
        // looks for an entry in the statement's journal too.
        query(m);
        int64_t n = 0;
        jnlQuery(o->inst->stmt->jnl[0], 1, &n);
        EXPECT_GE(n, 1);
        zmdfree(&m.d);
    });
}

namespace {

// A result row in the object's buffer, as the statement fetched it.
void fetched(LSQPUSHOBJ* o, int32_t kind, int32_t offset, std::vector<double> v) {
    // The header is filled in this machine's order first. When byteorder is set, the reversal goes
    // by 4 bytes for a header word and by 8 for a double, so each number is reversed on its own.
    int32_t h[16] = {};
    h[PUSHRES_COUNT] = (int32_t)v.size();
    h[PUSHRES_OFFSET] = offset;
    h[PUSHRES_KIND] = kind;
    if (o->byteorder)
        for (int32_t& w : h) pushswap(&w, 4);
    std::memcpy(o->buffer, h, 64);
    for (size_t i = 0; i < v.size(); ++i) {
        std::memcpy(o->buffer + 64 + 8 * i, &v[i], 8);
        if (o->byteorder) pushswap(o->buffer + 64 + 8 * i, 8);
    }
    // These are the five columns of tf1 in the query: four integers of 4 bytes, then the result,
    // as long as its header and values, which is 96 bytes for four totals.
    QWSTMT* s = o->inst->stmt;
    s->ncols = 5;
    for (int i = 1; i <= 4; ++i) s->collen[i] = 4;
    s->collen[5] = 64 + 8 * (int64_t)v.size();
}

}  // namespace

TEST_F(Lsq, RowKindsInBothByteOrders) {
    for (uint8_t order : {0, 1}) {
        o->byteorder = order;
        double matrix[3] = {};
        PUSHPARMLS& p = *o->parm;
        // Both byte orders use the same parameter block, so it is cleared first; otherwise the
        // second pass would add its totals to those of the first. Two columns pack into 2 * 3 / 2
        // = 3 elements.
        p = PUSHPARMLS{};
        p.n = 2;
        p.packed = 3;
        p.matrix = matrix;
        p.min = DBL_MAX;
        p.max = -DBL_MAX;
        struct Step {
            const char* id;
            int32_t kind, offset;
            std::vector<double> v;
            int rc;
        } steps[] = {
            {"totals", 1, 0, {4, 5, 6, 7}, 0},         {"totals-again", 1, 0, {1, 1, 1, 1}, 0},
            {"min", 2, 0, {2.5}, 0},                   {"min-above-stays", 2, 0, {3.5}, 0},
            {"max", 4, 0, {9}, 0},                     {"matrix-tail", 32, 1, {10, 20}, 0},
            {"matrix-past-end", 32, 2, {1, 1}, 1},     {"short-totals", 1, 0, {1}, 1},
            {"unknown-kind", 8, 0, {1}, 1},
        };
        // The steps build on each other, so their order matters. In matrix-past-end, offset 2 plus
        // 2 values makes 4 against 3 elements, and the row is refused whole: element 2 stays 20,
        // not 21. The short totals likewise leave the first total at 4 + 1 = 5.
        for (const Step& s : steps) {
            fetched(o, s.kind, s.offset, s.v);
            EXPECT_EQ(lsqpushrow(o, 1), s.rc) << s.id << " byte order " << (int)order;
        }
        EXPECT_EQ(p.total[0], 5);
        EXPECT_EQ(p.total[3], 8);
        EXPECT_EQ(p.min, 2.5);
        EXPECT_EQ(p.max, 9);
        EXPECT_EQ(matrix[0], 0);
        EXPECT_EQ(matrix[1], 10);
        EXPECT_EQ(matrix[2], 20);
        // A NaN is neither below nor above 2.5, so a plain comparison would keep 2.5 and hide it.
        fetched(o, 2, 0, {NAN});
        EXPECT_EQ(lsqpushrow(o, 1), 0);
        EXPECT_TRUE(std::isnan(p.min)) << "a value that is not a number wins";
    }
}
