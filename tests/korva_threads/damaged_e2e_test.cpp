// A data set with a damaged block of records, read by each reading path: KORVA without a
// catalog (the class levels counted on threads), with a catalog on the data and on its coded
// copy, with and without a class input, on every thread setting; PROC SORT, PROC TIRN and the
// DATA step. Each ends its step with the ERROR that names the block and completion code 1008,
// exit status 3. A KORVA step without a catalog used to abort the whole process after the ERROR
// ("terminate called after throwing an instance of 'zavh::StepAbort'", status 134): the clean-up
// of its levelization threads waited on an event while the step unwound, and the wait threw the
// step's end once more.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../korva_e2e/zavrun.h"

namespace {

// Flip one bit of a record late in the data set file in, into the file out.
void damage(const std::string& in, const std::string& out) {
    std::string bytes = e2e::readFile(in);
    ASSERT_GT(bytes.size(), 100000u) << in;
    // The records follow a 64-byte preamble and fill all but the file's last few hundred bytes.
    bytes[64 + (bytes.size() - 64) * 9 / 10] ^= 0x10;
    std::ofstream(out, std::ios::binary) << bytes;
}

}  // namespace

TEST(DamagedBlock, EveryReadingPathEndsTheStepWith1008) {
    e2e::Scratch s;
    const std::string lib = s.dir() + "/lib";
    std::filesystem::create_directory(lib);
    const std::string libname = "libname d '" + lib + "';\n";
    const e2e::ZavRun made = e2e::runZav(
        s, libname +
               "data d.good;\n"
               "  do i = 1 to 20000;\n"
               "    x1 = mod(i * 7919, 1000) / 100; x2 = mod(i * 104729, 613) / 61; c = mod(i, 5); f = 1;\n"
               "    y = (x1 + c / 3 + mod(i * 31, 17) / 10 > 5);\n"
               "    output;\n"
               "  end;\n"
               "  drop i;\n"
               "run;\n"
               "proc tirn data=d.good catalog=d.cat out=d.coded; class y c; var x1 x2; target y; run;\n");
    ASSERT_EQ(made.status, 0) << made.log;
    damage(lib + "/good.zds", lib + "/bad.zds");
    damage(lib + "/coded.zds", lib + "/badcoded.zds");

    struct Path {
        const char* id;
        const char* step;
        const char* data;   // the data set the ERROR names
    };
    const Path paths[] = {
        {"korva-levels", "proc korva data=d.bad; class y c; model y = x1 x2 c; run;\n", "D.BAD"},
        {"korva-levels-target-only", "proc korva data=d.bad; class y; model y = x1 x2; run;\n", "D.BAD"},
        {"korva-interval", "proc korva data=d.bad; model x1 = x2 c; run;\n", "D.BAD"},
        {"korva-catalog", "proc korva data=d.bad tirncat=d.cat; class y c; model y = x1 x2 c; run;\n", "D.BAD"},
        {"korva-coded", "proc korva data=d.badcoded tirncat=d.cat; class y c; model y = x1 x2 c; run;\n",
         "D.BADCODED"},
        {"sort", "proc sort data=d.bad out=d.sorted; by c; run;\n", "D.BAD"},
        {"tirn", "proc tirn data=d.bad catalog=d.cat2; class y c; var x1 x2; target y; run;\n", "D.BAD"},
        {"datastep", "data d.copy; set d.bad; run;\n", "D.BAD"},
    };
    const char* const settings[] = {"options cpucount=8;\n", "options cpucount=1;\n", "options threads=no;\n"};
    for (const Path& p : paths)
        for (const char* setting : settings) {
            SCOPED_TRACE(std::string(p.id) + " " + setting);
            const e2e::ZavRun r = e2e::runZav(s, libname + setting + p.step);
            EXPECT_EQ(r.status, 3) << r.log;
            EXPECT_EQ(r.log.find("terminate called"), std::string::npos) << r.log;
            EXPECT_NE(r.log.find(std::string("ERROR: The data set ") + p.data + " is damaged: block "), std::string::npos)
                << r.log;
            EXPECT_NE(r.log.find("ended with completion code 1008"), std::string::npos) << r.log;
        }
}
