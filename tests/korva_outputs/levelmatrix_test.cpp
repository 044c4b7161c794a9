// DESCENDING class targets whose data lack a level in a fit, with and without a catalog, through
// the zav runner against R (tests/oracles/korva_levelmatrix/make_levelmatrix.R, Age of
// MASS::quine on Days and Sex, levels F3 F2 F1 F0):
// - a nominal target with FREQ 0 on every observation of the DESCENDING reference F0, or a BY
//   group without F0 (and without F3): the group's reference is the last level of the order it
//   has; OUT= holds nnet::multinom's probabilities (0 for a level the group lacks), I_ and U_
//   the most probable level, R_ the observed indicator less P_;
// - an ordinal target in BY groups, one without a middle (or the last) level, one without the
//   first level;
// - the scoring code run in the DATA step (P_, R_, E_, I_) and the PMML document of the last
//   group (tests/codegen_pmml/score_pmml.py) give OUT='s values to 1e-12, also E_ of an
//   observation whose observed level has probability 0;
// - ParameterEstimates and the OUTEST= PARMS row hold R's estimates under each level's name, a
//   level the group lacks -1e30 (intercept) or 0 with DF 0;
// - under MINIMAL=2 (no covariance) the layout is the same and the T and P rows are missing.
// A binary DESCENDING target with a DECISION statement without a catalog: D_, EP_, BP_, CP_ of
// OUT= are the code's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "../korva_e2e/zavrun.h"
#include "pmmlscore.h"

namespace {

using e2e::lower;

const char* const kLevels[] = {"F3", "F2", "F1", "F0"};

struct Case {
    const char* id;
    const char* fit;          // make_levelmatrix.R's fit
    const char* link;         // glogit (nominal) or logit (ordinal)
    bool catalog;
    const char* prep;         // DATA step making t.d from t.quine
    const char* statement;    // FREQ or BY
    std::vector<std::string> groups;   // BY values ("" without BY)
    const char* options = "";          // PROC KORVA options
};

const char* const kFreq0 = "data t.d; set t.quine; h = (Age ne 'F0'); run;\n";
const char* const kNoSLF0 =
    "data t.d; set t.quine; if Lrn = 'SL' and Age = 'F0' then delete; run;\nproc sort data=t.d out=t.d; by Lrn; run;\n";
const char* const kNoALF1 =
    "data t.d; set t.quine; if Lrn = 'AL' and Age = 'F1' then delete; run;\nproc sort data=t.d out=t.d; by Lrn; run;\n";
const char* const kNoALF0 =
    "data t.d; set t.quine; if Lrn = 'AL' and Age = 'F0' then delete; run;\nproc sort data=t.d out=t.d; by Lrn; run;\n";

const Case kCases[] = {
    {"nom_freq0_ref_cat", "nom_freq", "glogit", true, kFreq0, "freq h;", {""}},
    {"nom_freq0_ref_nocat", "nom_freq", "glogit", false, kFreq0, "freq h;", {""}},
    {"nom_by_ref_absent_cat", "nom_by", "glogit", true, kNoSLF0, "by Lrn;", {"AL", "SL"}},
    {"nom_by_ref_absent_nocat", "nom_by", "glogit", false, kNoSLF0, "by Lrn;", {"AL", "SL"}},
    {"ord_by_gap_cat", "ord_by", "logit", true, kNoALF1, "by Lrn;", {"AL", "SL"}},
    {"ord_by_gap_nocat", "ord_by", "logit", false, kNoALF1, "by Lrn;", {"AL", "SL"}},
    {"ord_by_last_cat", "ord_by_last", "logit", true, kNoALF0, "by Lrn;", {"AL", "SL"}},
    {"nom_freq0_ref_minimal2", "nom_freq", "glogit", false, kFreq0, "freq h;", {""}, " minimal=2"},
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.id; }

bool close(double got, double want, double rel) {
    if (std::isinf(got) || std::isinf(want)) return got == want;
    return std::fabs(got - want) <= rel * std::max(1.0, std::fabs(want));
}

// R's values of a fit's group: probabilities by "<id>|<level>", parameters by key.
struct Want {
    std::map<std::string, double> probs, parms;
};
Want want(const std::string& fit, const std::string& grp) {
    static const lstest::Table t = lstest::readTable("korva_levelmatrix/expected.csv");
    Want w;
    for (size_t r = 0; r < t.size(); ++r) {
        if (t.text(r, "fit") != fit || t.text(r, "grp") != grp) continue;
        (t.text(r, "kind") == "parm" ? w.parms : w.probs)[t.text(r, "key")] = t.num(r, "v");
    }
    return w;
}

// The OUTEST= column of a parameter key ("intercept#f3" -> intercept_f3, "intercept|f3" ->
// intercept_f3, "sex|f#f3" -> sexf_f3, "sex|f" -> sexf), or -1.
int estColumn(const lstest::Table& est, std::string key) {
    if (key.rfind("sex|", 0) == 0) key.erase(3, 1);
    std::replace(key.begin(), key.end(), '#', '_');
    std::replace(key.begin(), key.end(), '|', '_');
    for (size_t h = 0; h < est.header.size(); ++h)
        if (lower(est.header[h]) == key) return (int)h;
    return -1;
}

class LevelMatrix : public testing::TestWithParam<Case> {};

TEST_P(LevelMatrix, EveryOutputAgrees) {
    const Case& c = GetParam();
    const std::string id = c.id;
    const bool minimal = std::string(c.options).find("minimal=2") != std::string::npos;
    const double tol = minimal ? 1e-5 : 1e-6;   // the conjugate gradients of MINIMAL=2 stop sooner
    e2e::Scratch s;
    s.write("quine.csv", e2e::readFile(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_ml/quine.csv"));
    const std::string last = c.groups.back();
    std::string p = c.prep;
    p += last.empty() ? "data t.last; set t.d; run;\n" : "data t.last; set t.d; if Lrn ne '" + last + "' then delete; run;\n";
    if (c.catalog) p += "proc tirn data=t.quine catalog=work.q; class Age Sex; var Days; target Age; run;\n";
    p += std::string("proc korva data=t.d descending") + (c.catalog ? " tirncat=work.q" : "") + c.options +
         " outest=t.est;\n  class Age Sex;\n  model Age = Days Sex / link=" + c.link + ";\n  " + c.statement +
         "\n  nloptions gconv=1e-30 absgconv=1e-10;\n  score data=t.d out=t.out;\n  code file='" + s.dir() +
         "/code.zav' residual error;\n  code file='" + s.dir() + "/model.xml' pmml;\nrun;\n"
         "data t.coded; set t.d; %include '" + s.dir() + "/code.zav'; run;\n";
    const e2e::ZavRun run = e2e::runZav(s, p);
    // An empty target level is a WARNING, and so is a PMML document of BY groups.
    ASSERT_EQ(run.status, 1) << id << "\n" << run.log;
    ASSERT_TRUE(e2e::errorLines(run.log).empty()) << id << "\n" << run.log;

    const lstest::Table out = e2e::outData(s, "out"), coded = e2e::outData(s, "coded"), est = e2e::outData(s, "est");
    const lstest::Table pm = e2e::pmmlScores(s.dir() + "/model.xml", s.dir() + "/last.csv");
    const auto pes = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(pes.size(), c.groups.size()) << id;
    ASSERT_EQ(coded.size(), out.size()) << id;

    std::vector<Want> wants;
    for (const std::string& g : c.groups) wants.push_back(want(c.fit, g));
    size_t pmRow = 0, compared = 0;
    for (size_t r = 0; r < out.size(); ++r) {
        const std::string grp = c.groups.size() > 1 ? out.text(r, "Lrn") : "";
        const size_t g = (size_t)(std::find(c.groups.begin(), c.groups.end(), grp) - c.groups.begin());
        ASSERT_LT(g, c.groups.size()) << id << " row " << r + 1;
        const std::string key = out.text(r, "id"), obs = out.text(r, "Age");
        const std::string at = id + " id " + key;
        ASSERT_EQ(coded.text(r, "id"), key) << at;
        std::string best;
        double top = -1;
        for (const char* lev : kLevels) {
            const std::string P = std::string("P_Age") + lev, R = std::string("R_Age") + lev;
            const double got = out.num(r, P), w = wants[g].probs.at(key + "|" + lev);
            EXPECT_TRUE(close(got, w, tol)) << at << " " << P << ": OUT= has " << got << ", R " << w;
            EXPECT_TRUE(close(out.num(r, R), (obs == lev ? 1.0 : 0.0) - got, 1e-12)) << at << " " << R;
            EXPECT_TRUE(close(coded.num(r, P), got, 1e-12)) << at << " code " << P;
            EXPECT_TRUE(close(coded.num(r, R), out.num(r, R), 1e-12)) << at << " code " << R;
            if (w > top) top = w, best = lev;
        }
        EXPECT_EQ(out.text(r, "I_Age"), best) << at << " I_";
        EXPECT_EQ(out.text(r, "U_Age"), best) << at << " U_";
        EXPECT_EQ(out.text(r, "F_Age"), obs) << at << " F_";
        for (const char* v : {"I_Age", "U_Age", "F_Age"}) EXPECT_EQ(coded.text(r, v), out.text(r, v)) << at << " code " << v;
        EXPECT_TRUE(std::isfinite(out.num(r, "E_Age"))) << at << " E_ " << out.text(r, "E_Age");
        EXPECT_TRUE(close(coded.num(r, "E_Age"), out.num(r, "E_Age"), 1e-12))
            << at << " code E_ " << coded.text(r, "E_Age") << ", OUT= " << out.text(r, "E_Age");
        // The PMML document holds the last group's model.
        if (grp != last) continue;
        ASSERT_LT(pmRow, pm.size()) << id;
        for (const char* lev : kLevels) {
            const std::string P = std::string("P_Age") + lev;
            EXPECT_TRUE(close(pm.num(pmRow, P), out.num(r, P), 1e-12)) << at << " PMML " << P;
        }
        EXPECT_EQ(pm.text(pmRow, "I_Age"), best) << at << " PMML I_";
        ++pmRow;
        ++compared;
    }
    EXPECT_EQ(pmRow, pm.size()) << id;
    EXPECT_GT(compared, 50u) << id;

    // ParameterEstimates and the group's PARMS row (then T and P rows) of OUTEST=.
    size_t estRow = 0;
    for (size_t g = 0; g < c.groups.size(); ++g) {
        const std::string at = id + " group " + c.groups[g];
        const lstest::JsonTable& pe = *pes[g];
        size_t matched = 0;
        for (size_t r = 0; r < pe.rows.size(); ++r) {
            const std::string key = e2e::parameterKey(pe, r);
            const auto it = wants[g].parms.find(key);
            if (it == wants[g].parms.end()) {
                // A level the group lacks: a fixed parameter (an ordinal intercept of a middle
                // level repeats the one before: the cumulative probability does not grow; of the
                // last level but one 1e30).
                const double v = pe.num(r, "Estimate");
                EXPECT_TRUE(v == -1e30 || v == 1e30 || v == 0.0 || (r > 0 && v == pe.num(r - 1, "Estimate"))) << at << " " << key << " " << v;
                EXPECT_EQ(pe.num(r, "DF"), 0) << at << " " << key;
                continue;
            }
            ++matched;
            EXPECT_TRUE(close(pe.num(r, "Estimate"), it->second, tol))
                << at << " " << key << ": " << pe.num(r, "Estimate") << ", R " << it->second;
        }
        EXPECT_EQ(matched, wants[g].parms.size()) << at;
        while (estRow < est.size() && est.text(estRow, "_TYPE_") != "PARMS") ++estRow;
        ASSERT_LT(estRow, est.size()) << at;
        for (const auto& [key, v] : wants[g].parms) {
            const int col = estColumn(est, key);
            ASSERT_GE(col, 0) << at << " OUTEST= has no " << key;
            EXPECT_TRUE(close(std::stod(est.cells[estRow][(size_t)col]), v, tol)) << at << " OUTEST= " << key;
            // Without covariance (MINIMAL=2) the T and P rows are missing.
            for (size_t k = 1; k <= 2; ++k) {
                ASSERT_LT(estRow + k, est.size()) << at;
                EXPECT_EQ(est.text(estRow + k, "_TYPE_"), k == 1 ? "T" : "P") << at;
                if (minimal) EXPECT_EQ(est.cells[estRow + k][(size_t)col], ".") << at << " " << key;
                else EXPECT_NE(est.cells[estRow + k][(size_t)col], ".") << at << " " << key;
            }
        }
        ++estRow;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LevelMatrix, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.id); });

// A binary DESCENDING target with a DECISION statement, no catalog: the decision columns of
// OUT= are those of the scoring code, and follow from the event's probability (low = yes first).
TEST(LevelMatrixDecision, DescendingBinaryCodeEqualsOut) {
    e2e::Scratch s;
    s.write("lowbw.csv", e2e::readFile(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_ml/lowbw.csv"));
    s.write("dec0.csv", "low,treat,watch,none\nyes,40,12,-30\nno,-5,1,2\n");
    const e2e::ZavRun run = e2e::runZav(
        s, "data work.dec(type=profit); set t.dec0; run;\n"
           "proc korva data=t.lowbw descending noprint; class low race smoke;\n"
           " model low = age lwt race smoke; nloptions gconv=1e-12;\n"
           " decision decdata=work.dec decvars=treat watch none;\n"
           " score data=t.lowbw out=t.out;\n code file='" + s.dir() + "/code.zav' residual error;\nrun;\n"
           "data t.coded; set t.lowbw; %include '" + s.dir() + "/code.zav'; run;\n");
    ASSERT_EQ(run.status, 0) << run.log;
    const lstest::Table out = e2e::outData(s, "out"), coded = e2e::outData(s, "coded");
    ASSERT_EQ(out.size(), coded.size());
    ASSERT_GT(out.size(), 100u);
    const double profit[2][3] = {{40, 12, -30}, {-5, 1, 2}};   // yes, no by treat, watch, none
    const char* const decs[] = {"treat", "watch", "none"};
    for (size_t r = 0; r < out.size(); ++r) {
        const std::string at = "row " + std::to_string(r + 1);
        for (const char* v : {"D_low", "I_low", "F_low"}) EXPECT_EQ(coded.text(r, v), out.text(r, v)) << at << " " << v;
        for (const char* v : {"EP_low", "BP_low", "CP_low", "P_lowyes", "P_lowno", "R_lowyes", "E_low"})
            EXPECT_TRUE(close(coded.num(r, v), out.num(r, v), 1e-12)) << at << " " << v;
        const double py = out.num(r, "P_lowyes");
        EXPECT_TRUE(close(py + out.num(r, "P_lowno"), 1.0, 1e-12)) << at;
        size_t d = 0;
        double ep[3];
        for (size_t k = 0; k < 3; ++k) {
            ep[k] = py * profit[0][k] + (1 - py) * profit[1][k];
            if (ep[k] > ep[d]) d = k;
        }
        const size_t y = out.text(r, "low") == "yes" ? 0 : 1;
        EXPECT_EQ(out.text(r, "D_low"), decs[d]) << at;
        EXPECT_TRUE(close(out.num(r, "EP_low"), ep[d], 1e-12)) << at;
        EXPECT_TRUE(close(out.num(r, "BP_low"), *std::max_element(profit[y], profit[y] + 3), 1e-12)) << at;
        EXPECT_TRUE(close(out.num(r, "CP_low"), profit[y][d], 1e-12)) << at;
    }
}

}  // namespace
