// PROC TIRN and PROC KORVA through the zav runner on MASS::birthwt: an interval target with class
// and continuous inputs, CODING=EFFECT and GLM, a frequency variable, two BY groups, VALIDATA=,
// TESTDATA= and SCORE statements. The tables (read from --json) equal R's lm, anova and
// drop1(test = "F") per group (tests/oracles/korva_e2e); the output data sets carry the same
// numbers; the listing and the tables equal the saved files under expected/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "zavrun.h"

using lstest::close;
using lstest::JsonTable;
using lstest::Table;

namespace {

namespace fs = std::filesystem;

const char* kGroups[] = {"A", "B"};

std::string program(const std::string& coding) {
    return "proc tirn data=t.birthwt_train catalog=work.bw; class race smoke; var bwt age lwt; freq f;"
           " target bwt; run;\n"
           "proc korva data=t.birthwt_train tirncat=work.bw validata=t.birthwt_valid testdata=t.birthwt_test\n"
           "           outest=t.est covout outterms=t.terms outmap=t.map;\n"
           "  by grp;\n"
           "  class race smoke;\n"
           "  freq f;\n"
           "  model bwt = age lwt race smoke age*smoke / coding=" + coding + ";\n"
           "  score data=t.birthwt_train role=train out=t.trscored additionalresiduals;\n"
           "  score data=t.birthwt_valid out=t.vscored outfit=t.vfit;\n"
           "  score data=t.birthwt_test out=t.tscored outfit=t.tfit;\n"
           "run;\n";
}

// R's name of a row of ParameterEstimates that is not aliased, in R's order.
const char* const kRNames[] = {"(Intercept)", "age", "lwt", "race1", "race2", "smoke1", "age:smoke1"};

// The prediction of R's coefficients for a row of the data (the coding's own columns: effect
// coding with white and yes the last levels, GLM coding with them as the reference).
double predict(const e2e::Expected& x, bool glm, double age, double lwt, const std::string& race,
               const std::string& smoke) {
    auto b = [&](const char* k) { return x.num("parm", k, "v1"); };
    double r1, r2, s1;
    if (glm) {
        r1 = race == "black";
        r2 = race == "other";
        s1 = smoke == "no";
    } else {
        r1 = race == "black" ? 1 : race == "white" ? -1 : 0;
        r2 = race == "other" ? 1 : race == "white" ? -1 : 0;
        s1 = smoke == "no" ? 1 : -1;
    }
    return b("(Intercept)") + b("age") * age + b("lwt") * lwt + b("race1") * r1 + b("race2") * r2 +
           b("smoke1") * s1 + b("age:smoke1") * age * s1;
}

// Compare two JSON texts of one table: the same cells, numbers to 1e-9 relative (the last bits
// may differ with the BLAS kernels of another processor).
void sameTable(const std::string& file, const std::string& got, const std::string& want) {
    JsonTable g = lstest::readJsonTable(got), w = lstest::readJsonTable(want);
    EXPECT_EQ(g.template_, w.template_) << file;
    ASSERT_EQ(g.columns, w.columns) << file;
    ASSERT_EQ(g.rows.size(), w.rows.size()) << file;
    for (size_t r = 0; r < w.rows.size(); ++r)
        for (size_t c = 0; c < w.rows[r].size(); ++c) {
            const lstest::Cell &a = g.rows[r][c], &b = w.rows[r][c];
            const std::string at = file + " row " + std::to_string(r) + " " + w.columns[c];
            ASSERT_EQ(a.kind, b.kind) << at;
            if (b.kind == lstest::Cell::Number)
                EXPECT_NEAR(a.num, b.num, 1e-9 * std::max(1.0, std::fabs(b.num))) << at;
            else
                EXPECT_EQ(a.text, b.text) << at;
        }
}

// The listing and every JSON table against tests/korva_e2e/expected/<name>/ (ZAV_REGENERATE=1
// rewrites them; review the diff).
void expectSaved(const std::string& name, const e2e::ZavRun& run) {
    const fs::path dir = fs::path(ZAV_SOURCE_DIR) / "tests/korva_e2e/expected" / name;
    const char* regen = std::getenv("ZAV_REGENERATE");
    if (regen && *regen == '1') {
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "listing.txt", std::ios::binary) << run.listing;
        for (size_t i = 0; i < run.jsonFiles.size(); ++i)
            std::ofstream(dir / run.jsonFiles[i], std::ios::binary) << run.jsonTexts[i];
        return;
    }
    auto read = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    EXPECT_EQ(run.listing, read(dir / "listing.txt")) << "listing of " << name;
    std::vector<std::string> want;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".json") want.push_back(e.path().filename().string());
    std::sort(want.begin(), want.end());
    ASSERT_EQ(run.jsonFiles, want) << name;
    for (size_t i = 0; i < want.size(); ++i) sameTable(name + "/" + want[i], run.jsonTexts[i], read(dir / want[i]));
}

class KorvaEndToEnd : public testing::TestWithParam<const char*> {};

TEST_P(KorvaEndToEnd, TablesAndDataSetsEqualR) {
    const std::string coding = GetParam();
    const bool glm = coding == "glm";
    e2e::Scratch s;
    const e2e::ZavRun run = e2e::runZav(s, program(coding));
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_TRUE(e2e::errorLines(run.log).empty()) << run.log;

    // One set of tables per BY group, in the groups' order.
    const auto info = run.all("Pelto.Korva.ModelInfo"), anova = run.all("Pelto.Korva.Anova"),
               fit = run.all("Pelto.Korva.OlsFit"), type3 = run.all("Pelto.Korva.Type3Analysis"),
               parms = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(info.size(), 2u);
    ASSERT_EQ(anova.size(), 2u);
    ASSERT_EQ(fit.size(), 2u);
    ASSERT_EQ(type3.size(), 2u);
    ASSERT_EQ(parms.size(), 2u);
    const Table est = e2e::outData(s, "est"), trscored = e2e::outData(s, "trscored");
    const Table train = lstest::readTable("korva_e2e/birthwt_train.csv");
    for (int g = 0; g < 2; ++g) {
        const std::string id = coding + " group " + kGroups[g];
        const e2e::Expected x("expected_" + coding + "_g" + kGroups[g] + ".csv");

        // ModelInfo: the catalog and the frequency sum of the group.
        std::map<std::string, lstest::Cell> mi;
        for (const auto& row : info[g]->rows) mi[row[0].text] = row[1];
        EXPECT_EQ(mi["Summary Catalog"].text, "WORK.BW") << id;
        EXPECT_EQ(mi["Frequency Variable"].text, "f") << id;
        EXPECT_EQ(mi["Number of Observations Used"].num, x.num("anova", "model", "v1") + x.num("anova", "error", "v1") + 1)
            << id;

        // Anova: model and error rows.
        const JsonTable& a = *anova[g];
        EXPECT_EQ(a.text(0, "Source"), "Model");
        EXPECT_EQ(a.num(0, "DF"), x.num("anova", "model", "v1")) << id;
        EXPECT_TRUE(close(a.num(0, "SS"), x.num("anova", "model", "v2"), id + " model SS"));
        EXPECT_TRUE(close(a.num(0, "FValue"), x.num("anova", "model", "v3"), id + " F"));
        EXPECT_TRUE(close(a.num(0, "ProbF"), x.num("anova", "model", "v4"), id + " Pr > F"));
        EXPECT_EQ(a.num(1, "DF"), x.num("anova", "error", "v1")) << id;
        EXPECT_TRUE(close(a.num(1, "SS"), x.num("anova", "error", "v2"), id + " error SS"));
        const double rmse = std::sqrt(a.num(1, "MS"));
        EXPECT_TRUE(close(rmse, x.num("fit", "rmse", "v1"), id + " root MSE"));

        // OlsFit: R-square and its adjusted form.
        EXPECT_TRUE(close(fit[g]->num(0, "Value"), x.num("fit", "rsq", "v1"), id + " R-square"));
        EXPECT_TRUE(close(fit[g]->num(0, "Value2"), x.num("fit", "adjrsq", "v1"), id + " adjusted R-square"));

        // Type3Analysis: drop1's F tests, effect by effect.
        const JsonTable& t3 = *type3[g];
        const auto effects = x.keys("type3");
        ASSERT_EQ(t3.rows.size(), effects.size()) << id;
        for (size_t r = 0; r < effects.size(); ++r) {
            std::string name = effects[r];
            if (name == "age:smoke") name = "age*smoke";
            EXPECT_EQ(t3.text(r, "Effect"), name) << id;
            EXPECT_EQ(t3.num(r, "DF"), x.num("type3", effects[r], "v1")) << id << " " << name;
            EXPECT_TRUE(close(t3.num(r, "SS"), x.num("type3", effects[r], "v2"), id + " SS " + name));
            EXPECT_TRUE(close(t3.num(r, "FValue"), x.num("type3", effects[r], "v3"), id + " F " + name));
            EXPECT_TRUE(close(t3.num(r, "ProbF"), x.num("type3", effects[r], "v4"), id + " Pr > F " + name));
        }

        // ParameterEstimates: the estimated rows in R's order; under GLM the reference levels
        // are aliased (DF 0, estimate 0, no standard error), where R has no column.
        const JsonTable& pe = *parms[g];
        const double dfe = x.num("anova", "error", "v1");
        size_t k = 0;
        for (size_t r = 0; r < pe.rows.size(); ++r) {
            if (pe.num(r, "DF") == 0) {
                EXPECT_TRUE(glm) << id << " row " << r;
                EXPECT_EQ(pe.num(r, "Estimate"), 0.0) << id;
                EXPECT_TRUE(pe.at(r, "StdErr").missing()) << id;
                EXPECT_TRUE(pe.at(r, "Probt").missing()) << id;
                continue;
            }
            ASSERT_LT(k, std::size(kRNames)) << id;
            const std::string rn = kRNames[k++];
            const double b = x.num("parm", rn, "v1"), se = x.num("parm", rn, "v2");
            EXPECT_TRUE(close(pe.num(r, "Estimate"), b, id + " estimate " + rn));
            EXPECT_TRUE(close(pe.num(r, "StdErr"), se, id + " standard error " + rn));
            EXPECT_TRUE(close(pe.num(r, "tValue"), b / se, id + " t " + rn));
            // OUTEST=: the group's PARMS, T and P rows and the COV diagonal. The parameter
            // columns follow _NAME_ (after the BY variable grp, _TYPE_ and _NAME_).
            EXPECT_EQ(est.header[0], "grp") << id;
            const std::string col = est.header[(size_t)est.col("_NAME_") + 1 + r];
            size_t base = 0, seen = 0;
            for (size_t q = 0; q < est.size(); ++q)
                if (est.text(q, "_TYPE_") == "PARMS" && seen++ == (size_t)g) base = q;
            EXPECT_TRUE(close(est.num(base, col), b, id + " OUTEST PARMS " + col));
            for (size_t q = base + 1; q < est.size() && est.text(q, "_TYPE_") != "PARMS"; ++q) {
                const std::string type = est.text(q, "_TYPE_");
                if (type == "T") {
                    EXPECT_TRUE(close(est.num(q, col), b / se, id + " OUTEST T " + col));
                }
                if (type == "P") {
                    EXPECT_TRUE(close(est.num(q, col), pe.num(r, "Probt"), id + " OUTEST P " + col));
                }
                if (type == "COV" && est.text(q, "_NAME_") == col) {
                    EXPECT_TRUE(close(est.num(q, col), se * se, id + " OUTEST COV " + col));
                }
            }
            (void)dfe;
        }
        EXPECT_EQ(k, std::size(kRNames)) << id;

        // OUT= of the training data: fitted values, residuals, rstandard and rstudent.
        for (size_t q = 0; q < trscored.size(); ++q) {
            const std::string key = trscored.text(q, "id");
            if (trscored.text(q, "grp") != kGroups[g]) continue;
            ASSERT_TRUE(x.has("row", key)) << id << " id " << key;
            EXPECT_TRUE(close(trscored.num(q, "P_bwt"), x.num("row", key, "v1"), id + " P_bwt id " + key));
            EXPECT_TRUE(close(trscored.num(q, "R_bwt"), trscored.num(q, "bwt") - x.num("row", key, "v1"),
                              id + " R_bwt id " + key));
            EXPECT_TRUE(close(trscored.num(q, "RS_bwt"), x.num("row", key, "v2"), id + " RS_bwt id " + key));
            EXPECT_TRUE(close(trscored.num(q, "RT_bwt"), x.num("row", key, "v3"), id + " RT_bwt id " + key));
        }
    }
    EXPECT_EQ(trscored.size(), train.size());

    // VALIDATA= and TESTDATA=: each group's model scores the whole data set in turn; predictions
    // from R's coefficients, and OUTFIT='s sums of squared errors and counts from them.
    struct Role {
        const char* data;
        const char* out;
        const char* fitds;
        const char* prefix;
    };
    for (const Role& role : {Role{"birthwt_valid", "vscored", "vfit", "_V"}, Role{"birthwt_test", "tscored", "tfit", "_T"}}) {
        const Table in = lstest::readTable(std::string("korva_e2e/") + role.data + ".csv");
        const Table out = e2e::outData(s, role.out), fitds = e2e::outData(s, role.fitds);
        ASSERT_EQ(out.size(), 2 * in.size()) << role.out;
        ASSERT_EQ(fitds.size(), 2u) << role.fitds;
        // The BY variable leads OUT= and OUTFIT=: the group whose model scored the row (the data
        // set's own grp is not carried).
        EXPECT_EQ(out.header[0], "grp") << role.out;
        EXPECT_EQ(fitds.header[0], "grp") << role.fitds;
        EXPECT_EQ(std::count(out.header.begin(), out.header.end(), "grp"), 1) << role.out;
        for (int g = 0; g < 2; ++g) {
            EXPECT_EQ(fitds.text(g, "grp"), kGroups[g]) << role.fitds;
            const e2e::Expected x(std::string("expected_") + coding + "_g" + kGroups[g] + ".csv");
            double sse = 0, n = 0;
            for (size_t i = 0; i < in.size(); ++i) {
                const size_t q = g * in.size() + i;
                const double p = predict(x, glm, in.num(i, "age"), in.num(i, "lwt"), in.text(i, "race"), in.text(i, "smoke"));
                const std::string at = coding + " " + role.out + " group " + kGroups[g] + " id " + in.text(i, "id");
                EXPECT_EQ(out.text(q, "id"), in.text(i, "id")) << at;
                EXPECT_EQ(out.text(q, "grp"), kGroups[g]) << at;
                EXPECT_TRUE(close(out.num(q, "P_bwt"), p, at + " P_bwt"));
                EXPECT_TRUE(close(out.num(q, "R_bwt"), in.num(i, "bwt") - p, at + " R_bwt"));
                const double f = in.num(i, "f");
                sse += f * (in.num(i, "bwt") - p) * (in.num(i, "bwt") - p);
                n += f;
            }
            const std::string pre = role.prefix;
            EXPECT_TRUE(close(fitds.num(g, pre + "SSE_"), sse, std::string(role.fitds) + " SSE"));
            EXPECT_EQ(fitds.num(g, pre + "NOBS_"), n) << role.fitds;
            EXPECT_TRUE(close(fitds.num(g, pre + "ASE_"), sse / n, std::string(role.fitds) + " ASE"));
        }
    }

    // OUTMAP=: one mapping row naming each design column's input.
    const Table map = e2e::outData(s, "map"), terms = e2e::outData(s, "terms");
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.text(0, "_TYPE_"), "MAPPING");
    EXPECT_EQ(map.text(0, "age"), "age");
    EXPECT_EQ(map.text(0, "raceBLACK"), "race");
    EXPECT_EQ(map.text(0, "smokeNOage"), "age*smoke");
    // OUTTERMS=: per group one term per parameter, a row for each variable of the term (the
    // interaction age*smoke has two).
    size_t nterms = 0;
    for (size_t q = 0; q < terms.size(); ++q) nterms += q == 0 || terms.text(q, "Term") != terms.text(q - 1, "Term");
    EXPECT_EQ(nterms, 2 * parms[0]->rows.size());
    // Each group's terms carry that group's estimates and t values (the group's own record of
    // the utility member, not the first group's).
    size_t row = 0;
    for (int g = 0; g < 2; ++g) {
        const JsonTable& pe = *parms[g];
        for (size_t r = 0; r < pe.rows.size(); ++r) {
            const std::string term = terms.text(row, "Term");
            ASSERT_EQ(term, std::to_string(r)) << coding << " group " << kGroups[g];
            for (; row < terms.size() && terms.text(row, "Term") == term; ++row) {
                const std::string at = coding + " OUTTERMS group " + kGroups[g] + " term " + term;
                EXPECT_EQ(terms.text(row, "grp"), kGroups[g]) << at;
                EXPECT_TRUE(close(terms.num(row, "Coefficient"), pe.num(r, "Estimate"), at));
                if (pe.num(r, "DF") != 0) {
                    EXPECT_TRUE(close(terms.num(row, "tValue"), pe.num(r, "tValue"), at + " t"));
                }
            }
        }
    }
    EXPECT_EQ(row, terms.size());

    expectSaved(coding, run);
}

INSTANTIATE_TEST_SUITE_P(Codings, KorvaEndToEnd, testing::Values("effect", "glm"));

}  // namespace
