// Scoring programs in the form the regression code writer gives them, run by the DATA step.
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/host_datastep/datastep_fixture.h"
#include "zav/missing.h"

namespace {

std::string readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Expected {
    double p1;
    std::string into;
};

// id -> R's probability of low = 1 and the predicted level (birthwt_expected.csv).
std::map<int, Expected> expectedBirthwt() {
    std::map<int, Expected> m;
    std::istringstream in(readFile(fixtureDir() + "/birthwt_expected.csv"));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string id, p, i;
        std::getline(f, id, ',');
        std::getline(f, p, ',');
        std::getline(f, i, ',');
        m[std::stoi(id)] = {std::stod(p), i};
    }
    return m;
}

}  // namespace

// A logistic model of the birth-weight data fitted by R: the scoring program run through the
// DATA step, included or given inline, gives R's predictions on the training data and on new
// observations; observations with a missing input or an unseen level get the training share.
TEST_F(DataStepTest, LogisticScoringCodeGivesRsPredictions) {
    write("birthwt.csv", readFile(fixtureDir() + "/birthwt.csv"));
    std::string code = readFile(fixtureDir() + "/birthwt_code.zav");
    ASSERT_FALSE(code.empty());
    ASSERT_EQ(run("data t.scored;\n  set t.birthwt;\n  %include '" + fixtureDir() + "/birthwt_code.zav';\nrun;\n"
                  "data t.inline;\n  set t.birthwt;\n" + code + "run;\n"),
              0)
        << allLog();
    std::map<int, Expected> want = expectedBirthwt();
    ASSERT_EQ(want.size(), 197u);
    std::map<int, std::string> warn = {{190, "M   "}, {191, " U  "}, {192, "M   "}, {195, " U  "}, {196, "M   "}};
    for (const char* member : {"SCORED", "INLINE"}) {
        Table t = table(member);
        ASSERT_EQ(t.rows.size(), 197u) << member;
        EXPECT_EQ(t.names, (std::vector<std::string>{"id", "low", "age", "lwt", "race", "ftv2", "smoke", "ht", "ui",
                                                      "_WARN_", "I_low", "U_low", "P_low1", "P_low0"}))
            << member;
        EXPECT_EQ(t.labels[(size_t)t.col("P_low1")], "Predicted: low=1");
        EXPECT_EQ(t.formats[(size_t)t.col("U_low")], "BEST12.");
        for (size_t r = 0; r < t.rows.size(); ++r) {
            int id = (int)t.at(r, "id").num;
            const Expected& e = want[id];
            double p1 = t.at(r, "P_low1").num, p0 = t.at(r, "P_low0").num;
            EXPECT_NEAR(p1, e.p1, 1e-12 * e.p1) << member << " id " << id;
            EXPECT_DOUBLE_EQ(p0, 1.0 - p1) << member << " id " << id;
            EXPECT_EQ(t.at(r, "I_low").str, e.into) << member << " id " << id;
            EXPECT_EQ(t.at(r, "U_low").num, e.into == "1" ? 1.0 : 0.0) << member << " id " << id;
            std::string w = warn.count(id) ? warn[id] : "    ";
            EXPECT_EQ(t.at(r, "_WARN_").str, w) << member << " id " << id;
        }
    }
}

// The decision code of an interval target: binary search among the knots, interpolation of the
// consequence matrix, the best decision, the missing-cost check and the return on investment.
TEST_F(DataStepTest, DecisionCodeSearchesInterpolatesAndChooses) {
    write("in.csv", "P,C2,CP\n0,1,5\n1.5,1,-5\n4,1,0\n6,0,5\n9,0,-5\n1.8,.,1\n2,0,1e-14\n");
    std::string code =
        "*** Decision Processing;\n"
        "label D = 'Decision';\n"
        "length D $ 6;\n"
        "D = ' ';\n"
        "EP = .;\n"
        "*** Cost Array;\n"
        "array _deco [2] _temporary_ ( 0                    -0 );\n"
        "_deco [2] = C2 ;\n"
        "IC = .;\n"
        "ROI = .;\n"
        "*** Check for Missing Cost Variables;\n"
        "if nmiss( C2 ) then do;\n"
        "   substr(_warn_,4,1) = 'C';\n"
        "   goto _deex;\n"
        "end;\n"
        "*** Decision Matrix;\n"
        "array _dema [4,2] _temporary_ (\n"
        "/* row 1 */ 10                   5\n"
        "/* row 2 */ 20                   25\n"
        "/* row 3 */ 30                   20\n"
        "/* row 4 */ 70                   40\n"
        ");\n"
        "*** Knot Vector;\n"
        "array _dekn [4] _temporary_ ( 1 2 4 8 );\n"
        "*** Look Up Predicted Value;\n"
        "drop _lo _hi _mi;\n"
        "_lo=1; _hi=4;\n"
        "do while (_lo<=_hi);\n"
        "   _mi=floor((_lo+_hi)/2);\n"
        "   if P < _dekn [_mi] then _hi=_mi-1;\n"
        "   else if P = _dekn [_mi] then _hi=-1;\n"
        "   else _lo=_mi+1;\n"
        "end;\n"
        "if _hi=-1 then do; _lo=_mi; _hi=_mi; end;\n"
        "else if _hi=_mi-1 then do; _lo=_mi-1;_hi=_mi;_mi=_mi-.5; end;\n"
        "else do; _lo=_mi; _hi=_mi+1; _mi=_mi+.5; end;\n"
        "if _lo < 1 then do; _lo = 1; _hi = _lo + 1; end;\n"
        "else if _hi > 4 then do; _hi = 4; _lo = _hi - 1; end;\n"
        "if _dekn [_lo] = _dekn [_hi] then _hi=_lo;\n"
        "*** Interpolate and Choose Decision;\n"
        "_decnum = 1; drop _decnum;\n"
        "D = 'first';\n"
        "if _lo = _hi then EP = _dema [_lo,1];\n"
        "else EP = _dema [_lo,1] + ( P - _dekn [_lo]) *\n"
        "   (_dema [_hi,1] - _dema [_lo,1]) /\n"
        "   ( _dekn [_hi] - _dekn [_lo] );\n"
        "EP = EP - _deco [1];\n"
        "drop _sum;\n"
        "if _lo = _hi then _sum = _dema [_lo,2];\n"
        "else _sum = _dema [_lo,2] + ( P - _dekn [_lo]) *\n"
        "   (_dema [_hi,2] - _dema [_lo,2]) /\n"
        "   ( _dekn [_hi] - _dekn [_lo] );\n"
        "_sum = _sum - _deco [2];\n"
        "if _sum > EP + 4.5e-13 then do;\n"
        "   EP = _sum; _decnum = 2;\n"
        "   D = 'second';\n"
        "end;\n"
        "*** Investment Cost for Chosen Decision;\n"
        "IC = _deco [_decnum];\n"
        "*** Return on Investment;\n"
        "if IC <= 4.5e-13 then do;\n"
        "   if CP > 4.5e-13 then ROI = .I;\n"
        "   else if CP < -4.5e-13 then ROI = .M;\n"
        "end;\n"
        "else ROI = CP / IC ;\n"
        "_deex:;\n"
        "*** End Decision Processing ;\n";
    ASSERT_EQ(run("data t.dec;\n  length _WARN_ $4;\n  set t.in;\n" + code + "run;\n"), 0) << allLog();
    Table t = table("DEC");
    ASSERT_EQ(t.rows.size(), 7u);
    const double M = zavmiss::value('.');
    struct {
        double ep;
        const char* d;
        double ic, roi;
        const char* warn;
    } want[] = {
        {0 - 0, "first ", 0, zavmiss::value('I'), "    "},      // below the first knot: extrapolated
        {15, "first ", 0, zavmiss::value('M'), "    "},         // the second decision costs 1 more
        {30, "first ", 0, M, "    "},                           // on a knot; CP 0 gives no ROI
        {50, "first ", 0, zavmiss::value('I'), "    "},         // between knots
        {80, "first ", 0, zavmiss::value('M'), "    "},         // beyond the last knot
        {M, "      ", M, M, "   C"},                            // a missing cost: no decision
        {25, "second", 0, M, "    "},                           // exactly on a knot, second wins
    };
    for (size_t r = 0; r < 7; ++r) {
        const auto& w = want[r];
        double ep = t.at(r, "EP").num;
        if (std::isnan(w.ep)) EXPECT_TRUE(std::isnan(ep)) << r;
        else EXPECT_DOUBLE_EQ(ep, w.ep) << r;
        EXPECT_EQ(t.at(r, "D").str, w.d) << r;
        double roi = t.at(r, "ROI").num;
        if (std::isnan(w.roi)) EXPECT_EQ(zavmiss::kind(roi), zavmiss::kind(w.roi)) << r;
        else EXPECT_EQ(roi, w.roi) << r;
        EXPECT_EQ(t.at(r, "_WARN_").str, w.warn) << r;
    }
}
