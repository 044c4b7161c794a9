// What an analyst reads and a tool parses: BY groups named in the listing and in every JSON
// table, missing numbers as null with their kinds apart, effect names whole in the JSON whatever
// NAMELEN= cuts in the listing, ExpEst above 999 carried as its value, and the notes' wording.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "zavrun.h"

namespace {

const std::string kTirn =
    "proc tirn data=t.birthwt_train catalog=work.bw; class race smoke; var bwt age lwt; target bwt; run;\n";

size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// Each group's output begins with its BY line, and each JSON table carries the group's values:
// the groups could not be told apart in either.
TEST(KorvaOutput, ByGroupsAreNamed) {
    e2e::Scratch s;
    // A numeric BY variable beside the character one: 1 for group A, 2 for group B.
    const lstest::Table t = lstest::readTable("korva_e2e/birthwt_train.csv");
    std::string csv = "grp,g,bwt,age,lwt,race,smoke\n";
    for (size_t r = 0; r < t.size(); ++r)
        csv += t.text(r, "grp") + "," + (t.text(r, "grp") == "A" ? "1" : "2") + "," + t.text(r, "bwt") + "," +
               t.text(r, "age") + "," + t.text(r, "lwt") + "," + t.text(r, "race") + "," + t.text(r, "smoke") + "\n";
    s.write("bytwo.csv", csv);
    const e2e::ZavRun run = e2e::runZav(
        s, kTirn + "proc korva data=t.bytwo tirncat=work.bw;\n  class race smoke;\n  model bwt = age lwt race smoke;\n"
                   "  by grp g;\nrun;\n");
    ASSERT_EQ(run.status, 0) << run.log;
    const size_t a = run.listing.find("grp=A g=1\n\nModel Information\n");
    const size_t b = run.listing.find("grp=B g=2\n\nModel Information\n");
    ASSERT_NE(a, std::string::npos) << run.listing;
    ASSERT_NE(b, std::string::npos) << run.listing;
    EXPECT_LT(a, b);
    EXPECT_EQ(count(run.listing, "grp="), 2u) << run.listing;
    auto pe = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(pe.size(), 2u);
    for (size_t k = 0; k < run.tables.size(); ++k) {
        const lstest::JsonTable& j = run.tables[k];
        ASSERT_EQ(j.by.count("grp"), 1u) << run.jsonFiles[k];
        ASSERT_EQ(j.by.count("g"), 1u) << run.jsonFiles[k];
        // The tables of group A come first; the numeric value is a number, the text a text.
        const bool first = run.jsonFiles[k] < run.jsonFiles[run.tables.size() / 2];
        EXPECT_EQ(j.by.at("grp").text, first ? "A" : "B") << run.jsonFiles[k];
        EXPECT_EQ(j.by.at("g").kind, lstest::Cell::Number) << run.jsonFiles[k];
        EXPECT_EQ(j.by.at("g").num, first ? 1.0 : 2.0) << run.jsonFiles[k];
    }

    // Without BY: no BY line and no "by".
    const e2e::ZavRun plain = e2e::runZav(
        s, kTirn + "proc korva data=t.birthwt_train tirncat=work.bw;\n  class race smoke;\n"
                   "  model bwt = age lwt race smoke;\nrun;\n");
    ASSERT_EQ(plain.status, 0) << plain.log;
    EXPECT_EQ(plain.listing.find("grp="), std::string::npos);
    for (const std::string& text : plain.jsonTexts) EXPECT_EQ(text.find("\"by\""), std::string::npos) << text;
}

// A missing number is null, so that pandas and R read a column of numbers as numbers (it used
// to be the string "._"); the underscore kind, a cell that does not apply, is listed apart.
TEST(KorvaOutput, MissingNumbersAreNullWithTheirKindApart) {
    e2e::Scratch s;
    const e2e::ZavRun run = e2e::runZav(
        s, kTirn + "proc korva data=t.birthwt_train tirncat=work.bw;\n  class race smoke;\n"
                   "  model bwt = age lwt race smoke;\nrun;\n");
    ASSERT_EQ(run.status, 0) << run.log;
    for (const std::string& text : run.jsonTexts) EXPECT_EQ(text.find("\"._\","), std::string::npos) << text;
    auto anova = run.all("Pelto.Korva.Anova");
    ASSERT_EQ(anova.size(), 1u);
    const lstest::JsonTable& t = *anova[0];
    EXPECT_EQ(t.at(1, "FValue").kind, lstest::Cell::Null);   // Error row: no F value
    EXPECT_EQ(t.missingKind(1, "FValue"), "._");
    EXPECT_EQ(t.missingKind(2, "MS"), "._");
    EXPECT_EQ(t.at(0, "FValue").kind, lstest::Cell::Number);
    EXPECT_EQ(t.missingKind(0, "FValue"), "");
}

// NAMELEN= (20 by default) cuts effect names in the listing; the JSON carries them whole
// ("Plant(Type*Treatmen)" used to reach the JSON as well): the effect tables, ParameterEstimates,
// the selection's EffectToEnter and its summary.
TEST(KorvaOutput, EffectNamesAreWholeInTheJson) {
    e2e::Scratch s;
    const lstest::Table t = lstest::readTable("korva_e2e/birthwt_train.csv");
    std::string csv = "bwt,maternal_age_years,mother_race_group,smoking_in_pregnancy\n";
    for (size_t r = 0; r < t.size(); ++r)
        csv += t.text(r, "bwt") + "," + t.text(r, "age") + "," + t.text(r, "race") + "," + t.text(r, "smoke") + "\n";
    s.write("longnames.csv", csv);
    const std::string cross = "mother_race_group*smoking_in_pregnancy";
    const e2e::ZavRun run = e2e::runZav(
        s, "proc tirn data=t.longnames catalog=work.ln; class mother_race_group smoking_in_pregnancy;\n"
           "  var bwt maternal_age_years; target bwt; run;\n"
           "proc korva data=t.longnames tirncat=work.ln;\n  class mother_race_group smoking_in_pregnancy;\n"
           "  model bwt = maternal_age_years mother_race_group smoking_in_pregnancy " +
               cross + " / selection=forward details slentry=0.99;\nrun;\n");
    ASSERT_EQ(run.status, 0) << run.log;
    // The listing shows the cut name only.
    EXPECT_EQ(run.listing.find(cross), std::string::npos) << run.listing;
    auto hasFull = [&](const std::string& templ, const std::string& col) {
        bool found = false;
        for (const lstest::JsonTable* j : run.all(templ))
            for (size_t r = 0; r < j->rows.size(); ++r) {
                std::string v = j->text(r, col);
                if (v.size() > 2 && v.compare(0, 2, "<=") == 0) v = v.substr(2);
                EXPECT_LE(v.size(), 200u);
                found = found || v == cross;
                // A cut name never reaches the JSON.
                EXPECT_TRUE(v.find('*') == std::string::npos || v == cross) << templ << ": " << v;
            }
        return found;
    };
    EXPECT_TRUE(hasFull("Pelto.Korva.Type3Analysis", "Effect"));
    EXPECT_TRUE(hasFull("Pelto.Korva.ParameterEstimates", "Parameter"));
    EXPECT_TRUE(hasFull("Pelto.Korva.EffectToEnter", "Effect"));
    EXPECT_TRUE(hasFull("Pelto.Korva.ForwardSummary", "EffectEntered"));
    // Names within NAMELEN= are the same in both.
    EXPECT_NE(run.listing.find("maternal_age_years"), std::string::npos);
}

// ExpEst and the odds ratio of a slope above 6.91: the listing shows 999 as the procedure's
// format does; the JSON carries the value itself (it used to carry 999), equal to R's exp(coef).
TEST(KorvaOutput, ExpEstAbove999IsCarriedByTheJson) {
    e2e::Scratch s;
    s.write("expest.csv", [] {
        std::ifstream f(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_e2e/expest.csv");
        std::stringstream b;
        b << f.rdbuf();
        return b.str();
    }());
    const e2e::ZavRun run = e2e::runZav(
        s, "proc tirn data=t.expest catalog=work.ex; class y; var x; target y; run;\n"
           "proc korva data=t.expest tirncat=work.ex descending;\n  class y;\n  model y = x;\n"
           "  nloptions gconv=1e-20;\nrun;\n");
    ASSERT_EQ(run.status, 0) << run.log;
    const lstest::Table want = lstest::readTable("korva_e2e/expest_expected.csv");
    auto pe = run.all("Pelto.Korva.ParameterEstimates");
    auto odds = run.all("Pelto.Korva.OddsRatios");
    ASSERT_EQ(pe.size(), 1u);
    ASSERT_EQ(odds.size(), 1u);
    ASSERT_EQ(pe[0]->rows.size(), 2u);
    for (size_t r = 0; r < 2; ++r)
        EXPECT_TRUE(lstest::close(pe[0]->num(r, "ExpEst"), want.num(r, "expest"), "ExpEst " + want.text(r, "parameter")));
    EXPECT_GT(pe[0]->num(1, "ExpEst"), 1e4);
    EXPECT_TRUE(lstest::close(odds[0]->num(0, "OddsRatioEst"), want.num(1, "expest"), "OddsRatioEst"));
    // The listing: 999 for the slope's ExpEst and its odds ratio.
    EXPECT_NE(run.listing.find("999.0000\n"), std::string::npos) << run.listing;
    EXPECT_EQ(run.listing.find("59081"), std::string::npos) << run.listing;
}

// One observation not used is "One observation", not "1 observations".
TEST(KorvaOutput, OneObservationIsSingular) {
    e2e::Scratch s;
    const lstest::Table t = lstest::readTable("korva_e2e/birthwt_train.csv");
    std::string csv = "bwt,age,lwt,race,smoke\n";
    for (size_t r = 0; r < t.size(); ++r)
        csv += (r == 0 ? std::string() : t.text(r, "bwt")) + "," + t.text(r, "age") + "," + t.text(r, "lwt") + "," +
               t.text(r, "race") + "," + t.text(r, "smoke") + "\n";
    s.write("onemiss.csv", csv);
    const e2e::ZavRun run = e2e::runZav(
        s, kTirn + "proc korva data=t.onemiss tirncat=work.bw;\n  class race smoke;\n  model bwt = age lwt race smoke;\nrun;\n");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_NE(run.log.find("NOTE: One observation was not used: a value it needs (the target, an input, the frequency or the weight) is missing or not valid."),
              std::string::npos)
        << run.log;
    EXPECT_EQ(run.log.find("1 observations"), std::string::npos) << run.log;
}

// A PMML request with a DECISION statement: the document is written without decisions and the
// log says so in a NOTE (as docs/korva.md says; it used to document an ERROR); the step ends 0.
TEST(KorvaOutput, PmmlWithDecisionsIsANote) {
    e2e::Scratch s;
    const lstest::Table t = lstest::readTable("korva_e2e/birthwt_train.csv");
    std::string csv = "low,age,lwt,race,smoke\n";
    for (size_t r = 0; r < t.size(); ++r)
        csv += std::string(std::stod(t.text(r, "bwt")) < 2500 ? "yes" : "no") + "," + t.text(r, "age") + "," +
               t.text(r, "lwt") + "," + t.text(r, "race") + "," + t.text(r, "smoke") + "\n";
    s.write("low.csv", csv);
    const e2e::ZavRun run = e2e::runZav(
        s, "proc tirn data=t.low catalog=work.lw; class low race smoke; var age lwt; target low; run;\n"
           "data work.profits(type=profit);\n  length low $ 3;\n"
           "  low = 'yes'; treat = 40; watch = 12; output;\n  low = 'no'; treat = -5; watch = 1; output;\nrun;\n"
           "proc korva data=t.low tirncat=work.lw noprint;\n  class low race smoke;\n  model low = age lwt race smoke;\n"
           "  decision decdata=work.profits decvars=treat watch;\n  code file='" + s.dir() + "/m.xml' pmml;\nrun;\n");
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_NE(run.log.find("NOTE: (PMML error) PMML does not support decision processing.\n"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    std::ifstream f(s.dir() + "/m.xml");
    std::stringstream b;
    b << f.rdbuf();
    EXPECT_NE(b.str().find("<RegressionModel"), std::string::npos);
    EXPECT_EQ(b.str().find("Decision"), std::string::npos);
}
