// TERADATA libraries: LIBNAME, tables written and read back, host passes (PROC TIRN, MORVEN) on a
// TERADATA library against a local copy, an SQL-injection table, PROC SQL's pass-through, and
// the password in no output of a run.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/core/commands.h"
#include "host/core/program.h"
#include "host/core/step.h"
#include "host/data/dataset.h"
#include "host/db/session.h"
#include "host/db/sqltext.h"
#include "pg_server.h"
#include "zav/missing.h"
#include "zav/rt_cat.h"

namespace fs = std::filesystem;
using zavh::data::Dataset;
using zavh::data::OpenMode;

namespace {

std::string readFile(const std::string& p) {
    std::ifstream i(p, std::ios::binary);
    std::stringstream s;
    s << i.rdbuf();
    return s.str();
}

// The LIBNAME statement of library TD on the test server.
std::string tdLibname() { return "libname td teradata " + pgServer().libnameOptions() + ";\n"; }

// Run SQL as the tests' user (native text).
void userSql(const std::string& sql) {
    zavh::db::Session s;
    std::string e;
    ASSERT_TRUE(s.connect(pgServer().connectionString(), &e, true, zavh::db::SearchPath::User)) << e;
    ASSERT_TRUE(s.exec(sql, &e, true)) << sql << "\n" << e;
}

// Copy a data set (variables with their formats and labels, and rows) through the host's data
// services, as one step.
int copyDataSet(const std::string& from, const std::string& to) {
    return zavh::runStep("COPY", [&] {
        std::string e;
        ZDATASET* in = zavh::data::openDataSet(from, OpenMode::Input, {}, &e);
        ASSERT_TRUE(in) << e;
        ZDATASET* out = zavh::data::openDataSet(to, OpenMode::Output, {}, &e);
        ASSERT_TRUE(out) << e;
        Dataset* d = zavh::data::datasetOf(in);
        Dataset* o = zavh::data::datasetOf(out);
        for (const auto& c : d->cols)
            ASSERT_TRUE(zavh::data::createVariable(out, c.name, c.type, c.length, c.label,
                                                   c.format.kind == zavh::data::FormatKind::None ? "" : zavh::data::formatText(c.format),
                                                   &e))
                << e;
        d->rewind();
        int64_t r;
        while (d->nextRecord(&r)) {
            const uint8_t* rec = d->data->record(r);
            for (size_t k = 0; k < d->cols.size(); ++k)
                std::memcpy(o->row.data() + o->cols[k].offset, rec + d->cols[k].offset, (size_t)d->cols[k].length);
            ASSERT_TRUE(o->addRow(&e)) << e;
        }
    });
}

// Every value of a data set as text ("." for a missing number), rows joined by "\n", with a
// first line of names, types, lengths, formats and labels.
std::string dump(const std::string& name, std::string* error = nullptr) {
    std::string out, e;
    zavh::runStep("DUMP", [&] {
        ZDATASET* in = zavh::data::openDataSet(name, OpenMode::Input, {}, &e);
        if (!in) return;
        Dataset* d = zavh::data::datasetOf(in);
        for (const auto& c : d->cols)
            out += c.name + ":" + std::to_string(c.type) + ":" + std::to_string(c.length) + ":" +
                   (c.format.kind == zavh::data::FormatKind::None ? "" : zavh::data::formatText(c.format)) + ":" +
                   c.label + " ";
        out += "\n";
        d->rewind();
        int64_t r;
        while (d->nextRecord(&r)) {
            const uint8_t* rec = d->data->record(r);
            for (const auto& c : d->cols) {
                if (c.type == 1) {
                    double x;
                    std::memcpy(&x, rec + c.offset, 8);
                    char b[40];
                    std::snprintf(b, sizeof b, "%.17g", x);
                    out += std::isnan(x) ? std::string(".") : std::string(b);
                } else {
                    out += "[" + std::string((const char*)rec + c.offset, (size_t)c.length) + "]";
                }
                out += " ";
            }
            out += "\n";
        }
    });
    if (error) *error = e;
    return out;
}

class TeradataLibrary : public ServerTest {
protected:
    TeradataLibrary() : ServerTest("host_db_tests") {}
};

}  // namespace

TEST_F(TeradataLibrary, AssignedWithANote) {
    LogCapture log;
    EXPECT_EQ(run(tdLibname()), 0) << log.text();
    EXPECT_NE(log.text().find("NOTE: Libref TD was assigned to the TERADATA server " + pgServer().dir +
                              " as user zav_user (tables of database zav_user)."),
              std::string::npos)
        << log.text();
    EXPECT_EQ(log.text().find(pgServer().password), std::string::npos);
    // Without DATABASE= the tables are those of the user's own database.
    const PgServer& s = pgServer();
    EXPECT_EQ(run("libname own teradata server='" + s.dir + "' user=zav_user password='" + s.password + "';\n"), 0);
    EXPECT_NE(log.text().find("NOTE: Libref OWN was assigned to the TERADATA server " + s.dir +
                              " as user zav_user (tables of database zav_user)."),
              std::string::npos)
        << log.text();
}

struct RefusedCase {
    const char* id;
    std::string options;
    std::string message;   // the start of the ERROR's reason
};

TEST_F(TeradataLibrary, RefusedAssignments) {
    const PgServer& s = pgServer();
    const std::string secret = "Refused-Secret-77";
    const RefusedCase cases[] = {
        {"server-down", "server=/tmp/zav-no-server user=zav_user password='" + secret + "'",
         "Could not connect to the database server /tmp/zav-no-server: "},
        {"wrong-password", "server='" + s.dir + "' user=zav_user password='" + secret + "'",
         "Could not connect to the database server " + s.dir + ": connection to server on socket \"" + s.dir +
             "/.s.PGSQL.5432\" failed: FATAL:  password authentication failed for user \"zav_user\""},
        {"unknown-option", "server=x user=a password='" + secret + "' colour=red",
         "The option COLOUR is not known for a TERADATA connection."},
        {"missing-database", "server='" + s.dir + "' user=zav_user password='" + s.password + "' database=Nowhere",
         "the database nowhere does not exist on the server."},
        {"dbconinit-fails", "server='" + s.dir + "' user=zav_user password='" + s.password +
                                "' dbconinit='sel * from no_such_t'",
         "DBCONINIT= failed: relation \"no_such_t\" does not exist"},
    };
    for (const RefusedCase& c : cases) {
        LogCapture log;
        EXPECT_EQ(run("libname td2 teradata " + c.options + ";\n"), ZRC_SYNTAX) << c.id;
        EXPECT_NE(log.text().find("ERROR: line 1: The TERADATA library TD2 cannot be assigned: " + c.message),
                  std::string::npos)
            << c.id << "\n" << log.text();
        EXPECT_EQ(log.text().find(secret), std::string::npos) << c.id;
        EXPECT_EQ(log.text().find(s.password), std::string::npos) << c.id;
        EXPECT_NE(run("proc tirn data=td2.x catalog=work.c; var x; run;\n"), 0);   // not assigned
    }
}

// A data set written to a TERADATA library and read back: names as written, formats, labels,
// the data set's label, numbers to the last bit, texts byte for byte, missing values.
TEST_F(TeradataLibrary, WrittenAndReadBack) {
    ASSERT_EQ(run(tdLibname()), 0);
    int rc = zavh::runStep("WRITE", [&] {
        std::string e;
        zavh::data::DataSetOptions o;
        o.label = "People; \"quoted\" label";
        ZDATASET* out = zavh::data::openDataSet("td.People", OpenMode::Output, o, &e);
        ASSERT_TRUE(out) << e;
        Dataset* d = zavh::data::datasetOf(out);
        ASSERT_TRUE(zavh::data::createVariable(out, "Name", 2, 12, "Full name", "$12.", &e)) << e;
        ASSERT_TRUE(zavh::data::createVariable(out, "Age", 1, 8, "", "COMMA8.1", &e)) << e;
        ASSERT_TRUE(zavh::data::createVariable(out, "x", 1, 8, "", "", &e)) << e;
        struct R {
            const char* name;
            double age, x;
        };
        const R rows[] = {{"O'Neil", 41.5, -0.0},
                          {"  lead; --", zavmiss::value('A'), 1e-310},
                          {"", 7, 1.7976931348623157e308},
                          {"\xc3\xa9t\xc3\xa9 \"q\"", zavmiss::value('.'), -std::numeric_limits<double>::infinity()},
                          {"/* c */ '", 0.1 + 0.2, 3.141592653589793}};
        for (const R& r : rows) {
            std::memset(d->row.data() + d->cols[0].offset, ' ', 12);
            std::memcpy(d->row.data() + d->cols[0].offset, r.name, std::strlen(r.name));
            std::memcpy(d->row.data() + d->cols[1].offset, &r.age, 8);
            std::memcpy(d->row.data() + d->cols[2].offset, &r.x, 8);
            ASSERT_TRUE(d->addRow(&e)) << e;
        }
    });
    ASSERT_EQ(rc, 0);
    // In the server: lower-case names, the names as written and the formats in the comments.
    EXPECT_EQ(userQuery("select column_name, data_type, character_maximum_length from information_schema.columns "
                        "where table_schema = 'zav_user' and table_name = 'people' order by ordinal_position"),
              (std::vector<std::string>{"name|character varying|12", "age|double precision|NULL",
                                        "x|double precision|NULL"}));
    EXPECT_EQ(userQuery("select col_description('zav_user.people'::regclass, 2)"),
              std::vector<std::string>{"zav:NAME=Age;FORMAT=COMMA8.1;"});
    EXPECT_EQ(userQuery("select count(*), count(name) from zav_user.people"), std::vector<std::string>{"5|4"});
    std::string e;
    std::string got = dump("td.people", &e);
    ASSERT_EQ(e, "");
    EXPECT_EQ(got,
              "Name:2:12:$12.:Full name Age:1:8:COMMA8.1: x:1:8:: \n"
              "[O'Neil      ] 41.5 -0 \n"
              "[  lead; --  ] . 9.9999999999999694e-311 \n"
              "[            ] 7 1.7976931348623157e+308 \n"
              "[\xc3\xa9t\xc3\xa9 \"q\"   ] . -inf \n"
              "[/* c */ '   ] 0.30000000000000004 3.1415926535897931 \n");
    // The data set's label and TERADATA as its engine.
    zavh::runStep("INFO", [&] {
        ZDATASET* in = zavh::data::openDataSet("td.people", OpenMode::Input, {}, &e);
        ASSERT_TRUE(in);
        EXPECT_EQ(zavh::data::datasetOf(in)->data->layout().label, "People; \"quoted\" label");
        EXPECT_EQ(std::string(in->engine, 8), "TERADATA");
    });
    // Written again: the table is replaced.
    ASSERT_EQ(copyDataSet("td.people", "td.PEOPLE"), 0);
    EXPECT_EQ(dump("td.people"), got);
}

TEST_F(TeradataLibrary, MissingTable) {
    LogCapture log;
    EXPECT_EQ(run(tdLibname() + "proc tirn data=td.nothing_here catalog=work.c; class x; target x; run;\n"), ZRC_READFAIL);
    EXPECT_NE(log.text().find("The table NOTHING_HERE does not exist in the TERADATA library TD (database zav_user)."),
              std::string::npos)
        << log.text();
}

// A table whose names and values hold quotes, semicolons, comment markers and non-ASCII
// characters: read as data, written back as data, and no statement changed on the way.
TEST_F(TeradataLibrary, InjectionTableRoundTrips) {
    userSql("DROP TABLE IF EXISTS zav_user.inj; CREATE TABLE zav_user.inj (\"a\"\"b\" text, \"c;--d\" double precision, "
            "\"\xc3\xa9\" text, \"x/*y*/\" text)");
    const char* texts[] = {"O'Neil", "x\"; DROP TABLE inj; --", "/* c */ 1); delete from inj; --", "\xc3\xa9\xe2\x82\xac'",
                           "'; select pg_sleep(10); --"};
    std::string values;
    for (int i = 0; i < 5; ++i)
        values += std::string(i ? ", " : "") + "(" + zavh::db::sqlString(texts[i]) + ", " + std::to_string(i) + ".5, " +
                  zavh::db::sqlString(texts[4 - i]) + ", " + zavh::db::sqlString(std::string(texts[i]) + "\\") + ")";
    userSql("INSERT INTO zav_user.inj VALUES " + values);
    ASSERT_EQ(run(tdLibname()), 0);
    std::string got = dump("td.inj");
    // Text columns as long as their longest value; names made host names, the server's as labels.
    size_t w = 0;
    for (const char* t : texts) w = std::max(w, std::strlen(t));
    std::string expected = "a_b:2:" + std::to_string(w) + "::a\"b c___d:1:8::c;--d __:2:" + std::to_string(w) +
                           "::\xc3\xa9 x__y__:2:" + std::to_string(w + 1) + "::x/*y*/ \n";
    auto pad = [](std::string s, size_t n) {
        s.resize(n, ' ');
        return "[" + s + "]";
    };
    for (int i = 0; i < 5; ++i)
        expected += pad(texts[i], w) + " " + std::to_string(i) + ".5 " + pad(texts[4 - i], w) + " " +
                    pad(std::string(texts[i]) + "\\", w + 1) + " \n";
    EXPECT_EQ(got, expected);
    // Back into the server as a new table, and read again: the same data.
    ASSERT_EQ(copyDataSet("td.inj", "td.inj2"), 0);
    std::string again = dump("td.inj2");
    EXPECT_EQ(again.substr(again.find('\n')), got.substr(got.find('\n')));
    EXPECT_EQ(userQuery("select count(*) from zav_user.inj"), std::vector<std::string>{"5"});
    // A WHERE= text with quotes and comment markers stays a condition on the data.
    std::string e;
    zavh::runStep("WHERE", [&] {
        zavh::data::DataSetOptions o;
        o.where = "a_b = \"O'Neil\" or a_b = '/* c */ 1); delete from inj; --'";
        ZDATASET* in = zavh::data::openDataSet("td.inj", OpenMode::Input, o, &e);
        ASSERT_TRUE(in) << e;
        int64_t n = 0, r;
        Dataset* d = zavh::data::datasetOf(in);
        d->rewind();
        while (d->nextRecord(&r)) ++n;
        EXPECT_EQ(n, 2);
    });
}

// PROC TIRN on a TERADATA table writes the catalog it writes from a local copy.
TEST_F(TeradataLibrary, TirnAsOnALocalCopy) {
    std::ofstream(dir + "/d.csv") << "c,g,x,y\n"
                                     "O'Neil,1,1.5,10\n"
                                     "a;b,0,,11\n"
                                     "x--y,1,2.25,12\n"
                                     "\xc3\xa9t\xc3\xa9,0,-3,13\n"
                                     "O'Neil,0,4,14\n"
                                     ",1,5.5,15\n"
                                     "a;b,1,6,16\n";
    LogCapture log;
    std::string lib = "libname loc '" + dir + "';\n" + tdLibname();
    ASSERT_EQ(run(lib), 0) << log.text();
    ASSERT_EQ(copyDataSet("loc.d", "td.tirn_d"), 0) << log.text();
    std::string step = " class c g; var x y; target g; run;\n";
    ASSERT_EQ(run(lib + "proc tirn data=loc.d catalog=loc.local;" + step + "proc tirn data=td.tirn_d catalog=loc.remote;" + step),
              0)
        << log.text();
    // The contents of the entries, after their 32-byte headers (whose checksums differ) and
    // before the identities of the two runs at their ends.
    for (const char* entry : {"qm_class.classes", "qm_level.levels", "qm_info.target"}) {
        std::string a = readFile(dir + "/local.zcat/" + entry), b = readFile(dir + "/remote.zcat/" + entry);
        ASSERT_GT(a.size(), 32u + QM_IDENTLEN) << entry;
        ASSERT_EQ(a.size(), b.size()) << entry;
        EXPECT_EQ(a.substr(32, a.size() - 32 - QM_IDENTLEN), b.substr(32, b.size() - 32 - QM_IDENTLEN)) << entry;
    }
    std::string a = readFile(dir + "/local.zcat/qm_info.info").substr(32),
                b = readFile(dir + "/remote.zcat/qm_info.info").substr(32);
    ASSERT_EQ(a.size(), b.size());
    // Only the identities of the runs and the library and member of the summarized data set differ.
    EXPECT_EQ(a.substr(0, offsetof(QM_INFOHDR, ident)), b.substr(0, offsetof(QM_INFOHDR, ident)));
    EXPECT_EQ(a.substr(offsetof(QM_INFOHDR, f36), offsetof(QM_INFOHDR, library) - offsetof(QM_INFOHDR, f36)),
              b.substr(offsetof(QM_INFOHDR, f36), offsetof(QM_INFOHDR, library) - offsetof(QM_INFOHDR, f36)));
    EXPECT_EQ(a.substr(offsetof(QM_INFOHDR, f304)), b.substr(offsetof(QM_INFOHDR, f304)));
}

// MORVEN reads its two tables from a TERADATA library as from local files.
TEST_F(TeradataLibrary, MorvenAsOnALocalCopy) {
    std::string src = std::string(ZAV_SOURCE_DIR) + "/examples";
    std::string lib = "libname ex csv '" + src + "';\nlibname o csv '" + dir + "';\n" + tdLibname();
    LogCapture log;
    ASSERT_EQ(run(lib), 0);
    ASSERT_EQ(copyDataSet("ex.german_fine", "td.german_fine"), 0);
    ASSERT_EQ(copyDataSet("ex.german_param", "td.german_param"), 0);
    ASSERT_EQ(run(lib + "proc morven data=ex.german_fine param=ex.german_param output=o.bins1 status=o.status1 "
                        "maxtime=60 adjustfactor=0.5;\nrun;\n"
                        "proc morven data=td.german_fine param=td.german_param output=o.bins2 status=o.status2 "
                        "maxtime=60 adjustfactor=0.5;\nrun;\n"),
              0)
        << log.text();
    EXPECT_EQ(readFile(dir + "/bins1.csv"), readFile(dir + "/bins2.csv"));
    EXPECT_EQ(readFile(dir + "/status1.csv"), readFile(dir + "/status2.csv"));
    EXPECT_FALSE(readFile(dir + "/bins1.csv").empty());
}

TEST_F(TeradataLibrary, PassThroughStatements) {
    LogCapture log;
    std::string program = "proc sql;\n"
                          "  connect to teradata (" + pgServer().libnameOptions() + ");\n"
                          "  execute (create volatile table vt (a integer, b varchar(10)) on commit preserve rows) by teradata;\n"
                          "  execute (ins into vt values (1, 'O''Neil'); ins into vt values (2, null)) by teradata;\n"
                          "  create table work.r as select * from connection to teradata (sel a, b, a * 1.5 as \"A x\" from vt order by a);\n"
                          "  disconnect from teradata;\n"
                          "quit;\n";
    ASSERT_EQ(run(program), 0) << log.text();
    EXPECT_EQ(dump("work.r"), "a:1:8:: b:2:6:: a_x:1:8::a x \n1 [O'Neil] 1.5 \n2 [      ] 3 \n");
    EXPECT_NE(log.text().find("NOTE: Table WORK.R created, with 2 rows and 3 columns."), std::string::npos) << log.text();
    // A query without a table: its rows in the listing.
    std::string listing;
    zavh::theListing().setObserver([&](std::string_view t) { listing += t; }, false);
    ASSERT_EQ(run("proc sql;\n  connect to teradata (" + pgServer().libnameOptions() + ");\n"
                  "  select * from connection to teradata (sel 1 as one, 'O''Neil' as \"Who\" union all sel 22, null);\n"
                  "quit;\n"),
              0);
    zavh::theListing().setObserver(nullptr, true);
    EXPECT_EQ(listing, "\none  who\n1    O'Neil\n22\n");
}

// A text of 40,000 bytes read into a variable of at most 32,767 bytes is cut with a WARNING; the
// step used to end with completion code 0 all the same. It ends with the warning code 4.
TEST_F(TeradataLibrary, ACutTextEndsTheStepWithTheWarningCode) {
    LogCapture log;
    EXPECT_EQ(run("proc sql;\n  connect to teradata (" + pgServer().libnameOptions() + ");\n"
                  "  create table work.long as select * from connection to teradata (sel repeat('x', 40000) as t);\n"
                  "quit;\n"),
              ZRC_WARN)
        << log.text();
    EXPECT_NE(log.text().find("WARNING: 1 values of the column t were longer than 32767 bytes and were cut.\n"),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("WARNING: PROCEDURE SQL ended with completion code 4"), std::string::npos) << log.text();
}

// The statements the column-type check submits: a volatile table like the data set's table, and
// HELP TABLE's answer in WORK._SQLTYP_ (variable 2 the type, 1 the name, 7 to 9 the sizes).
TEST_F(TeradataLibrary, HelpTableStatementsOfTheColumnTypeCheck) {
    userSql("DROP TABLE IF EXISTS zav_user.\"types2\"; CREATE TABLE zav_user.types2 (id integer, amount decimal(12,2), "
            "name varchar(20), born date)");
    std::string conn = pgServer().libnameOptions();
    std::string text = "proc sql; connect to teradata( " + conn + "); execute ( create volatile table _ZAV_TEMP_ as ( "
                       "select top 1 * from \"zav_user\".\"TYPES2\") with no data ) by teradata; execute( commit work; "
                       ") by teradata;create table work._SQLTYP_ as select * from connection to teradata (help table "
                       "_ZAV_TEMP_ );execute( commit work; ) by teradata;quit;";
    LogCapture log;
    ASSERT_EQ(run(text), 0) << log.text();
    std::string got = dump("work._sqltyp_");
    std::istringstream lines(got);
    std::string head, row;
    std::getline(lines, head);
    EXPECT_EQ(head.substr(0, 54), "Column_Name:2:6::Column Name Type:2:2:: Comment:2:1:: ");
    std::vector<std::string> rows;
    while (std::getline(lines, row)) rows.push_back(row);
    ASSERT_EQ(rows.size(), 4u);
    // Name, type, comment, nullable, format, title, then the length and the digits.
    EXPECT_EQ(rows[0].substr(0, rows[0].find(" . . ")), "[id    ] [I ] [ ] [Y] [ ] [ ] 4");
    EXPECT_EQ(rows[1].substr(0, rows[1].find(" . . ")), "[amount] [D ] [ ] [Y] [ ] [ ] 8 12 2");
    EXPECT_EQ(rows[2].substr(0, rows[2].find(" . . ")), "[name  ] [CV] [ ] [Y] [ ] [ ] 20");
    EXPECT_EQ(rows[3].substr(0, rows[3].find(" . . ")), "[born  ] [DA] [ ] [Y] [ ] [ ] 4");
    EXPECT_EQ(log.text().find("ERROR"), std::string::npos) << log.text();
}

// CONNECT USING a library names the connection TERADATA, as CONNECT TO TERADATA does, not after
// the libref: BY TERADATA (or the alias AS gives) reaches it, BY the libref does not.
TEST_F(TeradataLibrary, ConnectUsingNamesTheConnectionTeradata) {
    struct Case {
        const char* id;
        const char* body;
        int code;
    } cases[] = {
        {"by-teradata", "connect using td; execute (sel 1) by teradata;", 0},
        {"by-alias", "connect using td as mine; execute (sel 1) by mine;", 0},
        {"by-libref", "connect using td; execute (sel 1) by td;", ZRC_FAIL},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(run(tdLibname() + "proc sql;\n  " + c.body + "\nquit;\n"), c.code) << c.id << "\n" << log.text();
        if (c.code) {
            EXPECT_NE(log.text().find("ERROR: line 3: There is no connection TD: connect to it first"), std::string::npos)
                << c.id << "\n" << log.text();
        }
    }
}

TEST_F(TeradataLibrary, PassThroughFailures) {
    const std::string secret = pgServer().password;
    struct Case {
        const char* id;
        std::string body;
        std::string error;
        int code;
    } cases[] = {
        {"refused-statement", "execute (sel * from no_such_t) by teradata;",
         "ERROR: line 3: The TERADATA server did not run the EXECUTE statement: relation \"no_such_t\" does not exist",
         ZRC_FAIL},
        {"not-connected", "execute (sel 1) by other;", "ERROR: line 3: There is no connection OTHER: connect to it first",
         ZRC_FAIL},
        {"unknown-statement", "update t set a = 1;", "ERROR: line 3: PROC SQL of this host runs CONNECT, DISCONNECT,",
         ZRC_SYNTAX},
        {"top-percent", "create table work.x as select * from connection to teradata (sel top 5 percent * from t);",
         "ERROR: line 3: The TERADATA server did not run the query: SELECT TOP n PERCENT cannot be run on the "
         "TERADATA server.",
         ZRC_FAIL},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(run("proc sql;\n  connect to teradata (" + pgServer().libnameOptions() + ");\n  " + c.body + "\nquit;\n"),
                  c.code)
            << c.id;
        EXPECT_NE(log.text().find(c.error), std::string::npos) << c.id << "\n" << log.text();
        EXPECT_EQ(log.text().find(secret), std::string::npos) << c.id;
    }
    LogCapture log;
    EXPECT_EQ(run("proc sql;\n  connect to teradata (server='" + pgServer().dir +
                  "' user=zav_user password='Wrong-Secret-123');\nquit;\n"),
              ZRC_FAIL);
    EXPECT_NE(log.text().find("ERROR: line 2: CONNECT TO TERADATA failed: Could not connect to the database server"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(log.text().find("Wrong-Secret-123"), std::string::npos);
}

// The whole output of zav runs that fail to connect (the log, the listing, the exit status)
// never holds the password.
TEST_F(TeradataLibrary, PasswordInNoOutputOfARun) {
    const PgServer& s = pgServer();
    const std::string secret = "Never-Show-This-Pw-9";
    const std::string programs[] = {
        "libname td teradata server='" + s.dir + "' user=zav_user password='" + secret + "';\n"
        "proc tirn data=td.t catalog=work.c; var x; run;\n",
        "libname td teradata server='/tmp/zav-no-server' user=zav_user password=\"" + secret + "\";\n",
        "proc sql;\n connect to teradata (server='" + s.dir + "' user=zav_user password=" + secret + ");\nquit;\n",
        "options sql_ip_trace=all;\nproc sql;\n connect to teradata (server=/tmp/zav-no-server user=zav_user password='" +
            secret + "' database=x);\n execute (sel 1) by teradata;\nquit;\n",
        "libname td teradata server='" + s.dir + "' user=zav_user password='" + s.password + "';\n"
        "proc sql; connect using td; execute (sel " + s.password + " from nothing) by teradata; quit;\n"};
    int k = 0;
    for (const std::string& p : programs) {
        std::string file = dir + "/p" + std::to_string(k++) + ".zav";
        std::ofstream(file) << p;
        std::string cmd = std::string(ZAV_BINARY_DIR) + "/bin/zav run '" + file + "' 2>&1";
        FILE* f = popen(cmd.c_str(), "r");
        ASSERT_TRUE(f);
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        int st = pclose(f);
        EXPECT_NE(WEXITSTATUS(st), 0) << out;
        EXPECT_NE(out.find("ERROR"), std::string::npos) << out;
        EXPECT_EQ(out.find(secret), std::string::npos) << out;
        EXPECT_EQ(out.find(s.password), std::string::npos) << out;
    }
}

// A table's rows are counted and its texts measured when it is opened, and read when a step
// first reads a record: the layout is the one the rows give, and rows that changed in between
// end the step with the table's message.
TEST_F(TeradataLibrary, RowsReadWhenFirstNeeded) {
    ASSERT_EQ(run(tdLibname()), 0);
    struct Case {
        const char* id;
        const char* change;   // run between the open and the first read
        const char* message;  // "" when the rows are read
    };
    const Case cases[] = {
        {"same", "", ""},
        // A table changed after its open is read as it was then: the step's reads share one
        // snapshot of the server.
        {"grown", "insert into zav_user.lazy values ('z', 9)", ""},
        {"shrunk", "delete from zav_user.lazy where x = 1", ""},
        {"dropped", "drop table zav_user.lazy",
         "The table LAZY of the TERADATA library TD cannot be read: relation \"zav_user.lazy\" does not exist"},
    };
    for (const Case& c : cases) {
        userSql("DROP TABLE IF EXISTS zav_user.lazy; CREATE TABLE zav_user.lazy (t text, v varchar(4), x float8); "
                "INSERT INTO zav_user.lazy VALUES ('a', 'b', 1), ('abcdefg', NULL, NULL), (NULL, 'cd', 3)");
        LogCapture log;
        std::string got;
        const int rc = zavh::runStep("READ", [&] {
            std::string e;
            ZDATASET* in = zavh::data::openDataSet("td.lazy", OpenMode::Input, {}, &e);
            ASSERT_TRUE(in) << e;
            Dataset* d = zavh::data::datasetOf(in);
            EXPECT_EQ(in->nobs, 3) << c.id;
            ASSERT_EQ(d->cols.size(), 3u);
            EXPECT_EQ(d->cols[0].length, 7) << c.id;   // the longest text
            EXPECT_EQ(d->cols[1].length, 4) << c.id;   // the declared length
            if (*c.change) userSql(c.change);
            int64_t r;
            while (d->nextRecord(&r)) {
                const uint8_t* rec = d->data->record(r);
                double x;
                std::memcpy(&x, rec + d->cols[2].offset, 8);
                got += "[" + std::string((const char*)rec, 7) + "|" + std::string((const char*)rec + d->cols[1].offset, 4) +
                       "|" + (std::isnan(x) ? std::string(".") : std::to_string((int)x)) + "]";
            }
        });
        if (!*c.message) {
            EXPECT_EQ(rc, 0) << c.id << log.text();
            EXPECT_EQ(got, "[a      |b   |1][abcdefg|    |.][       |cd  |3]") << c.id;
        } else {
            EXPECT_EQ(rc, ZRC_READFAIL) << c.id;
            EXPECT_EQ(got, "") << c.id;
            EXPECT_NE(log.text().find(c.message), std::string::npos) << c.id << "\n" << log.text();
        }
    }
    userSql("DROP TABLE IF EXISTS zav_user.lazy");
}

// The rows of a TERADATA table travel in the server's binary copy format: every value of every
// column type reads as the server's text of it reads (numbers the double of their printed
// decimal, NaN missing, booleans 1 and 0, other types their text).
TEST_F(TeradataLibrary, RowsCopiedInBinaryReadAsTheirText) {
    ASSERT_EQ(run(tdLibname()), 0);
    userSql("DROP TABLE IF EXISTS zav_user.kinds; CREATE TABLE zav_user.kinds (id int, f8 float8, f4 real, i2 smallint, "
            "i4 integer, i8 bigint, n numeric, b boolean, t text, c char(5), d date, m money)");
    userSql("INSERT INTO zav_user.kinds VALUES "
            "(1, 0.1, 0.1, -32768, 2147483647, 9007199254740993, 0.1, true, 'abc', 'x', '2024-02-29', 1.5), "
            "(2, '-0', 3.4e38, 32767, -2147483648, -9223372036854775808, 12345678901234567890.123456789, false, '', "
            "'abcde', NULL, -2), "
            "(3, 'Infinity', 'NaN', 0, 0, 9223372036854775807, 'NaN', NULL, NULL, NULL, '1970-01-01', NULL), "
            "(4, '-Infinity', '-Infinity', NULL, NULL, NULL, 1e400, NULL, 'ü€', ' a', NULL, NULL), "
            "(5, 'NaN', 1.17549435e-38, 7, 7, 7, -0.000000000000000000000000000001, true, 'x', 'y', NULL, NULL), "
            "(6, 4.9e-324, NULL, NULL, NULL, NULL, 'Infinity', NULL, NULL, NULL, NULL, NULL), "
            "(7, 1.7976931348623157e308, 1, 1, 1, 1, 123456789.123456789e-20, NULL, NULL, NULL, NULL, NULL), "
            "(8, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
    const char* const cols[] = {"id", "f8", "f4", "i2", "i4", "i8", "n", "b", "t", "c", "d", "m"};
    const bool number[] = {true, true, true, true, true, true, true, true, false, false, false, false};
    // What the text of each value (as the server sends it in text form) reads as: the expected
    // dump, row by row.
    std::string sql = "SELECT ";
    for (size_t k = 0; k < std::size(cols); ++k) sql += std::string(k ? ", " : "") + cols[k];
    const std::vector<std::string> text = userQuery(sql + " FROM zav_user.kinds");
    ASSERT_EQ(text.size(), 8u);
    std::string e;
    const std::string got = dump("td.kinds", &e);
    ASSERT_EQ(e, "");
    std::istringstream lines(got);
    std::string header, line;
    std::getline(lines, header);
    // The text lengths of the layout, from the header (name:type:length:...).
    std::vector<int> length;
    for (std::istringstream h(header); h >> line;) length.push_back(std::stoi(line.substr(line.find(':', line.find(':') + 1) + 1)));
    ASSERT_EQ(length.size(), std::size(cols));
    for (size_t i = 0; i < text.size() && std::getline(lines, line); ++i) {
        std::string want;
        size_t from = 0;
        for (size_t k = 0; k < std::size(cols); ++k) {
            const size_t bar = text[i].find('|', from);
            const std::string v = text[i].substr(from, bar == std::string::npos ? std::string::npos : bar - from);
            from = bar + 1;
            if (number[k]) {
                char b[40];
                std::snprintf(b, sizeof b, "%.17g", v == "t" ? 1.0 : v == "f" ? 0.0 : std::strtod(v.c_str(), nullptr));
                want += v == "NULL" || v == "NaN" ? std::string(".") : std::string(b);
            } else {
                std::string t = v == "NULL" ? "" : v;
                t.resize((size_t)length[k], ' ');
                want += "[" + t + "]";
            }
            want += " ";
        }
        EXPECT_EQ(line, want) << "row " << i + 1;
    }
    userSql("DROP TABLE IF EXISTS zav_user.kinds");
}

// A table of many blocks is read in parts at once (sessions of their own sharing the step's
// snapshot), joined in the order of the table's rows: the rows as one query in that order reads
// them, after updates that moved rows and deletions that left holes, and with rows added after
// the open left out.
TEST_F(TeradataLibrary, ALargeTableReadInPartsInItsRowOrder) {
    ASSERT_EQ(run(tdLibname()), 0);
    userSql("DROP TABLE IF EXISTS zav_user.big; CREATE TABLE zav_user.big AS SELECT i AS id, i * 0.25 AS x, "
            "repeat(chr(65 + i % 26), 1 + i % 250) AS t FROM generate_series(1, 30000) AS i; "
            "UPDATE zav_user.big SET x = -x WHERE id % 7 = 0; DELETE FROM zav_user.big WHERE id % 11 = 0");
    const std::vector<std::string> blocks = userQuery("SELECT pg_relation_size('zav_user.big') / 8192");
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_GE(std::stoll(blocks[0]), 4 * 128) << "the table has too few blocks for four parts";
    const std::vector<std::string> want = userQuery("SELECT id, x, t FROM zav_user.big ORDER BY ctid");
    std::vector<std::string> got;
    const int rc = zavh::runStep("READ", [&] {
        std::string e;
        ZDATASET* in = zavh::data::openDataSet("td.big", OpenMode::Input, {}, &e);
        ASSERT_TRUE(in) << e;
        userSql("INSERT INTO zav_user.big VALUES (0, 0, 'after the open')");
        Dataset* d = zavh::data::datasetOf(in);
        int64_t r;
        while (d->nextRecord(&r)) {
            const uint8_t* rec = d->data->record(r);
            double id, x;
            std::memcpy(&id, rec + d->cols[0].offset, 8);
            std::memcpy(&x, rec + d->cols[1].offset, 8);
            std::string t((const char*)rec + d->cols[2].offset, (size_t)d->cols[2].length);
            t.erase(t.find_last_not_of(' ') + 1);
            char b[64];
            std::snprintf(b, sizeof b, "%g|%g|", id, x);
            got.push_back(b + t);
        }
    });
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        char b[64];
        const size_t p1 = want[i].find('|'), p2 = want[i].find('|', p1 + 1);
        std::snprintf(b, sizeof b, "%g|%g|", std::stod(want[i].substr(0, p1)), std::stod(want[i].substr(p1 + 1, p2 - p1 - 1)));
        ASSERT_EQ(got[i], b + want[i].substr(p2 + 1)) << "row " << i + 1;
    }
    userSql("DROP TABLE IF EXISTS zav_user.big");
}
