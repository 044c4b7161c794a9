// rsqpush as an R-square selection drives it: load, create, the exec slot with its row
// callback, destroy, release. The units' vectors added up equal an independent computation of
// the same table (tests/oracles/pushdown_rsq) for 2, 3 and 8 units; a row record too small for
// a unit's vector fails the run with its reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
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
        ZVARNODE v{};
        v.name = name;
        v.namelen = (int64_t)std::char_traits<char16_t>::length(name);
        v.role = role;
        v.levelkind = kind;
        v.valuekind = valuekind;
        v.format = fmt;
        v.formatlen = fmt ? (int64_t)std::char_traits<char16_t>::length(fmt) : 0;
        v.fmtwidth = width;
        v.stats = st;
        return d->vartab->zvtadd(d->vartab, &v);
    }
    Model() {
        EXPECT_EQ(zmdcreate(nullptr, &d), 0);
        sc = ZVARSTAT{1, {}, 3, 8, {}, clev.data()};
        sc.reflevel = &cref;
        sg = ZVARSTAT{1, {}, 3, 12, {}, glev.data()};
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

class RsqDriver : public ::testing::Test {
protected:
    void SetUp() override {
        zavh::hostInit();
        zav_host = zavh::hostVector();
        zav_toolkit = zav_host->toolkit;
        static bool loaded = false;
        if (loaded) return;
        std::string sql = "DROP TABLE IF EXISTS rsq_data; CREATE TABLE rsq_data (c varchar(1), g float8, x float8, "
                          "y float8, f float8, w float8); INSERT INTO rsq_data VALUES ";
        serverSql(sql + valuesSql(plainCsvRows(kOracle + "data.csv")));
        loaded = true;
    }
};

// The extension, one object on rsq_data with the inputs of the model, released in order.
struct Loaded {
    void** ext = nullptr;
    RSQPUSHOBJ* o = nullptr;
    std::u16string conn, table = u"rsq_data";
    ZSQLCONN c{};
    std::vector<uint8_t> buffer;
    RSQRESROW row{};
    const double widths[3] = {0, 0, 0.5}, lower[3] = {0, 0, -2}, fills[3] = {0, 0, 0.1};
    Loaded(ZMDESC* d, Gathered* g, size_t bufsize) {
        conn = zavh::toUtf16(pgServer().connectionString());
        c.conn = conn.c_str();
        c.connlen = (int64_t)conn.size();
        c.kind = 1;
        c.table = table.c_str();
        c.tablelen = (int16_t)table.size();
        c.encid = 20;
        ext = zavh::loadExtension(zavh::toolkit(), u"rsqpush", nullptr);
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
    // The reasons in the object's journal.
    std::string why() { return zavh::journalText(o->inst->stmt->jnl[0]); }
    ~Loaded() {
        if (o) o->free(o);
        zavh::unloadExtension(ext);   // its destroy slot, then the host's record of it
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
    {   // the sums path is not offered
        Loaded l(m.d, &g, 60000);
        ASSERT_TRUE(l.o);
        EXPECT_EQ(l.o->sums(l.o), 1);
        EXPECT_EQ(l.why(), "INDB: rsqpush offers its sums through zav_peltor2 (the exec slot) only.\n");
    }
}

}  // namespace
