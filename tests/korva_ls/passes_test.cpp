// The prediction pass over training data through a whole KORVA step: the OUT= predictions,
// residuals, standardized and studentized residuals equal R's fitted, residuals, rstandard and
// rstudent (tests/oracles/korva_ls/obs_<model>.csv), with and without a frequency variable.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/commands.h"
#include "host/core/options.h"
#include "host/core/program.h"
#include "host/core/vector.h"
#include "ls_fixture.h"
#include "zav/calls.h"
#include "tests/support/checked_run.h"

using namespace lstest;

namespace {

// Each case pairs a reference table with the statement that produces matching output: `fixture`
// only selects the obs_ file to compare against, while `freq` is what changes the program.
struct PassCase {
    const char* id;
    const char* fixture;
    const char* freq;      // the FREQ statement, or ""
};
const PassCase kPasses[] = {{"unweighted", "main_effect", ""}, {"frequency", "freq", "freq f;"}};

// Both cases run the same model in a fresh directory and differ only in the frequency statement
// and reference file, so "frequency" adds "freq f;" and reads obs_freq.csv.
TEST(LinearTrainingPass, OutRowsEqualRstandardAndRstudent) {
    for (const PassCase& c : kPasses) {
        zavh::hostInit();
        // A writable array declared inside the loop, because mkdtemp overwrites the X's in place
        // and needs them again for the next case.
        char t[] = "/tmp/zavlspassXXXXXX";
        const std::string dir = mkdtemp(t);
        std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_ls/birthwt.csv", dir + "/birthwt.csv");
        // The library t is the temporary directory, so the scored table lands beside the copied
        // input as scored.csv. The frequency statement goes into both steps, and the second reads
        // the catalog work.bw that the first names.
        const std::string prog = "libname t csv '" + dir + "';\n"
                                 "proc tirn data=t.birthwt catalog=work.bw; class race smoke ht ui; var bwt age lwt; " +
                                 std::string(c.freq) + " target bwt; run;\n"
                                 "proc korva data=t.birthwt tirncat=work.bw noprint; class race smoke ht ui; " +
                                 std::string(c.freq) +
                                 " model bwt = race smoke ht ui age lwt / coding=effect;"
                                 " score data=t.birthwt role=train out=t.scored additionalresiduals; run;\n";
        EXPECT_EQ(zavcheck::runProgram(prog, "passes.zav").highest, 0) << c.id;
        zavh::resetOptions();
        const Table got = readTableFile(dir + "/scored.csv");
        const Table want = readTable("korva_ls/obs_" + std::string(c.fixture) + ".csv");
        // Must hold before the loop, which uses one row index for both tables; rows are paired by
        // position, so output order matters too.
        ASSERT_EQ(got.size(), want.size()) << c.id;
        for (size_t r = 0; r < want.size(); ++r) {
            const std::string row = std::string(c.id) + " row " + std::to_string(r + 1);
            EXPECT_TRUE(close(got.num(r, "P_bwt"), want.num(r, "fitted"), row + " P_"));
            EXPECT_TRUE(close(got.num(r, "R_bwt"), want.num(r, "resid"), row + " R_"));
            EXPECT_TRUE(close(got.num(r, "RS_bwt"), want.num(r, "rstandard"), row + " RS_"));
            EXPECT_TRUE(close(got.num(r, "RT_bwt"), want.num(r, "rstudent"), row + " RT_"));
            // The expected E_ value is derived from the reference residual by squaring it: a
            // residual of -3 requires 9.
            const double r2 = want.num(r, "resid") * want.num(r, "resid");
            EXPECT_TRUE(close(got.num(r, "E_bwt"), r2, row + " E_"));
        }
        // With an error_code, remove_all reports a file system error there instead of throwing, so
        // failed cleanup does not fail the test.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
}

}  // namespace
