// Very long and very deeply nested statements: each is read in a loop, or refused past a
// documented depth with an ERROR at its line and column; none may crash the parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/data/where.h"
#include "host/parse/engine.h"
#include "tests/host_parse/parse_fixture.h"

using namespace parsetest;

namespace {

// Reserving the full size first keeps inputs of about a million characters to a single allocation.
// The cast makes the product size_t rather than int, and n must not be negative, since it would
// become a huge size. An n of 0 gives an empty string.
std::string repeat(const std::string& unit, int n) {
    std::string s;
    s.reserve(unit.size() * (size_t)n);
    for (int i = 0; i < n; ++i) s += unit;
    return s;
}

std::string at(int line, size_t column) {
    return "ERROR: line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

// Taken from the WHERE code's own header, so the expected columns and the message below move with
// the limit when it changes.
const int kLim = zavh::data::kWhereMaxDepth;
const std::string kDeep = "WHERE clause: the clause is nested more than " + std::to_string(kLim) + " levels deep";

// The terms are counted as written, so n bars make n + 1 terms even when the same variable is
// repeated.
std::string bars(int terms) {
    return "the " + std::to_string(terms) + " terms joined by '|' can make more than " +
           std::to_string(zavh::parse::kMaxBarEffects) + " effects; bound the crossings with '@'";
}

struct Case {
    std::string id;
    std::string text;    // the step
    std::string error;   // the first ERROR line; empty: the step parses
};

// The cases for a length or depth of n.
std::vector<Case> cases(int n) {
    // These prefixes end just before the repeated part, and the expected columns are built from
    // their sizes. ds has 24 characters, so the k-th added parenthesis is at column 24 + k. The
    // refusal is expected at ds.size() + kLim + 1, the first character after kLim openings. A unit
    // of several characters scales the step: "not " is 4 wide, hence 4 * kLim + 1.
    const std::string ds = "KORVA data=train(where=(";
    const std::string score = "KORVA data=train; score data=train(where=(";
    const std::string model = "KORVA data=train; model y = ";
    // Where two faults meet, the row fixes which is reported first: where-unclosed-deep is also
    // too deep, yet the missing ')' wins and is placed at the parenthesis that opens WHERE=,
    // column 24. In effects-nested the text starts a(b(b, so the refused second '(' is the fourth
    // character after the prefix. In effects-bars-at the error points at the first term of the bar
    // item, past "c ", and not at the @1.
    return {
        // WHERE= clauses: nesting past the limit is refused where it goes too deep.
        {"where-parentheses", ds + repeat("(", n) + "a > 0" + repeat(")", n) + "));", at(1, ds.size() + kLim + 1) + kDeep},
        {"where-not", ds + repeat("not ", n) + "a > 0));", at(1, ds.size() + 4 * kLim + 1) + kDeep},
        {"where-minus", ds + repeat("-", n) + "a > 0));", at(1, ds.size() + kLim + 1) + kDeep},
        {"where-parentheses-lines", "KORVA data=train(where=(\n" + repeat("(\n", n) + "a > 0" + repeat(")", n) + "));",
         at(2 + kLim, 1) + kDeep},
        {"score-where-parentheses", score + repeat("(", n) + "a > 0" + repeat(")", n) + "));",
         at(1, score.size() + kLim + 1) + kDeep},
        {"score-where-minus", score + repeat("- ", n) + "a > 0));", at(1, score.size() + 2 * kLim + 1) + kDeep},
        // Chains of any length are read.
        {"where-or-chain", ds + repeat("a > 0 or ", n) + "b > 0));", ""},
        {"where-and-chain", ds + repeat("a > 0 and ", n) + "b > 0));", ""},
        {"where-sum-chain", ds + repeat("a + ", n) + "b > 0));", ""},
        {"score-where-or-chain", score + repeat("a = 1 | ", n) + "b = 2));", ""},
        {"where-unclosed-deep", ds + repeat("(", n) + "a > 0;", at(1, ds.size()) + "')' is missing after the WHERE= expression"},
        // Effect lists: long lists are read; parentheses nest one level only.
        {"effects-long", model + repeat("a b c ", n) + ";", ""},
        {"effects-crossed", model + repeat("a*", n) + "b;", ""},
        {"effects-bars", model + repeat("a|", n) + "b;", at(1, model.size() + 1) + bars(n + 1)},
        {"effects-bars-at", model + "c " + repeat("a|", n) + "b @1;", at(1, model.size() + 3) + bars(n + 1)},
        {"effects-parentheses", model + repeat("(", n) + "a" + repeat(")", n) + ";",
         at(1, model.size() + 1) + "( is not valid in an effect list"},
        {"effects-nested", model + "a" + repeat("(b", n) + repeat(")", n) + ";", at(1, model.size() + 4) + "( is not a variable name"},
        // Other lists and parentheses.
        {"class-long", "KORVA data=train; class " + repeat("a b ", n) + ";", ""},
        {"class-parentheses", "KORVA data=train; class a" + repeat("(", n) + ";",
         at(1, 27) + "( is not an option of a CLASS variable"},
        {"by-long", "KORVA data=train; by " + repeat("descending a ", n) + "notsorted;", ""},
        {"options-long", "KORVA data=train" + repeat(" noprint covout", n) + ";", ""},
        {"option-value-parentheses", "KORVA data=train namelen=" + repeat("(", n) + "30" + repeat(")", n) + ";",
         at(1, 26) + "( is not a valid value of NAMELEN= (expected an integer)"},
        {"data-set-options-parentheses", "KORVA data=train" + repeat("(", n) + ";", at(1, 18) + "( is not a data-set option"},
        {"keep-long", "KORVA data=train(keep=" + repeat("a b ", n) + ");", ""},
        {"unknown-statement-long", "KORVA data=train; frobnicate" + repeat(" x", n) + ";",
         at(1, 19) + "statement frobnicate is not valid in PROC KORVA"},
    };
}

// Each case of a length or depth of n parses, or gives its ERROR.
void expectCases(int n) {
    // The expected errors hold for an n above kLim and with n + 1 terms above the bar limit even
    // at @1; a smaller n would let some of the refused rows parse.
    for (const Case& c : cases(n)) {
        SCOPED_TRACE(c.id + "-" + std::to_string(n));
        Result r = parse(c.text, Which::Korva, nullptr, 0, false);
        auto errs = errors(r);
        if (c.error.empty()) {
            EXPECT_EQ(r.parsestat, 0) << (errs.empty() ? "" : errs[0]);
            EXPECT_TRUE(errs.empty());
        } else {
            EXPECT_EQ(r.parsestat, 3000);
            // errs[0] is read next, so an empty list has to stop here. The fatal assertion returns
            // from expectCases, which skips the remaining cases of this n.
            ASSERT_FALSE(errs.empty());
            EXPECT_EQ(errs[0], c.error);
        }
    }
}

}  // namespace

// Two sizes a factor of ten apart are run through the same table; the expected depth errors stay
// at the same columns, because they depend on kLim and not on n.
TEST(StatementLimits, LongAndDeepStatementsAreReadOrRefusedAtTheirPlace10000) { expectCases(10000); }
TEST(StatementLimits, LongAndDeepStatementsAreReadOrRefusedAtTheirPlace100000) { expectCases(100000); }

TEST(StatementLimits, WhereNestingUpToTheLimitIsRead) {
    // The accepting side of the limit: kLim - 1 parentheses inside the one that opens WHERE= must
    // parse, while the deep cases above are refused.
    Result r = parse("KORVA data=train(where=(" + repeat("(", kLim - 1) + "a > 0" + repeat(")", kLim - 1) + "));");
    EXPECT_EQ(r.parsestat, 0) << (errors(r).empty() ? "" : errors(r)[0]);
}

TEST(StatementLimits, WhereErrorsNameTheirPlaceInTheProgram) {
    // Columns count in the whole program line, not from the start of the clause. In the first row
    // the clause starts at column 25 and its "*" is the eleventh character, giving 35. A clause
    // that ends early is placed right after its last word: "and" fills columns 31 to 33, so the
    // error is at 34. After a line break the column starts again at 1.
    struct {
        const char* id;
        const char* text;
        const char* error;
    } cases[] = {
        {"unexpected", "KORVA data=train(where=(a > 1 and * b = 2));",
         "ERROR: line 1, column 35: WHERE clause: unexpected \"*\""},
        {"ends-early", "KORVA data=train(where=(a > 1 and ));", "ERROR: line 1, column 34: WHERE clause: the clause ends too early"},
        {"second-line", "KORVA data=train(where=(a > 1 and\n   b <> 'x' or c in (1, 'a')));",
         "ERROR: line 2, column 25: WHERE clause: the IN list mixes numbers and texts"},
        {"score", "KORVA data=train;\nscore data=train(where=(a = 1 or not)) out=o;",
         "ERROR: line 2, column 37: WHERE clause: the clause ends too early"},
        {"bad-character", "KORVA data=train(where=(a > 1 # 2));",
         "ERROR: line 1, column 31: WHERE clause: the character \"#\" is not valid here"},
        {"text", "KORVA data=train(where=('abc'));", "ERROR: line 1, column 30: WHERE clause: the clause is a text, not a condition"},
    };
    for (auto& c : cases) {
        Result r = parse(c.text);
        EXPECT_EQ(r.parsestat, 3000) << c.id;
        ASSERT_FALSE(errors(r).empty()) << c.id;
        EXPECT_EQ(errors(r)[0], c.error) << c.id;
    }
}

TEST(StatementLimits, BarsMayMakeAtMostTheLimitOfEffects) {
    // a|b|c|... makes every crossing of its terms: 16 class variables took 81 seconds, 10,000
    // terms ran for half an hour.
    const char* v[] = {"a", "b", "c", "d", "e", "f", "g", "x1", "x2", "x3", "pre1", "pre2", "w", "z"};
    // Names repeat after the fourteenth, so 90 or 91 terms hold duplicates, and these still count
    // towards the limit.
    auto item = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += (i ? "|" : "") + std::string(v[i % 14]);
        return s;
    };
    // n terms make 2^n - 1 effects: 12 give 4095 and pass, 13 give 8191 and fail. A bound @k
    // counts crossings of up to k terms: 90 at @2 give 90 + 4005 = 4095, 91 give 4186, and 13 at
    // @6 give 4095 again, but 5811 at @7. The last row makes 8190 in total and passes, so the
    // limit applies per item and not to the whole list.
    struct {
        const char* id;
        std::string effects;
        bool ok;
    } cases[] = {
        {"12-terms", item(12), true},
        {"13-terms", item(13), false},
        {"90-terms-at-2", item(90) + " @2", true},
        {"91-terms-at-2", item(91) + " @2", false},
        {"13-terms-at-12", item(13) + " @12", false},
        {"13-terms-at-6", item(13) + " @6", true},
        {"13-terms-at-7", item(13) + " @7", false},
        {"at-0-is-no-bound", item(13) + " @0", false},
        {"two-items-each-within", item(12) + " " + item(12), true},
    };
    for (auto& c : cases) {
        Result r = parse("KORVA data=train; model y = " + c.effects + ";", Which::Korva, nullptr, 0, false);
        EXPECT_EQ(r.parsestat, c.ok ? 0 : 3000) << c.id;
        if (!c.ok) {
            ASSERT_FALSE(errors(r).empty()) << c.id;
            // Bars plus one equals the number of terms only for a single item, which holds for the
            // refused rows here. Column 29 follows the 28 characters up to the effect list.
            int terms = (int)std::count(c.effects.begin(), c.effects.end(), '|') + 1;
            EXPECT_EQ(errors(r)[0], "ERROR: line 1, column 29: " + bars(terms))
                << c.id;
        }
    }
}
