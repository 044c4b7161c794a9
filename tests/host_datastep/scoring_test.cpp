// Scoring programs in the form the regression code writer gives them, run by the DATA step.
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/host_datastep/datastep_fixture.h"
#include "zav/missing.h"

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string and no error, so callers must check the result where it matters.
std::string readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The level stays text because it is compared with the character variable I_low.
struct Expected {
    double p1;
    std::string into;
};

// id -> R's probability of low = 1 and the predicted level (birthwt_expected.csv).
std::map<int, Expected> expectedBirthwt() {
    std::map<int, Expected> m;
    std::istringstream in(readFile(fixtureDir() + "/birthwt_expected.csv"));
    std::string line;
    // The first line holds the column names and is dropped.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string id, p, i;
        // Fields are split at plain commas with no handling of quotes, so the expected file must
        // not contain quoted commas. The third field runs to the next comma or the end of the
        // line.
        std::getline(f, id, ',');
        std::getline(f, p, ',');
        std::getline(f, i, ',');
        // The conversions throw on a field that is not a number. A repeated id would replace the
        // earlier entry, and the caller's check on the map's size would then fail.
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
    // An empty text would mean that the scoring code was not read, and the inline step would then
    // score nothing.
    ASSERT_FALSE(code.empty());
    // The same scoring code runs twice, once through %include and once pasted into the step, so
    // both routes must produce the same columns and values.
    ASSERT_EQ(run("data t.scored;\n  set t.birthwt;\n  %include '" + fixtureDir() + "/birthwt_code.zav';\nrun;\n"
                  "data t.inline;\n  set t.birthwt;\n" + code + "run;\n"),
              0)
        << allLog();
    std::map<int, Expected> want = expectedBirthwt();
    // The later lookup want[id] would insert a zero entry for an unknown id, so the number of
    // expected rows is settled first.
    ASSERT_EQ(want.size(), 197u);
    // The position in the four-byte _WARN_ carries the meaning: M in byte 1 marks a missing input
    // and U in byte 2 an unseen level. Ids absent from this map must have a blank _WARN_.
    std::map<int, std::string> warn = {{190, "M   "}, {191, " U  "}, {192, "M   "}, {195, " U  "}, {196, "M   "}};
    for (const char* member : {"SCORED", "INLINE"}) {
        Table t = table(member);
        ASSERT_EQ(t.rows.size(), 197u) << member;
        // The order matters as well as the names: the input's variables come first, followed by
        // those the scoring code creates.
        EXPECT_EQ(t.names, (std::vector<std::string>{"id", "low", "age", "lwt", "race", "ftv2", "smoke", "ht", "ui",
                                                      "_WARN_", "I_low", "U_low", "P_low1", "P_low0"}))
            << member;
        EXPECT_EQ(t.labels[(size_t)t.col("P_low1")], "Predicted: low=1");
        EXPECT_EQ(t.formats[(size_t)t.col("U_low")], "BEST12.");
        for (size_t r = 0; r < t.rows.size(); ++r) {
            int id = (int)t.at(r, "id").num;
            const Expected& e = want[id];
            double p1 = t.at(r, "P_low1").num, p0 = t.at(r, "P_low0").num;
            // The tolerance is relative to the expected probability, so small probabilities are
            // held to the same number of digits as large ones.
            EXPECT_NEAR(p1, e.p1, 1e-12 * e.p1) << member << " id " << id;
            EXPECT_DOUBLE_EQ(p0, 1.0 - p1) << member << " id " << id;
            EXPECT_EQ(t.at(r, "I_low").str, e.into) << member << " id " << id;
            // U_low is the predicted level as a number, so it must agree with the text in I_low: 1
            // for level "1" and otherwise 0.
            EXPECT_EQ(t.at(r, "U_low").num, e.into == "1" ? 1.0 : 0.0) << member << " id " << id;
            std::string w = warn.count(id) ? warn[id] : "    ";
            EXPECT_EQ(t.at(r, "_WARN_").str, w) << member << " id " << id;
        }
    }
}

// The decision code of an interval target: binary search among the knots, interpolation of the
// consequence matrix, the best decision, the missing-cost check and the return on investment.
TEST_F(DataStepTest, DecisionCodeSearchesInterpolatesAndChooses) {
    // The rows cover P below the first knot, between knots, on a knot and beyond the last one,
    // then a missing cost and a case where the second decision wins. The CP of 1e-14 in the last
    // row lies within the code's 4.5e-13 tolerance and so counts as zero.
    write("in.csv", "P,C2,CP\n0,1,5\n1.5,1,-5\n4,1,0\n6,0,5\n9,0,-5\n1.8,.,1\n2,0,1e-14\n");
    // For P = 1.5 the search tries knot 2 (too high), then knot 1 (too low), and brackets P with
    // knots 1 and 2. Decision one gives 10 + 0.5 * 10 = 15; decision two gives 5 + 0.5 * 20 = 15
    // less its cost of 1, so 14, and the first is kept. Outside the knots the bracket is moved
    // back to the nearest pair: P = 9 uses knots 4 and 8 and gives 30 + 5 * 40 / 4 = 80.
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
    // _WARN_ gets its 4 bytes before the decision code runs, because that code writes its C into
    // byte 4.
    ASSERT_EQ(run("data t.dec;\n  length _WARN_ $4;\n  set t.in;\n" + code + "run;\n"), 0) << allLog();
    Table t = table("DEC");
    ASSERT_EQ(t.rows.size(), 7u);
    const double M = zavmiss::value('.');
    // The chosen decision costs 0 in the rows that reach one, so the sign of CP settles ROI: .I
    // for a gain, .M for a loss, and the ordinary missing value when CP is within the tolerance of
    // zero. In the sixth row the jump to _deex skips the choice, which leaves D blank and EP
    // missing.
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
        // D is 6 bytes long, so "first" is compared with one trailing blank.
        EXPECT_EQ(t.at(r, "D").str, w.d) << r;
        double roi = t.at(r, "ROI").num;
        // .I, .M and the ordinary missing value are all NaNs, and just their kind tells them
        // apart.
        if (std::isnan(w.roi)) EXPECT_EQ(zavmiss::kind(roi), zavmiss::kind(w.roi)) << r;
        else EXPECT_EQ(roi, w.roi) << r;
        EXPECT_EQ(t.at(r, "_WARN_").str, w.warn) << r;
    }
}

// The posterior forms of the code writer (probit, complementary log-log, generalized logit with a
// reference level), the error function and residuals, and the predicted level of a class target
// fitted by least squares; values from R.
TEST_F(DataStepTest, PosteriorErrorAndResidualForms) {
    // In the probit part _P1 first holds the cumulative value probnorm(1.5), so _P2 must be taken
    // from it before _P0 is subtracted. pr0 to pr2 save these results because the logit part
    // reuses _P0 to _P2. There the scores are 0.8, 1.0 and 0 for the reference level; subtracting
    // the largest keeps the exponents at or below 0, so exp cannot overflow, and the division by
    // the sum makes the three probabilities add up to 1.
    ASSERT_EQ(run("data t.post;\n"
                  "*** probit, three ordered levels;\n"
                  "_LP0 = 0.5;\n"
                  "_P0 = probnorm((-0.25) + _LP0);\n"
                  "_P1 = probnorm((1) + _LP0);\n"
                  "_P2 = 1.0 - _P1;\n"
                  "_P1 = _P1 - _P0;\n"
                  "pr0 = _P0; pr1 = _P1; pr2 = _P2;\n"
                  "cll = 1 - exp(-exp(((0) + _LP0)));\n"
                  "*** generalized logit, reference level 2;\n"
                  "drop _LP0 _LP1;\n"
                  "_LP0 = 0.5; _LP1 = 1.2;\n"
                  "drop _LPMAX;\n"
                  "_LPMAX= 0;\n"
                  "_LP0 = 0.3 + _LP0;\n"
                  "if _LPMAX < _LP0 then _LPMAX = _LP0;\n"
                  "_LP1 = -0.2 + _LP1;\n"
                  "if _LPMAX < _LP1 then _LPMAX = _LP1;\n"
                  "_LP0 = exp(_LP0 - _LPMAX);\n"
                  "_LP1 = exp(_LP1 - _LPMAX);\n"
                  "_LPMAX = exp(-_LPMAX);\n"
                  "_P2 = 1 / (_LPMAX\n"
                  "         + _LP0 + _LP1);\n"
                  "_P0 = _LP0 * _P2;\n"
                  "_P1 = _LP1 * _P2;\n"
                  "_P2 = _LPMAX * _P2;\n"
                  "_Y = 1;\n"
                  "*** Error Function and Residuals;\n"
                  "if (_Y = .) then do;\n"
                  "   E_y = .;\n"
                  "   R_y0 = .; R_y1 = .; R_y2 = .;\n"
                  "end;\n"
                  "else do;\n"
                  "    label E_y = 'Error' || ' Function: y';\n"
                  "   select( _Y );\n"
                  "      when (0)  _PY = _P0;\n"
                  "      when (1)  _PY = _P1;\n"
                  "      when (2)  _PY = _P2;\n"
                  "   end;\n"
                  "   if (_PY < 1e-10) then E_y  = 1 + 10*LOG(10) - 1E10*_PY; \n"
                  "   else E_y = -LOG(_PY);\n"
                  "   R_y0 = - _P0;\n   R_y1 = - _P1;\n   R_y2 = - _P2;\n"
                  "   select( _Y );\n"
                  "      when (0)  R_y0 = R_y0 + 1;\n"
                  "      when (1)  R_y1 = R_y1 + 1;\n"
                  "      when (2)  R_y2 = R_y2 + 1;\n"
                  "   end;\n"
                  "end;\n"
                  "*** a class target fitted by least squares;\n"
                  "array _KVF[3] $ 1 _temporary_ ('A' 'B' 'C' );\n"
                  "length I_y $ 1 I_lo $ 1;\n"
                  "_LP0 = 2.4;\n"
                  "drop _IY;\n"
                  "_IY = 1 + INT(_LP0 + .5);\n"
                  "if (_IY < 1) THEN _IY = 1;\n"
                  "else if (_IY > 3) then _IY = 3;\n"
                  "I_y = _KVF[_IY];\n"
                  "_IY = 1 + INT(-3 + .5);\n"
                  "if (_IY < 1) THEN _IY = 1;\n"
                  "I_lo = _KVF[_IY];\n"
                  "run;\n"),
              0)
        << allLog();
    Table t = table("POST");
    // The observed level is 1, so E_y is -log(0.4573) = 0.7824. The residual of that level is 1
    // minus its probability, and the residual of level 0 is its negated probability.
    struct {
        const char* var;
        double want;
    } want[] = {{"pr0", 0.5987063256829237},   {"pr1", 0.33448647304821821}, {"pr2", 0.066807201268858085},
                {"cll", 0.80770435445203503},  {"_P0", 0.37442922164689685}, {"_P1", 0.45732888405528532},
                {"_P2", 0.16824189429781772},  {"E_y", 0.78235248815382818}, {"R_y1", 1 - 0.45732888405528532},
                {"R_y0", -0.37442922164689685}};
    // The tolerance is relative, and the absolute value keeps it positive for the negative
    // residual R_y0.
    for (const auto& w : want) EXPECT_NEAR(t.at(0, w.var).num, w.want, 1e-15 * std::fabs(w.want)) << w.var;
    // The label is written in the program as two texts joined by ||, so this also checks that
    // LABEL accepts a concatenation.
    EXPECT_EQ(t.labels[(size_t)t.col("E_y")], "Error Function: y");
    // The fitted value 2.4 gives 1 + int(2.9) = 3, the third level.
    EXPECT_EQ(t.at(0, "I_y").str, "C");
    // The value -3 gives 1 + int(-2.5) = -1, which is raised to 1 before it indexes the array.
    EXPECT_EQ(t.at(0, "I_lo").str, "A");
}

// The binary look-up forms of class coding (BINARY and BINFREQ over five sorted levels), with
// the sparse initialisation, the found flag and the unrecognised branch.
TEST_F(DataStepTest, BinaryLookupForms) {
    // Builds the test for one level as a complete if-block, so the caller can continue with an
    // else. A null col sets the found flag without setting a column, which is how the last level E
    // comes to be coded as all zeros.
    auto leaf = [](const char* lev, const char* col) {
        std::string s = std::string("if _qm1 = '") + lev + "' then do;\n";
        if (col) s += std::string(col) + " = 1;\n";
        return s + "_qm_find = 1;\nend;\n";
    };
    // The columns and the found flag are reset for each observation, so a leaf has to set just its
    // own column. The raw value of c goes through %QMNORMCP into _qm1, and the lower-case inputs
    // then match the upper-case levels.
    std::string head =
        "length _qm1 $ 1; drop _qm1;\n"
        "%QMNORMCP( c , _qm1 )\n"
        "*** encoding is sparse, initialize to zero;\n"
        "_1_0 = 0;\n_1_1 = 0;\n_1_2 = 0;\n_1_3 = 0;\n"
        "_qm_find = 0; drop _qm_find;\n";
    // Replaces the zeros with missing values, so an unknown level cannot be mistaken for E, whose
    // columns are all zero.
    std::string unrec = "_1_0 = .;\n_1_1 = .;\n_1_2 = .;\n_1_3 = .;\nsubstr(_warn_,2,1) = 'U';\n_QM_BAD = 1;\n";
    // Halves the sorted levels with <= until one equality test is left. B passes <= 'C' and <=
    // 'B', fails the test for A and reaches its leaf. Z goes right, matches neither D nor E, and
    // leaves the found flag at 0.
    std::string binary = head +
                         "if _qm1 <= 'C' then do;\n"
                         "  if _qm1 <= 'B' then do;\n" + leaf("A", "_1_0") + "  else do;\n" + leaf("B", "_1_1") +
                         "  end;\n"
                         "  end;\n"
                         "  else do;\n" + leaf("C", "_1_2") + "  end;\n"
                         "end;\n"
                         "else do;\n" + leaf("D", "_1_3") + "  else do;\n" + leaf("E", nullptr) + "  end;\n"
                         "end;\n"
                         "if not _qm_find then do;\n" + unrec + "end;\n";
    // Tests a level for equality before branching on its side: C first, then A or D, then the
    // level that remains. The line break before do and the nested do block check that neither
    // changes how the statement is read.
    std::string binfreq = head + leaf("C", "_1_2") +
                          "else if _qm1 < 'C' then do;\n" + leaf("A", "_1_0") +
                          "  else if _qm1 > 'A' then do;\n" + leaf("B", "_1_1") + "  end;\n"
                          "end;\n"
                          "else do;\n" + leaf("D", "_1_3") +
                          "  else if _qm1 > 'D' then do;\n" + leaf("E", nullptr) + "  end;\n"
                          "end;\n"
                          "if not _qm_find then \ndo;\n   do;\n" + unrec + "   end;\nend;\n";
    // Upper and lower case are mixed on purpose of the match after %QMNORMCP; z belongs to none of
    // the five levels.
    write("in.csv", "c\na\nB\nc\nd\ne\nz\n");
    // _QM_BAD is set to 0 at the start of each pass, ahead of the look-up that may raise it to 1.
    ASSERT_EQ(run("data t.bin;\n  length _WARN_ $4; _QM_BAD = 0;\n  set t.in;\n" + binary + "run;\n"
                  "data t.freq;\n  length _WARN_ $4; _QM_BAD = 0;\n  set t.in;\n" + binfreq + "run;\n"),
              0)
        << allLog();
    const double M = zavmiss::value('.');
    // Rows follow the input a, B, c, d, e, z and columns are _1_0 to _1_3. The fifth row is the
    // all-zero coding of E, the sixth the unrecognised value.
    double want[6][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, {M, M, M, M}};
    // Both search orders are held to one table of results, since they differ in the path to a leaf
    // and not in the coding.
    for (const char* m : {"BIN", "FREQ"}) {
        Table t = table(m);
        ASSERT_EQ(t.rows.size(), 6u) << m;
        for (size_t r = 0; r < 6; ++r) {
            for (int k = 0; k < 4; ++k) {
                double v = t.at(r, "_1_" + std::to_string(k)).num;
                if (std::isnan(want[r][k])) EXPECT_TRUE(std::isnan(v)) << m << r << k;
                else EXPECT_EQ(v, want[r][k]) << m << " row " << r << " column " << k;
            }
            // Row 5, the value z, is the one that takes the unrecognised branch; the flag and the
            // U in byte 2 must stay clear in the others.
            EXPECT_EQ(t.at(r, "_QM_BAD").num, r == 5 ? 1 : 0) << m << r;
            EXPECT_EQ(t.at(r, "_WARN_").str, r == 5 ? " U  " : "    ") << m << r;
        }
    }
}
