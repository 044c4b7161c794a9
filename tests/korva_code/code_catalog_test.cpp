// CATALOG= puts the scoring code into a catalog entry: the entry is listed with the catalog's
// other entries, %INCLUDE of the entry runs it in the DATA step with the SCORE statement's OUT=
// values, and a name that cannot hold an entry ends the step with its message and no entry.
#include <filesystem>
#include <string>
#include <vector>

#include "host/data/catalog_store.h"
#include "tests/korva_code/codecompare.h"

namespace {

class CodeCatalog : public DataStepTest {
public:
    void SetUp() override {
        DataStepTest::SetUp();
        std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_ls/birthwt.csv", path("birthwt.csv"));
    }
    int fit(const std::string& code, const std::string& after = "") {
        return run("proc tirn data=t.birthwt catalog=work.bw; class race smoke; var bwt lwt; target bwt; run;\n"
                   "proc korva data=t.birthwt tirncat=work.bw noprint; class race smoke; model bwt = race smoke lwt;\n"
                   " score data=t.birthwt role=train out=t.o;\n " +
                   code + "\nrun;\n" + after);
    }
    // The entry's text, or "" when it cannot be read.
    static std::string entry(const char* lib, const char* cat, const char* name, const char* type) {
        std::vector<uint8_t> b;
        std::string e;
        if (!zavh::data::readCatalogEntry(lib, cat, name, type, &b, &e)) return "";
        return std::string(b.begin(), b.end());
    }
};

TEST_F(CodeCatalog, EntryIsWrittenAndIncluded) {
    struct Case {
        const char* id;
        const char* option;    // CATALOG= value
        const char* include;   // how the DATA step names the entry
        const char* lib, *cat, *name, *type;
        const char* shown;     // the entry in the log
    };
    const Case cases[] = {
        {"four-parts", "t.codes.score.source", "t.codes.score.source", "T", "CODES", "SCORE", "SOURCE",
         "T.CODES.SCORE.SOURCE"},
        {"three-parts", "t.codes.reg", "t.codes.reg", "T", "CODES", "REG", "SOURCE", "T.CODES.REG.SOURCE"},
        {"two-parts", "t.codes", "t.codes.vozevad.source", "T", "CODES", "VOZEVAD", "SOURCE",
         "T.CODES.VOZEVAD.SOURCE"},
        {"one-part", "codes", "work.codes.vozevad", "WORK", "CODES", "VOZEVAD", "SOURCE", "WORK.CODES.VOZEVAD.SOURCE"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(fit(std::string("code catalog=") + c.option + " residual;",
                      std::string("data t.c; set t.birthwt; %include ") + c.include + "; run;\n"),
                  0)
            << c.id << "\n" << allLog();
        EXPECT_TRUE(logHas(std::string("NOTE: The code is written to the catalog entry ") + c.shown + ".")) << c.id;
        const std::string text = entry(c.lib, c.cat, c.name, c.type);
        EXPECT_EQ(text.rfind("*************************************;\n*** begin scoring code for regression;", 0), 0u)
            << c.id << ": " << text.substr(0, 200);
        codetest::compareTables(*this, c.id, "O", "C", {"P_bwt", "R_bwt"});
    }
}

TEST_F(CodeCatalog, NamesThatHoldNoEntryEndTheStep) {
    struct Case {
        const char* id;
        const char* option;
        int rc;
        std::string error;
    };
    const Case cases[] = {
        {"long-entry", "t.codes.entrynameistoolong", 1020,
         "ERROR: CATALOG=t.codes.entrynameistoolong names no catalog entry the code can be written to: the library and "
         "the entry name have at most 8 characters, the catalog and the type 32."},
        {"unknown-library", "nolib.codes.score", 1020, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit(std::string("code catalog=") + c.option + ";"), c.rc) << c.id << "\n" << allLog();
        const std::vector<std::string> e = errors();
        ASSERT_FALSE(e.empty()) << c.id;
        if (!c.error.empty()) {
            EXPECT_EQ(e[0], c.error) << c.id;
        }
        EXPECT_FALSE(std::filesystem::exists(path("codes.zcat"))) << c.id;
    }
    EXPECT_TRUE(logHas("ERROR: The code cannot be written to the catalog entry NOLIB.CODES.SCORE.SOURCE.")) << allLog();
}

// %INCLUDE of an entry that is not there names it.
TEST_F(CodeCatalog, MissingEntryNamed) {
    EXPECT_GE(run("data t.c; set t.birthwt; %include t.nocat.noentry; run;\n"), 1008);
    const std::vector<std::string> e = errors();
    ASSERT_FALSE(e.empty());
    EXPECT_NE(e[0].find("%INCLUDE T.NOCAT.NOENTRY.SOURCE: "), std::string::npos) << e[0];
}

}  // namespace
