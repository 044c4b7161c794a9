// BY groups whose target is degenerate, through the zav runner against R
// (tests/oracles/korva_bygroups/make_degenerate.R: MASS::Melanoma, the binary target dead, the
// status as ordinal and as nominal target, on thickness and age). Two groups are fitted (2F, 4M);
// a group whose target has one used level (O: the first level, H: the last) and a group without
// a usable row (N: thickness missing) are not, first and not first among the groups:
// - ParameterEstimates (JSON) of every group: a fitted group's estimates are R's (glm, polr,
//   multinom on its rows), an unfitted group's are its start values (+-1e30 for a one-level
//   group, the catalog's intercept-only values for N) with DF 1, no standard error and slopes 0
//   with DF 0; GlobalTest for every group but N;
// - OUTEST=, OUTFIT=, OUTTERMS= and every OUT= start with the BY variable g, the value of the
//   group whose model wrote the row; OUTEST= holds the PARMS, T and P rows of every group (T and P
//   missing for an unfitted one) with the training and validation statistics of R's
//   probabilities;
// - OUT= of the training data holds every row of the groups (N's scored by its start values,
//   without warning), OUT= of the validation data and of a score data set each group's scoring
//   of all their rows, each with R's probabilities;
// - the scoring code run in the DATA step equals OUT= on every row of the training data;
// - the PMML messages say what is written: a group's document replaces the last one written,
//   an unfitted group's is not written and the file keeps the last one, which is the last fitted
//   group's model.
// Without a catalog the group N cannot be used (112) and has no row anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "../korva_e2e/zavrun.h"
#include "pmmlscore.h"

namespace {

struct Case {
    const char* kind;     // binary, ordinal or nominal
    const char* layout;   // nfirst (N first) or ofirst (O first)
    bool catalog;
};

std::string caseId(const Case& c) { return std::string(c.kind) + "_" + c.layout + (c.catalog ? "_cat" : "_nocat"); }
void PrintTo(const Case& c, std::ostream* os) { *os << caseId(c); }

const Case kCases[] = {
    {"binary", "nfirst", true},   {"binary", "ofirst", true},   {"binary", "nfirst", false},
    {"binary", "ofirst", false},  {"ordinal", "nfirst", true},  {"ordinal", "ofirst", true},
    {"ordinal", "nfirst", false}, {"ordinal", "ofirst", false}, {"nominal", "nfirst", true},
    {"nominal", "ofirst", true},  {"nominal", "nfirst", false}, {"nominal", "ofirst", false},
};

// got within rel of want (relative above 1, absolute below); infinities and +-1e30 exactly.
bool close(double got, double want, double rel) {
    if (std::isinf(want) || std::fabs(want) == 1e30) return got == want;
    return std::fabs(got - want) <= rel * std::max(1.0, std::fabs(want));
}

bool fitted(const std::string& g) { return g.back() == 'F' || g.back() == 'M'; }

// R's values of one group: parameters in ParameterEstimates order, probabilities by
// "<data>:<id>", statistics by "<data>:<name>".
struct Want {
    std::vector<std::pair<std::string, double>> parms;
    std::map<std::string, std::vector<double>> probs;
    std::map<std::string, double> stats;
};

Want want(const std::string& fit) {
    static const lstest::Table t = lstest::readTable("korva_bygroups/degenerate_expected.csv");
    Want w;
    for (size_t r = 0; r < t.size(); ++r) {
        if (t.text(r, "fit") != fit) continue;
        const std::string kind = t.text(r, "kind"), key = t.text(r, "key");
        if (kind == "parm") w.parms.emplace_back(key, t.num(r, "v1"));
        if (kind == "stat") w.stats[key] = t.num(r, "v1");
        if (kind != "prob") continue;
        std::vector<double>& p = w.probs[key];
        for (const char* v : {"v1", "v2", "v3"})
            if (!t.text(r, v).empty()) p.push_back(t.num(r, v));
    }
    return w;
}

// The groups of a layout in their order.
std::vector<std::string> groups(const std::string& layout) {
    if (layout == "nfirst") return {"1N", "2F", "3O", "4M", "5H"};
    return {"1O", "2F", "3N", "4M", "5H"};
}

class DegenerateBy : public testing::TestWithParam<Case> {};

TEST_P(DegenerateBy, EveryOutputOfEveryGroup) {
    const Case& c = GetParam();
    const std::string id = caseId(c), kind = c.kind, layout = c.layout;
    const std::string tgt = kind == "binary" ? "dead" : "status";
    const std::vector<std::string> levels = kind == "binary" ? std::vector<std::string>{"0", "1"}
                                                             : std::vector<std::string>{"1", "2", "3"};
    e2e::Scratch s;
    const std::string src = std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_bygroups/";
    for (const char* f : {"mel_nfirst.csv", "mel_ofirst.csv", "mel_valid.csv", "mel_score.csv"})
        s.write(f, e2e::readFile(src + f));
    const std::string data = "t.mel_" + layout;
    std::string p = "data t.last; set " + data + "; if g ne '4M' then delete; run;\n";
    if (c.catalog) p += "proc tirn data=" + data + " catalog=work.c; class status dead; var thickness age; target " + tgt + "; run;\n";
    p += "proc korva data=" + data + (c.catalog ? " tirncat=work.c" : "") +
         " outest=t.est outterms=t.terms validata=t.mel_valid;\n  by g;\n  class " + tgt + ";\n  model " + tgt +
         " = thickness age" + (kind == "nominal" ? " / link=mlogit" : "") +
         ";\n  nloptions gconv=1e-16 absgconv=1e-12;\n"
         "  score data=" + data + " role=train out=t.otrain outfit=t.ftrain;\n"
         "  score data=t.mel_valid out=t.ovalid outfit=t.fvalid;\n"
         "  score data=t.mel_score role=score out=t.oscore;\n"
         "  code file='" + s.dir() + "/code.zav' residual error;\n"
         "  code file='" + s.dir() + "/model.xml' pmml;\nrun;\n"
         "data t.coded; set " + data + "; %include '" + s.dir() + "/code.zav'; run;\n";
    const e2e::ZavRun run = e2e::runZav(s, p);

    // The groups that have outputs: without a catalog N cannot be used.
    std::vector<std::string> gs;
    for (const std::string& g : groups(layout))
        if (c.catalog || g.back() != 'N') gs.push_back(g);
    const std::vector<std::string> errors = e2e::errorLines(run.log);
    if (c.catalog) {
        ASSERT_EQ(run.status, 1) << id << "\n" << run.log;   // the warnings of the unfitted groups
        ASSERT_TRUE(errors.empty()) << id << "\n" << run.log;
    } else {
        ASSERT_EQ(run.status, 2) << id << "\n" << run.log;
        ASSERT_EQ(errors.size(), 2u) << id << "\n" << run.log;
        EXPECT_EQ(errors[0], "ERROR: No observation of the BY group can be used.") << id;
    }
    size_t oneLevel = 0;
    for (size_t at = 0; (at = run.log.find("WARNING: Every usable observation falls in one level of the target; the model is not fitted.", at)) != std::string::npos; ++at) ++oneLevel;
    EXPECT_EQ(oneLevel, 2u) << id << "\n" << run.log;

    std::map<std::string, Want> wants;
    for (const std::string& g : gs) wants[g] = want(kind + "/" + layout + "/" + g);

    // ParameterEstimates and GlobalTest of every group.
    const auto pes = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(pes.size(), gs.size()) << id;
    std::vector<std::string> tested;
    for (const auto* gt : run.all("Pelto.Korva.GlobalTest")) tested.push_back(gt->by.at("g").text);
    for (size_t gi = 0; gi < gs.size(); ++gi) {
        const std::string& g = gs[gi];
        const std::string at = id + " group " + g;
        const lstest::JsonTable& pe = *pes[gi];
        EXPECT_EQ(pe.by.at("g").text, g) << at;
        const Want& w = wants[g];
        ASSERT_EQ(pe.rows.size(), w.parms.size()) << at;
        for (size_t r = 0; r < pe.rows.size(); ++r) {
            const auto& [key, v] = w.parms[r];
            EXPECT_TRUE(close(pe.num(r, "Estimate"), v, fitted(g) ? 1e-6 : 1e-12))
                << at << " " << key << ": " << pe.num(r, "Estimate") << ", R " << v;
            if (fitted(g)) continue;
            EXPECT_EQ(pe.num(r, "DF"), v == 0 ? 0 : 1) << at << " " << key;
            EXPECT_TRUE(pe.at(r, "StdErr").missing()) << at << " " << key;
            EXPECT_TRUE(pe.at(r, "ProbChiSq").missing()) << at << " " << key;
        }
        const bool hasTest = std::find(tested.begin(), tested.end(), g) != tested.end();
        EXPECT_EQ(hasTest, g.back() != 'N') << at << " GlobalTest";
        // The listing shows the group's table after its BY line.
        const size_t by = run.listing.find("\ng=" + g + "\n");
        ASSERT_NE(by, std::string::npos) << at << "\n" << run.listing;
        const size_t next = run.listing.find("\ng=", by + 1);
        const size_t table = run.listing.find("Parameter Estimates", by);
        EXPECT_TRUE(table != std::string::npos && table < next) << at << " listing";
    }

    // OUTEST=: g first, then per group its PARMS, T and P rows.
    const lstest::Table est = e2e::outData(s, "est");
    ASSERT_FALSE(est.header.empty());
    EXPECT_EQ(est.header[0], "g") << id;
    ASSERT_EQ(est.size(), 3 * gs.size()) << id;
    for (size_t gi = 0; gi < gs.size(); ++gi) {
        const std::string& g = gs[gi];
        const std::string at = id + " OUTEST= group " + g;
        const size_t r = 3 * gi;
        EXPECT_EQ(est.text(r, "_TYPE_"), "PARMS") << at;
        EXPECT_EQ(est.text(r + 1, "_TYPE_"), "T") << at;
        EXPECT_EQ(est.text(r + 2, "_TYPE_"), "P") << at;
        for (size_t k = 0; k < 3; ++k) EXPECT_EQ(est.text(r + k, "g"), g) << at;
        for (const auto& [key, v] : wants[g].parms) {
            std::string col = key;
            std::replace(col.begin(), col.end(), ':', '_');
            EXPECT_TRUE(close(est.num(r, col), v, fitted(g) ? 1e-6 : 1e-12)) << at << " " << col << " " << est.num(r, col);
            EXPECT_EQ(std::isnan(est.num(r + 1, col)), !fitted(g)) << at << " T " << col;
            EXPECT_EQ(std::isnan(est.num(r + 2, col)), !fitted(g)) << at << " P " << col;
        }
        for (const char* stat : {"NOBS", "DIV", "ERR", "AVERR", "SSE", "ASE", "MAX", "MISC", "DFM", "DFT", "AIC", "SBC"})
            EXPECT_TRUE(close(est.num(r, std::string("_") + stat + "_"), wants[g].stats.at(std::string("train:") + stat), 1e-6))
                << at << " _" << stat << "_ " << est.num(r, std::string("_") + stat + "_");
        for (const char* stat : {"NOBS", "DIV", "ERR", "AVERR", "SSE", "ASE", "MAX", "MISC"})
            EXPECT_TRUE(close(est.num(r, std::string("_V") + stat + "_"), wants[g].stats.at(std::string("valid:") + stat), 1e-6))
                << at << " _V" << stat << "_";
    }

    // OUTFIT= of the training and validation data: one row per group, g first.
    for (const char* role : {"train", "valid"}) {
        const lstest::Table fit = e2e::outData(s, std::string("f") + role);
        const std::string pre = std::string(role) == "train" ? "_" : "_V";
        ASSERT_EQ(fit.size(), gs.size()) << id << " " << role;
        EXPECT_EQ(fit.header[0], "g") << id;
        for (size_t gi = 0; gi < gs.size(); ++gi) {
            EXPECT_EQ(fit.text(gi, "g"), gs[gi]) << id << " " << role;
            for (const char* stat : {"NOBS", "ERR", "SSE", "MISC"})
                EXPECT_TRUE(close(fit.num(gi, pre + stat + "_"), wants[gs[gi]].stats.at(std::string(role) + ":" + stat), 1e-6))
                    << id << " OUTFIT= " << role << " " << gs[gi] << " " << stat;
        }
    }

    // OUTTERMS=: g first, each group's rows.
    const lstest::Table terms = e2e::outData(s, "terms");
    EXPECT_EQ(terms.header[0], "g") << id;
    std::vector<std::string> termGroups;
    for (size_t r = 0; r < terms.size(); ++r)
        if (termGroups.empty() || termGroups.back() != terms.text(r, "g")) termGroups.push_back(terms.text(r, "g"));
    EXPECT_EQ(termGroups, gs) << id;

    // OUT= of the training data: every row of the groups, R's probabilities; the scoring code
    // gives the same values on every row (a row of a group without outputs gets no prediction).
    const lstest::Table out = e2e::outData(s, "otrain"), coded = e2e::outData(s, "coded");
    EXPECT_EQ(out.header[0], "g") << id;
    size_t expectRows = 0;
    for (const std::string& g : gs) expectRows += wants[g].probs.size() - 205 - 20;
    ASSERT_EQ(out.size(), expectRows) << id;
    ASSERT_EQ(coded.size(), 225u) << id;
    std::map<std::string, size_t> codedRow;
    for (size_t r = 0; r < coded.size(); ++r) codedRow[coded.text(r, "id")] = r;
    std::vector<std::string> vars = {"I_" + tgt, "U_" + tgt, "F_" + tgt, "_WARN_"};
    std::vector<std::string> nums = {"E_" + tgt};
    for (const std::string& l : levels) {
        nums.push_back("P_" + tgt + l);
        nums.push_back("R_" + tgt + l);
    }
    size_t covered = 0;
    for (size_t r = 0; r < out.size(); ++r) {
        const std::string g = out.text(r, "g"), key = out.text(r, "id");
        const std::string at = id + " training id " + key + " (" + g + ")";
        const std::vector<double>& w = wants.at(g).probs.at("train:" + key);
        for (size_t l = 0; l < levels.size(); ++l)
            EXPECT_TRUE(close(out.num(r, "P_" + tgt + levels[l]), w[l], 1e-6)) << at << " P " << levels[l];
        EXPECT_EQ(out.text(r, "_WARN_"), "") << at;
        const size_t cr = codedRow.at(key);
        EXPECT_EQ(coded.text(cr, "g"), g) << at;
        for (const std::string& v : vars) EXPECT_EQ(coded.text(cr, v), out.text(r, v)) << at << " code " << v;
        for (const std::string& v : nums)
            EXPECT_TRUE(close(coded.num(cr, v), out.num(r, v), 1e-12)) << at << " code " << v << " " << coded.text(cr, v)
                                                                     << ", OUT= " << out.text(r, v);
        ++covered;
    }
    EXPECT_EQ(covered, expectRows) << id;
    if (!c.catalog) {
        for (size_t r = 0; r < coded.size(); ++r) {
            if (coded.text(r, "g").back() != 'N') continue;
            EXPECT_TRUE(std::isnan(coded.num(r, "P_" + tgt + levels[0]))) << id << " code N";
        }
    }

    // OUT= of the validation and score data: each group's model scores every row; g holds the
    // group.
    for (const auto& [name, data, nrows] : {std::tuple<std::string, std::string, size_t>{"ovalid", "valid", 205},
                                            std::tuple<std::string, std::string, size_t>{"oscore", "score", 20}}) {
        const lstest::Table o = e2e::outData(s, name);
        EXPECT_EQ(o.header[0], "g") << id << " " << name;
        ASSERT_EQ(o.size(), nrows * gs.size()) << id << " " << name;
        for (size_t r = 0; r < o.size(); ++r) {
            const std::string& g = gs[r / nrows];
            const std::string key = o.text(r, "id"), at = id + " " + name + " id " + key + " (" + g + ")";
            ASSERT_EQ(o.text(r, "g"), g) << at;
            const std::vector<double>& w = wants.at(g).probs.at(data + ":" + key);
            for (size_t l = 0; l < levels.size(); ++l)
                EXPECT_TRUE(close(o.num(r, "P_" + tgt + levels[l]), w[l], 1e-6)) << at << " P " << levels[l];
        }
    }
    // The validation data's own g is replaced by the scoring group's, and the log says so.
    EXPECT_NE(run.log.find("NOTE: Every BY group's model scores the whole data set T.MEL_VALID: the BY variable g of its "
                           "OUT= data set holds the group whose model scored the observation, not the data set's own value."),
              std::string::npos)
        << id << "\n" << run.log;

    // PMML: the messages of each group, and the document of the last fitted group (4M).
    std::string written;   // the group whose document the file holds
    for (const std::string& g : gs) {
        const std::string at = id + " PMML " + g;
        if (fitted(g)) {
            const std::string replaced = "WARNING: A PMML document holds one model: the document of the BY group g=" + g +
                                         " replaces that of the BY group g=" + written + ".";
            EXPECT_EQ(run.log.find(replaced) != std::string::npos, !written.empty()) << at << "\n" << run.log;
            written = g;
            continue;
        }
        const std::string kept = "NOTE: The PMML document of the BY group g=" + g +
                                 " is not written; the destination keeps that of the BY group g=" + written + ".";
        EXPECT_EQ(run.log.find(kept) != std::string::npos, !written.empty()) << at << "\n" << run.log;
        EXPECT_EQ(run.log.find("document of the BY group g=" + g + " replaces"), std::string::npos) << at;
    }
    // The unfitted first group wrote no document: none replaces it.
    EXPECT_EQ(run.log.find("replaces that of the BY group g=" + groups(layout)[0]), std::string::npos) << id;
    const lstest::Table pm = e2e::pmmlScores(s.dir() + "/model.xml", s.dir() + "/last.csv");
    size_t pmRow = 0;
    for (size_t r = 0; r < out.size(); ++r) {
        if (out.text(r, "g") != "4M") continue;
        ASSERT_LT(pmRow, pm.size()) << id;
        for (const std::string& l : levels)
            EXPECT_TRUE(close(pm.num(pmRow, "P_" + tgt + l), out.num(r, "P_" + tgt + l), 1e-12)) << id << " PMML row " << pmRow;
        ++pmRow;
    }
    EXPECT_EQ(pmRow, pm.size()) << id;
    EXPECT_GT(pmRow, 70u) << id;
}

INSTANTIATE_TEST_SUITE_P(Cases, DegenerateBy, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return caseId(i.param); });

// A nominal target whose reference is its first level: the group without a usable row takes the
// catalog's log(f_l / f_1) for levels 2 and 3, and predicts the catalog's shares. Its start values
// were relative to the highest level while its response functions were those of REF=FIRST.
TEST(DegenerateByReference, NoUsableRowUnderRefFirst) {
    e2e::Scratch s;
    s.write("mel.csv", e2e::readFile(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_bygroups/mel_nfirst.csv"));
    const e2e::ZavRun run = e2e::runZav(
        s, "proc tirn data=t.mel catalog=work.c; class status; var thickness age; target status; run;\n"
           "proc korva data=t.mel tirncat=work.c outest=t.est noprint;\n  by g;\n  class status(ref=first);\n"
           "  model status = thickness age / link=mlogit;\n  score data=t.mel role=train out=t.out;\nrun;\n");
    ASSERT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
    const Want w = want("nominal_reffirst/nfirst/1N");
    const lstest::Table est = e2e::outData(s, "est");
    ASSERT_GT(est.size(), 0u);
    ASSERT_EQ(est.text(0, "g"), "1N");
    for (const auto& [key, v] : w.parms) {
        std::string col = key;
        std::replace(col.begin(), col.end(), ':', '_');
        EXPECT_TRUE(close(est.num(0, col), v, 1e-12)) << col << " " << est.num(0, col) << ", R " << v;
    }
    const lstest::Table out = e2e::outData(s, "out");
    const std::vector<double>& shares = w.probs.at("shares");
    size_t n = 0;
    for (size_t r = 0; r < out.size(); ++r) {
        if (out.text(r, "g") != "1N") continue;
        ++n;
        for (size_t l = 0; l < 3; ++l)
            EXPECT_TRUE(close(out.num(r, "P_status" + std::to_string(l + 1)), shares[l], 1e-12)) << "row " << r << " level " << l + 1;
    }
    EXPECT_EQ(n, 5u);
}

}  // namespace
