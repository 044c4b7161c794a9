// Decisions end to end: a binary logit model, a cumulative logit model and a generalized logit
// model of the low-birth-weight data with a profit matrix, a loss matrix, revenues with a cost
// number and a cost variable, and prior probabilities. The OUT= decision columns and posterior
// probabilities (adjusted to the priors when given) equal the computation of
// tests/oracles/korva_decision/make_decision.R (from the posteriors of glm, polr and multinom),
// while the residuals keep the model's probabilities; the generated scoring code run by the DATA
// step gives the OUT= values to 1e-12 on the training data and on new data.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/korva_code/codecompare.h"

namespace {

using codetest::close;
using codetest::compareTables;
using codetest::rtrim;

// The oracle's rows of one case: per column its texts.
struct Oracle {
    std::vector<std::map<std::string, std::string>> rows;
};

Oracle oracle(const std::string& id) {
    std::ifstream in(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_decision/expected_decision.csv");
    std::string line;
    std::getline(in, line);
    std::vector<std::string> head;
    std::stringstream h(line);
    for (std::string f; std::getline(h, f, ',');) head.push_back(f);
    Oracle o;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string x; std::getline(s, x, ',');) f.push_back(x);
        f.resize(head.size());
        if (f[0] != id) continue;
        std::map<std::string, std::string> r;
        for (size_t i = 0; i < head.size(); ++i) r[head[i]] = f[i];
        o.rows.push_back(r);
    }
    return o;
}

double num(const std::string& s) { return s.empty() ? NAN : std::strtod(s.c_str(), nullptr); }

// The case with the same model and no priors: its oracle posteriors are the model's.
std::string unadjusted(const std::string& id) {
    return id == "prior" ? "profit" : id == "ordprior" ? "loss" : id == "nomprior" ? "nominal" : id;
}

std::string lower(std::string s) {
    for (char& ch : s) ch = (char)std::tolower((unsigned char)ch);
    return s;
}

struct DecCase {
    const char* id;          // the oracle's case
    const char* target;      // low or bwc
    const char* type;        // TYPE= of the decision data
    const char* csv;         // the decision data
    const char* labels;      // LABEL statement of the decision data
    const char* statement;   // the DECISION statement after DECDATA=
    const char* e, *b, *c;   // names of the expected, best and computed consequence
    std::vector<std::string> levels;   // the target's level texts in level order
    const char* link = "";   // MODEL options
};

const DecCase kCases[] = {
    {"profit", "low", "profit", "low,treat,watch,none\nyes,40,12,-30\nno,-5,1,2\n",
     "label treat = 'Treat now' watch = \"Watch; don't */\";", "decvars=treat watch none", "EP_low", "BP_low",
     "CP_low", {"NO", "YES"}},
    {"loss", "bwc", "loss", "bwc,a,b\nc1,0,9\nc2,3,2\nc3,8,0.5\n", "", "decvars=a b", "EL_bwc", "BL_bwc", "CL_bwc",
     {"C1", "C2", "C3"}},
    {"revenue", "low", "revenue", "low,buy,rent\nno,20,10\nyes,90,35\n", "", "decvars=buy rent cost=30 cv", "EP_low",
     "BP_low", "CP_low", {"NO", "YES"}},
    {"prior", "low", "profit", "low,treat,watch,none,pr\nno,-5,1,2,17\nyes,40,12,-30,3\n",
     "label treat = 'Treat now' watch = \"Watch; don't */\";", "decvars=treat watch none priorvar=pr", "EP_low",
     "BP_low", "CP_low", {"NO", "YES"}},
    {"ordprior", "bwc", "loss", "bwc,a,b,pr\nc1,0,9,0.5\nc2,3,2,0.3\nc3,8,0.5,0.2\n", "", "decvars=a b priorvar=pr",
     "EL_bwc", "BL_bwc", "CL_bwc", {"C1", "C2", "C3"}},
    {"nominal", "bwc", "profit", "bwc,x,y,z\nc1,10,-2,0\nc2,-4,6,1\nc3,-8,3,5\n", "", "decvars=x y z", "EP_bwc",
     "BP_bwc", "CP_bwc", {"C1", "C2", "C3"}, " / link=glogit"},
    {"nomprior", "bwc", "loss", "bwc,a,b,pr\nc3,8,0.5,0.5\nc1,0,9,0.2\nc2,3,2,0.3\n", "", "decvars=a b priorvar=pr",
     "EL_bwc", "BL_bwc", "CL_bwc", {"C1", "C2", "C3"}, " / link=glogit"},
};

// New observations: an unseen race, missing inputs, a missing target, a missing cost.
const char* kNew =
    "id,low,age,lwt,race,smoke,bwc\n"
    "1,no,19,182,green,no,c2\n"
    "2,no,,155,other,no,c3\n"
    "3,yes,20,105,white,,c1\n"
    "4,,21,120,black,yes,\n"
    "5,yes,35,170,other,yes,c1\n";

class Decisions : public DataStepTest {
public:
    void SetUp() override {
        DataStepTest::SetUp();
        std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_ml/lowbw.csv", path("lowbw0.csv"));
        write("new0.csv", kNew);
    }
    // catalog: the levels from a TIRNCAT= catalog, else from the training data.
    std::string program(const DecCase& c, const std::string& code, bool catalog = true) {
        return std::string("data t.lowbw; set t.lowbw0; cv = age / 5; run;\n") +
               "data t.newd; set t.new0; cv = age / 5; if id = 3 then cv = .; run;\n"
               "data work.dec(type=" + c.type + "); set t.dec0; " + c.labels + " run;\n" +
               (catalog ? "proc tirn data=t.lowbw catalog=work.bw; class " + std::string(c.target) +
                              " race smoke; var age lwt; target " + c.target + "; run;\n"
                        : std::string()) +
               "proc korva data=t.lowbw" + (catalog ? " tirncat=work.bw" : "") + " noprint; class " + c.target +
               " race smoke;\n"
               " model " + c.target + " = age lwt race smoke" + c.link + ";\n nloptions gconv=1e-12;\n"
               " decision decdata=work.dec " + c.statement + ";\n"
               " score data=t.lowbw role=train out=t.outtrain;\n"
               " score data=t.newd role=test out=t.outnew;\n"
               " code file='" + code + "' residual error;\nrun;\n"
               "data t.codetrain; set t.lowbw; %include '" + code + "'; run;\n"
               "data t.codenew; set t.newd; %include '" + code + "'; run;\n";
    }
};

TEST_F(Decisions, EqualTheOracleAndTheCode) {
    for (const DecCase& c : kCases) {
        write("dec0.csv", c.csv);
        const std::string code = path(std::string(c.id) + ".zav");
        ASSERT_LE(run(program(c, code)), 4) << c.id << "\n" << allLog();
        const Oracle o = oracle(c.id), plain = oracle(unadjusted(c.id));
        const Table t = table("OUTTRAIN");
        ASSERT_EQ(t.rows.size(), o.rows.size()) << c.id;
        ASSERT_EQ(plain.rows.size(), o.rows.size()) << c.id;
        const std::string tg = c.target;
        const bool costs = std::string(c.id) == "revenue";
        std::vector<std::string> cols = {"D_" + tg, c.e, c.b, c.c};
        for (const std::string& lv : c.levels) cols.push_back("P_" + tg + lower(lv));
        for (size_t r = 0; r < t.rows.size(); ++r) {
            const auto& w = o.rows[r];
            const std::string at = std::string(c.id) + " row " + std::to_string(r + 1);
            EXPECT_EQ(rtrim(t.at(r, "D_" + tg).str), w.at("D")) << at;
            EXPECT_TRUE(close(t.at(r, c.e).num, num(w.at("E")), 1e-6)) << at << " " << t.at(r, c.e).num;
            EXPECT_TRUE(close(t.at(r, c.b).num, num(w.at("B")), 1e-12)) << at;
            EXPECT_TRUE(close(t.at(r, c.c).num, num(w.at("C")), 1e-12)) << at;
            if (costs) {
                EXPECT_TRUE(close(t.at(r, "IC_" + tg).num, num(w.at("IC")), 1e-12)) << at;
                EXPECT_TRUE(close(t.at(r, "ROI_" + tg).num, num(w.at("ROI")), 1e-12)) << at;
            } else {
                EXPECT_LT(t.col("IC_" + tg), 0) << at;
            }
            EXPECT_EQ(rtrim(t.at(r, "I_" + tg).str), c.levels[(size_t)std::stoi(w.at("I")) - 1]) << at;
            // P_ shows the posteriors after the prior adjustment; R_ (observed indicator less the
            // probability) and E_ stay with the model's own probabilities.
            const std::string y = lower(t.at(r, "F_" + tg).str.substr(0, t.at(r, "F_" + tg).str.find(' ')));
            for (size_t l = 0; l < c.levels.size(); ++l) {
                const std::string k = "P" + std::to_string(l + 1), lv = lower(c.levels[l]);
                EXPECT_TRUE(close(t.at(r, "P_" + tg + lv).num, num(w.at(k)), 1e-6))
                    << at << " P_" << lv << " " << t.at(r, "P_" + tg + lv).num;
                const double p = num(plain.rows[r].at(k));
                EXPECT_TRUE(close(t.at(r, "R_" + tg + lv).num, (y == lv ? 1.0 : 0.0) - p, 1e-6)) << at << " R_" << lv;
                if (y == lv) {
                    EXPECT_TRUE(close(t.at(r, "E_" + tg).num, -std::log(p), 1e-6)) << at << " E_";
                }
            }
        }
        compareTables(*this, c.id, "OUTTRAIN", "CODETRAIN", cols);
        cols.resize(2);
        for (const std::string& lv : c.levels) cols.push_back("P_" + tg + lower(lv));
        compareTables(*this, c.id, "OUTNEW", "CODENEW", cols);
        // The saved code of two cases: regenerate on purpose only, with ZAV_UPDATE_GOLDEN=1.
        if (std::string(c.id) == "profit" || std::string(c.id) == "revenue") {
            codetest::expectGolden(code, std::string("decision_") + c.id + ".zav");
        }
    }
}

// Without a catalog the observed level keeps the letter case of the data while the decision
// data's levels are read without regard to case: the code still finds the observed level, and
// its computed and best consequences are those of OUT= and the oracle.
TEST_F(Decisions, WithoutCatalogTheCodeFindsTheObservedLevel) {
    for (const DecCase& c : {kCases[0], kCases[5]}) {
        write("dec0.csv", c.csv);
        const std::string code = path(std::string(c.id) + ".zav");
        ASSERT_LE(run(program(c, code, false)), 4) << c.id << "\n" << allLog();
        const Oracle o = oracle(c.id);
        const Table t = table("OUTTRAIN");
        ASSERT_EQ(t.rows.size(), o.rows.size()) << c.id;
        for (size_t r = 0; r < t.rows.size(); ++r) {
            const std::string at = std::string(c.id) + " row " + std::to_string(r + 1);
            EXPECT_TRUE(close(t.at(r, c.b).num, num(o.rows[r].at("B")), 1e-12)) << at;
            EXPECT_TRUE(close(t.at(r, c.c).num, num(o.rows[r].at("C")), 1e-12)) << at;
        }
        const std::string tg = c.target;
        compareTables(*this, c.id, "OUTTRAIN", "CODETRAIN", {"D_" + tg, c.e, c.b, c.c, "F_" + tg});
        compareTables(*this, c.id, "OUTNEW", "CODENEW", {"D_" + tg, c.e, c.b, c.c});
    }
}

// The missing cost variable of the new data: no decision, the letter C; the missing target: a
// decision without computed or best consequence.
TEST_F(Decisions, MissingCostAndTarget) {
    write("dec0.csv", kCases[2].csv);
    ASSERT_LE(run(program(kCases[2], path("r.zav"))), 4) << allLog();
    for (const char* member : {"OUTNEW", "CODENEW"}) {
        const Table t = table(member);
        ASSERT_EQ(t.rows.size(), 5u);
        EXPECT_EQ(rtrim(t.at(2, "D_low").str), "") << member;
        EXPECT_TRUE(std::isnan(t.at(2, "EP_low").num)) << member;
        EXPECT_TRUE(std::isnan(t.at(2, "IC_low").num)) << member;
        EXPECT_EQ(t.at(2, "_WARN_").str.substr(3, 1), "C") << member;
        EXPECT_NE(rtrim(t.at(3, "D_low").str), "") << member;
        EXPECT_TRUE(std::isnan(t.at(3, "CP_low").num)) << member;
        EXPECT_FALSE(std::isnan(t.at(3, "IC_low").num)) << member;
    }
}

// An interval target: the consequences at knots of birth weight (given out of order), linear
// between them; the chosen decision from the prediction, the computed and best consequences from
// the observed weight, with and without costs (a number and a variable).
TEST_F(Decisions, IntervalTargetByKnots) {
    std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_ls/birthwt.csv", path("bw0.csv"));
    write("knots.csv", "bwt,early,usual,late\n3500,-20,25,30\n1500,100,20,-10\n4500,-60,10,45\n2500,40,30,5\n");
    write("bwnew0.csv", "low,age,lwt,race,smoke,ptl,ht,ui,ftv,bwt,f\n0,19,182,4,0,0,0,1,0,2523,2\n"
                        "0,,155,3,0,0,0,0,3,5100,3\n1,21,,1,1,0,0,1,2,900,2\n0,19,182,2,0,0,0,1,0,,2\n");
    struct Case {
        const char* id;
        const char* type;
        const char* cost;
    };
    for (Case c : {Case{"interval", "profit", ""}, Case{"intrevenue", "revenue", " cost=2 wc 3"}}) {
        const std::string code = path(std::string(c.id) + ".zav");
        ASSERT_LE(run(std::string("data t.bw; set t.bw0; wc = lwt / 20; run;\n") +
                      "data t.bwnew; set t.bwnew0; wc = lwt / 20; run;\n"
                      "data work.dec(type=" + c.type + "); set t.knots; run;\n"
                      "proc tirn data=t.bw catalog=work.c; class race smoke; var bwt age lwt; target bwt; run;\n"
                      "proc korva data=t.bw tirncat=work.c noprint; class race smoke; model bwt = age lwt race smoke;\n"
                      " decision decdata=work.dec decvars=early usual late" + c.cost + ";\n"
                      " score data=t.bw role=train out=t.outtrain;\n score data=t.bwnew role=test out=t.outnew;\n"
                      " code file='" + code + "' residual;\nrun;\n"
                      "data t.codetrain; set t.bw; %include '" + code + "'; run;\n"
                      "data t.codenew; set t.bwnew; %include '" + code + "'; run;\n"),
                  4)
            << c.id << "\n" << allLog();
        EXPECT_TRUE(logHas("NOTE: The knots of the decision data set were sorted.")) << c.id;
        const Oracle o = oracle(c.id);
        const Table t = table("OUTTRAIN");
        ASSERT_EQ(t.rows.size(), o.rows.size()) << c.id;
        for (size_t r = 0; r < t.rows.size(); ++r) {
            const auto& w = o.rows[r];
            const std::string at = std::string(c.id) + " row " + std::to_string(r + 1);
            EXPECT_EQ(rtrim(t.at(r, "D_bwt").str), w.at("D")) << at;
            for (auto [col, key] : {std::pair{"EP_bwt", "E"}, {"BP_bwt", "B"}, {"CP_bwt", "C"}})
                EXPECT_TRUE(close(t.at(r, col).num, num(w.at(key)), 1e-9)) << at << " " << col;
            if (*c.cost) {
                EXPECT_TRUE(close(t.at(r, "ROI_bwt").num, num(w.at("ROI")), 1e-9)) << at;
            }
        }
        compareTables(*this, c.id, "OUTTRAIN", "CODETRAIN", {"D_bwt", "EP_bwt", "BP_bwt", "CP_bwt"});
        compareTables(*this, c.id, "OUTNEW", "CODENEW", {"D_bwt", "EP_bwt"});
    }
}

}  // namespace
