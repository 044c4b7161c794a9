// CODE statements that cannot be carried out end the step with their message and completion
// code, and leave no file behind.
#include <filesystem>
#include <string>

#include "tests/host_datastep/datastep_fixture.h"

namespace {

class CodeErrors : public DataStepTest {
public:
    void SetUp() override {
        DataStepTest::SetUp();
        std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_ls/birthwt.csv", path("birthwt.csv"));
    }
    int fit(const std::string& code) {
        return run("proc tirn data=t.birthwt catalog=work.bw; class race smoke; var bwt lwt; target bwt; run;\n"
                   "proc korva data=t.birthwt tirncat=work.bw noprint; class race smoke; model bwt = race smoke lwt;\n " +
                   code + "\nrun;\n");
    }
    // Files of the library folder other than the data.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> v;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename() != "birthwt.csv") v.push_back(e.path().filename().string());
        return v;
    }
};

TEST_F(CodeErrors, CodeThatCannotBeWrittenEndsTheStep) {
    std::filesystem::create_directory(path("sub"));
    struct Case {
        const char* id;
        std::string stmt;
        int rc;
        std::string error;
    };
    const Case cases[] = {
        {"no-folder", "code file='" + path("nofolder/c.zav") + "';", 1020,
         "ERROR: The code cannot be written to the file " + path("nofolder/c.zav") + ": No such file or directory."},
        {"a-folder", "code file='" + path("sub") + "';", 1020,
         "ERROR: The code cannot be written to the file " + path("sub") + ": Is a directory."},
        {"file-and-catalog", "code file='" + path("c.zav") + "' catalog=work.cat.entry;", 2000,
         "ERROR: The CODE statement gives both FILE= and CATALOG=; a CODE statement writes to one destination only."},
        {"unassigned-fileref", "code file=myref;", 1020,
         "ERROR: The fileref MYREF is not assigned; give FILE= a quoted path."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit(c.stmt), c.rc) << c.id << "\n" << allLog();
        const std::vector<std::string> e = errors();
        ASSERT_FALSE(e.empty()) << c.id;
        EXPECT_EQ(e[0], c.error) << c.id;
        const std::vector<std::string> left = leftovers();
        EXPECT_EQ(left, std::vector<std::string>{"sub"}) << c.id;
    }
}

// PMML writes the document to the file; FORMAT= is noted and the code still written.
TEST_F(CodeErrors, PmmlWrittenFormatNoted) {
    EXPECT_EQ(fit("code file='" + path("c.xml") + "' pmml;"), 0) << allLog();
    EXPECT_TRUE(logHas("NOTE: The code is written to the file " + path("c.xml") + "."));
    EXPECT_EQ(leftovers(), std::vector<std::string>{"c.xml"});
    std::filesystem::remove(path("c.xml"));
    EXPECT_EQ(fit("code file='" + path("c.zav") + "' format=best8.;"), 0) << allLog();
    EXPECT_TRUE(logHas("NOTE: Numbers in scoring code are written in full, so that they read back exactly; FORMAT=best8. is not used."))
        << allLog();
    EXPECT_EQ(leftovers(), std::vector<std::string>{"c.zav"});
}

// A code file that can be written replaces an earlier one whole.
TEST_F(CodeErrors, CodeFileIsReplacedWhole) {
    write("c.zav", std::string(100000, '*') + ";\n");
    EXPECT_EQ(fit("code file='" + path("c.zav") + "';"), 0) << allLog();
    EXPECT_TRUE(logHas("NOTE: The code is written to the file " + path("c.zav") + "."));
    EXPECT_LT(std::filesystem::file_size(path("c.zav")), 100000u);
    EXPECT_EQ(leftovers(), std::vector<std::string>{"c.zav"});
}

// FILE=PRINT and FILE=LOG (any case) send the code to the listing and the log; nothing is made.
TEST_F(CodeErrors, PrintAndLogFilerefs) {
    EXPECT_EQ(fit("code file=log;"), 0) << allLog();
    EXPECT_TRUE(logHas("*** begin scoring code for regression;"));
    EXPECT_EQ(fit("code file=Print;"), 0) << allLog();
    EXPECT_FALSE(logHas("*** begin scoring code for regression;"));
    EXPECT_TRUE(leftovers().empty());
}

}  // namespace
