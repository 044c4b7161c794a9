// The fit matrix: every model kind (least squares; binary logit, probit, cloglog with and without
// DESCENDING; ordinal logit and probit; nominal) with main effects, crossings, nestings and an
// aliased input, under every coding (EFFECT, GLM, PARAM=REF with REF=FIRST, LAST or a quoted
// level, EFFECT and GLM with a quoted reference), with the levels from a TIRNCAT= catalog and
// from the training data, in BY groups of which the second has an empty input level and an empty
// target level, run through the zav runner against R (tests/oracles/korva_matrix): -2 log L or
// the error sum of squares, the Type 3 tests, the estimates with their standard errors, and the
// prediction of every level for every row of OUT=.
//
// Without a catalog the input levels are ordered by frequency: the estimates are compared where
// the reference levels are named (their values do not depend on the order), the tests where the
// coding does not tie them to the first or last level; -2 log L and the predictions always.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../korva_e2e/zavrun.h"

namespace {

using e2e::lower;

// One model of the oracle (make_matrix.R's fams).
struct Family {
    const char* id;
    const char* kind;        // ls, logit, probit, cloglog, cloglogd, ordlogit, ordprobit, nominal
    const char* data;        // the data set (bw, infert, housing, co2)
    const char* target;
    const char* classes;     // class inputs
    const char* conts;       // continuous inputs (the catalog's VAR list)
    const char* effects;     // the MODEL effects
    const char* freq;        // frequency variable, or ""
};

const Family kFamilies[] = {
    {"ls_bw_main", "ls", "bw", "bwt", "race smoke ht", "age lwt", "age lwt race smoke ht", ""},
    {"ls_bw_cross", "ls", "bw", "bwt", "race smoke", "lwt", "lwt race smoke race*smoke", ""},
    {"ls_bw_nest", "ls", "bw", "bwt", "race smoke", "lwt", "lwt race smoke(race)", ""},
    {"ls_bw_alias", "ls", "bw", "bwt", "smoke", "age lwt agelwt", "age lwt agelwt smoke", ""},
    {"ls_co2_nest", "ls", "co2", "uptake", "Plant Type Treatment", "conc", "Type Treatment Plant(Type Treatment)", ""},
    {"logit_bw_main", "logit", "bw", "low", "race smoke ht", "age lwt", "age lwt race smoke ht", ""},
    {"logit_bw_cross", "logit", "bw", "low", "race smoke", "lwt", "lwt race smoke race*smoke", ""},
    {"logit_bw_nest", "logit", "bw", "low", "race smoke", "lwt", "lwt race smoke(race)", ""},
    {"logit_bw_alias", "logit", "bw", "low", "smoke", "age lwt agelwt", "age lwt agelwt smoke", ""},
    {"probit_bw_main", "probit", "bw", "low", "race smoke ht", "age lwt", "age lwt race smoke ht", ""},
    {"probit_bw_cross", "probit", "bw", "low", "race smoke", "lwt", "lwt race smoke race*smoke", ""},
    {"cloglog_inf_main", "cloglog", "infert", "case2", "education", "age spontaneous induced",
     "age education spontaneous induced", ""},
    {"cloglog_inf_cross", "cloglog", "infert", "case2", "education", "spontaneous",
     "education spontaneous education*spontaneous", ""},
    {"cloglogd_inf_main", "cloglogd", "infert", "case2", "education", "age spontaneous induced",
     "age education spontaneous induced", ""},
    {"cloglogd_inf_cross", "cloglogd", "infert", "case2", "education", "spontaneous",
     "education spontaneous education*spontaneous", ""},
    {"ordlogit_bw_main", "ordlogit", "bw", "bwc", "race smoke", "age lwt", "age lwt race smoke", ""},
    {"ordlogit_bw_cross", "ordlogit", "bw", "bwc", "race smoke", "lwt", "lwt race smoke race*smoke", ""},
    {"ordlogit_bw_alias", "ordlogit", "bw", "bwc", "smoke", "age lwt agelwt", "age lwt agelwt smoke", ""},
    {"ordprobit_bw_nest", "ordprobit", "bw", "bwc", "race smoke", "lwt", "lwt race smoke(race)", ""},
    {"ordlogit_hs_cross", "ordlogit", "housing", "sat", "infl type cont", "", "infl type cont infl*cont", "freq"},
    {"nominal_bw_main", "nominal", "bw", "race", "smoke ht", "age lwt", "age lwt smoke ht", ""},
    {"nominal_bw_cross", "nominal", "bw", "race", "smoke", "lwt age", "lwt smoke age age*smoke", ""},
    {"nominal_hs_main", "nominal", "housing", "sat", "infl type cont", "", "infl type cont", "freq"},
};

const char* const kCodings[] = {"effect", "glm", "reffirst", "reflast", "refq", "effq", "glmq"};

// The quoted reference levels of refq, effq and glmq (make_matrix.R's qref).
const std::map<std::string, std::string> kRef = {
    {"race", "black"}, {"smoke", "yes"}, {"ht", "no"}, {"education", "6-11yrs"}, {"infl", "Medium"},
    {"type", "Atrium"}, {"cont", "High"}, {"Plant", "Qn1"}, {"Type", "Quebec"}, {"Treatment", "chilled"}};

struct Case {
    const Family* fam;
    std::string coding;
    bool catalog;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const Family& f : kFamilies)
        for (const char* c : kCodings)
            for (bool cat : {true, false}) out.push_back({&f, c, cat});
    return out;
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ') ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

bool isClassTarget(const Family& f) { return std::string(f.kind) != "ls"; }

// The program of a case: PROC TIRN (with a catalog), then PROC KORVA with BY grp.
std::string program(const Case& c) {
    const Family& f = *c.fam;
    const std::string kind = f.kind, coding = c.coding;
    std::string p;
    const std::string classTarget = isClassTarget(f) ? std::string(f.target) + " " : "";
    if (c.catalog) {
        p += "proc tirn data=t." + std::string(f.data) + " catalog=work.c; class " + classTarget + f.classes + ";";
        const std::string var = std::string(f.conts) + (isClassTarget(f) ? "" : std::string(" ") + f.target);
        if (!words(var).empty()) p += " var " + var + ";";
        p += " target " + std::string(f.target) + ";";
        if (*f.freq) p += " freq " + std::string(f.freq) + ";";
        p += " run;\n";
    }
    p += "proc korva data=t." + std::string(f.data) + (c.catalog ? " tirncat=work.c" : "") +
         (kind == "cloglogd" ? " descending" : "") + " namelen=60;\n";
    // The class statement: the inputs with the coding's options; the target keeps its defaults.
    std::string cls;
    for (const std::string& v : words(f.classes)) {
        std::string o;
        if (coding == "refq") o = "(param=ref ref='" + kRef.at(v) + "')";
        if (coding == "effq" || coding == "glmq") o = "(ref='" + kRef.at(v) + "')";
        cls += " " + v + o;
    }
    if (coding == "reffirst") cls += " / param=ref ref=first";
    if (coding == "reflast") cls += " / param=ref ref=last";
    // The options after the slash reach every class variable: the target keeps its last level
    // as reference (a nominal target's reference response).
    if (isClassTarget(f)) p += "  class " + std::string(f.target) + "(ref=last);\n";
    p += "  class" + cls + ";\n";
    if (*f.freq) p += "  freq " + std::string(f.freq) + ";\n";
    p += "  by grp;\n";
    std::string opts;
    if (coding == "glm" || coding == "glmq") opts += " coding=glm";
    if (kind == "probit" || kind == "ordprobit") opts += " link=probit";
    if (kind == "cloglog" || kind == "cloglogd") opts += " link=cloglog";
    if (kind == "nominal") opts += " link=glogit";
    p += "  model " + std::string(f.target) + " = " + f.effects + (opts.empty() ? "" : " /" + opts) + ";\n";
    if (isClassTarget(f)) p += "  nloptions absgconv=1e-10 gconv=1e-30 maxiter=200;\n";
    p += "  score data=t." + std::string(f.data) + " out=t.out;\nrun;\n";
    return p;
}

// The oracle's rows of a family: per coding and group.
struct Oracle {
    lstest::Table t;
    Oracle() : t(lstest::readTable("korva_matrix/expected.csv")) {}
};
const Oracle& oracle() {
    static const Oracle o;
    return o;
}

struct Want {
    double v;
    double df;
};

// The oracle's values of (family, coding, group, kind), by key.
std::map<std::string, Want> want(const std::string& fam, const std::string& coding, const std::string& grp,
                                 const std::string& kind) {
    const lstest::Table& t = oracle().t;
    std::map<std::string, Want> out;
    for (size_t r = 0; r < t.size(); ++r) {
        if (t.text(r, "family") != fam || t.text(r, "coding") != coding || t.text(r, "grp") != grp ||
            t.text(r, "kind") != kind)
            continue;
        const std::string v = t.text(r, "v"), df = t.text(r, "df");
        out[t.text(r, "key")] = {v == "NA" ? NAN : std::stod(v), df.empty() ? NAN : std::stod(df)};
    }
    return out;
}

// The oracle's predictions of a family's group: per row, per level.
std::vector<std::vector<double>> probs(const std::string& fam, const std::string& grp) {
    const lstest::Table& t = oracle().t;
    std::vector<std::vector<double>> out;
    for (size_t r = 0; r < t.size(); ++r) {
        if (t.text(r, "family") != fam || t.text(r, "grp") != grp || t.text(r, "kind") != "prob") continue;
        const size_t i = (size_t)std::stoul(t.text(r, "key")), l = (size_t)std::stoul(t.text(r, "df"));
        if (out.size() < i) out.resize(i);
        if (out[i - 1].size() < l) out[i - 1].resize(l, NAN);
        out[i - 1][l - 1] = std::stod(t.text(r, "v"));
    }
    return out;
}

std::string fileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

::testing::AssertionResult near(double got, double w, double rel, const std::string& what) {
    if (std::isnan(w) && std::isnan(got)) return ::testing::AssertionSuccess();
    if (std::fabs(got - w) <= rel * std::max(std::fabs(w), 1.0)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": got " << got << ", R has " << w;
}

class FitMatrix : public testing::TestWithParam<Case> {};

TEST_P(FitMatrix, EqualsR) {
    const Case& c = GetParam();
    const Family& f = *c.fam;
    const std::string kind = f.kind, id = std::string(f.id) + "/" + c.coding + (c.catalog ? "/catalog" : "/nocatalog");
    e2e::Scratch s;
    const std::string src = std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_matrix/" + f.data + ".csv";
    s.write(std::string(f.data) + ".csv", fileText(src));
    const e2e::ZavRun run = e2e::runZav(s, program(c));
    // The second BY group's empty levels give warnings.
    ASSERT_LE(run.status, 1) << id << "\n" << run.log;
    EXPECT_TRUE(e2e::errorLines(run.log).empty()) << id << "\n" << run.log;

    const bool ls = kind == "ls";
    const std::vector<std::string> groups = std::string(f.data) == "bw" ? std::vector<std::string>{"A", "B"}
                                                                        : std::vector<std::string>{"A"};
    // Tests tied to the first or last level, and estimates, need the catalog's order.
    const bool ordered = c.catalog || c.coding == "refq" || c.coding == "effq" || c.coding == "glmq";
    const bool tests = ordered || c.coding == "effect" || c.coding == "glm";
    const auto fits = run.all(ls ? "Pelto.Korva.Anova" : "Pelto.Korva.GlobalTest");
    const auto t3 = run.all("Pelto.Korva.Type3Analysis");
    const auto pes = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(fits.size(), groups.size()) << id;
    ASSERT_EQ(pes.size(), groups.size()) << id;
    const double tol = ls ? 1e-9 : 1e-6;
    for (size_t g = 0; g < groups.size(); ++g) {
        const std::string at = id + " group " + groups[g];
        const auto crit = want(f.id, "", groups[g], ls ? "sse" : "m2ll");
        ASSERT_EQ(crit.size(), 1u) << at;
        const double got = ls ? fits[g]->num(1, "SS") : fits[g]->num(0, "Neg2LogLike");
        EXPECT_TRUE(near(got, crit.begin()->second.v, ls ? 1e-9 : 1e-8, at + " fit criterion"));

        if (tests) {
            // The Type 3 table of a model without effects is absent.
            const auto w3 = want(f.id, c.coding, groups[g], "type3");
            ASSERT_LT(g, t3.size()) << at;
            const lstest::JsonTable& t = *t3[g];
            ASSERT_EQ(t.rows.size(), w3.size()) << at;
            for (size_t r = 0; r < t.rows.size(); ++r) {
                const std::string eff = t.text(r, "Effect");
                auto it = w3.end();
                for (auto i = w3.begin(); i != w3.end(); ++i)
                    if (lower(i->first) == lower(eff)) it = i;
                ASSERT_NE(it, w3.end()) << at << " effect " << eff;
                EXPECT_EQ(t.num(r, "DF"), it->second.df) << at << " " << eff << " DF";
                if (it->second.df > 0) {
                    EXPECT_TRUE(near(t.num(r, ls ? "FValue" : "WaldChiSq"), it->second.v, tol, at + " Type 3 " + eff));
                }
            }
        }

        if (ordered) {
            const auto wp = want(f.id, c.coding, groups[g], "parm"), ws = want(f.id, c.coding, groups[g], "se");
            const lstest::JsonTable& pe = *pes[g];
            size_t seen = 0, seenEstimated = 0;
            for (size_t r = 0; r < pe.rows.size(); ++r) {
                const std::string key = e2e::parameterKey(pe, r);
                auto it = wp.end();
                for (auto i = wp.begin(); i != wp.end(); ++i)
                    if (lower(i->first) == key) it = i;
                ASSERT_NE(it, wp.end()) << at << " parameter " << key;
                ++seen;
                seenEstimated += it->second.df != 0;
                const double est = pe.num(r, "Estimate");
                EXPECT_TRUE(near(est, it->second.v, tol, at + " estimate " + key));
                if (it->second.df == 0) {
                    EXPECT_EQ(pe.num(r, "DF"), 0) << at << " " << key;
                    continue;
                }
                auto se = ws.end();
                for (auto i = ws.begin(); i != ws.end(); ++i)
                    if (lower(i->first) == key) se = i;
                if (se != ws.end()) EXPECT_TRUE(near(pe.num(r, "StdErr"), se->second.v, tol, at + " standard error " + key));
                else EXPECT_TRUE(pe.at(r, "StdErr").missing()) << at << " " << key;
            }
            // Without a catalog a crossing or nesting has columns only for the combinations of
            // levels the training data has: the others (never estimated) are not listed.
            size_t estimated = 0;
            for (const auto& [key, w] : wp) estimated += w.df != 0;
            if (c.catalog) EXPECT_EQ(seen, wp.size()) << at;
            else EXPECT_EQ(seenEstimated, estimated) << at;
        }
    }

    // OUT=: the rows of every group in order, the prediction of every level (least squares: the
    // predicted value) and the level predicted.
    const lstest::Table out = e2e::outData(s, "out");
    std::vector<std::string> pcols;
    for (const auto& h : out.header)
        if (h.rfind("P_", 0) == 0) pcols.push_back(h);
    ASSERT_FALSE(pcols.empty()) << id;
    size_t row = 0;
    for (const std::string& g : groups) {
        const std::vector<std::vector<double>> wp = probs(f.id, g);
        ASSERT_FALSE(wp.empty()) << id << " group " << g;
        ASSERT_EQ(wp[0].size(), pcols.size()) << id;
        for (size_t i = 0; i < wp.size(); ++i, ++row) {
            ASSERT_LT(row, out.size()) << id;
            for (size_t l = 0; l < pcols.size(); ++l)
                EXPECT_TRUE(near(out.num(row, pcols[l]), wp[i][l], ls ? 1e-9 : 1e-6,
                                 id + " group " + g + " row " + std::to_string(i + 1) + " " + pcols[l]));
        }
    }
    EXPECT_EQ(row, out.size()) << id;
}

// Forward selection of a logit model whose candidates hold agelwt = age + lwt, against R's add1
// (test "Rao") from the intercept: agelwt enters first, as no effect outside the model keeps it
// out; once in, age and lwt can still enter beside it. With and without a catalog.
TEST(FitMatrixSelection, AnAliasedCandidateEntersAsAdd1RanksIt) {
    const auto steps = want("select_logit_bw", "", "A", "step");
    ASSERT_EQ(steps.size(), 4u);
    for (bool catalog : {true, false}) {
        e2e::Scratch s;
        s.write("bw.csv", fileText(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_matrix/bw.csv"));
        std::string p;
        if (catalog) p += "proc tirn data=t.bw catalog=work.c; class low race smoke ht; var age lwt agelwt; target low; run;\n";
        p += std::string("proc korva data=t.bw") + (catalog ? " tirncat=work.c" : "") +
             ";\n  class low race smoke ht;\n  by grp;\n"
             "  model low = age lwt agelwt race smoke ht / selection=forward;\n"
             "  nloptions absgconv=1e-10 gconv=1e-30;\nrun;\n";
        const e2e::ZavRun run = e2e::runZav(s, p);
        const std::string id = catalog ? "catalog" : "no catalog";
        ASSERT_LE(run.status, 1) << id << "\n" << run.log;
        const auto sum = run.all("Pelto.Korva.ForwardSummary");
        ASSERT_FALSE(sum.empty()) << id << "\n" << run.listing;
        const lstest::JsonTable& t = *sum[0];
        ASSERT_EQ(t.rows.size(), steps.size()) << id;
        for (const auto& [key, w] : steps) {
            const size_t colon = key.find(':');
            const size_t r = (size_t)std::stoul(key.substr(0, colon)) - 1;
            EXPECT_EQ(t.text(r, "EffectEntered"), key.substr(colon + 1)) << id << " step " << r + 1;
            EXPECT_EQ(t.num(r, "DF"), w.df) << id << " step " << r + 1;
            EXPECT_TRUE(near(t.num(r, "ScoreChiSq"), w.v, 1e-6, id + " step " + key));
        }
    }
}

// An infinite input (a CSV number beyond the range of doubles) is unusable as a missing one is:
// with and without a catalog, least squares and logit with a class input, the step with SCORE
// and CODE gives what the same data with that input missing gives (estimates, the counts and
// fit statistics of OUTEST=, every row of OUT= but the input itself).
TEST(FitMatrixInfinite, AnInfiniteInputCountsAsMissing) {
    const std::string src = fileText(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_matrix/bw.csv");
    // Row 6 of group A: lwt becomes 1e999 (infinite when read) or empty (missing).
    auto withLwt = [&](const std::string& value) {
        std::istringstream in(src);
        std::string line, out;
        for (int n = 0; std::getline(in, line); ++n) {
            if (n == 6) {
                std::vector<std::string> f;
                size_t b = 0;
                for (size_t e; (e = line.find(',', b)) != std::string::npos; b = e + 1) f.push_back(line.substr(b, e - b));
                f.push_back(line.substr(b));
                f[7] = value;   // grp, low, bwc, race, smoke, ht, age, lwt, ...
                line.clear();
                for (size_t i = 0; i < f.size(); ++i) line += (i ? "," : "") + f[i];
            }
            out += line + "\n";
        }
        return out;
    };
    EXPECT_NE(withLwt("1e999"), src);
    for (bool catalog : {true, false})
        for (const char* model : {"bwt = age lwt race smoke", "low = age lwt race smoke"}) {
            std::vector<lstest::Table> ests, outs;
            std::vector<std::string> logs;
            for (const char* value : {"1e999", ""}) {
                e2e::Scratch s;
                s.write("bw.csv", withLwt(value));
                std::string p;
                if (catalog) p += "proc tirn data=t.bw catalog=work.c; class low race smoke; var age lwt bwt; target low; run;\n";
                p += std::string("proc korva data=t.bw") + (catalog ? " tirncat=work.c" : "") +
                     " outest=t.est;\n  class low race smoke;\n  by grp;\n  model " + model +
                     ";\n  nloptions absgconv=1e-10 gconv=1e-30;\n  score data=t.bw out=t.out;\n"
                     "  code file='" + s.dir() + "/code.zav';\nrun;\n";
                const e2e::ZavRun run = e2e::runZav(s, p);
                const std::string id = std::string(model) + (catalog ? " catalog" : " no catalog") + " lwt=" + value;
                ASSERT_EQ(run.status, 0) << id << "\n" << run.log;
                ests.push_back(e2e::outData(s, "est"));
                outs.push_back(e2e::outData(s, "out"));
            }
            const std::string id = std::string(model) + (catalog ? " catalog" : " no catalog");
            ASSERT_EQ(ests[0].size(), ests[1].size()) << id;
            ASSERT_EQ(ests[0].header, ests[1].header) << id;
            for (size_t r = 0; r < ests[0].size(); ++r)
                for (size_t c = 0; c < ests[0].header.size(); ++c)
                    EXPECT_EQ(ests[0].cells[r][c], ests[1].cells[r][c]) << id << " OUTEST= row " << r << " " << ests[0].header[c];
            ASSERT_EQ(outs[0].size(), outs[1].size()) << id;
            for (size_t r = 0; r < outs[0].size(); ++r)
                for (size_t c = 0; c < outs[0].header.size(); ++c)
                    if (outs[0].header[c] != "lwt") {
                        EXPECT_EQ(outs[0].cells[r][c], outs[1].cells[r][c]) << id << " OUT= row " << r << " " << outs[0].header[c];
                    }
        }
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.fam->id << "/" << c.coding << (c.catalog ? "/catalog" : "/nocatalog"); }

INSTANTIATE_TEST_SUITE_P(Cases, FitMatrix, testing::ValuesIn(cases()), [](const testing::TestParamInfo<Case>& i) {
    return std::string(i.param.fam->id) + "_" + i.param.coding + (i.param.catalog ? "_cat" : "_nocat");
});

}  // namespace
