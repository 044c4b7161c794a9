// Every output of a class target is named after the level it is about, in both level orders:
// binary (logit, cloglog), ordinal (cumulative logit; cumulative cloglog of a numeric target) and
// nominal (generalized logit) models, ascending and DESCENDING, with the levels from a TIRNCAT=
// catalog and from the training data, in two BY groups (in one case the second group lacks a
// level of an ordinal target), through the zav runner against R
// (tests/oracles/korva_levelnames, MASS::biopsy):
// - OUT=: P_<level> holds R's probability of that level, I_ and U_ name the level of the largest
//   P_, F_ the observed level, R_<level> is the observed indicator of the level minus P_<level>;
// - the scoring code run in the DATA step and the PMML document (the last group's model, scored
//   by tests/codegen_pmml/score_pmml.py) give OUT='s values to 1e-12, and the PMML's P_ and R_
//   fields name the category they are about;
// - ParameterEstimates and the OUTEST= PARMS rows hold R's estimates under each level's name.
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

struct Family {
    const char* id;      // make_levelnames.R's family
    const char* target;
    const char* inputs;
    const char* link;
    bool gap = false;    // fitted on the data without group B's rows of grade g3
};
const Family kFamilies[] = {
    {"bin_logit", "class", "V1 V6", "logit"},
    {"bin_cll", "class", "V1 V6", "cloglog"},
    {"ord_logit", "grade", "V3 V6", "logit"},
    {"ord_cll", "gnum", "V3 V6", "cloglog"},
    {"nom", "grade", "V3 V6", "glogit"},
    {"ord_gap", "grade", "V3 V6", "logit", true},
};

struct Case {
    const Family* fam;
    bool descending;
    bool catalog;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const Family& f : kFamilies)
        for (bool desc : {false, true})
            for (bool cat : {true, false}) out.push_back({&f, desc, cat});
    return out;
}

std::string caseName(const Case& c) {
    return std::string(c.fam->id) + (c.descending ? "_desc" : "_asc") + (c.catalog ? "_cat" : "_nocat");
}
void PrintTo(const Case& c, std::ostream* os) { *os << caseName(c); }

const char* const kGroups[] = {"A", "B"};

std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// R's values of a family in one level order and group.
struct Want {
    std::vector<std::string> levels;                   // in the model's order
    std::vector<std::map<std::string, double>> probs;  // per row of the group, per level
    std::map<std::string, double> parms;               // by parameter key
};

Want want(const Case& c, const std::string& grp) {
    static const lstest::Table t = lstest::readTable("korva_levelnames/expected.csv");
    Want w;
    const std::string order = c.descending ? "desc" : "asc";
    for (size_t r = 0; r < t.size(); ++r) {
        if (t.text(r, "family") != c.fam->id || t.text(r, "order") != order || t.text(r, "grp") != grp) continue;
        const std::string key = t.text(r, "key");
        const double v = t.num(r, "v");
        if (t.text(r, "kind") == "parm") {
            w.parms[key] = v;
            continue;
        }
        const size_t bar = key.find('|');
        const size_t row = (size_t)std::stoul(key.substr(0, bar));
        const std::string lev = key.substr(bar + 1);
        if (w.probs.size() < row) w.probs.resize(row);
        w.probs[row - 1][lev] = v;
        if (row == 1) w.levels.push_back(lev);
    }
    return w;
}

// The data set a case fits and scores.
std::string dataName(const Case& c) { return c.fam->gap ? "gap" : "biopsy"; }

std::string program(const Case& c, const std::string& dir) {
    const Family& f = *c.fam;
    const std::string y = f.target;
    const std::string data = dataName(c);
    std::string p;
    if (f.gap) p += "data t.gap; set t.biopsy; if grp = 'B' and grade = 'g3' then delete; run;\n";
    if (c.catalog)
        p += "proc tirn data=t." + data + " catalog=work.c; class " + y + "; var " + f.inputs + "; target " + y + "; run;\n";
    p += "proc korva data=t." + data + (c.catalog ? " tirncat=work.c" : "") + (c.descending ? " descending" : "") +
         " outest=t.est;\n  class " + y + ";\n  by grp;\n  model " + y + " = " + f.inputs + " / link=" + f.link +
         ";\n  nloptions absgconv=1e-10 gconv=1e-30;\n  score data=t." + data + " out=t.out;\n"
         "  code file='" + dir + "/code.zav' residual error;\n  code file='" + dir + "/model.xml' pmml residual;\nrun;\n"
         "data t.coded; set t." + data + "; %include '" + dir + "/code.zav'; run;\n";
    return p;
}

// The value attribute of the PMML document's OutputField of that name ("" when absent).
std::string outputFieldValue(const std::string& doc, const std::string& name) {
    const size_t at = doc.find("<OutputField name=\"" + name + "\"");
    if (at == std::string::npos) return "";
    const size_t end = doc.find("/>", at);
    const size_t v = doc.find(" value=\"", at);
    if (v == std::string::npos || v > end) return "";
    const size_t b = v + 8;
    return doc.substr(b, doc.find('"', b) - b);
}

bool close(double got, double want, double rel) { return std::fabs(got - want) <= rel * std::max(1.0, std::fabs(want)); }

class LevelNames : public testing::TestWithParam<Case> {};

TEST_P(LevelNames, EveryColumnHoldsItsLevel) {
    const Case& c = GetParam();
    const std::string id = caseName(c), y = c.fam->target;
    e2e::Scratch s;
    const std::string data = e2e::readFile(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_levelnames/biopsy.csv");
    s.write("biopsy.csv", data);
    const e2e::ZavRun run = e2e::runZav(s, program(c, s.dir()));
    // A PMML document holds the last group's model only: a warning.
    ASSERT_LE(run.status, 1) << id << "\n" << run.log;
    ASSERT_TRUE(e2e::errorLines(run.log).empty()) << id << "\n" << run.log;

    const lstest::Table out = e2e::outData(s, "out"), coded = e2e::outData(s, "coded");
    const lstest::Table pm = e2e::pmmlScores(s.dir() + "/model.xml", s.dir() + "/" + dataName(c) + ".csv");
    const lstest::Table est = e2e::outData(s, "est");
    const std::string pmml = e2e::readFile(s.dir() + "/model.xml");
    const auto pes = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(pes.size(), 2u) << id;
    ASSERT_EQ(coded.size(), out.size()) << id;
    ASSERT_EQ(pm.size(), out.size()) << id << "\n" << (pm.header.empty() ? "" : pm.header[0]);

    size_t row = 0, estRow = 0;
    for (size_t g = 0; g < 2; ++g) {
        const std::string grp = kGroups[g];
        const Want w = want(c, grp);
        ASSERT_GE(w.levels.size(), 2u) << id;
        std::vector<std::string> pcols;
        for (const std::string& h : out.header)
            if (h.rfind("P_", 0) == 0) pcols.push_back(h);
        ASSERT_EQ(pcols.size(), w.levels.size()) << id;

        // OUT=, the code and the PMML, row by row.
        for (size_t i = 0; i < w.probs.size(); ++i, ++row) {
            ASSERT_LT(row, out.size()) << id;
            ASSERT_EQ(out.text(row, "grp"), grp) << id << " row " << row + 1;
            const std::string at = id + " group " + grp + " row " + std::to_string(i + 1);
            const std::string obs = trimmed(out.text(row, y));
            std::string best;
            double top = -1;
            for (const std::string& lev : w.levels) {
                const std::string P = "P_" + y + lev, R = "R_" + y + lev;
                const double p = out.num(row, P), want = w.probs[i].at(lev);
                EXPECT_TRUE(close(p, want, 1e-6)) << at << " " << P << ": OUT= has " << p << ", R " << want;
                EXPECT_TRUE(close(out.num(row, R), (obs == lev ? 1.0 : 0.0) - p, 1e-12)) << at << " " << R;
                EXPECT_TRUE(close(coded.num(row, P), p, 1e-12)) << at << " code " << P;
                EXPECT_TRUE(close(coded.num(row, R), out.num(row, R), 1e-12)) << at << " code " << R;
                if (g == 1) {
                    EXPECT_TRUE(close(pm.num(row, P), p, 1e-12)) << at << " PMML " << P;
                }
                if (want > top) top = want, best = lev;
            }
            // I_ (and its unformatted value U_) is the most probable level, F_ the observed one.
            EXPECT_EQ(lower(trimmed(out.text(row, "I_" + y))), lower(best)) << at << " I_";
            EXPECT_EQ(lower(trimmed(out.text(row, "U_" + y))), lower(best)) << at << " U_";
            EXPECT_EQ(lower(trimmed(out.text(row, "F_" + y))), lower(obs)) << at << " F_";
            for (const std::string v : {"I_", "U_", "F_"})
                EXPECT_EQ(trimmed(coded.text(row, v + y)), trimmed(out.text(row, v + y))) << at << " code " << v;
            EXPECT_TRUE(close(coded.num(row, "E_" + y), out.num(row, "E_" + y), 1e-12)) << at << " code E_";
            if (g == 1) {
                EXPECT_EQ(lower(trimmed(pm.text(row, "I_" + y))), lower(best)) << at << " PMML I_";
            }
        }

        // The PMML's probability and residual fields name the category they are about.
        if (g == 1)
            for (const std::string& lev : w.levels)
                for (const char* prefix : {"P_", "R_"}) {
                    const std::string name = prefix + y + lev;
                    EXPECT_EQ(lower(outputFieldValue(pmml, name)), lower(lev)) << id << " PMML OutputField " << name;
                }

        // ParameterEstimates and the group's PARMS row of OUTEST= (named Intercept_<level> and,
        // for a nominal target, <input>_<level>).
        const lstest::JsonTable& pe = *pes[g];
        EXPECT_EQ(pe.rows.size(), w.parms.size()) << id << " group " << grp;
        for (size_t r = 0; r < pe.rows.size(); ++r) {
            const std::string key = e2e::parameterKey(pe, r);
            const auto it = w.parms.find(key);
            ASSERT_NE(it, w.parms.end()) << id << " group " << grp << " parameter " << key;
            EXPECT_TRUE(close(pe.num(r, "Estimate"), it->second, 1e-6))
                << id << " group " << grp << " " << key << ": " << pe.num(r, "Estimate") << ", R " << it->second;
        }
        while (estRow < est.size() && trimmed(est.text(estRow, "_TYPE_")) != "PARMS") ++estRow;
        ASSERT_LT(estRow, est.size()) << id << " group " << grp;
        for (const auto& [key, v] : w.parms) {
            std::string name = key;
            std::replace(name.begin(), name.end(), '|', '_');
            std::replace(name.begin(), name.end(), '#', '_');
            int col = -1;
            for (size_t h = 0; h < est.header.size(); ++h)
                if (lower(est.header[h]) == name) col = (int)h;
            ASSERT_GE(col, 0) << id << " OUTEST= has no " << name;
            EXPECT_TRUE(close(std::stod(est.cells[estRow][(size_t)col]), v, 1e-6)) << id << " group " << grp << " OUTEST= " << name;
        }
        ++estRow;
    }
    EXPECT_EQ(row, out.size()) << id;
}

INSTANTIATE_TEST_SUITE_P(Cases, LevelNames, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return caseName(i.param); });

}  // namespace
