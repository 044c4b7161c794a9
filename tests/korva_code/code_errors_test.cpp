// CODE statements that cannot be carried out end the step with their message and completion
// code, and leave no file behind.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/korva_code/codecompare.h"

namespace {

class CodeErrors : public DataStepTest {
public:
    void SetUp() override {
        DataStepTest::SetUp();
        std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_ls/birthwt.csv", path("birthwt.csv"));
    }
    int fit(const std::string& code, const std::string& before = "", const std::string& after = "") {
        return run(before + "proc tirn data=t.birthwt catalog=work.bw; class race smoke; var bwt lwt; target bwt; run;\n"
                   "proc korva data=t.birthwt tirncat=work.bw noprint; class race smoke; model bwt = race smoke lwt;\n " +
                   code + "\nrun;\n" + after);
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
        {"long-fileref", "code file=codefile1;", 3000,
         "ERROR: line 3, column 12: FILE= must be at most 8 characters long (found codefile1)"},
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

namespace {

class CodeFaults : public CodeErrors {};

// An effect the code cannot hold (more than five class variables) fails the step with its
// messages, and no part of the program is written anywhere.
TEST_F(CodeFaults, UnwritableEffectLeavesNoPartialCode) {
    const std::string prog =
        "proc tirn data=t.birthwt catalog=work.bw; class race smoke ht ui ptl ftv; var bwt; target bwt; run;\n"
        "proc korva data=t.birthwt tirncat=work.bw noprint; class race smoke ht ui ptl ftv;\n"
        " model bwt = race*smoke*ht*ui*ptl*ftv;\n code file='" + path("c.zav") + "';\n code file=log;\nrun;\n";
    EXPECT_EQ(run(prog), 1012) << allLog();
    const std::vector<std::string> e = errors();
    ASSERT_GE(e.size(), 2u) << allLog();
    EXPECT_EQ(e[0], "ERROR: An effect crosses more than five variables; no scoring code can be written for it.");
    EXPECT_EQ(e[1], "ERROR: The CODE statement is not carried out.");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_FALSE(logHas("*** begin scoring code for regression;")) << allLog();
}

// Under VALIDVARNAME=V6 a longer GROUP= prefix is cut to 4 characters with a warning, and the
// code is still written, with the cut prefix.
TEST_F(CodeFaults, CutPrefixStillWritesTheCode) {
    EXPECT_EQ(fit("code file='" + path("c.zav") + "' group=abcdefg;", "options validvarname=v6;\n"), 4) << allLog();
    EXPECT_TRUE(logHas("WARNING: Under VALIDVARNAME=V6 the name prefix is cut to 4 characters.")) << allLog();
    EXPECT_TRUE(logHas("NOTE: The name prefix abcd is used."));
    ASSERT_TRUE(std::filesystem::exists(path("c.zav"))) << allLog();
    EXPECT_EQ(run("data t.c; set t.birthwt; %include '" + path("c.zav") + "'; run;\n"), 0) << allLog();
    EXPECT_EQ(table("C").rows.size(), 189u);
}

}  // namespace

namespace {

// FILE=name (no fileref of that name: this host assigns none) writes the temporary code file of
// the fileref in the WORK library, mode 0600; %INCLUDE name runs it in the same run.
TEST_F(CodeErrors, FilerefWritesTheTemporaryCodeFile) {
    EXPECT_EQ(fit("score data=t.birthwt role=train out=t.o; code file=MyRef;",
                  "", "data t.c; set t.birthwt; %include myref; run;\n"),
              0)
        << allLog();
    std::string path;
    for (const std::string& l : log)
        if (l.rfind("NOTE: The code is written to the file ", 0) == 0) path = l.substr(38, l.size() - 39);
    ASSERT_NE(path.find("/myref.txt"), std::string::npos) << allLog();
    struct stat sb{};
    ASSERT_EQ(stat(path.c_str(), &sb), 0) << path;
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    EXPECT_NE(path.rfind(dir, 0), 0u) << "the temporary file is not in the user's library";
    codetest::compareTables(*this, "fileref", "O", "C", {"P_bwt"});
}

}  // namespace
