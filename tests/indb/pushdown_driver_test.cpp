// The push-down driver on TERADATA tables the usability check accepts: models the push-down
// extensions cannot evaluate are refused with their notes; an accepted model runs its
// evaluations in the database, and an accepted model whose extension cannot be had runs its passes
// in the procedure.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "design/desrec.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"
#include "frame/support/modglobals.h"
#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/memory.h"
#include "host/core/program.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "host/data/dataset_api.h"
#include "host/db/session.h"
#include "indb/zindbset.h"
#include "pg_server.h"
#include "tests/support/checked_run.h"

namespace {

// Pass admin = true for statements on objects in zav_user, as the tests below do; table statements
// run without it.
void sql(const std::string& text, bool admin = false) { serverSql(text, admin); }

// The lines of the in-database client's notes (without the reasons).
std::vector<std::string> indbNotes(const std::string& log) {
    // A line counts only if it holds " INDB: ". A numbered reason such as "   1) ..." lacks that
    // marker and is dropped, and a log without notes gives an empty vector. Order and full text
    // are kept because the callers compare whole lines.
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(" INDB: ") != std::string::npos) out.push_back(line);
    return out;
}

// Adds no SetUp or TearDown of its own: each test creates its tables and functions and drops the
// functions at its end. The tables stay, so each test starts with "drop table if exists".
class PushdownDriver : public ServerTest {
protected:
    PushdownDriver() : ServerTest("indb_driver") {}
};

}  // namespace

TEST_F(PushdownDriver, ModelChecks) {
    // One table serves every case: y is numeric, yb is 0 or 1, y3 has the three levels 0, 1 and 2.
    // Row i = 1 gives y = 0.5 + 1 = 1.5, x1 = -1, x2 = 3 + 0.5 = 3.5, a = 'B', b = 'Q', yb = 1 (5
    // > 3) and y3 = 1.
    sql("drop table if exists drv_t; create table drv_t as select "
        "(i % 7) * 0.5 + (i % 3) as y, (i % 5) - 2.0 as x1, (i * 7 % 4) + 0.5 as x2, "
        "chr(65 + i % 3) as a, chr(80 + i % 2) as b, (i * 5 % 7 > 3)::int as yb, (i % 3) as y3 "
        "from generate_series(1, 40) as g(i)");
    // Stubs that compute nothing. With both present, a refusal below comes from the model and not
    // from an absent function.
    sql("create or replace function zav_user.zav_ols() returns integer language sql as 'select 1'; "
        "create or replace function zav_user.zav_korva() returns integer language sql as 'select 1'",
        true);
    const std::string lib = "libname td teradata " + pgServer().libnameOptions() + " sqlgeneration=dbms;\n";
    // The CLASS list covers every class variable of the cases, so only the target differs; %T is
    // replaced by it in the loop.
    const std::string tirn =
        "proc tirn data=td.drv_t catalog=work.c; class a b yb y3; var y x1 x2; target %T; run;\n";
    const std::string refused = "NOTE:  INDB: Proc korva will not continue with SQL.";
    const struct {
        const char* id;
        const char* target;
        const char* step;      // the KORVA step
        // The complete list in log order. A refused model gives its reason first, then the closing
        // refusal note.
        std::vector<std::string> notes;
    } cases[] = {
        {"interval-accepted", "y", "proc korva data=td.drv_t tirncat=work.c; class a; model y = x1 a; run;",
         {"NOTE:  INDB: The data passes of DATA=TD.DRV_T run in the database (least-squares crossproducts, lsqpush)."}},
        {"binary-accepted", "yb", "proc korva data=td.drv_t tirncat=work.c; class yb a; model yb = x1 a; run;",
         {"NOTE:  INDB: The data passes of DATA=TD.DRV_T run in the database (likelihood evaluations, korvapush)."}},
        {"no-intercept", "y", "proc korva data=td.drv_t tirncat=work.c; model y = x1 x2 / noint; run;",
         {"NOTE:  INDB: No intercept option - is not yet supported", refused}},
        {"no-scaling", "y", "proc korva data=td.drv_t tirncat=work.c noscaling; model y = x1 x2; run;",
         {"NOTE:  INDB: No scaling option - is not yet supported.", refused}},
        {"ordinal", "y3", "proc korva data=td.drv_t tirncat=work.c; class y3; model y3 = x1; run;",
         {"NOTE:  INDB: Ordinal targets are not yet supported.", refused}},
        {"probit", "yb", "proc korva data=td.drv_t tirncat=work.c; class yb; model yb = x1 / link=probit; run;",
         {"NOTE:  INDB: Only LOGIT link type is supported.", refused}},
        {"class-interaction", "yb",
         "proc korva data=td.drv_t tirncat=work.c; class yb a b; model yb = a*b; run;",
         {"NOTE:  INDB: Interaction of class variables is not currently supported.", refused}},
        {"nested", "y", "proc korva data=td.drv_t tirncat=work.c; class a b; model y = x1(a); run;",
         {"NOTE:  INDB: Nested effects are not currently supported.", refused}},
        {"class-by-interval", "y", "proc korva data=td.drv_t tirncat=work.c; class a; model y = a*x1; run;",
         {"NOTE:  INDB: Interaction of class variables and continuous variables are not currently supported.",
          refused}},
        // Mended: these refusals gave no reason, even with SQL_IP_TRACE=ALL.
        {"intercept-only", "y", "proc korva data=td.drv_t tirncat=work.c; model y = ; run;",
         {"NOTE:  INDB: A model of the intercept alone is fitted by the procedure.", refused}},
        {"no-catalog", "y", "proc korva data=td.drv_t; class a; model y = x1 a; run;",
         {"NOTE:  INDB: The passes in the database need the summary catalog of TIRNCAT=.", refused}},
        {"by-groups", "y", "proc korva data=td.drv_t tirncat=work.c; class a; model y = x1; by b notsorted; run;",
         {"NOTE:  INDB: BY groups are fitted by the procedure, each on its own rows.", refused}},
    };
    for (const auto& c : cases) {
        // A capture for each case, so that notes of an earlier case cannot enter the comparison.
        LogCapture log;
        const std::string prog = lib + std::regex_replace(tirn, std::regex("%T"), c.target) + c.step + "\n";
        // A refusal is not an error: the run still ends with 0 because the procedure fits the
        // model itself.
        EXPECT_EQ(run(prog), 0) << c.id << "\n" << log.text();
        EXPECT_EQ(indbNotes(log.text()), c.notes) << c.id << "\n" << log.text();
    }
    // The loop uses only EXPECT, so a failed comparison still leads here and the stubs do not
    // remain for other tests.
    sql("drop function zav_user.zav_ols(); drop function zav_user.zav_korva()", true);
}

// The driver on an accepted model whose extension cannot be had, with an allocation failing at
// each point in turn: the step goes on without push-down, no context is left, and the pools of
// the step hold what they held before.
TEST_F(PushdownDriver, FailuresLeaveNothing) {
    sql("drop table if exists drv_f; create table drv_f as select i * 0.5 as y, (i % 5) - 2.0 as x1 "
        "from generate_series(1, 20) as g(i)");
    sql("create or replace function zav_user.zav_ols() returns integer language sql as 'select 1'", true);
    LogCapture log;
    // The direct calls below need what this program leaves behind: the libref TD and the summary
    // catalog WORK.C.
    ASSERT_EQ(zavcheck::runProgram("libname td teradata " + pgServer().libnameOptions() + " sqlgeneration=dbms;\n"
                               "proc tirn data=td.drv_f catalog=work.c; var y x1; target y; run;\n",
                               "t.zav")
                  .highest,
              0)
        << log.text();
    // The frame functions are called directly here, so the test sets the globals they work with
    // before the first call.
    zav_host = zavh::hostVector();
    zav_toolkit = zav_host->toolkit;
    zavh::runStep("DRIVER", [&] {
        std::string e;
        ZDATASET* ds = zavh::data::openDataSet("td.drv_f", zavh::data::OpenMode::Input, {}, &e);
        ASSERT_TRUE(ds) << e;
        char lib[32];
        // The libref is a blank-padded field of 32 characters without a terminating null; the
        // catalog name carries its length instead.
        std::memset(lib, ' ', 32);
        std::memcpy(lib, "WORK", 4);
        ZQMNAME cn{};
        cn.len = 1;
        cn.text[0] = 'C';
        ZQMARENA* cat = nullptr;
        ASSERT_EQ(zcatinfo(lib, &cn, &cat, 1), 0);
        ASSERT_EQ(zcatclas(cat, 0), 0);
        int ny = 0, nx = 0;
        ZVARDESC *dy = nullptr, *dx = nullptr;
        // The third argument is the length of the name. The variable number returned is what
        // xvname turns into a descriptor.
        ASSERT_EQ(xvfind(ds, "y", 1, &ny, 0), 0);
        ASSERT_EQ(xvfind(ds, "x1", 2, &nx, 0), 0);
        xvname(ds, ny, &dy);
        xvname(ds, nx, &dx);
        ZDESVAR target{}, contv[1] = {};
        target.vdesc = dy;
        contv[0].vdesc = dx;
        int32_t zero[1] = {0};
        // The design of y = x1, built by hand: the first effect is left empty, as an intercept has
        // no members, and the second has one continuous member, index 0 in contv, which is x1.
        ZMEFF meff[2] = {};
        meff[1].mencont = 1;
        meff[1].mecontl = zero;
        ZDESREC rec{};
        rec.ncontv = 1;
        rec.contv = contv;
        rec.nmeff = 2;
        rec.meff = meff;
        auto st = std::make_unique<ZSTATE>();
        // Zeroing makes indb and pushobj null before the first round. The state only points to
        // target, rec and their arrays, so these must outlive the loop.
        std::memset(st.get(), 0, sizeof(ZSTATE));
        st->train = ds;
        st->catalog = cat;
        st->target = &target;
        st->linear = 1;
        st->desctx.design = &rec;
        // Taken after the data set, catalog and state exist, so only what the driver allocates can
        // change the figure.
        const int64_t before = zrt_mem()->xpoolbytes();
        // Each allocation of the check and the driver in turn (they are fewer than 10).
        for (int64_t n = 0; n < 10; ++n) {
            // 0 arms no failure, as in the reset after the loop, so the first round is the
            // undisturbed one; rounds 1 to 9 each arm a failure.
            zavh::failAllocationAfter(n);
            const int rc = zindbset(st.get());
            EXPECT_TRUE(rc == 0 || rc == 1) << n;
            // A context is whole or absent; releasing it leaves nothing.
            EXPECT_EQ(st->indb == nullptr, st->pushobj == nullptr) << n;
            // Called in every round, also when no context was made, so that the next round starts
            // from a null indb.
            zindbfree(st.get());
            EXPECT_EQ(st->indb, nullptr) << n;
            EXPECT_EQ(zrt_mem()->xpoolbytes(), before) << "allocation " << n;
        }
        // Disarmed before anything else allocates. The log spans all rounds, so the acceptance
        // note looked for next may come from the round without a failure.
        zavh::failAllocationAfter(0);
        // Without a failing allocation the check accepts the table and the model.
        EXPECT_NE(log.text().find("The data passes of DATA=TD.DRV_F run in the database"), std::string::npos)
            << log.text();
        zavh::data::closeDataSet(ds, false, &e);
    });
    // A failed ASSERT inside the lambda leaves only the lambda, so the function is dropped in that
    // case too.
    sql("drop function zav_user.zav_ols()", true);
}
