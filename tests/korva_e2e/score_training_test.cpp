// SCORE DATA= naming the training data set scores it as DATA= reads it, through the zav runner:
// the data-set options given with the SCORE statement's DATA= are not applied (nor are those of
// DATA= left out), and a NOTE says so whenever the two differ in the observations or variables
// they deliver; the same options, or none on either, give no NOTE.
#include <gtest/gtest.h>

#include "zavrun.h"

namespace {

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ScoreTrainingData, OptionsNotAppliedAreNoted) {
    e2e::Scratch s;
    const lstest::Table train = lstest::readTable("korva_e2e/birthwt_train.csv");
    size_t black = 0;
    for (size_t r = 0; r < train.size(); ++r) black += train.text(r, "race") == "black";
    ASSERT_GT(black, 0u);
    ASSERT_LT(black, train.size());
    const std::string note =
        "NOTE: SCORE DATA=T.BIRTHWT_TRAIN names the training data set: it is scored as DATA= reads it, with the "
        "data-set options of DATA= and not with its own.";
    struct Case {
        const char* id;
        const char* data;    // DATA= of PROC KORVA
        const char* score;   // DATA= of SCORE
        size_t rows;         // observations of OUT=
        bool noted;
    };
    const Case cases[] = {
        {"where", "t.birthwt_train", "t.birthwt_train(where=(race='black'))", train.size(), true},
        {"obs", "t.birthwt_train", "t.birthwt_train(obs=10)", train.size(), true},
        {"firstobs", "t.birthwt_train", "t.birthwt_train(firstobs=5)", train.size(), true},
        {"drop", "t.birthwt_train", "t.birthwt_train(drop=id)", train.size(), true},
        {"keep-all", "t.birthwt_train", "t.birthwt_train(keep=id grp bwt age lwt race smoke f)", train.size(), false},
        {"none", "t.birthwt_train", "t.birthwt_train", train.size(), false},
        {"training-where", "t.birthwt_train(where=(race='black'))", "t.birthwt_train", black, true},
        {"same-where", "t.birthwt_train(where=(race='black'))", "t.birthwt_train(where=(race='black'))", black, false},
    };
    for (const Case& c : cases) {
        const e2e::ZavRun run = e2e::runZav(s, std::string("proc korva data=") + c.data +
                                                   ";\n  class race smoke;\n  model bwt = age lwt race smoke;\n"
                                                   "  score data=" + c.score + " out=t.scored;\nrun;\n");
        ASSERT_EQ(run.status, 0) << c.id << "\n" << run.log;
        EXPECT_EQ(count(run.log, note), c.noted ? 1u : 0u) << c.id << "\n" << run.log;
        EXPECT_EQ(e2e::outData(s, "scored").size(), c.rows) << c.id;
    }
}

}  // namespace
