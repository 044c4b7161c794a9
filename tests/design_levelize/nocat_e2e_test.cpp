// A KORVA step without TIRNCAT= through the zav runner: the design counts the levels and ranges of
// the training data itself. On the end-to-end training data with missing values put in
// (tests/oracles/levelize/make_nocat.R), with a BY variable, a frequency variable and character
// class inputs, it gives R's lm per group and the same tables and output data sets as the step
// with the catalog PROC TIRN made; only the level order differs (descending frequency without a
// catalog, the catalog's order with one). Threads give the calling thread's result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include "../korva_e2e/zavrun.h"

using lstest::close;
using lstest::JsonTable;
using lstest::Table;

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

// The KORVA program on bwmiss (with or without the catalog), after the given OPTIONS statement.
std::string program(bool catalog, const std::string& options = "") {
    return options +
           "proc tirn data=t.bwmiss catalog=work.bw; class race smoke; var bwt age lwt; freq f; target bwt; run;\n"
           "proc korva data=t.bwmiss " + std::string(catalog ? "tirncat=work.bw " : "") +
           "validata=t.birthwt_valid outest=t.est covout outterms=t.terms outmap=t.map;\n"
           "  by grp;\n"
           "  class race(ref='white') smoke(ref='yes');\n"
           "  freq f;\n"
           "  model bwt = age lwt race smoke age*smoke / coding=glm;\n"
           "  score data=t.bwmiss role=train out=t.trscored additionalresiduals;\n"
           "  score data=t.birthwt_valid out=t.vscored outfit=t.vfit;\n"
           "run;\n";
}

const char* const kOutData[] = {"est", "terms", "map", "trscored", "vscored", "vfit"};

// One run of the program in a scratch library holding bwmiss.csv and blank.csv, with its output
// data sets.
struct StepRun {
    e2e::ZavRun run;
    std::map<std::string, Table> data;
};

StepRun runProgram(const std::string& text) {
    e2e::Scratch s;
    const Table src = lstest::readTable("levelize/bwmiss_train.csv");
    std::string csv;
    for (size_t c = 0; c < src.header.size(); ++c) csv += (c ? "," : "") + src.header[c];
    csv += "\n";
    for (const auto& row : src.cells) {
        for (size_t c = 0; c < row.size(); ++c) csv += (c ? "," : "") + row[c];
        csv += "\n";
    }
    s.write("bwmiss.csv", csv);
    s.write("blank.csv", "y,x,g\n1,2,\n2,3,\n3,5,\n4,4,\n");   // g has no value
    StepRun r;
    r.run = e2e::runZav(s, text);
    if (r.run.status == 0)
        for (const char* d : kOutData) r.data[d] = e2e::outData(s, d);
    return r;
}

// The completion code the log gives for the KORVA step, or -1.
int korvaCode(const std::string& log) {
    std::smatch m;
    static const std::regex re("PROCEDURE KORVA ended with completion code ([0-9]+)");
    return std::regex_search(log, m, re) ? std::stoi(m[1]) : -1;
}

// Two cells equal: numbers to 1e-9 relative (the columns of the two designs are summed in
// another order), anything else exactly.
bool sameCell(const std::string& a, const std::string& b) {
    char* ea = nullptr;
    char* eb = nullptr;
    const double x = std::strtod(a.c_str(), &ea), y = std::strtod(b.c_str(), &eb);
    if (!a.empty() && !b.empty() && *ea == 0 && *eb == 0) return std::fabs(x - y) <= 1e-9 * std::max(1.0, std::fabs(y));
    return a == b;
}

// A data set of both runs holds the same rows: each row is found by its key in the other, and
// every column (names compared in upper case: level texts name some) holds the same value, those
// of caseless in upper case; the columns of ignored are not compared.
void sameData(const std::string& what, const Table& got, const Table& want,
              const std::function<std::string(const Table&, size_t)>& key, const std::set<std::string>& caseless = {},
              const std::set<std::string>& ignored = {}) {
    ASSERT_EQ(got.size(), want.size()) << what;
    std::set<std::string> gh, wh;
    for (const auto& h : got.header) gh.insert(upper(h));
    for (const auto& h : want.header) wh.insert(upper(h));
    ASSERT_EQ(gh, wh) << what;
    std::map<std::string, size_t> at;
    for (size_t r = 0; r < got.size(); ++r) ASSERT_TRUE(at.emplace(key(got, r), r).second) << what << " key " << key(got, r);
    for (size_t w = 0; w < want.size(); ++w) {
        const std::string k = key(want, w);
        ASSERT_TRUE(at.count(k)) << what << " key " << k;
        const size_t g = at[k];
        for (size_t c = 0; c < want.header.size(); ++c) {
            size_t gc = 0;
            while (upper(got.header[gc]) != upper(want.header[c])) ++gc;
            if (ignored.count(want.header[c])) continue;
            const bool up = caseless.count(want.header[c]) > 0;
            EXPECT_TRUE(sameCell(up ? upper(got.cells[g][gc]) : got.cells[g][gc], up ? upper(want.cells[w][c]) : want.cells[w][c]))
                << what << " " << k << " " << want.header[c] << ": " << got.cells[g][gc] << " vs " << want.cells[w][c];
        }
    }
}

// Keys that number the BY groups of a data set by the rows where a column starts again
// (its value equal to first), the group number before the row's own key columns.
std::function<std::string(const Table&, size_t)> groupKey(const std::string& restart, const std::string& first,
                                                          std::vector<std::string> cols) {
    return [=](const Table& t, size_t r) {
        int g = 0;
        std::map<std::string, int> seen;
        std::string k;
        for (size_t q = 0; q <= r; ++q) {
            if (q > 0 && t.text(q, restart) == first) {
                ++g;
                seen.clear();
            }
            k = std::to_string(g);
            for (const auto& c : cols) k += "|" + upper(t.text(q, c));
            if (q < r) ++seen[k];
        }
        return k + "#" + std::to_string(seen[k]);
    };
}

// Two result tables equal cell by cell, rows in the same order.
void sameTable(const std::string& what, const JsonTable& got, const JsonTable& want) {
    ASSERT_EQ(got.columns, want.columns) << what;
    ASSERT_EQ(got.rows.size(), want.rows.size()) << what;
    for (size_t r = 0; r < want.rows.size(); ++r)
        for (size_t c = 0; c < want.columns.size(); ++c) {
            const lstest::Cell &a = got.rows[r][c], &b = want.rows[r][c];
            ASSERT_EQ(a.kind, b.kind) << what << " row " << r << " " << want.columns[c];
            if (b.kind == lstest::Cell::Number)
                EXPECT_NEAR(a.num, b.num, 1e-9 * std::max(1.0, std::fabs(b.num))) << what << " row " << r << " " << want.columns[c];
            else
                EXPECT_EQ(a.text, b.text) << what << " row " << r << " " << want.columns[c];
        }
}

// The rows of ParameterEstimates keyed "Parameter|class value".
std::map<std::string, size_t> parameterRows(const JsonTable& t) {
    std::map<std::string, size_t> m;
    for (size_t r = 0; r < t.rows.size(); ++r) m[t.text(r, "Parameter") + "|" + t.text(r, "ClassVal0")] = r;
    return m;
}

TEST(KorvaWithoutCatalog, SameResultsAsTheCatalogAndR) {
    const StepRun cat = runProgram(program(true)), lev = runProgram(program(false));
    ASSERT_EQ(cat.run.status, 0) << cat.run.log;
    ASSERT_EQ(lev.run.status, 0) << lev.run.log;
    EXPECT_TRUE(e2e::errorLines(lev.run.log).empty()) << lev.run.log;
    EXPECT_EQ(korvaCode(lev.run.log), 0) << lev.run.log;
    EXPECT_NE(lev.run.log.find("NOTE: No TIRNCAT= catalog was given: the class levels and input ranges are counted "
                               "from the training data."),
              std::string::npos)
        << lev.run.log;
    EXPECT_EQ(cat.run.log.find("No TIRNCAT="), std::string::npos);
    // The observations left out for missing values are the same.
    for (const char* note : {"NOTE: 20 observations were not used: a value they need (the target, an input, the frequency or the weight) is missing or not valid.",
                             "NOTE: 16 observations have missing or invalid inputs and are not used."}) {
        EXPECT_NE(lev.run.log.find(note), std::string::npos) << lev.run.log;
        EXPECT_NE(cat.run.log.find(note), std::string::npos) << cat.run.log;
    }

    const lstest::Table x = lstest::readTable("levelize/nocat_fit.csv");
    auto oracle = [&](const std::string& kind, const std::string& key, const std::string& col) {
        for (size_t r = 0; r < x.size(); ++r)
            if (x.text(r, "kind") == kind && x.text(r, "key") == key) return x.num(r, col);
        ADD_FAILURE() << "no oracle row " << kind << " " << key;
        return std::nan("");
    };
    // R's level order (descending frequency) with the reference level moved last.
    std::map<std::string, std::vector<std::string>> order;
    for (size_t r = 0; r < x.size(); ++r)
        if (x.text(r, "kind") == "level") order[x.text(r, "key")].push_back(x.text(r, "v1"));
    for (auto& [var, levels] : order) {
        const std::string ref = var == "race" ? "white" : "yes";
        std::stable_partition(levels.begin(), levels.end(), [&](const std::string& l) { return l != ref; });
    }

    const char* const groups[] = {"A", "B"};
    const char* const same[] = {"Pelto.Korva.Anova", "Pelto.Korva.OlsFit", "Pelto.Korva.Type3Analysis"};
    for (const char* templ : same) {
        const auto a = lev.run.all(templ), b = cat.run.all(templ);
        ASSERT_EQ(a.size(), 2u) << templ;
        ASSERT_EQ(b.size(), 2u) << templ;
        for (int g = 0; g < 2; ++g) sameTable(std::string(templ) + " " + groups[g], *a[g], *b[g]);
    }
    const auto infoL = lev.run.all("Pelto.Korva.ModelInfo"), infoC = cat.run.all("Pelto.Korva.ModelInfo");
    const auto peL = lev.run.all("Pelto.Korva.ParameterEstimates"), peC = cat.run.all("Pelto.Korva.ParameterEstimates");
    const auto cliL = lev.run.all("Pelto.Korva.ClassLevelInfo");
    ASSERT_EQ(infoL.size(), 2u);
    ASSERT_EQ(infoC.size(), 2u);
    ASSERT_EQ(peL.size(), 2u);
    ASSERT_EQ(peC.size(), 2u);
    ASSERT_EQ(cliL.size(), 2u);
    for (int g = 0; g < 2; ++g) {
        const std::string id = std::string("group ") + groups[g];
        // ModelInfo: the catalog's row only with the catalog; every other row the same.
        std::vector<std::vector<lstest::Cell>> withoutCatalog;
        for (const auto& row : infoC[g]->rows)
            if (row[0].text != "Summary Catalog") withoutCatalog.push_back(row);
        ASSERT_EQ(infoC[g]->rows.size(), withoutCatalog.size() + 1) << id;
        JsonTable expectInfo = *infoC[g];
        expectInfo.rows = withoutCatalog;
        sameTable("ModelInfo " + id, *infoL[g], expectInfo);

        // ClassLevelInfo: the levels in descending frequency of the used observations of the
        // whole data set, the reference level last.
        std::map<std::string, std::vector<std::string>> shown;
        std::string var;
        for (size_t r = 0; r < cliL[g]->rows.size(); ++r) {
            if (!cliL[g]->text(r, "Class").empty()) var = cliL[g]->text(r, "Class");
            shown[var].push_back(cliL[g]->text(r, "Value"));
        }
        EXPECT_EQ(shown, order) << id;

        // ParameterEstimates: the rows of the catalog's in another order, R's estimates.
        const auto rowsL = parameterRows(*peL[g]), rowsC = parameterRows(*peC[g]);
        ASSERT_EQ(rowsL.size(), rowsC.size()) << id;
        for (const auto& [key, rc] : rowsC) {
            ASSERT_TRUE(rowsL.count(key)) << id << " " << key;
            const size_t rl = rowsL.at(key);
            for (size_t c = 0; c < peC[g]->columns.size(); ++c) {
                const lstest::Cell &a = peL[g]->rows[rl][c], &b = peC[g]->rows[rc][c];
                ASSERT_EQ(a.kind, b.kind) << id << " " << key;
                if (b.kind == lstest::Cell::Number) {
                    EXPECT_NEAR(a.num, b.num, 1e-9 * std::max(1.0, std::fabs(b.num))) << id << " " << key;
                }
            }
            if (peL[g]->num(rl, "DF") == 0) continue;
            EXPECT_TRUE(close(peL[g]->num(rl, "Estimate"), oracle(groups[g], key, "v1"), id + " estimate " + key));
            EXPECT_TRUE(close(peL[g]->num(rl, "StdErr"), oracle(groups[g], key, "v2"), id + " standard error " + key));
        }
        const auto anova = lev.run.all("Pelto.Korva.Anova");
        EXPECT_EQ(anova[g]->num(1, "DF"), oracle(groups[g], "error", "v1")) << id;
        EXPECT_TRUE(close(anova[g]->num(1, "SS"), oracle(groups[g], "error", "v2"), id + " error SS"));
    }

    // The output data sets: the same rows (scored rows in data order; estimates, terms and the
    // map keyed by group and name, as the columns of the levels come in another order).
    auto rowNumber = [](const Table&, size_t r) { return std::to_string(r); };
    sameData("trscored", lev.data.at("trscored"), cat.data.at("trscored"), rowNumber);
    sameData("vscored", lev.data.at("vscored"), cat.data.at("vscored"), rowNumber);
    sameData("vfit", lev.data.at("vfit"), cat.data.at("vfit"), rowNumber);
    sameData("map", lev.data.at("map"), cat.data.at("map"), rowNumber);
    // The catalog keeps its level keys in upper case: the names made of them differ in case only.
    // Term numbers follow the level order.
    sameData("est", lev.data.at("est"), cat.data.at("est"), groupKey("_TYPE_", "PARMS", {"_TYPE_", "_NAME_"}), {"_NAME_"});
    sameData("terms", lev.data.at("terms"), cat.data.at("terms"), groupKey("Term", "0", {"Variable", "ClassLevel"}), {},
             {"Term"});
}

// The levelization on threads (CPUCOUNT=1, 2 and 4 give 2, 4 and 8 threads) prints and writes
// exactly what the calling thread does.
TEST(KorvaWithoutCatalog, ThreadsGiveTheCallingThreadResult) {
    const StepRun base = runProgram(program(false, "options threads=no;\n"));
    ASSERT_EQ(base.run.status, 0) << base.run.log;
    for (const char* opt : {"options threads=yes cpucount=1;\n", "options threads=yes cpucount=2;\n",
                            "options threads=yes cpucount=4;\n"}) {
        const StepRun r = runProgram(program(false, opt));
        ASSERT_EQ(r.run.status, 0) << opt << r.run.log;
        EXPECT_EQ(r.run.listing, base.run.listing) << opt;
        EXPECT_EQ(r.run.jsonTexts, base.run.jsonTexts) << opt;
        for (const char* d : kOutData) {
            EXPECT_EQ(r.data.at(d).header, base.data.at(d).header) << opt << d;
            EXPECT_EQ(r.data.at(d).cells, base.data.at(d).cells) << opt << d;
        }
    }
}

// Steps without TIRNCAT= that cannot fit end with their own message and code: a class input
// without any level.
TEST(KorvaWithoutCatalog, StepsThatCannotFitSayWhy) {
    struct Case {
        const char* id;
        std::string program;
        std::vector<std::string> errors;   // the ERROR lines before the step's end line
        int code;                          // the step's completion code
    };
    const Case cases[] = {
        {"class-input-without-levels", "proc korva data=t.blank; class g; model y = x g; run;\n",
         {"ERROR: The class levels of the design could not be established."}, 1012},
    };
    for (const Case& c : cases) {
        const StepRun r = runProgram(c.program);
        std::vector<std::string> errors = e2e::errorLines(r.run.log);
        ASSERT_FALSE(errors.empty()) << c.id << "\n" << r.run.log;
        errors.pop_back();
        EXPECT_EQ(errors, c.errors) << c.id << "\n" << r.run.log;
        EXPECT_EQ(korvaCode(r.run.log), c.code) << c.id;
        EXPECT_EQ(r.run.status, 3) << c.id;
        EXPECT_EQ(r.run.log.find("WARNING"), std::string::npos) << c.id << "\n" << r.run.log;
    }
}

}  // namespace

namespace {

// Without a catalog a character class input is compared on its first 16 characters: values that
// differ only after them are one level, and the WARNING says so; the catalog keeps the whole
// value and has both levels.
TEST(KorvaWithoutCatalog, ValuesWiderThanTheKeyWidthAreOneLevel) {
    e2e::Scratch s;
    std::string csv = "name,x,y\n";
    const char* names[] = {"abcdefghijklmnopXY", "abcdefghijklmnopZZ", "short"};
    for (int i = 0; i < 30; ++i)
        csv += std::string(names[i % 3]) + "," + std::to_string(i % 7) + "," + std::to_string(i % 3 + (i % 5) * 0.5) + "\n";
    s.write("wide.csv", csv);
    const e2e::ZavRun run = e2e::runZav(
        s, "proc korva data=t.wide; class name; model y = x name; run;\n"
           "proc tirn data=t.wide catalog=work.w; class name; var x y; target y; run;\n"
           "proc korva data=t.wide tirncat=work.w; class name; model y = x name; run;\n");
    EXPECT_EQ(run.status, 1) << run.log;
    EXPECT_NE(run.log.find("WARNING: The formatted values of name are wider than its key width of 16 characters; "
                           "they are cut to that width, so values that differ only beyond it are counted as one level."),
              std::string::npos)
        << run.log;
    const auto info = run.all("Pelto.Korva.ClassLevelInfo");
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0]->rows.size(), 2u);   // abcdefghijklmnop, short
    EXPECT_EQ(info[1]->rows.size(), 3u);
}

}  // namespace

namespace {

// A model without class inputs whose every observation lacks an input: without a catalog, as
// with one and in a BY group, the training pass counts the observations it cannot use and the
// step ends with "No observation ... can be used." and completion code 112 (it ended with "The
// class levels of the design could not be established." and 1012, the levels and ranges being
// counted over no observation).
TEST(KorvaWithoutCatalog, NoUsableObservationAsWithACatalog) {
    e2e::Scratch s;
    s.write("nox.csv", "y,x,b\n1,,1\n2,,1\n3,,1\n");
    struct Case {
        const char* id;
        std::string program;
        const char* error;
    } cases[] = {
        {"without-catalog", "proc korva data=t.nox; model y = x; run;\n", "ERROR: No observation of the data can be used."},
        {"with-catalog",
         "proc tirn data=t.nox catalog=work.c; var x y; target y; run;\nproc korva data=t.nox tirncat=work.c; model y = x; run;\n",
         "ERROR: No observation of the data can be used."},
        {"by-group", "proc korva data=t.nox; by b; model y = x; run;\n", "ERROR: No observation of the BY group can be used."},
    };
    for (const Case& c : cases) {
        const e2e::ZavRun run = e2e::runZav(s, c.program);
        EXPECT_EQ(run.status, 2) << c.id << "\n" << run.log;
        EXPECT_EQ(korvaCode(run.log), 112) << c.id << "\n" << run.log;
        EXPECT_NE(run.log.find("NOTE: 3 observations were not used"), std::string::npos) << c.id << "\n" << run.log;
        const std::vector<std::string> errors = e2e::errorLines(run.log);
        ASSERT_EQ(errors.size(), 2u) << c.id << "\n" << run.log;
        EXPECT_EQ(errors[0], c.error) << c.id;
        EXPECT_EQ(run.log.find("could not be established"), std::string::npos) << c.id << "\n" << run.log;
    }
}

// Without a catalog, a model without class variables (inputs or target) has nothing to count
// before its training pass: it reads the data once, as the step with a catalog does (the same
// rows in its timing table), and gives the same estimates, an input away from zero included. A
// design with class variables counts them in a pass of its own, the first row of the table.
TEST(KorvaWithoutCatalog, NothingToCountNoExtraPass) {
    e2e::Scratch s;
    std::string csv = "y,x1,x2,g\n";
    for (int i = 0; i < 60; ++i) {
        const double x1 = i % 7 - 3, x2 = 100 + ((i * 5) % 11) * 0.25;
        const double y = 2 + 0.5 * x1 - 0.3 * (x2 - 100) + ((i * 13) % 17) * 0.01 + (i % 3) * 0.2;
        csv += std::to_string(y) + "," + (i == 17 ? std::string() : std::to_string(x1)) + "," + std::to_string(x2) +
               "," + "abc"[i % 3] + "\n";
    }
    s.write("d.csv", csv);
    const e2e::ZavRun run = e2e::runZav(
        s, "proc tirn data=t.d catalog=work.c; class g; var y x1 x2; target y; run;\n"
           "proc korva data=t.d tirncat=work.c; model y = x1 x2; performance details; run;\n"
           "proc korva data=t.d; model y = x1 x2; performance details; run;\n"
           "proc korva data=t.d; class g; model y = x1 x2 g; performance details; run;\n");
    ASSERT_EQ(run.status, 0) << run.log;
    const std::string note = "NOTE: No TIRNCAT= catalog was given: the class levels and input ranges are counted from "
                             "the training data.";
    const size_t at = run.log.find(note);
    ASSERT_NE(at, std::string::npos) << run.log;
    EXPECT_EQ(run.log.find(note, at + 1), std::string::npos) << "only the step with a class input counts\n" << run.log;
    const auto timing = run.all("PELTO.KORVA.ScalableTiming");
    ASSERT_EQ(timing.size(), 3u);
    auto sections = [](const lstest::JsonTable* t) {
        std::vector<std::string> v;
        for (size_t r = 0; r < t->rows.size(); ++r) v.push_back(t->text(r, "CodeSection"));
        return v;
    };
    EXPECT_EQ(sections(timing[1]), sections(timing[0]));
    // The training read has its row on whichever path it took (on the calling thread: 0 threads).
    const auto rows = sections(timing[1]);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Training data read"), rows.end());
    for (const auto& name : sections(timing[1])) EXPECT_NE(name, "Levelization");
    ASSERT_GE(timing[2]->rows.size(), 2u);
    EXPECT_EQ(timing[2]->text(0, "CodeSection"), "Levelization");
    EXPECT_GE(timing[2]->num(0, "time"), 0.0);
    EXPECT_GE(timing[2]->num(timing[2]->rows.size() - 1, "time"), 0.0);   // the rest of the step
    const auto pe = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(pe.size(), 3u);
    sameTable("estimates without a catalog", *pe[1], *pe[0]);
    EXPECT_NEAR(pe[1]->num(2, "Estimate"), -0.3, 0.05);   // x2, read as it is
}

}  // namespace
