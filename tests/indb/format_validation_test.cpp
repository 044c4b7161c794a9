// The formats of a TERADATA table's variables, applied once by the database's ZAV_PUT before a
// KORVA step pushes its passes down: a format the database rejects rules the table out under
// STRICTFMT=1, and under STRICTFMT=0 the variable is used without it (with a note), named
// formats and nameless w.d formats alike.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/log.h"
#include "pg_server.h"

namespace {

void sql(const std::string& text, bool admin = false) { serverSql(text, admin); }

// The lines of a log that the in-database client wrote: its notes and the numbered reasons.
std::vector<std::string> indbLines(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    std::string line;
    bool reasons = false;
    while (std::getline(in, line)) {
        const bool note = line.find(" INDB: ") != std::string::npos;
        const bool reason = reasons && std::regex_search(line, std::regex("^ +[0-9]+\\) "));
        if (note || reason) out.push_back(line);
        reasons = note ? line.find("for these reasons:") != std::string::npos : reason && reasons;
    }
    return out;
}

class FormatValidation : public ServerTest {
protected:
    FormatValidation() : ServerTest("indb_formats") {}
    void SetUp() override {
        ServerTest::SetUp();
        sql("drop table if exists fv_t; create table fv_t (y float, x1 float, x2 float, x3 float); "
            "insert into fv_t select i * 0.7 + (i % 3), i % 5, (i * 7) % 4, i * 1.5 from generate_series(1, 12) as g(i)");
        // The least-squares function published in the user's database: formats are the only reason left.
        sql("create or replace function zav_user.zav_ols() returns integer language sql as 'select 1'", true);
    }
    void TearDown() override { sql("drop function if exists zav_user.zav_ols()", true); }

    // A least-squares step on fv_t with the format of x3 and the STRICTFMT= given: its log.
    std::string step(const std::string& format, int strict) {
        sql("comment on column fv_t.x3 is 'zav:FORMAT=" + format + "'");
        LogCapture log;
        const int rc = run("options strictfmt=" + std::to_string(strict) + ";\nlibname td teradata " +
                           pgServer().libnameOptions() + " sqlgeneration=dbms;\n"
                           "proc tirn data=td.fv_t catalog=work.c; var y x1 x2 x3; target y; run;\n"
                           "proc korva data=td.fv_t tirncat=work.c; model y = x1 x2 x3; run;\noptions strictfmt=1;\n");
        EXPECT_EQ(rc, 0) << log.text();
        return log.text();
    }
};

const char kInDatabase[] = "NOTE:  INDB: The data passes of DATA=TD.FV_T run in the database (least-squares "
                           "crossproducts, lsqpush).";
const char kRuledOut[] = "NOTE:  INDB: DATA=TD.FV_T is not processed in the database, for these reasons:";
const char kStrict[] = "NOTE:  INDB: With STRICTFMT=1 a format that the database cannot apply rules out in-database "
                       "computation; with STRICTFMT=0 the variable is used without its format where its type allows.";
const char kFallback[] = "NOTE:  INDB: Some variables are used without their formats, which the database could not apply.";

}  // namespace

// ZAV_PUT of this server rejects the formats 8.2 and COMMA10.2; the others it applies.
TEST_F(FormatValidation, RejectedFormatsUnderEitherStrictness) {
    ReplacedFunction put("zav_puti", "double precision, text, text, text", "text",
                         "begin if $2 in ('8.2', 'COMMA10.2') then raise exception 'The format % is not known.', $2 "
                         "using errcode = '22023'; end if; return syslib.zav_puti_orig($1, $2, $3, $4); end;");
    const struct {
        const char* id;
        const char* format;
        int strict;
        std::vector<std::string> lines;
    } cases[] = {
        // Mended: a nameless w.d format was never given to ZAV_PUT, and the table went to the
        // database with a format the database cannot apply.
        {"nameless-strict", "8.2", 1, {kStrict, kRuledOut, "   1) A format could not be validated by the function ZAV_PUT of the database."}},
        {"nameless-lenient", "8.2", 0, {kFallback, kInDatabase}},
        {"named-strict", "COMMA10.2", 1,
         {kStrict, kRuledOut, "   1) A format could not be validated by the function ZAV_PUT of the database."}},
        {"named-lenient", "COMMA10.2", 0, {kFallback, kInDatabase}},
        {"applied", "8.3", 1, {kInDatabase}},
    };
    for (const auto& c : cases) {
        const std::string log = step(c.format, c.strict);
        EXPECT_EQ(indbLines(log), c.lines) << c.id << "\n" << log;
    }
}
