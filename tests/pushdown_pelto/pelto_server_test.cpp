// peltopush as a selection procedure drives it: load, create, the levels slot, the run slot,
// destroy, release. The crossproducts, totals and extremes it adds up from the database's units
// equal an independent computation of the same table (tests/oracles/pushdown_pelto), for 2, 3
// and 8 units; a result row that would write outside the matrix fails the run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "host/core/commands.h"
#include "host/core/format.h"
#include "host/core/journaltext.h"
#include "host/core/modules.h"
#include "host/core/vector.h"
#include "frame/support/modglobals.h"
#include "indb/zmdesc.h"
#include "indb/zsqlconn.h"
#include "pg_server.h"
#include "tests/pushdown/extension_caller.h"
#include "tests/pushdown/testvar.h"
#include "pushdown/peltopush/peltopush.h"

namespace {

const std::string kOracle = std::string(ZAV_SOURCE_DIR) + "/tests/oracles/pushdown_pelto/";

// The model Y = C C*G X Z (Z binned) of the oracle, with frequency F and weight W.
struct Model {
    ZMDESC* d = nullptr;
    std::u16string clev = u"A       B       C       ", glev = u"1           2           ",
                   ylev = u".           0           1           ";
    ZVARSTAT sc{}, sg{}, sy{}, sx{}, sz{};
    ZVARNODE* var(const char16_t* name, int32_t role, int32_t kind, int32_t valuekind, const char16_t* fmt, int64_t width,
                  ZVARSTAT* st) {
        return addTestVar(d, {name, role, kind, valuekind, fmt, width, st});
    }
    Model() {
        EXPECT_EQ(zmdcreate(nullptr, &d), 0);
        sc = ZVARSTAT{1, {}, 3, 8, {}, clev.data(), 0, 0, 0, 0, nullptr};
        sg = ZVARSTAT{1, {}, 2, 12, {}, glev.data(), 0, 0, 0, 0, nullptr};
        sy = ZVARSTAT{1, {}, 3, 12, {}, ylev.data(), 0, 0, 0, 0, nullptr};
        sx.mean = 0.25;
        sz.mean = 5;
        sz.min = 0;
        sz.max = 10;
        ZVARNODE* c = var(u"c", ZVR_INPUT, ZVL_CLASS, 0, u"$8.", 8, &sc);
        ZVARNODE* g = var(u"g", ZVR_INPUT, ZVL_CLASS, 1, u"BEST12.", 12, &sg);
        ZVARNODE* x = var(u"x", ZVR_INPUT, ZVL_INTERVAL, 1, u"BEST12.", 12, &sx);
        ZVARNODE* z = var(u"z", ZVR_INPUT, ZVL_INTERVAL, 1, u"BEST12.", 12, &sz);
        var(u"f", ZVR_FREQ, ZVL_INTERVAL, 1, u"BEST12.", 12, nullptr);
        var(u"w", ZVR_WEIGHT, ZVL_INTERVAL, 1, u"BEST12.", 12, nullptr);
        ZVARNODE* y = var(u"y", ZVR_TARGET, ZVL_CLASS, 1, u"BEST12.", 12, &sy);
        EXPECT_EQ(d->vartab->zvtroles(d->vartab), 0);
        ZVARNODE* cg[] = {c, g};
        d->zmdaddterm(d, u"c", 1, &c, 1, 1);
        d->zmdaddterm(d, u"c*g", 3, cg, 2, 2);
        d->zmdaddterm(d, u"x", 1, &x, 1, 0);
        ZMDTERM* binned = d->zmdaddterm(d, u"z", 1, &z, 1, 0);
        binned->kind = ZMT_INTS;   // the selection procedure's binned interval term
        // The target closes the description as a class term of its own (a term of the
        // description's own routines takes inputs only).
        ZMDTERM* t = d->zmdaddterm(d, u"y", 1, &y, 1, 1);
        t->members[0] = y;
        t->nclass = 1;
        t->kind = ZMT_CLASS1;
    }
    ~Model() { zmdfree(&d); }
};

class PeltoDriver : public pushtest::ServerTest {
protected:
    void makeTables() override {
        pushtest::makeTableFromCsv("pelto_data", "c varchar(1), g float8, x float8, z float8, y float8, f float8, w float8",
                                   kOracle + "data.csv");
    }
};

// The extension and one object on pelto_data, released in order.
struct Loaded : pushtest::TableConnection, pushtest::LoadedExtension<PELPUSHOBJ> {
    Loaded() : TableConnection(pgServer().connectionString(), u"pelto_data"), LoadedExtension(u"peltopush") {
        if (ext) o = reinterpret_cast<PELNEWFN>(ext[PELTOPUSH_EXT_NEW])(ext, &c);
        if (o) {   // the source table of the instance, as the caller sets it
            o->inst->table = table.c_str();
            o->inst->tablelen = (int64_t)table.size();
        }
    }
};

TEST_F(PeltoDriver, CrossproductsOfTheUnits) {
    auto expected = plainCsvRows(kOracle + "expected.csv");
    std::map<std::string, double> want;
    for (const auto& r : expected) want[r[0]] = std::stod(r[1]);
    const int n = 12;
    for (int units : {2, 3, 8}) {
        SCOPED_TRACE(std::to_string(units) + " units");
        serverSql("ALTER ROLE " + pgServer().user + " SET zav.units = " + std::to_string(units), true);
        Model m;
        Loaded l;
        ASSERT_TRUE(l.o);
        l.o->inst->mdesc = m.d;
        // Levels: c = 3 offsets; entries c: -(3) (flag 'A': its last level the reference), c*g: 6.
        const int32_t offsets[] = {0, 0, 3};
        const char levflags[] = {' ', 'A', ' ', ' ', ' ', ' '};
        ASSERT_EQ(l.o->lev(l.o, 3, 9, offsets, levflags), 0) << l.why();
        // Run: c's levels A, B, C mapped to 2, 0, 1.
        int32_t cmap[] = {2, 0, 1};
        int32_t* maps[] = {nullptr, cmap, nullptr, nullptr, nullptr};
        const char runflags[] = {' ', 'G', ' ', ' ', ' '};
        std::vector<double> xx(n * (n + 1) / 2, -1);
        l.o->parm.packed = (int32_t)xx.size();
        l.o->parm.matrix = xx.data();
        ASSERT_EQ(l.o->run(l.o, runflags, maps), 0) << l.why();
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) {
                double w = want.at("xx" + std::to_string(i) + "_" + std::to_string(j));
                EXPECT_NEAR(xx[(size_t)(i * (i + 1) / 2 + j)], w, 1e-12 * std::max(1.0, std::fabs(w))) << i << "," << j;
            }
        for (int k = 0; k < 4; ++k) EXPECT_EQ(l.o->parm.total[k], want.at("total" + std::to_string(k))) << k;
        EXPECT_EQ(l.o->parm.min, want.at("min"));
        EXPECT_EQ(l.o->parm.max, want.at("max"));
    }
    serverSql("ALTER ROLE " + pgServer().user + " RESET zav.units", true);
}

// A matrix smaller than the rows' crossproducts (13 columns: c keeps its 3 without 'A'): the row
// that would write past it fails the run with its reason (rows were once added wherever their
// offsets pointed).
TEST_F(PeltoDriver, FragmentOutsideTheMatrixFails) {
    Model m;
    Loaded l;
    ASSERT_TRUE(l.o);
    l.o->inst->mdesc = m.d;
    const int32_t offsets[] = {0, 0, 3};
    ASSERT_EQ(l.o->lev(l.o, 3, 9, offsets, nullptr), 0);
    std::vector<double> xx(10);
    l.o->parm.packed = (int32_t)xx.size();
    l.o->parm.matrix = xx.data();
    EXPECT_EQ(l.o->run(l.o, nullptr, nullptr), 1);
    EXPECT_NE(l.why().find("A result row places 91 values at offset 0 of an array of 10."), std::string::npos) << l.why();
}

// The target's missing level: a numeric target's first level "." gets no value, the others 0
// and 1; an interval term does not move the level maps on.
TEST_F(PeltoDriver, QueryText) {
    Model m;
    Loaded l;
    ASSERT_TRUE(l.o);
    l.o->inst->mdesc = m.d;
    l.o->notelevel = 4;   // show the SQL
    LogCapture log;
    const int32_t offsets[] = {0, 0, 3};
    ASSERT_EQ(l.o->lev(l.o, 3, 9, offsets, nullptr), 0);
    std::vector<double> xx(91);   // c without 'A' keeps 3 columns: 13 in all
    l.o->parm.packed = 91;
    l.o->parm.matrix = xx.data();
    int32_t zmap[] = {0};
    int32_t* maps[] = {nullptr, nullptr, nullptr, zmap};
    const char flags[] = {' ', ' ', ' ', 'G'};
    ASSERT_EQ(l.o->run(l.o, flags, maps), 0) << l.why();
    const std::string t = log.text();
    EXPECT_NE(t.find("when  '0           ' then 0.0  when  '1           ' then 1.0  else -1.0 end"), std::string::npos) << t;
    EXPECT_EQ(t.find("when  '.           '"), std::string::npos) << t;
    EXPECT_NE(t.find("zav_pelto(1, 5, qmtable.freq, qmtable.weight, qmtable.vars))"), std::string::npos) << t;
}

}  // namespace
