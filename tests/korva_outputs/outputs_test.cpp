// Every output of a model agrees with the fit: over model kind (least squares; binary logit,
// probit, cloglog with DESCENDING; ordinal; nominal with the last or the first level as
// reference) × source of levels (TIRNCAT=, none) × coding (EFFECT, GLM, PARAM=REF REF=FIRST) ×
// effects (main, crossing) and forward selection with CHOOSE=, the scoring code run in the DATA
// step and the PMML document scored by the project's own independent scorer
// (tests/codegen_pmml/score_pmml.py) give OUT='s values to 1e-10, on the training data and on new
// data with unseen levels, other letter case, missing inputs in and out of the chosen model and a
// target value training never had; the OUTEST= estimates are those of ParameterEstimates.
// Further cases: a target named with 32 characters, a numeric ordinal target with DECISION.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../korva_e2e/zavrun.h"
#include "pmmlscore.h"

namespace {

std::string fileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A CSV text's rows as fields (the data sets of this test hold no commas inside fields).
std::vector<std::vector<std::string>> csvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        size_t b = 0;
        for (size_t e; (e = line.find(',', b)) != std::string::npos; b = e + 1) f.push_back(line.substr(b, e - b));
        f.push_back(line.substr(b));
        for (std::string& x : f)
            if (x.size() >= 2 && x.front() == '"' && x.back() == '"') x = x.substr(1, x.size() - 2);
        rows.push_back(f);
    }
    return rows;
}

std::string csvText(const std::vector<std::vector<std::string>>& rows) {
    std::string out;
    for (const auto& r : rows) {
        for (size_t i = 0; i < r.size(); ++i) out += (i ? "," : "") + r[i];
        out += "\n";
    }
    return out;
}

// The training data (group A of the matrix's birthwt data, with a numeric copy of bwc and a
// copy of low under a 32-character name) and the new data: its first 40 rows with an input in
// other letter case, unseen levels, missing inputs and target values training never had.
const char* const kLong = "a_very_long_target_name_of_32chr";
struct Data {
    std::string train, fresh;
};
const Data& data() {
    static const Data d = [] {
        auto rows = csvRows(fileText(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_matrix/bw.csv"));
        std::vector<std::vector<std::string>> train{rows[0]};
        train[0].push_back("bwn");
        train[0].push_back(kLong);
        const std::map<std::string, std::string> num{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}};
        for (size_t r = 1; r < rows.size(); ++r) {
            if (rows[r][0] != "A") continue;
            auto row = rows[r];
            row.push_back(num.at(row[2]));
            row.push_back(row[1]);
            train.push_back(row);
        }
        // grp,low,bwc,race,smoke,ht,age,lwt,bwt,agelwt,bwn,<long>
        std::vector<std::vector<std::string>> fresh(train.begin(), train.begin() + 41);
        fresh[1][3] = "BLACK";      // another letter case
        fresh[2][3] = "purple";     // a level training never had
        fresh[3][6] = "";           // age missing (in every model)
        fresh[4][5] = "";           // ht missing (not in every chosen model)
        fresh[5][4] = "";           // smoke missing
        fresh[6][1] = "maybe";      // target values training never had
        fresh[6][11] = "maybe";
        fresh[7][2] = "z";
        fresh[7][10] = "9";
        fresh[8][3] = "";           // race missing
        fresh[9][7] = "";           // lwt missing
        fresh[10][4] = "YES";       // another letter case
        return Data{csvText(train), csvText(fresh)};
    }();
    return d;
}

struct Case {
    std::string id;
    std::string kind;      // ls, logit, probit, cloglogd, ordlogit, nominal, nomref1, long, decision
    bool catalog;
    std::string coding;    // effect, glm, reffirst
    bool cross;
    std::string select;    // MODEL options of a selection, or empty
};

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const char* kind : {"ls", "logit", "probit", "cloglogd", "ordlogit", "nominal", "nomref1"})
        for (bool cross : {false, true})
            for (bool cat : {true, false})
                for (const char* coding : {"effect", "glm", "reffirst"}) {
                    const std::string k = kind;
                    out.push_back({k + (cross ? "_cross" : "_main") + (cat ? "_cat_" : "_nocat_") + coding, k, cat, coding,
                                   cross, ""});
                    if (k == "ls" || k == "logit" || k == "probit")
                        for (const char* choose : {"sbc", "aic"})
                            out.push_back({k + (cross ? "_cross" : "_main") + (cat ? "_cat_" : "_nocat_") + coding + "_" + choose,
                                           k, cat, coding, cross, std::string("selection=forward choose=") + choose});
                }
    for (bool cat : {true, false}) {
        out.push_back({std::string("long") + (cat ? "_cat" : "_nocat"), "long", cat, "effect", false, ""});
        out.push_back({std::string("decision") + (cat ? "_cat" : "_nocat"), "decision", cat, "effect", false, ""});
    }
    return out;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.id; }

// The target, its class statement, the inputs and the MODEL options of a case.
struct Model {
    std::string target, targetClass, classes, effects, options;
};

Model modelOf(const Case& c) {
    Model m;
    const std::string k = c.kind;
    const bool nominal = k == "nominal" || k == "nomref1";
    m.target = k == "ls" ? "bwt" : k == "ordlogit" ? "bwc" : nominal ? "race" : k == "long" ? kLong : k == "decision" ? "bwn" : "low";
    if (k != "ls") m.targetClass = m.target + (k == "nomref1" ? "(ref=first)" : "(ref=last)");
    m.classes = nominal ? "smoke ht" : "race smoke ht";
    if (nominal) m.effects = c.cross ? "lwt smoke ht smoke*ht" : "age lwt smoke ht";
    else m.effects = c.cross ? "lwt race smoke race*smoke" : "age lwt race smoke ht";
    if (c.coding == "glm") m.options += " coding=glm";
    if (k == "logit" || k == "long") m.options += " link=logit";
    if (k == "probit") m.options += " link=probit";
    if (k == "cloglogd") m.options += " link=cloglog";
    if (nominal) m.options += " link=glogit";
    if (!c.select.empty()) m.options += " " + c.select;
    return m;
}

std::string program(const Case& c, const std::string& dir) {
    const Model m = modelOf(c);
    std::string p;
    if (c.kind == "decision")
        p += "data work.profits(type=profit); bwn=1; d1=1; d2=2; output; bwn=2; d1=2; d2=1; output; "
             "bwn=3; d1=3; d2=0; output; bwn=4; d1=0; d2=3; output; run;\n";
    if (c.catalog) {
        p += "proc tirn data=t.train catalog=work.c; class " + (c.kind == "ls" ? std::string() : m.target + " ") +
             "race smoke ht; var age lwt bwt; target " + m.target + "; run;\n";
    }
    p += "proc korva data=t.train" + std::string(c.catalog ? " tirncat=work.c" : "") +
         (c.kind == "cloglogd" ? " descending" : "") + " outest=t.est;\n";
    if (!m.targetClass.empty()) p += "  class " + m.targetClass + ";\n";
    p += "  class " + m.classes + (c.coding == "reffirst" ? " / param=ref ref=first" : "") + ";\n";
    p += "  model " + m.target + " = " + m.effects + (m.options.empty() ? "" : " /" + m.options) + ";\n";
    if (c.kind != "ls") p += "  nloptions absgconv=1e-10 gconv=1e-30;\n";
    if (c.kind == "decision") p += "  decision decdata=work.profits decvars=d1 d2;\n";
    p += "  score data=t.train out=t.otrain;\n  score data=t.fresh out=t.ofresh;\n";
    p += "  code file='" + dir + "/code.zav' residual error;\n";
    if (c.kind != "decision") p += "  code file='" + dir + "/model.xml' pmml residual;\n";
    p += "run;\n";
    for (const char* d : {"train", "fresh"})
        p += std::string("data t.c") + d + "; set t." + d + "; %include '" + dir + "/code.zav'; run;\n";
    return p;
}

bool isOutput(const std::string& h) {
    for (const char* p : {"P_", "I_", "F_", "U_", "R_", "E_", "D_", "EP_", "BP_", "CP_"})
        if (h.rfind(p, 0) == 0) return true;
    return h == "_WARN_";
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

bool isMissing(const std::string& s) { return s.empty() || s == "."; }

// Every output column of out that other has agrees row by row: numbers to 1e-10 (relative above
// 1), texts exactly but for trailing blanks, missing with missing. needed: the columns other
// must have.
void agree(const std::string& id, const lstest::Table& out, const lstest::Table& other, const std::vector<std::string>& needed) {
    ASSERT_EQ(out.size(), other.size()) << id;
    for (const std::string& h : needed) {
        bool has = false;
        for (const auto& o : other.header) has |= o == h;
        EXPECT_TRUE(has) << id << ": " << h << " is missing";
    }
    for (size_t c = 0; c < out.header.size(); ++c) {
        const std::string& h = out.header[c];
        if (!isOutput(h)) continue;
        int oc = -1;
        for (size_t j = 0; j < other.header.size(); ++j)
            if (other.header[j] == h) oc = (int)j;
        if (oc < 0) continue;
        int bad = 0;
        for (size_t r = 0; r < out.size() && bad < 3; ++r) {
            const std::string a = trimmed(out.cells[r][c]), b = trimmed(other.cells[r][(size_t)oc]);
            if (isMissing(a) && isMissing(b)) continue;
            char* ea = nullptr;
            char* eb = nullptr;
            const double x = std::strtod(a.c_str(), &ea), y = std::strtod(b.c_str(), &eb);
            const bool numbers = !a.empty() && !b.empty() && *ea == 0 && *eb == 0;
            const bool same = numbers ? std::fabs(x - y) <= 1e-10 * std::max(1.0, std::fabs(x)) : a == b;
            if (!same) {
                ++bad;
                ADD_FAILURE() << id << " row " << r + 1 << " " << h << ": OUT= has '" << a << "', it has '" << b << "'";
            }
        }
    }
}

class Outputs : public testing::TestWithParam<Case> {};

TEST_P(Outputs, CodeAndPmmlReproduceOut) {
    const Case& c = GetParam();
    e2e::Scratch s;
    s.write("train.csv", data().train);
    s.write("fresh.csv", data().fresh);
    const e2e::ZavRun run = e2e::runZav(s, program(c, s.dir()));
    ASSERT_LE(run.status, 1) << c.id << "\n" << run.log;
    ASSERT_TRUE(e2e::errorLines(run.log).empty()) << c.id << "\n" << run.log;

    for (const char* d : {"train", "fresh"}) {
        const lstest::Table out = e2e::outData(s, std::string("o") + d);
        const lstest::Table code = e2e::outData(s, std::string("c") + d);
        // The code sets every prediction OUT= has (with RESIDUAL and ERROR also F_, R_ and E_).
        std::vector<std::string> needed;
        for (const std::string& h : out.header)
            if (isOutput(h)) needed.push_back(h);
        agree(c.id + " code " + d, out, code, needed);
        if (c.kind == "decision") continue;
        const lstest::Table pm = e2e::pmmlScores(s.dir() + "/model.xml", s.dir() + "/" + d + ".csv");
        std::vector<std::string> probs;
        for (const std::string& h : out.header)
            if (h.rfind("P_", 0) == 0) probs.push_back(h);
        agree(c.id + " PMML " + d, out, pm, probs);
    }

    // OUTEST=: the PARMS row holds the estimates of ParameterEstimates, in its order.
    const auto pes = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_FALSE(pes.empty()) << c.id;
    const lstest::JsonTable& pe = *pes.back();
    const lstest::Table est = e2e::outData(s, "est");
    size_t row = est.size();
    for (size_t r = 0; r < est.size(); ++r)
        if (trimmed(est.text(r, "_TYPE_")) == "PARMS" && (c.select.empty() || !trimmed(est.text(r, "_CHOSEN_")).empty()))
            row = r;
    ASSERT_LT(row, est.size()) << c.id;
    std::vector<double> parms;
    bool inParms = false;
    for (size_t h = 0; h < est.header.size(); ++h) {
        const std::string& name = est.header[h];
        if (name == "_NAME_") {
            inParms = true;
            continue;
        }
        if (!inParms) continue;
        if (name.rfind('_', 0) == 0) break;   // the fit statistics follow the parameters
        const std::string v = trimmed(est.cells[row][h]);
        if (!isMissing(v)) parms.push_back(std::stod(v));
    }
    std::vector<double> shown;
    // A least-squares parameter whose column was not swept (aliased) shows DF 0 and estimate 0 in
    // the table and is missing in OUTEST=.
    for (size_t r = 0; r < pe.rows.size(); ++r)
        if (c.kind != "ls" || pe.num(r, "DF") != 0) shown.push_back(pe.num(r, "Estimate"));
    auto list = [](const std::vector<double>& v) {
        std::string t;
        for (double x : v) t += std::to_string(x) + " ";
        return t;
    };
    ASSERT_EQ(parms.size(), shown.size()) << c.id << "\nOUTEST=: " << list(parms) << "\ntable: " << list(shown);
    for (size_t i = 0; i < parms.size(); ++i)
        EXPECT_NEAR(parms[i], shown[i], 1e-12 * std::max(1.0, std::fabs(shown[i]))) << c.id << " parameter " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, Outputs, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.id; });

}  // namespace
