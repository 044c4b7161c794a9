// The DATA step runs its statements over blocks of rows; what it writes, notes and refuses is
// what it gives one observation at a time (DSBLOCKROWS=1, the machine that runs one observation
// through all its statements before the next). Programs run by the zav runner with blocks of 1,
// 2, 3 and 1024 rows, so that block edges fall at every place of the small data sets; the data
// sets are compared byte for byte, the logs line for line.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/korva_e2e/zavrun.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::vector<std::string> log;                  // the lines of the log (NOTE, WARNING, ERROR) without times
    std::map<std::string, std::string> members;    // data set -> the bytes of its file ("" when none)
    std::string whole;                             // the whole log, for messages
};

// Run a program with DSBLOCKROWS=rows; the library B is a fresh folder of the scratch directory.
Outcome runWith(const e2e::Scratch& s, const std::string& program, int rows, const std::vector<std::string>& members) {
    const fs::path b = fs::path(s.dir()) / "b";
    std::error_code ec;
    fs::remove_all(b, ec);
    fs::create_directories(b);
    e2e::ZavRun r = e2e::runZav(s, "options dsblockrows=" + std::to_string(rows) + ";\nlibname b '" + b.string() +
                                       "';\n" + program);
    Outcome o;
    o.status = r.status;
    o.whole = r.log;
    std::istringstream in(r.log);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("NOTE", 0) == 0 || line.rfind("WARNING", 0) == 0 || line.rfind("ERROR", 0) == 0)
            o.log.push_back(std::regex_replace(line, std::regex(R"( \([0-9.]+ seconds\))"), ""));
    for (const std::string& m : members) o.members[m] = fs::exists(b / (m + ".zds")) ? e2e::readFile((b / (m + ".zds")).string()) : "";
    return o;
}

// The outcome by blocks of every size equals the outcome one observation at a time.
void expectSameByBlocks(const e2e::Scratch& s, const std::string& id, const std::string& program,
                        const std::vector<std::string>& members, Outcome* rowwise = nullptr) {
    Outcome one = runWith(s, program, 1, members);
    for (int rows : {2, 3, 1024}) {
        Outcome block = runWith(s, program, rows, members);
        EXPECT_EQ(block.status, one.status) << id << " by " << rows << "\n" << block.whole;
        EXPECT_EQ(block.log, one.log) << id << " by " << rows;
        for (const std::string& m : members)
            EXPECT_TRUE(block.members[m] == one.members[m]) << id << " by " << rows << ": the data set " << m << " differs";
    }
    if (rowwise) *rowwise = one;
}

// Ten observations: i 1..10, x = i - 4 (0 at i = 4), y with special missing values, a text c.
const char* kSource =
    "data b.src;\n"
    "  length c $ 6;\n"
    "  do i = 1 to 10;\n"
    "    x = i - 4;\n"
    "    y = i * 0.5;\n"
    "    if i = 3 then y = .A;\n"
    "    if i = 6 then y = ._;\n"
    "    if i = 8 then y = .;\n"
    "    c = substr('ab cdfoo  x', i, 2);\n"
    "    output;\n"
    "  end;\n"
    "run;\n";

struct StepCase {
    const char* id;
    const char* step;     // after the source data set
    int status;           // the runner's exit status
    const char* logHas;   // a text of the log, or ""
};

const StepCase kSteps[] = {
    {"arithmetic-notes", "data b.out; set b.src; z = 10 / x + y; w = -y; v = y * 2 - x; run;", 0,
     "Division by zero; the result was set to missing (1 time)"},
    {"chains-notes",
     "data b.out; set b.src; z = i + 2 * y; q = i - x / y; r = 1 / (x * 0); s = i * 1e308 * 10; t = i + 1e308 * 10;"
     " u = y / 1e-320 / 1e10; v = x * y - y / x + 3; o = i / (x * 1e308); p = i - (1e308 * x); w = i * (y / x); run;", 0,
     "The result of an operation is too large for a number; it was set to missing"},
    {"copies-missing",
     "data b.out; set b.src; a = y; m = missing(y); if mod(i, 3) ne 1 then do; b = y; n = missing(y); x = x; end;"
     " d = a * 2 + b; run;", 0, ""},
    {"missing-conditions",
     "data b.out; set b.src; if missing(y) then z = 1; else z = 2; if missing(q) then w = 3; if not missing(y) then v = 4;"
     " if missing(x) then delete; if missing(y) then m = 5; if missing(y); run;", 0, ""},
    {"subset-delete-return",
     "data b.out; set b.src; if mod(i, 3) = 0 then delete; if i = 5 then return; z = 10 / x; if z > -5; q = i * 2; run;", 0, ""},
    {"stop", "data b.out; set b.src; z = 1 / x + y; if i = 5 then stop; run;", 0,
     "Division by zero; the result was set to missing (1 time)"},
    {"stop-before-notes", "data b.out; set b.src; if i = 2 then stop; z = 1 / x + y; run;", 0, ""},
    {"abort", "data b.out; set b.src; z = 1 / x + y; if i = 6 then abort; run;", 3,
     "The ABORT statement ended the DATA step at observation 6."},
    {"subscript", "data b.out; set b.src; array a[3] _temporary_ (1 2 3); z = a[i] + y; run;", 3,
     "Array subscript out of range: a[4] of an array of dimension [3], at observation 4."},
    {"do-loops",
     "data b.out; set b.src; s = 0; do k = 1 to i; s = s + k; end; t = 0; do while (t < i); t = t + 2; end;"
     " u = i; do until (u <= 0); u = u - 3; end; run;", 0, ""},
    {"do-missing", "data b.out; set b.src; s = 0; do k = 1 to y; s = s + k; end; run;", 3,
     "The start, end or BY value of the DO loop is missing (observation 3)."},
    {"goto-back", "data b.out; set b.src; n = 0; again: n = n + 1; if n < mod(i, 4) then goto again; run;", 0, ""},
    {"goto-forward", "data b.out; set b.src; if x < 0 then goto done; z = 1 / x; done: q = i; run;", 0,
     "Division by zero; the result was set to missing (1 time)"},
    {"select",
     "data b.out; set b.src; length w $ 8; select (mod(i, 3)); when (0) w = 'zero'; when (1) w = 'one';"
     " otherwise w = 'more'; end; select; when (x < 0) v = -1; when (x = 0) v = 0; otherwise v = 1; end;"
     " select (c); when ('ab') t = 1; otherwise; end; run;", 0, ""},
    {"select-nowhen", "data b.out; set b.src; select (i); when (1, 2, 3, 4, 5, 6) z = 1; end; run;", 3,
     "No WHEN of the SELECT group matched the value 7"},
    {"retain-sum", "data b.out; set b.src; retain r 100; r = r - i; total + x; cnt + 1; run;", 0, ""},
    {"output", "data b.out; set b.src; output; if mod(i, 2) = 0 then do; i = -i; output; end; run;", 0, ""},
    {"and-or", "data b.out; set b.src; if x ne 0 and 1 / x > 0.2 then f = 1; if x = 0 or 1 / x < 0 then g = 1;"
               " h = not (y > 1); run;", 0, ""},
    {"n-where", "data b.out; set b.src(where=(i >= 3 and i ne 6) firstobs=2); nn = _n_; run;", 0, ""},
    {"texts", "data b.out; set b.src; length c2 $ 6; c2 = upcase(c) || put(i, 2.); substr(c2, 1, 1) = 'z';"
              " m = missing(c); l = length(c); %qmnormcp(c, nc) %qmnormcp(y, ny) if c2 > 'zB' then z = 1; run;", 0, ""},
    {"functions", "data b.out; set b.src; e = exp(x * 200); l = log(x); r = sqrt(x); m = max(x, y, .); a = mean(y, .);"
                  " p = x ** 0.5; n = nmiss(x, y); f = floor(y); z = round(y, 0.1); run;", 0,
     "Invalid argument to function LOG; the result was set to missing (4 times)"},
    {"set-in-if", "data b.out; if _n_ <= 20 then set b.src; z = i * 2; run;", 0, ""},
    {"keep-drop-rename", "data b.out(keep=i z rename=(z=zz)) b.two(drop=c); set b.src; z = x * y; run;", 0, ""},
    {"null", "data _null_; set b.src; z = 1 / x; run;", 0, "Division by zero; the result was set to missing (1 time)"},
    {"no-variables", "data b.out(drop=c i x y d) b.two(keep=y c i d); set b.src; length d $ 2; d = c; run;", 0,
     "The data set B.OUT has 10 observations and 0 variables."},
    // Runs of copies and products summed into one variable (a linear predictor), over rows with
    // missing values, an overflow and infinity, with copies that chain, a variable read by a
    // product and then given another's values, rows some of which were deleted, and a jump into
    // the middle of a run.
    {"linear-sums",
     "data b.out; set b.src; t = i; l = 1; l = l + (0.5 * t); t = x; l = l + (t * 0.25); l = l + (2 * y); t = y;"
     " k = -i; k = k + (1e308 * i); k = k + (1e308 * t); k = k + (3 * x); u = 1; u = u + (x * 0); u = u + (2 * i); run;", 0,
     "Missing values were generated as a result of performing an operation on missing values"},
    {"linear-overflow", "data b.out; set b.src; k = 0; k = k + (1e308 * i); k = k + (1e308 * i); k = k + (2 * i); run;", 0,
     "The result of an operation is too large for a number; it was set to missing"},
    {"linear-infinite", "data b.out; set b.src; h = 1e308 * 10; k = 0; k = k + (h * 1); k = k + (-1 * h); k = k + (2 * i); run;", 0,
     ""},
    {"linear-copies",
     "data b.out; set b.src; l = 0; t = x; u = t; l = l + (3 * u); t = i; l = l + (2 * t); l = l + (5 * x); x = i;"
     " l = l + (7 * x); u = l; v = u; run;", 0, ""},
    {"linear-self", "data b.out; set b.src; l = i; l = l + (2 * l); l = l + (3 * i); m = i; m = m + (2 * i); l = m;"
                    " m = m + (4 * l); m = m + (1 * i); run;", 0, ""},
    {"linear-deleted", "data b.out; set b.src; if mod(i, 3) = 0 then delete; l = 0; l = l + (2 * x); l = l + (3 * i); run;", 0, ""},
    // Texts, elements and SUBSTR as targets (each row in turn), subscripts that are not whole,
    // missing or out of range naming the observation that has them.
    {"text-targets",
     "data b.out; set b.src; array t[3] $ 4 _temporary_ ('one' 'two' 'six'); array n[3] n1-n3;"
     " array s[2] $ 8 s1 s2; length w $ 4 u $ 3; k = 1 + mod(i, 3); w = t[k]; n[k] = i; s1 = c; s2 = 'a longer';"
     " s[1 + (i > 5)] = w; substr(w, 2, 1) = put(k, 1.); v = t[4 - k]; u = s[1 + (x > 0)]; run;", 0, ""},
    {"text-subscript-range", "data b.out; set b.src; array t[3] $ 4 _temporary_ ('one' 'two' 'six'); w = t[i]; run;", 3,
     "Array subscript out of range: t[4] of an array of dimension [3], at observation 4."},
    {"subscript-not-whole", "data b.out; set b.src; array t[3] $ 4 _temporary_ ('one' 'two' 'six'); k = 1;"
                            " if i = 4 then k = 2.5; w = t[k]; run;", 3,
     "Array subscript out of range: t[2.5] of an array of dimension [3], at observation 4."},
    {"subscript-missing", "data b.out; set b.src; array t[3] $ 4 _temporary_ ('one' 'two' 'six'); k = 1;"
                          " if i = 5 then k = .; w = t[k]; run;", 3, "at observation 5."},
    {"subscript-zero", "data b.out; set b.src; array n[2] n1-n2; k = 2 - (i = 7) * 2; n[k] = i; run;", 3,
     "Array subscript out of range: n[0] of an array of dimension [2], at observation 7."},
    {"linear-jump-in",
     "data b.out; set b.src; l = 0; if x > 0 then goto mid; l = l + (2 * i); l = l + (4 * i); mid: l = l + (3 * i);"
     " l = l + (5 * x); run;", 0, ""},
};

}  // namespace

// Every statement kind, around the edges of blocks of 2, 3 and 1024 rows, against one
// observation at a time: the same data sets, the same notes and counts, the same errors naming
// the same observation.
TEST(DataStepBlocks, StatementsGiveTheSameByBlocksAsOneAtATime) {
    e2e::Scratch s;
    for (const StepCase& c : kSteps) {
        Outcome one;
        expectSameByBlocks(s, c.id, std::string(kSource) + c.step + "\n", {"out", "two"}, &one);
        EXPECT_EQ(one.status, c.status) << c.id << "\n" << one.whole;
        if (*c.logHas) {
            EXPECT_NE(one.whole.find(c.logHas), std::string::npos) << c.id << "\n" << one.whole;
        }
    }
}

// The scoring code PROC KORVA writes for a logit with class and interval inputs, over new data
// with missing inputs, special missing values, unseen and blank levels and a missing target:
// the same data set by blocks (edges inside the data) as one observation at a time, and the
// same notes.
TEST(DataStepBlocks, GeneratedScoringCodeGivesTheSameByBlocks) {
    e2e::Scratch s;
    const std::string code = s.dir() + "/code.zav";
    const std::string fit =
        "data b.train; set t.birthwt_train; length low $ 3; if bwt < 2500 then low = 'yes'; else low = 'no'; run;\n"
        "proc tirn data=b.train catalog=b.cat; class low race smoke; var age lwt; target low; run;\n"
        "proc korva data=b.train tirncat=b.cat noprint; class low race smoke; model low = age lwt race smoke;\n"
        "  code file='" + code + "' residual;\nrun;\n"
        "data b.new; set t.birthwt_test; length low $ 3; if bwt < 2500 then low = 'yes'; else low = 'no';\n"
        "  if mod(_n_, 7) = 3 then age = .;\n"
        "  if mod(_n_, 11) = 4 then lwt = .A;\n"
        "  if mod(_n_, 13) = 5 then lwt = ._;\n"
        "  if mod(_n_, 5) = 2 then race = 'purple';\n"
        "  if mod(_n_, 9) = 1 then smoke = ' ';\n"
        "  if mod(_n_, 6) = 0 then low = 'maybe';\n"
        "  if mod(_n_, 8) = 7 then low = ' ';\n"
        "run;\n";
    const std::string score = "data b.scored; set b.new; %include '" + code + "'; run;\n";
    Outcome one;
    expectSameByBlocks(s, "logit", fit + score, {"scored"}, &one);
    ASSERT_EQ(one.status, 0) << one.whole;
    ASSERT_FALSE(one.members["scored"].empty());
}

namespace {

// 6000 observations of 24 bytes: three blocks of checksums (2730 records each but the last),
// whose edges fall inside blocks of rows of every size. x is missing at every 500th from i = 7.
const char* kLong =
    "data b.long;\n"
    "  length c $ 5;\n"
    "  do i = 1 to 6000;\n"
    "    x = i * 0.25;\n"
    "    if mod(i, 500) = 7 then x = .;\n"
    "    c = put(i, 5.);\n"
    "    output;\n"
    "  end;\n"
    "run;\n";

}  // namespace

// SET reads a data set of several checksum blocks in order, with WHERE=, FIRSTOBS= and OBS=:
// every observation chosen, once, in order, with its values (worked out here from how the data
// set was made), by blocks as one observation at a time.
TEST(DataStepBlocks, SetReadsEveryObservationOfEveryChecksumBlock) {
    e2e::Scratch s;
    const std::string step =
        "data b.out; set b.long(where=(i < 2700 or i > 2760) firstobs=2 obs=5990); y = x * 2; run;\n"
        "data t.out; set b.out; run;\n";
    Outcome one;
    expectSameByBlocks(s, "set-where", std::string(kLong) + step, {"out"}, &one);
    ASSERT_EQ(one.status, 0) << one.whole;
    lstest::Table t = lstest::readTableFile(s.dir() + "/out.csv");
    size_t row = 0;
    for (int i = 2; i <= 5990; ++i) {
        if (i >= 2700 && i <= 2760) continue;
        ASSERT_LT(row, t.size());
        EXPECT_EQ(t.num(row, "i"), i) << "row " << row;
        if (i % 500 == 7) EXPECT_TRUE(std::isnan(t.num(row, "y"))) << "i = " << i;
        else EXPECT_EQ(t.num(row, "y"), i * 0.5) << "i = " << i;
        std::string c = std::to_string(i);
        EXPECT_EQ(t.text(row, "c"), std::string(5 - c.size(), ' ') + c) << "i = " << i;   // put(i, 5.)
        ++row;
    }
    EXPECT_EQ(row, t.size());
}

// One bit changed in the second of three checksum blocks: SET stops there with the error that
// names the block, the step ends with code 1008 and writes no data set, by blocks and one
// observation at a time, with and without WHERE=.
TEST(DataStepBlocks, SetStopsAtADamagedBlock) {
    e2e::Scratch s;
    const fs::path b = fs::path(s.dir()) / "b";
    fs::create_directories(b);
    const std::string lib = "libname b '" + b.string() + "';\n";
    ASSERT_EQ(e2e::runZav(s, lib + kLong).status, 0);
    std::string bytes = e2e::readFile((b / "long.zds").string());
    ASSERT_GT(bytes.size(), 64u + 6000 * 24);
    bytes[64 + 4000 * 24 + 10] ^= 0x04;   // inside observation 4001
    s.write("b/long.zds", bytes);
    for (int rows : {1, 1024})
        for (const char* where : {"", "(where=(i > 100))"}) {
            const std::string id = std::to_string(rows) + " rows " + where;
            e2e::ZavRun r = e2e::runZav(s, "options dsblockrows=" + std::to_string(rows) + ";\n" + lib +
                                               "data b.out; set b.long" + where + "; y = x + 1; run;\n");
            EXPECT_EQ(r.status, 3) << id << "\n" << r.log;
            EXPECT_NE(r.log.find("ERROR: The data set B.LONG is damaged: block 2 of 3 (observations 2731 to 5460) "
                                 "does not match its checksum."),
                      std::string::npos)
                << id << "\n" << r.log;
            EXPECT_FALSE(fs::exists(b / "out.zds")) << id;
        }
}
