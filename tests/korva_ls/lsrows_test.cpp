// The least-squares fit's OUTEST= rows (PARMS, COV, T, P and the limits) against R's lm and vcov,
// the degenerate fit, and the sweep of the current model during selection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../results_tables/tables_fixture.h"
#include "fitting/fit.h"
#include "host/core/options.h"
#include "host/data/dataset_api.h"
#include "json_table.h"
#include "ls_fixture.h"
#include "results/report.h"
#include "zav/calls.h"

using namespace lstest;

namespace {


// A library of CSV files in a fresh directory, removed at the end.
struct CsvLib {
    std::string dir;
    CsvLib() {
        char t[] = "/tmp/zavlsqXXXXXX";
        dir = mkdtemp(t);
        std::string e;
        EXPECT_TRUE(zavh::data::assignLibrary("O", dir, zavh::data::Engine::Csv, &e)) << e;
    }
    ~CsvLib() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // The rows of a written data set (its header first).
    std::vector<std::vector<std::string>> rows(const std::string& member) const {
        std::ifstream f(dir + "/" + member + ".csv");
        std::vector<std::vector<std::string>> out;
        std::string line;
        while (std::getline(f, line)) {
            std::vector<std::string> r;
            std::string cell;
            std::istringstream in(line);
            while (std::getline(in, cell, ',')) {
                if (cell.size() >= 2 && cell.front() == '"') cell = cell.substr(1, cell.size() - 2);
                r.push_back(cell);
            }
            if (!line.empty() && line.back() == ',') r.push_back("");
            out.push_back(r);
        }
        return out;
    }
};

double num(const std::string& s) { return s.empty() || s == "." ? NAN : std::stod(s); }

TEST(LeastSquaresOutest, RowsEqualLmWithCovariance) {
    CsvLib lib;
    const ModelDef model = mainModel(true);
    Delivered d = deliver([&](ZOUTOBJ* mgr) {
        LsRun run;
        run.build(model, mgr);
        ZSTATE* st = run.st.get();
        st->covout = 1;
        st->clparm = 1;
        std::string e;
        st->outest = zavh::data::openDataSet("O.EST", zavh::data::OpenMode::Output, {}, &e);
        ASSERT_NE(st->outest, nullptr) << e;
        st->noprint = 1;
        EXPECT_EQ(zparnames(st), 0);
        EXPECT_EQ(zoutopen(st), 0);
        EXPECT_EQ(zfit(st), 0);
    });
    ASSERT_EQ(d.code, 0);
    const Table coef = readTable("korva_ls/coef_main_glm.csv");
    const Table cov = readTable("korva_ls/cov_main_glm.csv");
    auto rows = lib.rows("est");
    ASSERT_GE(rows.size(), 2u);
    const auto& head = rows[0];
    auto col = [&](const std::string& n) {
        for (size_t i = 0; i < head.size(); ++i)
            if (head[i] == n) return (int)i;
        ADD_FAILURE() << "no OUTEST= column " << n;
        return 0;
    };
    // Parameter columns: the intercept, then the design columns by name.
    std::vector<std::string> params = {"Intercept", "race1", "race2", "race3", "smoke0", "smoke1",
                                       "ht0", "ht1", "ui0", "ui1", "age", "lwt"};
    ASSERT_EQ(coef.size(), params.size());
    std::vector<std::string> types;
    for (size_t r = 1; r < rows.size(); ++r) types.push_back(rows[r][(size_t)col("_TYPE_")]);
    // PARMS, one COV row per parameter position of the model, T, P, LCLPARMS, UCLPARMS.
    ASSERT_EQ(types.size(), 1 + params.size() + 4);
    EXPECT_EQ(types[0], "PARMS");
    EXPECT_EQ(rows[1][(size_t)col("_NAME_")], "bwt");
    const double z = 1.959963984540054;
    for (size_t j = 0; j < params.size(); ++j) {
        const std::string& p = params[j];
        const double est = coef.num(j, "estimate");
        const double se = coef.num(j, "stderr");
        const auto& parms = rows[1];
        const auto& trow = rows[2 + params.size()];
        const auto& prow = rows[3 + params.size()];
        const auto& lrow = rows[4 + params.size()];
        const auto& urow = rows[5 + params.size()];
        if (std::isnan(est)) {
            // An aliased column: not estimated, no statistics.
            EXPECT_TRUE(std::isnan(num(parms[(size_t)col(p)]))) << p;
            EXPECT_TRUE(std::isnan(num(trow[(size_t)col(p)]))) << p;
            continue;
        }
        EXPECT_TRUE(close(num(parms[(size_t)col(p)]), est, p + " estimate"));
        EXPECT_TRUE(close(num(trow[(size_t)col(p)]), coef.num(j, "t"), p + " t"));
        EXPECT_TRUE(close(num(prow[(size_t)col(p)]), coef.num(j, "p"), p + " p"));
        EXPECT_TRUE(close(num(lrow[(size_t)col(p)]), est - z * se, p + " lower limit"));
        EXPECT_TRUE(close(num(urow[(size_t)col(p)]), est + z * se, p + " upper limit"));
    }
    // COV rows: named by the parameter; R's vcov for estimated pairs, missing otherwise.
    for (size_t i = 0; i < params.size(); ++i) {
        const auto& row = rows[2 + i];
        EXPECT_EQ(row[(size_t)col("_TYPE_")], "COV");
        EXPECT_EQ(row[(size_t)col("_NAME_")], params[i]);
        for (size_t j = 0; j < params.size(); ++j) {
            double got = num(row[(size_t)col(params[j])]);
            int ri = -1, cj = -1;
            for (size_t k = 0; k < cov.size(); ++k) {
                if (cov.text(k, "") == params[i]) ri = (int)k;
                if (cov.text(k, "") == params[j]) cj = (int)k;
            }
            if (ri < 0 || cj < 0) {
                EXPECT_TRUE(std::isnan(got)) << params[i] << "," << params[j];
                continue;
            }
            EXPECT_TRUE(close(got, cov.num((size_t)ri, params[j]), "cov " + params[i] + "," + params[j]));
        }
    }
}

// A fit with as many parameters as observations has no error variance: its mean square, criteria,
// standard errors, t values and p-values are missing, not 0.
TEST(LeastSquaresDegenerate, NoErrorDfGivesMissingStatistics) {
    ModelDef model = nointModel();
    model.id = "degenerate";
    model.noint = false;
    model.contnames = {"age", "lwt"};
    model.effects = {{"age", {}, {0}}, {"lwt", {}, {1}}};
    const std::vector<std::vector<double>> rows = {{19, 182, 2523}, {33, 155, 2551}, {20, 105, 2557}};
    Delivered d = deliver([&](ZOUTOBJ* mgr) {
        LsRun run;
        run.build(model, mgr, &rows);
        run.tables();
        EXPECT_EQ(zfit(run.st.get()), 0);
        // The estimates block: values present, t and p missing.
        const double* est = run.st->estbuf;
        for (int q = 0; q < 3; ++q) {
            EXPECT_FALSE(std::isnan(est[q])) << q;
            EXPECT_TRUE(std::isnan(est[4 + q])) << q;
            EXPECT_TRUE(std::isnan(est[7 + q])) << q;
        }
        EXPECT_TRUE(std::isnan(est[3]));   // the mean square
    });
    ASSERT_EQ(d.code, 0);
    JsonTable an = tableOf(d, "Pelto.Korva.Anova");
    EXPECT_EQ(an.num(1, "DF"), 0);
    EXPECT_TRUE(an.at(1, "MS").missing());
    EXPECT_TRUE(an.at(0, "FValue").missing());
    EXPECT_TRUE(an.at(0, "ProbF").missing());
    JsonTable of = tableOf(d, "Pelto.Korva.OlsFit");
    for (size_t r = 0; r < 3; ++r) {
        EXPECT_TRUE(of.at(r, "Value").missing()) << r;
        EXPECT_TRUE(of.at(r, "Value2").missing()) << r;
    }
    JsonTable pe = tableOf(d, "Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(pe.rows.size(), 3u);
    for (size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(pe.num(r, "DF"), 1) << r;
        EXPECT_FALSE(pe.at(r, "Estimate").missing()) << r;
        EXPECT_EQ(pe.at(r, "StdErr").kind, Cell::Null) << r;
        EXPECT_EQ(pe.at(r, "tValue").kind, Cell::Null) << r;
        EXPECT_EQ(pe.at(r, "Probt").kind, Cell::Null) << r;
    }
}

// During selection the fit sweeps its own model from the BY group's stored crossproducts; without
// a column-exclusion array every pivot of the model may be swept.
TEST(LeastSquaresSelection, SweepsTheModelWithoutColumnExclusion) {
    const ModelDef model = mainModel(false);
    Delivered d = deliver([&](ZOUTOBJ* mgr) {
        LsRun run;
        run.build(model, mgr);
        ZSTATE* st = run.st.get();
        ZRSDESC desc{};
        std::memset(desc.name, ' ', 8);
        std::memset(desc.desc, ' ', 32);
        std::memcpy(desc.type, "UTILITY ", 8);
        desc.flags = 0x80000008;
        ASSERT_EQ(xrsopen(&desc, &st->util1), 0);
        // An earlier group's matrix first: the fit reads its own group's, the last one written.
        std::vector<double> other(run.unswept.size(), 1.0);
        xrswrite(st->util1, other.data(), (int64_t)other.size() * 8);
        xrswrite(st->util1, run.unswept.data(), (int64_t)run.unswept.size() * 8);
        st->selmethod = 1;
        st->colexcl = nullptr;
        // The model without ht and ui.
        st->effstat[2] = st->effstat[3] = '2';
        st->parmstat[4] = st->parmstat[5] = '2';
        st->noprint = 1;
        EXPECT_EQ(zfit(st), 0);
        const ZFITWORK* fw = zfitwork(st);
        // race (2), smoke, age, lwt and the intercept.
        EXPECT_EQ(fw->lsqmod.modeldf, 6);
        EXPECT_EQ(fw->anova.dfe, 189 - 6);
        EXPECT_EQ(std::string(st->swpstat, 8), "11110011");
    });
    EXPECT_EQ(d.code, 0);
}

}  // namespace

namespace {

// The empty levels of a BY group: the fit notes them, its passes treat them as unseen levels;
// the next group without empty levels keeps nothing of them.
TEST(LeastSquaresNotes, EmptyLevelsBelongToTheirGroup) {
    const ModelDef model = mainModel(false);
    Delivered d = deliver([&](ZOUTOBJ* mgr) {
        LsRun run;
        run.build(model, mgr);
        run.tables();
        ZSTATE* st = run.st.get();
        int32_t lev[1] = {1};
        ZNOTEENT race{nullptr, 0, 1, lev, 0, 0, {}};
        st->emptylev = &race;
        EXPECT_EQ(zfit(st), 0);
        EXPECT_EQ(zfitwork(st)->modvarn, 1);
        EXPECT_EQ(race.inmodel, 1);
        st->emptylev = nullptr;
        EXPECT_EQ(zfit(st), 0);
        EXPECT_EQ(zfitwork(st)->modvarn, 0);
    });
    EXPECT_EQ(d.code, 0);
    // Level 2 of race has no training observation: a note in the output and the log.
    bool noted = false;
    for (const auto& l : d.log) noted |= l.find("race has no training observations at level 2") != std::string::npos;
    EXPECT_TRUE(noted);
}

}  // namespace
