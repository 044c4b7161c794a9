// What set-up checks and the optimizer options do, end to end: a second MODEL statement (246),
// INCLUDE= and START= effects that need effects outside the model (565, 564), a cost variable the
// training data lack (812), MINIMAL=2 with the conjugate gradients (844), the status lines of the
// REMOTE statement, STARTMISC= and its default per technique, MISCCONV= of a nominal target, and a
// nominal target's INEST= and ESTITER=; and the handling docs/korva.md gives the techniques the
// optimizer refuses, out-of-range SLENTRY=, SLSTAY=, STARTMISC= and MISCCONV=, and NOPRINT.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "mlrun.h"

namespace {

struct Case {
    const char* id;
    const char* step;                   // the KORVA step after PROC KORVA DATA= TIRNCAT=
    std::vector<const char*> present;   // log lines (or their starts) it must hold
    std::vector<const char*> absent;    // texts it must not hold
    const char* completion;             // the completion-code line
};

const char* const kDecision = "data work.dec(type=revenue); set t.dec0; run;\n";

const Case kCases[] = {
    // Was merged into the first model silently (low on age and race, code 0).
    {"second-model-statement", "class low race smoke; model low = age; model lwt = race;",
     {"ERROR: Only one MODEL statement is allowed."}, {}, "ERROR: PROCEDURE KORVA ended with completion code 1012"},
    // The included interaction needs race and smoke, which forward selection starts outside.
    {"include-needs-outside", "class low race smoke; model low = race*smoke race smoke age / selection=forward include=1 rule=single;",
     {"ERROR: An effect of INCLUDE= needs an effect that is not included."}, {},
     "ERROR: PROCEDURE KORVA ended with completion code 1012"},
    {"start-needs-outside", "class low race smoke; model low = race*smoke race smoke age / selection=forward start=1 rule=single;",
     {"ERROR: An effect of START= needs an effect that is not in the starting model."}, {},
     "ERROR: PROCEDURE KORVA ended with completion code 1012"},
    {"include-rule-none", "class low race smoke; model low = race*smoke race smoke age / selection=forward include=1 rule=none;",
     {}, {"INCLUDE= needs", "ERROR"}, "PROCEDURE KORVA ended with completion code"},
    {"include-with-its-effects", "class low race smoke; model low = race smoke race*smoke age / selection=forward include=3 rule=single;",
     {}, {"INCLUDE= needs", "ERROR"}, "PROCEDURE KORVA ended with completion code"},
    // Ran the whole selection, then failed with the generic message 97.
    {"cost-variable-missing",
     "class low race smoke; model low = age lwt race smoke / selection=forward;\n"
     "  decision decdata=work.dec decvars=buy rent cost=30 nosuch;",
     {"ERROR: The decision variable nosuch is not in the training data set"}, {"Pelto.Korva"},
     "ERROR: PROCEDURE KORVA ended with completion code 1012"},
    {"minimal-congra", "class low race smoke; model low = age lwt race smoke;",
     {"NOTE: Under MINIMAL=2 the conjugate-gradient technique is used."}, {"ERROR"},
     "PROCEDURE KORVA ended with completion code"},
    // The status lines went out in the bridge's own words ("Iteration 1: objective ...").
    {"remote-status-lines", "class low race smoke; model low = age lwt race smoke; remote socket=s;",
     {"NOTE: Optimization of the likelihood", "NOTE: Iteration 0", "NOTE: Iteration 1"}, {": objective"},
     "PROCEDURE KORVA ended with completion code 0"},
    {"remote-status-lines-selection",
     "class low race smoke; model low = age lwt race smoke / selection=forward choose=sbc; remote socket=s;",
     {"NOTE: Step  0 :  Iteration  0", "SBC ="}, {": objective"}, "PROCEDURE KORVA ended with completion code 0"},
    // Techniques the optimizer does not have for a likelihood: a NOTE says why, then the statement is
    // refused and nothing is fitted.
    {"technique-hyquan", "class low race smoke; model low = age lwt race smoke; nloptions technique=hyquan;",
     {"NOTE: NLOPTIONS: TECHNIQUE=HYQUAN needs the residuals of a least-squares objective",
      "ERROR: The NLOPTIONS statement is not valid for this model."},
     {"Pelto.Korva"}, "ERROR: PROCEDURE KORVA ended with completion code 3000"},
    {"technique-quadas", "class low race smoke; model low = age lwt race smoke; nloptions tech=quadas;",
     {"NOTE: NLOPTIONS: TECHNIQUE=QUADAS needs a quadratic objective", "ERROR: The NLOPTIONS statement is not valid"},
     {"Pelto.Korva"}, "ERROR: PROCEDURE KORVA ended with completion code 3000"},
    {"technique-licomp", "class low race smoke; model low = age lwt race smoke; nloptions technique=licomp;",
     {"NOTE: NLOPTIONS: TECHNIQUE=LICOMP needs a quadratic objective", "ERROR: The NLOPTIONS statement is not valid"},
     {"Pelto.Korva"}, "ERROR: PROCEDURE KORVA ended with completion code 3000"},
    {"technique-vmcwd", "class low race smoke; model low = age lwt race smoke; nloptions technique=vmcwd;",
     {"NOTE: NLOPTIONS: TECHNIQUE=VMCWD is a technique for nonlinear constraints",
      "ERROR: The NLOPTIONS statement is not valid"},
     {"Pelto.Korva"}, "ERROR: PROCEDURE KORVA ended with completion code 3000"},
    // Out-of-range values, each as the option's row of docs/korva.md says: SLENTRY= and SLSTAY=
    // outside [0, 1] fall back to 0.05 with a note, and are only noted as unused without a
    // method that uses them; below 0 the grammar refuses them.
    {"slentry-above-1", "class low race smoke; model low = age lwt race smoke / selection=stepwise slentry=1.5 slstay=2;",
     {"NOTE: SLENTRY= must lie between 0 and 1; 0.05 is used.", "NOTE: SLSTAY= must lie between 0 and 1; 0.05 is used."},
     {"ERROR", "WARNING"}, "NOTE: PROCEDURE KORVA ended with completion code 0"},
    {"slentry-unused", "class low race smoke; model low = age lwt race smoke / slentry=1.5 slstay=2;",
     {"NOTE: SLENTRY= is not used by the selection method and is ignored.",
      "NOTE: SLSTAY= is not used by the selection method and is ignored."},
     {"must lie", "ERROR", "WARNING"}, "NOTE: PROCEDURE KORVA ended with completion code 0"},
    {"slstay-unused-forward", "class low race smoke; model low = age lwt race smoke / selection=forward slstay=2;",
     {"NOTE: SLSTAY= is not used by the selection method and is ignored."}, {"must lie", "ERROR"},
     "NOTE: PROCEDURE KORVA ended with completion code 0"},
    {"slentry-negative", "class low race smoke; model low = age lwt race smoke / selection=forward slentry=-0.1;",
     {"ERROR: line 5, column 84: SLENTRY= must be at least 0 (found -0.1)"}, {"Pelto.Korva"},
     "ERROR: PROCEDURE KORVA ended with completion code 3000"},
    {"startmisc-negative", "class low race smoke; model low = age lwt race smoke / startmisc=-1;",
     {"ERROR: line 5, column 68: STARTMISC= must be at least 0 (found -1)"}, {"Pelto.Korva"},
     "ERROR: PROCEDURE KORVA ended with completion code 3000"},
    // ALPHA= outside [0.0001, 0.9999] is moved there with a note; below 0 the grammar refuses it.
    {"alpha-above", "class low race smoke; model low = age lwt / alpha=2 clparm;",
     {"NOTE: ALPHA= above 0.9999 is lowered to 0.9999."}, {"ERROR"}, "NOTE: PROCEDURE KORVA ended with completion code 0"},
    {"alpha-below", "class low race smoke; model low = age lwt / alpha=0.00001 clparm;",
     {"NOTE: ALPHA= below 0.0001 is raised to 0.0001."}, {"ERROR"}, "NOTE: PROCEDURE KORVA ended with completion code 0"},
    {"alpha-negative", "class low race smoke; model low = age lwt / alpha=-1;",
     {"ERROR: line 5, column 53: ALPHA= must be at least 0 (found -1)"}, {"Pelto.Korva"},
     "ERROR: PROCEDURE KORVA ended with completion code 3000"},
    // MISCCONV= above 1 ends the step (1012) with an ERROR that names the value; below 0 it turns
    // the early stop off with a note.
    {"miscconv-above-1", "class low race smoke; model low = age lwt race smoke / miscconv=1.5;",
     {"ERROR: MISCCONV=1.5 must not exceed 1."}, {"Pelto.Korva"}, "ERROR: PROCEDURE KORVA ended with completion code 1012"},
    {"miscconv-negative", "class low race smoke; model low = age lwt race smoke / miscconv=-1;",
     {"NOTE: MISCCONV= below 0 turns the early stop off.", "NOTE: Convergence criterion"}, {"ERROR", "WARNING"},
     "NOTE: PROCEDURE KORVA ended with completion code 0"},
    // NOPRINT, on PROC KORVA or on NLOPTIONS, silences the optimizer's convergence note with its
    // tables; its WARNINGs and the procedure's own notes still go to the log.
    {"noprint-proc", "class low race smoke; model low = age lwt race smoke;",
     {"NOTE: The probability modeled is low='no'"}, {"Convergence criterion", "Pelto.Korva"},
     "NOTE: PROCEDURE KORVA ended with completion code 0"},
    {"noprint-nloptions", "class low race smoke; model low = age lwt race smoke; nloptions noprint;",
     {"NOTE: The probability modeled is low='no'"}, {"Convergence criterion"},
     "NOTE: PROCEDURE KORVA ended with completion code 0"},
    {"estiter-zero", "class low race smoke; model low = age lwt race smoke;",
     {"NOTE: The probability modeled is low='no'"}, {"Convergence criterion", "ERROR"},
     "NOTE: PROCEDURE KORVA ended with completion code 0"},
    {"noprint-proc-maxiter", "class low race smoke; model low = age lwt race smoke; nloptions maxiter=1;",
     {"WARNING: The iteration limit (MAXITER=1) was reached before a convergence criterion was satisfied."},
     {"Convergence criterion (", "Pelto.Korva"}, "WARNING: PROCEDURE KORVA ended with completion code 4"},
    // Nominal targets never stopped on MISCCONV=.
    {"miscconv-nominal", "class race; model race = age lwt / link=mlogit miscconv=0.9;",
     {"NOTE: The training misclassification rate reached MISCCONV=; the optimization stops."}, {"ERROR"},
     "PROCEDURE KORVA ended with completion code"},
};

class SetupCheck : public testing::TestWithParam<Case> {};

TEST_P(SetupCheck, MessagesAndCode) {
    const Case& c = GetParam();
    mltest::Lib lib;
    lib.write("dec0.csv", "low,buy,rent\nno,20,10\nyes,90,35\n");
    const std::string id = c.id;
    const std::string proc = std::string("proc korva data=t.lowbw tirncat=work.bw") +
                             (id == "minimal-congra" ? " minimal=2" : "") +
                             (id.rfind("noprint-proc", 0) == 0 ? " noprint" : "") +
                             (id == "estiter-zero" ? " outest=t.e estiter=0" : "") +
                             (id.find("cost") != std::string::npos ? " outest=t.e" : "") + ";\n  ";
    const e2e::ZavRun run = e2e::runZav(
        lib, kDecision +
                 std::string("proc tirn data=t.lowbw catalog=work.bw; class low race smoke; var age lwt; target low; run;\n") +
                 proc + c.step + "\nrun;\n");
    for (const char* line : c.present) EXPECT_NE(run.log.find(line), std::string::npos) << c.id << ": " << line << "\n" << run.log;
    for (const char* text : c.absent) {
        if (std::string(text) == "Pelto.Korva")
            EXPECT_TRUE(run.tables.empty()) << c.id;
        else
            EXPECT_EQ(run.log.find(text), std::string::npos) << c.id << ": " << text << "\n" << run.log;
    }
    EXPECT_NE(run.log.find(c.completion), std::string::npos) << c.id << "\n" << run.log;
}

std::string caseName(const testing::TestParamInfo<Case>& i) {
    std::string s = i.param.id;
    for (char& ch : s)
        if (ch == '-') ch = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Steps, SetupCheck, testing::ValuesIn(kCases), caseName);

// The iterations the bridge printed (rows of IterHist).
size_t iterations(const e2e::ZavRun& run) {
    const auto t = run.all("Pelto.Korva.IterHist");
    return t.empty() ? 0 : t.back()->rows.size();
}

// The selection listing names the effects of each step after the intercepts: an ordinal target's
// cut points by their parameter names (the line said "Intercept" alone).
TEST(StepListing, NamesEachCutPoint) {
    mltest::Lib lib;
    const e2e::ZavRun run = e2e::runZav(
        lib, "proc tirn data=t.lowbw catalog=work.bw; class bwc race smoke; var age lwt; target bwc; run;\n"
             "proc korva data=t.lowbw tirncat=work.bw;\n  class bwc race smoke;\n"
             "  model bwc = age lwt race smoke / selection=forward;\nrun;\n");
    ASSERT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
    EXPECT_NE(run.listing.find("Intercept_C1 Intercept_C2 "), std::string::npos) << run.listing;
}

// STARTMISC= is the first iteration at which MISCCONV= may stop the run (it was read and never
// used: the conjugate gradients stopped at iteration 10 whatever it said).
TEST(Misconv, StartmiscSetsTheFirstIteration) {
    mltest::Lib lib;
    auto run = [&](const char* startmisc) {
        return e2e::runZav(lib, mltest::withCatalog(std::string("proc korva data=t.lowbw tirncat=work.bw;\n"
                                                                "  class low race smoke;\n"
                                                                "  model low = age lwt race smoke / miscconv=0.6") +
                                                    startmisc + ";\n  nloptions tech=congra;\nrun;\n"));
    };
    const e2e::ZavRun byDefault = run(""), fromTwo = run(" startmisc=2");
    const char* note = "NOTE: The training misclassification rate reached MISCCONV=; the optimization stops.";
    ASSERT_NE(byDefault.log.find(note), std::string::npos) << byDefault.log;
    ASSERT_NE(fromTwo.log.find(note), std::string::npos) << fromTwo.log;
    EXPECT_EQ(iterations(byDefault), 10u) << byDefault.log;
    EXPECT_EQ(iterations(fromTwo), 2u) << fromTwo.log;
}

// Without STARTMISC= the Newton techniques (the default below 40 parameters) and TRUREG look at
// MISCCONV= from iteration 3 on, DBLDOG from iteration 5: before it the rate is already below 0.6
// and the run goes on.
TEST(Misconv, DefaultStartByTechnique) {
    mltest::Lib lib;
    const std::pair<const char*, size_t> kTechniques[] = {
        {"", 3}, {"  nloptions tech=newrap;\n", 3}, {"  nloptions tech=trureg;\n", 3}, {"  nloptions tech=dbldog;\n", 5}};
    for (const auto& [tech, first] : kTechniques) {
        const e2e::ZavRun run = e2e::runZav(
            lib, mltest::withCatalog(std::string("proc korva data=t.lowbw tirncat=work.bw;\n  class low race smoke;\n"
                                                 "  model low = age lwt race smoke / miscconv=0.6;\n") +
                                     tech + "run;\n"));
        EXPECT_NE(run.log.find("NOTE: The training misclassification rate reached MISCCONV=; the optimization stops."),
                  std::string::npos)
            << tech << run.log;
        EXPECT_EQ(iterations(run), first) << tech << run.log;
    }
}

// NOSCALING keeps the columns as read: the conjugate gradients on lwt (about 100) and age take
// another path than on the centred and scaled columns (it had no effect at all), to the same
// maximum.
TEST(Scaling, NoscalingChangesThePathNotTheFit) {
    mltest::Lib lib;
    auto run = [&](const char* option, const char* out) {
        return e2e::runZav(lib, mltest::withCatalog(std::string("proc korva data=t.lowbw tirncat=work.bw outest=t.") + out +
                                                    option + ";\n  class low race smoke;\n  model low = age lwt race smoke;\n"
                                                             "  nloptions tech=congra gconv=1e-12 absfconv=0 absxconv=0 "
                                                             "absgconv=0 maxiter=5000 maxfunc=50000;\nrun;\n"));
    };
    const e2e::ZavRun scaled = run("", "s"), plain = run(" noscaling", "p");
    ASSERT_TRUE(e2e::errorLines(plain.log).empty()) << plain.log;
    EXPECT_NE(iterations(scaled), iterations(plain)) << scaled.log << plain.log;
    const lstest::Table s = e2e::outData(lib, "s"), p = e2e::outData(lib, "p");
    ASSERT_GE(s.size(), 1u);
    ASSERT_GE(p.size(), 1u);
    EXPECT_NEAR(s.num(0, "_ERR_"), p.num(0, "_ERR_"), 1e-6 * s.num(0, "_ERR_"));
}

// FORCE threads the sweeps of a likelihood fit below the size cut-off (the full sweep, the sweep of
// the active columns and the covariance): the timing table shows them on the step's threads, and
// the fit is the one of the calling thread. The sweeps ran on the calling thread whatever FORCE said.
TEST(ThreadedSweeps, ForceThreadsTheSweepsOfAFit) {
    mltest::Lib lib;
    auto run = [&](const char* perf, const char* out) {
        return e2e::runZav(lib, mltest::withCatalog(std::string("proc korva data=t.lowbw tirncat=work.bw outest=t.") + out +
                                                    ";\n  class low race smoke;\n  model low = age lwt race smoke;\n" + perf +
                                                    "run;\n"));
    };
    const e2e::ZavRun one = run("", "one"), forced = run("  performance threads cpucount=2 force details;\n", "two");
    ASSERT_TRUE(e2e::errorLines(forced.log).empty()) << forced.log;
    const auto timing = forced.all("PELTO.KORVA.ScalableTiming");
    ASSERT_EQ(timing.size(), 1u) << forced.listing;
    int sweepThreads = 0;
    for (size_t r = 0; r < timing[0]->rows.size(); ++r)
        if (timing[0]->text(r, "CodeSection") == "Threaded sweeps") sweepThreads = (int)timing[0]->num(r, "Threads");
    EXPECT_EQ(sweepThreads, 2) << forced.listing;
    const lstest::Table a = e2e::outData(lib, "one"), b = e2e::outData(lib, "two");
    ASSERT_GE(a.size(), 1u);
    ASSERT_GE(b.size(), 1u);
    for (const char* col : {"Intercept", "age", "lwt", "raceBLACK", "raceOTHER", "smokeNO"})
        EXPECT_NEAR(b.num(0, col), a.num(0, col), 1e-10 * (1 + std::fabs(a.num(0, col)))) << col;
}

// A nominal target's INEST= row is its start: with MAXITER=0 the estimates are the row's (they
// were the intercept-only start values whatever INEST= held), and ESTITER=1 writes one OUTEST=
// row per iteration (it wrote only the final row).
TEST(NominalInest, StartsFromTheRowAndWritesIterations) {
    mltest::Lib lib;
    const char* model = "  class race smoke;\n  model race = age lwt smoke / link=mlogit;\n";
    const e2e::ZavRun first = e2e::runZav(
        lib, mltest::withCatalog(std::string("proc korva data=t.lowbw tirncat=work.bw outest=t.fit;\n") + model +
                                 "run;\n"));
    ASSERT_TRUE(e2e::errorLines(first.log).empty()) << first.log;
    const lstest::Table fit = e2e::outData(lib, "fit");
    ASSERT_GE(fit.size(), 1u);
    const e2e::ZavRun again = e2e::runZav(
        lib, mltest::withCatalog(std::string("data t.start; set t.fit; if _TYPE_ = 'PARMS'; run;\n"
                                             "proc korva data=t.lowbw tirncat=work.bw inest=t.start outest=t.again;\n") +
                                 model + "  nloptions maxiter=0;\nrun;\n"));
    const lstest::Table re = e2e::outData(lib, "again");
    ASSERT_GE(re.size(), 1u) << again.log;
    int compared = 0;
    for (const std::string& col : fit.header) {
        if (col.rfind("Intercept", 0) != 0 && col.rfind("age", 0) != 0 && col.rfind("lwt", 0) != 0 &&
            col.rfind("smoke", 0) != 0)
            continue;
        EXPECT_NEAR(re.num(0, col), fit.num(0, col), 1e-12 * (1 + std::fabs(fit.num(0, col)))) << col << "\n" << again.log;
        ++compared;
    }
    EXPECT_GE(compared, 8) << "columns: " << fit.header.size();

    const e2e::ZavRun iter = e2e::runZav(
        lib, mltest::withCatalog(std::string("proc korva data=t.lowbw tirncat=work.bw outest=t.iter estiter=1;\n") +
                                 model + "run;\n"));
    const lstest::Table it = e2e::outData(lib, "iter");
    size_t parms = 0;
    for (size_t r = 0; r < it.size(); ++r) parms += it.text(r, "_TYPE_") == "PARMS";
    EXPECT_GE(parms, 3u) << iter.log;
}

}  // namespace
