// End to end: a step whose statements are rejected ends with 3000 and the next step still runs.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../support/error_status.h"

namespace {

// Writes the program to a .zav file, runs the zav binary on it through the shell and returns what
// it printed, standard error included. *status gets the exit code, or -1 when popen fails or the
// shell does not exit normally. It must be called from inside a running test, because the file
// name comes from current_test_info().
std::string runZav(const std::string& program, int* status) {
    // One file per test: ctest runs the cases in parallel.
    std::string path = std::string(ZAV_BINARY_DIR) + "/host_parse_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".zav";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command below reads it.
    std::ofstream(path) << program;
    std::string cmd = std::string(ZAV_BINARY_DIR) + "/bin/zav run " + path + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 512> buf;
    while (p && fgets(buf.data(), (int)buf.size(), p)) out += buf.data();
    // pclose waits for the child and returns its wait status, not its exit code. The output has
    // been read to its end by then, so the child cannot be stuck on a full pipe.
    int rc = p ? pclose(p) : -1;
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    zavcheck::errorMeansFailure(*status, out, "zav run " + path);
    return out;
}

}  // namespace

// NAMELEN=10 lies below the lower limit of 20, and the reported column is that of the value: in
// 'proc korva namelen=10' the 10 starts at column 20.
TEST(ParserEndToEnd, RejectedStepEndsWith3000AndTheNextStepRuns) {
    int status = 0;
    std::string out = runZav("proc korva namelen=10;\nrun;\n"
                             "proc morven maxtime=5 adjustfactor=0.5;\nrun;\n",
                             &status);
    EXPECT_NE(out.find("ERROR: line 1, column 20: NAMELEN= must be between 20 and 200 (found 10)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR: PROCEDURE KORVA ended with completion code 3000"), std::string::npos) << out;
    // The MORVEN step comes after the rejected one and still ends with 0, so the error is confined
    // to its own step.
    EXPECT_NE(out.find("NOTE: PROCEDURE MORVEN ended with completion code 0"), std::string::npos) << out;
    // One failed step is enough for exit status 4, although the last step succeeded.
    EXPECT_EQ(status, 4);
}

TEST(ParserEndToEnd, DebugOptionTracesTokensAndActions) {
    int status = 0;
    std::string out = runZav("options debug=syn;\nproc morven maxtime=5;\nrun;\n"
                             "options debug=sem;\nproc morven adjustfactor=0.5;\nrun;\n",
                             &status);
    EXPECT_NE(out.find("SYN: line 2, column 13: NAMEX maxtime"), std::string::npos) << out;
    // No slot 5 line may appear at all: the first step runs under debug=syn, which traces tokens
    // and not actions, and the second gives only ADJUSTFACTOR=, which lands in slot 6.
    EXPECT_EQ(out.find("SEM: slot 5"), std::string::npos) << out;
    EXPECT_NE(out.find("SEM: slot 6 = 0.5 (ADJUSTFACTOR=)"), std::string::npos) << out;
    EXPECT_EQ(status, 0);
}

TEST(ParserEndToEnd, DataSetsOpenWhileParsing) {
    std::string dir = std::string(ZAV_BINARY_DIR) + "/host_parse_data";
    std::string mk = "mkdir -p " + dir;
    ASSERT_EQ(std::system(mk.c_str()), 0);
    std::ofstream(dir + "/train.csv") << "y,a,b,name\n1,2,3,x\n0,1,1,y\n";
    // MORVEN reads its own tables: fine bins and constraints.
    std::ofstream(dir + "/bins.csv") << "display_var,low,high,varG,varB,woe,woetrend\nx,0,1,5,3,0,0\nx,1,2,3,5,0,1\n";
    std::ofstream(dir + "/parms.csv") << "display_var,minBinG,minBinB,minBinTol,maxBinTol,minBinWidth,maxBinWidth,"
                                         "minBinDiff,minnumbin,maxnumbin,woeTrend\nx,0,0,0,0,0,0,0,1,2,0\n";
    int status = 0;
    // Five steps share one program: a good KORVA step, one with an unknown data-set option, one
    // with an unknown CLASS variable, a MORVEN step with two outputs, and a KORVA step without
    // DATA=. The order matters for the last one, which reads WORK.ST because the MORVEN step
    // created it last.
    std::string out = runZav("libname d csv '" + dir + "';\noptions debug=sem;\n"
                             "proc korva data=d.train(keep=y a b where=(a > 0)) namelen=30;\n"
                             "  class b;\n  model y = a|b / selection=s choose=s;\nrun;\n"
                             "proc korva data=d.train(bogus=1);\nrun;\n"
                             "proc korva data=d.train;\n class zz;\nrun;\n"
                             "proc morven data=d.bins param=d.parms output=out status=st maxtime=3 adjustfactor=0.5;\nrun;\n"
                             "proc korva;\nrun;\n",
                             &status);
    for (const char* want : {"SEM: slot 6 = data set D.TRAIN (input, look-up)", "SEM: slot 25 = 3 (SELECTION=S)",
                             "SEM: slot 15 = 2 (CHOOSE=S)", "SEM: slot 2: 1 class variable(s)",
                             "ERROR: line 7, column 25: bogus is not a data-set option the host knows",
                             "ERROR: line 10, column 8: variable zz is not in D.TRAIN",
                             "SEM: slot 3 = data set WORK.OUT (output)", "SEM: slot 4 = data set WORK.ST (output)",
                             // Without DATA= the last data set a step created is read.
                             "SEM: default DATA=WORK.ST"})
        EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
    EXPECT_EQ(status, 4);
}

TEST(ParserEndToEnd, DeepAndLongWhereClausesNeverCrashTheRun) {
    // 10,000 nested parentheses in WHERE= ended the run with signal 11 and no message.
    std::string dir = std::string(ZAV_BINARY_DIR) + "/host_parse_where";
    std::string mk = "mkdir -p " + dir;
    ASSERT_EQ(std::system(mk.c_str()), 0);
    std::ofstream(dir + "/train.csv") << "y,age,low\n1,20,1\n0,30,2\n1,40,0\n0,50,4\n";
    auto rep = [](const std::string& s, int n) {
        std::string r;
        for (int i = 0; i < n; ++i) r += s;
        return r;
    };
    std::string chain = "low > 0";
    // This builds 100,001 comparisons joined by OR. The clause is long but not nested, so the
    // limit of 100 levels must not reject it.
    for (int i = 0; i < 100000; ++i) chain += " or low > 0";
    const std::string deep = "WHERE clause: the clause is nested more than 100 levels deep";
    int status = 0;
    std::string out = runZav("libname d csv '" + dir + "';\n" +                                     // 1
                                 "proc korva data=d.train(where=(" + rep("(", 10000) + "low > 0" +  // 2
                                 rep(")", 10000) + "));\n model y = age;\nrun;\n" +                 // 3-4
                                 "proc korva data=d.train(where=(" + chain + "));\n" +              // 5
                                 " model y = age;\nrun;\n" +                                        // 6-7
                                 "proc korva data=d.train;\n model y = age;\n" +                    // 8-9
                                 " score data=d.train(where=(" + rep("not ", 100000) + "low > 0)) out=o;\nrun;\n" +
                                 "proc korva data=d.train(where=(low > 0 and\n agee > 30));\n model y = age;\nrun;\n" +
                                 "proc korva data=d.train(where=(" + rep("-", 100000) + "low > 0));\nrun;\n",
                             &status);
    for (const std::string& want : std::vector<std::string>{
             "ERROR: line 2, column 132: " + deep,
             "ERROR: PROCEDURE KORVA ended with completion code 3000",
             "ERROR: line 10, column 428: " + deep,
             "ERROR: line 13, column 2: WHERE clause: the variable AGEE is not in the data set (did you mean age?). (data set "
             "D.TRAIN)",
             "ERROR: line 16, column 132: " + deep,
         })
        EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out.substr(0, 4000);
    // The long chain of ORs is read and the step runs.
    EXPECT_EQ(out.find("ERROR: line 5"), std::string::npos) << out.substr(0, 4000);
    size_t steps = 0;
    // The text before the completion code is the same for good and failed steps, so this counts
    // every KORVA step that reached its end; a crash would leave fewer than five.
    for (size_t p = out.find("PROCEDURE KORVA ended"); p != std::string::npos; p = out.find("PROCEDURE KORVA ended", p + 1))
        ++steps;
    EXPECT_EQ(steps, 5u) << out.substr(0, 4000);
    // runZav gives -1 when the shell did not exit normally, and 0 would hide the four rejected
    // steps.
    EXPECT_GT(status, 0) << "the run ends normally with a nonzero status";
}

TEST(ParserEndToEnd, UnknownVariablesNameTheDataSetAndTheirPlace) {
    // "Variable agee was not found." named neither the data set nor the place.
    std::string dir = std::string(ZAV_BINARY_DIR) + "/host_parse_names";
    std::string mk = "mkdir -p " + dir;
    ASSERT_EQ(std::system(mk.c_str()), 0);
    std::ofstream(dir + "/pima.csv") << "diabetes,Age,glucose,mass\n1,50,148,33.6\n0,31,85,26.6\n1,32,183,23.3\n";
    int status = 0;
    std::string out = runZav("libname d csv '" + dir + "';\n"
                             "proc korva data=d.pima;\n model diabetes = glucose agee;\nrun;\n"
                             "proc korva data=d.pima;\n class Agge;\n model diabetes = glucose;\nrun;\n"
                             "proc korva data=d.pima(keep=diabetes glucos);\n model diabetes = glucose;\nrun;\n"
                             "proc korva data=d.pima(where=(agee > 30));\n model diabetes = glucose;\nrun;\n",
                             &status);
    // The suggestion uses the spelling of the data file, Age, whatever the case of the name typed.
    // MODEL, CLASS and WHERE= errors point at the name itself, while the KEEP= error points at
    // column 17, where d.pima starts.
    for (const char* want : {
             "ERROR: line 3, column 27: variable agee is not in D.PIMA; did you mean Age?",
             "ERROR: line 6, column 8: variable Agge is not in D.PIMA; did you mean Age?",
             "ERROR: line 9, column 17: KEEP= of D.PIMA: The variable glucos is not in the data set D.PIMA (did you mean "
             "glucose?).",
             "ERROR: line 12, column 31: WHERE clause: the variable AGEE is not in the data set (did you mean Age?). (data set "
             "D.PIMA)",
         })
        EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
    EXPECT_GT(status, 0);
}
