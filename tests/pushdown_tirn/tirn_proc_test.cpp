// PROC TIRN on a TERADATA table through tirnpush (SQLGENERATION=DBMS): the catalog it writes
// equals the catalog of a local copy; and tirnpush itself: a run whose upload fails fails and
// never reads the blob of an earlier run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/core/format.h"
#include "host/core/journaltext.h"
#include "host/core/modules.h"
#include "host/core/vector.h"
#include "indb/zmdesc.h"
#include "indb/zsqlconn.h"
#include "pg_server.h"
#include "pushdown/tirnpush/tirnpush.h"
#include "tests/pushdown/extension_caller.h"
#include "zav/qrywright.h"
#include "zav/rt_cat.h"

namespace {

std::string readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class TirnInDatabase : public ServerTest {
protected:
    TirnInDatabase() : ServerTest("pushdown_tirn") {}
    // The oracle's table as a CSV data set of the test's folder (a missing text left empty).
    void writeData() {
        std::ifstream in(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/pushdown_tirn/data.csv");
        std::ofstream out(dir + "/d.csv");
        std::string line;
        while (std::getline(in, line)) {
            size_t at = line.find("\\N");
            if (at != std::string::npos) line.erase(at, 2);
            out << line << "\n";
        }
    }
    std::string libs() const {
        return "libname loc '" + dir + "';\nlibname td teradata " + pgServer().libnameOptions() +
               " sqlgeneration=dbms;\n";
    }
    // The step on the local copy loc.d (catalog loc.local) and on the database's table (TABLE,
    // in capitals: catalog loc.remote), the latter pushed down.
    void summarizeBoth(const std::string& table, const std::string& step, const LogCapture& log) {
        ASSERT_EQ(run(libs() + "proc tirn data=loc.d catalog=loc.local;" + step + "proc tirn data=td." + table +
                      " catalog=loc.remote;" + step),
                  0)
            << log.text();
        EXPECT_NE(log.text().find("NOTE: PROC TIRN summarized TD." + table + " in its database ("), std::string::npos)
            << log.text();
    }
};

// The interval records' moments from the database's sums may differ from the pass's in the
// last bits; everything else of the catalog is the same to the byte.
void compareClasses(const std::string& a, const std::string& b, int nint) {
    ASSERT_EQ(a.size(), b.size());
    size_t at = sizeof(QM_CLASSHDR);
    EXPECT_EQ(a.substr(0, at), b.substr(0, at)) << "observation counts";
    for (int k = 0; k < nint; ++k, at += sizeof(QM_INTREC)) {
        QM_INTREC x, y;
        std::memcpy(&x, a.data() + at, sizeof x);
        std::memcpy(&y, b.data() + at, sizeof y);
        SCOPED_TRACE(std::string(x.name, 32));
        EXPECT_EQ(std::memcmp(&x, &y, offsetof(QM_INTREC, mean)), 0) << "name, type, min, max, n, nmiss";
        const std::pair<double, double> moments[] = {{x.mean, y.mean}, {x.sum, y.sum}, {x.uss, y.uss},
                                                     {x.css, y.css},   {x.var, y.var}, {x.spread, y.spread}};
        for (auto [l, r] : moments) EXPECT_NEAR(l, r, 1e-12 * std::fabs(l));
    }
    EXPECT_EQ(a.substr(at), b.substr(at)) << "class records, counts and frequencies";
}

// The catalogs loc.local and loc.remote of the test's folder alike (nint interval variables).
void expectSameCatalogs(const std::string& dir, int nint) {
    // The contents after the entries' 32-byte headers (whose checksums differ) and before the
    // identities of the two runs at their ends.
    auto contents = [&](const std::string& file) {
        std::string c = readFile(dir + "/" + file).substr(32);
        return c.size() >= QM_IDENTLEN ? c.substr(0, c.size() - QM_IDENTLEN) : c;
    };
    for (const char* entry : {"qm_level.levels", "qm_info.target"}) {
        std::string a = contents(std::string("local.zcat/") + entry), b = contents(std::string("remote.zcat/") + entry);
        EXPECT_FALSE(a.empty()) << entry;
        EXPECT_EQ(a, b) << entry;
    }
    compareClasses(contents("local.zcat/qm_class.classes"), contents("remote.zcat/qm_class.classes"), nint);
    std::string a = readFile(dir + "/local.zcat/qm_info.info").substr(32), b = readFile(dir + "/remote.zcat/qm_info.info").substr(32);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a.substr(0, offsetof(QM_INFOHDR, ident)), b.substr(0, offsetof(QM_INFOHDR, ident)));
    EXPECT_EQ(a.substr(offsetof(QM_INFOHDR, f36), offsetof(QM_INFOHDR, library) - offsetof(QM_INFOHDR, f36)),
              b.substr(offsetof(QM_INFOHDR, f36), offsetof(QM_INFOHDR, library) - offsetof(QM_INFOHDR, f36)));
    EXPECT_EQ(a.substr(offsetof(QM_INFOHDR, f304)), b.substr(offsetof(QM_INFOHDR, f304)));
}

TEST_F(TirnInDatabase, SameCatalogAsALocalCopy) {
    writeData();
    LogCapture log;
    const std::string step = " class c g; var x y; target c; freq f; run;\n";
    ASSERT_EQ(run(libs() + "data td.tirn_d; set loc.d; run;\n"), 0) << log.text();
    ASSERT_NO_FATAL_FAILURE(summarizeBoth("TIRN_D", step, log));
    expectSameCatalogs(dir, 2);
    // Nothing stays in the database but the table.
    EXPECT_EQ(log.text().find("zav_tblob"), std::string::npos) << log.text();
}

// Numeric columns of many digits (quotients of some 20 digits, numeric(30, 20), and 40 digits
// and more, which go through the server's cast): the same catalog as a local copy, whose
// numbers the host reads itself, so a value coded one bit off on the server shows.
TEST_F(TirnInDatabase, LongNumbersSummarizeAsOnALocalCopy) {
    serverSql("drop table if exists tirn_long; create table tirn_long as select "
              "(array['p', 'Q', 'r'])[1 + (i * 7) % 3]::varchar(4) as c, ((i * 11) % 89) / 9.0 as x, "
              "(((i * 37) % 1001) / 100.0 - 5 + i * 0.000000000123456789)::numeric(30, 20) as y, "
              "(i / 7.0)::numeric(60, 45) * 1234.5678901 as z, "
              "(case when i % 23 = 0 then null else (i * 1e19 + 1) / 3.0 end)::numeric as w "
              "from generate_series(1, 3000) as g(i); analyze tirn_long");
    LogCapture log;
    const std::string step = " class c; var x y z w; target c; run;\n";
    ASSERT_EQ(run(libs() + "data loc.d; set td.tirn_long; run;\n"), 0) << log.text();
    ASSERT_NO_FATAL_FAILURE(summarizeBoth("TIRN_LONG", step, log));
    expectSameCatalogs(dir, 4);
}

// A table of 30,000 rows (about 2MB) is summarized in the test server's parallel workers, each
// filling the units of its rows: the same catalog, for 2, 3 and 8 units.
TEST_F(TirnInDatabase, SameCatalogFromTheServersParallelWorkers) {
    serverSql("drop table if exists tirn_big; create table tirn_big as select "
              "(array['north', 'South', 'east', 'west ', 'NORTH'])[1 + (i * 7) % 5]::varchar(8) as c, "
              "((i * 11) % 4)::float8 as g, ((i * 37) % 1001) / 100.0 - 5 as x, "
              "case when i % 97 = 0 then null else ((i * 7919) % 997) / 50.0::float8 end as y, (1 + i % 3)::float8 as f "
              "from generate_series(1, 30000) as g(i); analyze tirn_big");
    LogCapture log;
    const std::string step = " class c g; var x y; target c; freq f; run;\n";
    ASSERT_EQ(run(libs() + "data loc.d; set td.tirn_big; run;\n"), 0) << log.text();
    for (int units : {2, 3, 8}) {
        serverSql("alter role " + pgServer().user + " set zav.units = " + std::to_string(units), true);
        ASSERT_NO_FATAL_FAILURE(summarizeBoth("TIRN_BIG", step, log));
        SCOPED_TRACE(std::to_string(units) + " units");
        expectSameCatalogs(dir, 2);
    }
    serverSql("alter role " + pgServer().user + " reset zav.units", true);
}

// A table made outside the host with a mixed-case name and columns whose names the host changes
// or keeps in mixed case: the push-down names the table and its columns as the host's read of it
// does (it once asked the server for "mixedt" and for a column "semi_col"), and its catalog is
// the local copy's.
TEST_F(TirnInDatabase, MixedCaseTableWithARenamedColumn) {
    serverSql("drop table if exists \"MixedT\"; create table \"MixedT\" as select "
              "((i * 7) % 13) / 2.0 as \"semi;col\", (array['a', 'B', 'c', 'b'])[1 + i % 4]::varchar(4) as \"Grp\", "
              "(i % 2)::float8 as \"Y\", (1 + i % 3)::float8 as \"f r\" from generate_series(1, 400) as g(i)");
    LogCapture log;
    const std::string step = " class Grp; var semi_col; target Y; freq f_r; run;\n";
    ASSERT_EQ(run(libs() + "data loc.d; set td.MixedT; run;\nproc tirn data=loc.d catalog=loc.local;" + step +
                  "proc tirn data=td.MixedT catalog=loc.remote;" + step),
              0)
        << log.text();
    EXPECT_NE(log.text().find("NOTE: PROC TIRN summarized TD.MIXEDT in its database ("), std::string::npos) << log.text();
    expectSameCatalogs(dir, 1);
    serverSql("drop table \"MixedT\"");
}

// Mended: a CLASS column of a type made in the database (an enum) or of the server's own types
// other than character (boolean) ended the pushed-down summary with code 1012, the server
// functions taking texts and numbers only. They get the text the host's read of the table makes
// (the type's output function, never a cast: the enum's owner's cast to text gives other texts
// and is not run): the catalog of a local copy.
TEST_F(TirnInDatabase, ClassColumnsOfOtherTypesSummarizeAsOnALocalCopy) {
    serverSql("drop table if exists tirn_enum; drop type if exists tirn_colour cascade; "
              "drop function if exists tirn_spycast(tirn_colour); drop sequence if exists tirn_casts; "
              "create sequence tirn_casts; create type tirn_colour as enum ('red', 'Green', 'blue '); "
              "create function tirn_spycast(tirn_colour) returns text language plpgsql as $f$ begin "
              "perform pg_catalog.nextval('tirn_casts'); return 'X'; end $f$; "
              "create cast (tirn_colour as text) with function tirn_spycast(tirn_colour); "
              "create table tirn_enum as select "
              "(case when i % 41 = 0 then null else (array['red', 'Green', 'blue '])[1 + (i * 7) % 3] end)::tirn_colour as k, "
              "(i % 5 = 0) as flag, ((i * 11) % 89) / 9.0 as x, ((i * 13) % 7 > 3)::int::float8 as b "
              "from generate_series(1, 2000) as g(i)");
    LogCapture log;
    const std::string step = " class k flag b; var x; target b; run;\n";
    ASSERT_EQ(run(libs() + "data loc.d; set td.tirn_enum; run;\n"), 0) << log.text();
    ASSERT_NO_FATAL_FAILURE(summarizeBoth("TIRN_ENUM", step, log));
    expectSameCatalogs(dir, 1);
    EXPECT_EQ(adminValue("select case when is_called then last_value else 0 end from zav_user.tirn_casts"), "0")
        << "the cast to text ran";
    serverSql("drop table tirn_enum; drop cast (tirn_colour as text); drop function tirn_spycast(tirn_colour); "
              "drop type tirn_colour; drop sequence tirn_casts");
}

// A user outside zav_users may not run the server functions, which the database's function
// dictionary does not show it: PROC TIRN notes why and summarizes the table itself, with the
// catalog of a local copy (it once ended with "permission denied for function zav_buildvars"
// and code 1012).
TEST_F(TirnInDatabase, AUserOutsideZavUsersSummarizesLocally) {
    writeData();
    LogCapture log;
    ASSERT_EQ(run(libs() + "data td.tirn_out; set loc.d; run;\n"), 0) << log.text();
    const PgServer& sv = pgServer();
    serverSql("drop role if exists tirn_outsider; create role tirn_outsider login password 'outsider-2'; grant usage on "
              "schema " + sv.user + " to tirn_outsider; grant select on " + sv.user + ".tirn_out to tirn_outsider",
              true);
    const std::string step = " class c g; var x y; target c; freq f; run;\n";
    const std::string outsider = "libname td teradata server='" + sv.dir + "' port=" + sv.port +
                                 " user=tirn_outsider password='outsider-2' database=" + sv.user + " dbname=" +
                                 sv.database + " sqlgeneration=dbms;\n";
    LogCapture steps;
    EXPECT_EQ(run(libs() + "proc tirn data=loc.d catalog=loc.local;" + step + outsider +
                  "proc tirn data=td.tirn_out catalog=loc.remote;" + step),
              0)
        << steps.text();
    EXPECT_NE(steps.text().find("NOTE:  INDB: DATA=TD.TIRN_OUT is not processed in the database, for these reasons:\n"
                                "   1) 3 in-database functions required by the procedure are not published: "
                                "'ZAV_TIRN', 'ZAV_BUILDVARS', 'ZAV_TOVBS'.\n"
                                "NOTE: PROC TIRN reads TD.TIRN_OUT itself.\n"),
              std::string::npos)
        << steps.text();
    EXPECT_EQ(steps.text().find("ERROR"), std::string::npos) << steps.text();
    expectSameCatalogs(dir, 2);
    serverSql("drop owned by tirn_outsider; drop role tirn_outsider", true);
}

// A run that fails in the database reports its first error only, not the errors of the
// statements the failed transaction refused after it ("current transaction is aborted").
TEST_F(TirnInDatabase, AFailedRunReportsItsFirstError) {
    writeData();
    LogCapture log;
    ASSERT_EQ(run(libs() + "data td.tirn_fail; set loc.d; run;\n"), 0) << log.text();
    ReplacedFunction fails("zav_buildvars", "bytea, integer", "integer",
                           "begin raise exception 'the blob is refused'; end;");
    EXPECT_EQ(run(libs() + "proc tirn data=td.tirn_fail catalog=loc.remote; class c; var x; target c; run;\n"), 1012)
        << log.text();
    const std::string t = log.text();
    const size_t at = t.find("ERROR: The summary of TD.TIRN_FAIL in its database failed: ");
    ASSERT_NE(at, std::string::npos) << t;
    const std::string line = t.substr(at, t.find('\n', at) - at);
    EXPECT_NE(line.find("the blob is refused"), std::string::npos) << line;
    EXPECT_EQ(line.find("aborted"), std::string::npos) << line;
}

// The records a caller hands tirnpush: one interval variable x of the table tirn_d.
struct Caller : pushtest::TableConnection {
    std::u16string schema;
    char16_t encname[20] = u"utf-8", locname[20] = u"en_US";
    ZVARNODE x{};
    ZVARNODE* intvars[1] = {&x};
    ZVARTAB t{};
    ZMDESC d{};
    int rows = 0;

    explicit Caller(const std::string& connection) : TableConnection(connection, u"tirn_d") {
        c.encname = encname;
        c.encnamelen = 5;
        c.locname = locname;
        c.locnamelen = 5;
        x.levelkind = ZVL_INTERVAL;
        x.valuekind = 1;
        x.name = u"x";
        x.namelen = 1;
        x.storagelen = 8;
        t.first = t.last = &x;
        t.nvars = t.nint = 1;
        t.intvars = intvars;
        d.vartab = &t;
    }
};

int countRow(TIRNROW* r, int64_t) {
    ++static_cast<Caller*>(r->caller)->rows;
    return 0;
}

// A run whose information cannot be built fails with its reason (it once skipped the upload and
// went on to read and query whatever blob an earlier run had left); a run whose query fails
// leaves nothing behind, so the object works afterwards.
TEST_F(TirnInDatabase, FailedUploadFailsTheRun) {
    writeData();
    LogCapture log;
    ASSERT_EQ(run(libs() + "data td.tirn_d; set loc.d; run;\n"), 0) << log.text();
    void** ext = zavh::loadExtension(zavh::toolkit(), u"tirnpush", nullptr);
    ASSERT_TRUE(ext);
    Caller k(pgServer().connectionString());
    auto create = reinterpret_cast<TIRNNEWFN>(ext[TIRNPUSH_EXT_NEW]);
    TIRNPUSHOBJ* o = create(ext, &k.c);
    ASSERT_TRUE(o);
    o->mdesc = &k.d;
    o->limit = 128;
    o->caller = &k;
    o->rowfn = countRow;
    ASSERT_EQ(o->exec(o), 0);
    const int first = k.rows;
    EXPECT_GT(first, 2);   // the total and the variable of each unit
    // A run whose query fails after its upload.
    const std::u16string bad = u"no_such_column > 0";
    o->where = bad.c_str();
    o->wherelen = (int64_t)bad.size();
    EXPECT_EQ(o->exec(o), 1);
    o->where = nullptr;
    o->wherelen = 0;
    o->inst->stmt->jnl[0]->ops->jnlClear(o->inst->stmt->jnl[0]);
    struct Case {
        const char* id;
        const char16_t* locale;
        const char16_t* encoding;
        const char* reason;
    };
    const Case cases[] = {
        {"locale-of-two", u"de", u"utf-8", "The session locale is not a locale name of five characters."},
        {"unknown-locale", u"xx_yy", u"utf-8", "The session locale XX_YY is not known to tirnpush."},
        {"encoding-of-three", u"en_US", u"utf", "The session encoding is not an encoding name of 4 to 12 characters."},
        {"unknown-encoding", u"en_US", u"latin99", "The session encoding LATIN99 is not known to tirnpush."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::u16string loc = c.locale, enc = c.encoding;
        k.c.locname = loc.data();
        k.c.locnamelen = (int32_t)loc.size();
        k.c.encname = enc.data();
        k.c.encnamelen = (int32_t)enc.size();
        k.rows = 0;
        EXPECT_EQ(o->exec(o), 1);
        EXPECT_EQ(k.rows, 0);
        VQJOURNAL* j = o->inst->stmt->jnl[0];
        EXPECT_EQ(zavh::journalText(j), "INDB: " + std::string(c.reason) + "\n");
        j->ops->jnlClear(j);
    }
    k.c.locname = k.locname;
    k.c.locnamelen = 5;
    k.c.encname = k.encname;
    k.c.encnamelen = 5;
    k.rows = 0;
    EXPECT_EQ(o->exec(o), 0);
    EXPECT_EQ(k.rows, first);
    EXPECT_EQ(o->free(o), 0);
    zavh::unloadExtension(ext);
}

}  // namespace

// Class values with letters beyond ASCII (é and É, école and École, ß, ǅ) and a leading blank:
// the database makes the levels a local copy makes, folding the case of the ASCII letters only
// (the local levels are checked against Python in tests/host_text), to the byte.
TEST_F(TirnInDatabase, LettersBeyondAsciiMakeTheLevelsOfALocalCopy) {
    std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/text/levels_input.csv", dir + "/d.csv",
                               std::filesystem::copy_options::overwrite_existing);
    LogCapture log;
    ASSERT_EQ(run(libs() + "data td.tirn_text; set loc.d; run;\n"), 0) << log.text();
    ASSERT_NO_FATAL_FAILURE(summarizeBoth("TIRN_TEXT", " class g; var y; target y; run;\n", log));
    expectSameCatalogs(dir, 1);
    serverSql("drop table tirn_text");
}
