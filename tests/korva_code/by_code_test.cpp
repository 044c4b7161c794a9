// BY groups: the code of every group's model is one section of a single program, run only for
// that group's observations. Run by the DATA step on the whole data it gives the SCORE
// statement's OUT= values for every observation of every group.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/korva_code/codecompare.h"

namespace {

struct ByCase {
    const char* id;
    const char* by;       // the BY statement's list
    const char* target;
    const char* model;    // MODEL right side and options
    const char* dest;     // the CODE statement's destination ("" the file code.zav)
    const char* include;  // what %INCLUDE names ("" the file code.zav)
};
const ByCase kCases[] = {
    {"ls-race", "race", "bwt", "smoke ht lwt age smoke*lwt", "", ""},
    {"logit-race", "race", "low", "smoke lwt age", "", ""},
    {"ls-race-char", "grp", "bwt", "smoke lwt / coding=glm", "", ""},
    {"ls-fileref", "race", "bwt", "smoke lwt", "file=bycode", "bycode"},
    {"logit-catalog", "race", "low", "smoke lwt", "catalog=t.codes.bygroups", "t.codes.bygroups"},
    {"glogit-race", "race", "bwc", "smoke lwt / link=glogit", "", ""},
    {"ordinal-race", "race", "bwc", "smoke lwt age", "", ""},
};

class ByCode : public DataStepTest {
public:
    void SetUp() override {
        DataStepTest::SetUp();
        // The births sorted by race (a stable sort keeps the order within a race).
        std::ifstream in(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_ls/birthwt.csv");
        std::string head, l;
        std::getline(in, head);
        std::vector<std::pair<int, std::string>> rows;
        while (std::getline(in, l)) {
            if (l.empty()) continue;
            size_t p = 0;
            for (int k = 0; k < 3; ++k) p = l.find(',', p) + 1;
            rows.emplace_back(std::stoi(l.substr(p)), l);
        }
        std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.first < b.first; });
        std::string text = head + "\n";
        for (auto& r : rows) text += r.second + "\n";
        write("bw0.csv", text);
    }
    // The sorted births with a character copy of race whose values hold a quote, a semicolon and
    // a comment mark (in the order of race).
    static std::string byData() {
        return "data t.bws; set t.bw0; length grp $ 6 bwc $ 2;\n"
               "  if race = 1 then grp = \"a'1\"; else if race = 2 then grp = 'b;2'; else grp = 'c */';\n"
               "  if bwt < 2500 then bwc = 'c1'; else if bwt < 3000 then bwc = 'c2'; else bwc = 'c3';\n"
               "run;\n";
    }
    std::string code(const std::string& file = "code.zav") const {
        std::ifstream in(path(file));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(ByCode, EachGroupScoredByItsOwnModel) {
    for (const ByCase& c : kCases) {
        std::filesystem::remove(path("code.zav"));
        const std::string file = path("code.zav");
        const std::string dest = *c.dest ? std::string(c.dest) : "file='" + file + "'";
        const std::string include = *c.include ? std::string(c.include) : "'" + file + "'";
        ASSERT_LE(run(byData() + "proc tirn data=t.bws catalog=work.bw; class low bwc smoke ht race grp; var bwt age lwt;"
                                  " target " + c.target + "; run;\n"
                                  "proc korva data=t.bws tirncat=work.bw noprint; by " + c.by +
                          "; class smoke ht" + (std::string(c.target) != "bwt" ? " " + std::string(c.target) : "") + "; model " + c.target +
                          " = " + c.model + ";\n"
                          " score data=t.bws role=train out=t.o;\n"
                          " code " + dest + " residual error;\nrun;\n"
                          "data t.c; set t.bws; %include " + include + "; run;\n"),
                  4)
            << c.id << "\n" << allLog();
        if (!*c.dest) {
            const std::string text = code();
            // Three sections, each skipped by the other groups' observations.
            for (const char* g : {"_G1BY:", "_G2BY:", "_G3BY:"})
                EXPECT_NE(text.find(g), std::string::npos) << c.id << " " << g;
            EXPECT_EQ(text.find("_G4BY:"), std::string::npos) << c.id;
        }
        const std::string t = c.target;
        const std::string p = t == "low" ? "P_low1" : t == "bwc" ? "P_bwcc1" : "P_bwt";
        codetest::compareTables(*this, c.id, "O", "C", {p});
        // The groups' models differ: one model's code for every group would not pass the above.
        const Table o = table("O");
        EXPECT_NE(o.at(0, p).num, o.at(o.rows.size() - 1, p).num) << c.id;
    }
}

// The BY value of a character variable with a quote, a semicolon or a comment mark reaches the
// code only quoted, so each section still finds its group.
TEST_F(ByCode, CharacterByValuesAreQuoted) {
    const std::string file = path("code.zav");
    ASSERT_LE(run(byData() + "proc tirn data=t.bws catalog=work.bw; class smoke; var bwt lwt; target bwt; run;\n"
                  "proc korva data=t.bws tirncat=work.bw noprint; by grp; class smoke; model bwt = smoke lwt;\n"
                  " code file='" + file + "';\nrun;\n"),
              4)
        << allLog();
    const std::string text = code();
    EXPECT_NE(text.find("if not (grp = 'a''1') then goto _G1BY;"), std::string::npos) << text;
    EXPECT_NE(text.find("if not (grp = 'b;2') then goto _G2BY;"), std::string::npos);
    EXPECT_NE(text.find("if not (grp = 'c */') then goto _G3BY;"), std::string::npos);
}

// A decision with BY groups: every group's decision columns come from its own model's code.
TEST_F(ByCode, DecisionsPerGroup) {
    write("dec0.csv", "low,treat,watch,none\n1,40,12,-30\n0,-5,1,2\n");
    const std::string file = path("code.zav");
    ASSERT_LE(run("data work.dec(type=profit); set t.dec0; run;\n"
                  "proc tirn data=t.bw0 catalog=work.bw; class low smoke; var age lwt; target low; run;\n"
                  "proc korva data=t.bw0 tirncat=work.bw noprint; by race; class low smoke;\n"
                  " model low = smoke lwt age;\n decision decdata=work.dec decvars=treat watch none;\n"
                  " score data=t.bw0 role=train out=t.o;\n code file='" + file + "' residual;\nrun;\n"
                  "data t.c; set t.bw0; %include '" + file + "'; run;\n"),
              4)
        << allLog();
    codetest::compareTables(*this, "decision", "O", "C", {"D_low", "EP_low", "BP_low", "CP_low", "I_low"});
}

// With PMML a document holds one model: each later group's document replaces the one before,
// with a WARNING naming both groups.
TEST_F(ByCode, PmmlOfByGroupsWarns) {
    const std::string file = path("m.xml");
    EXPECT_EQ(run("proc tirn data=t.bw0 catalog=work.bw; class smoke; var bwt lwt; target bwt; run;\n"
                  "proc korva data=t.bw0 tirncat=work.bw noprint; by race; class smoke; model bwt = smoke lwt;\n"
                  " code file='" + file + "' pmml;\nrun;\n"),
              4)
        << allLog();
    for (const auto& [g, before] : {std::pair<const char*, const char*>{"race=2", "race=1"}, {"race=3", "race=2"}})
        EXPECT_TRUE(logHas(std::string("WARNING: A PMML document holds one model: the document of the BY group ") + g +
                           " replaces that of the BY group " + before + "."))
            << allLog();
    EXPECT_EQ(code("m.xml").find("<RegressionModel"), code("m.xml").rfind("<RegressionModel"));
}

// Without BY variables the program has no sections (the saved code files hold it unchanged).
TEST_F(ByCode, NoSectionsWithoutBy) {
    const std::string file = path("code.zav");
    ASSERT_LE(run("proc tirn data=t.bw0 catalog=work.bw; class smoke; var bwt lwt; target bwt; run;\n"
                  "proc korva data=t.bw0 tirncat=work.bw noprint; class smoke; model bwt = smoke lwt;\n"
                  " code file='" + file + "';\nrun;\n"),
              4)
        << allLog();
    EXPECT_EQ(code().find("BY"), std::string::npos);
}

}  // namespace
