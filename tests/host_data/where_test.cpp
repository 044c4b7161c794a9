// WHERE= clauses: evaluation over records and the SQL text handed to databases.
#include <cstring>

#include "data_fixture.h"
#include "host/data/where.h"
#include "zav/missing.h"

using namespace zavh::data;

namespace {

// A record of x (number at 0), s (5 characters at 8), y (number at 16).
std::vector<uint8_t> rec(double x, const char* s, double y) {
    // The blanks pad s to its column length, so "ab" is stored as "ab" and three blanks. Bytes 13
    // to 15 belong to no column.
    std::vector<uint8_t> r(24, ' ');
    std::memcpy(r.data(), &x, 8);
    std::memcpy(r.data() + 8, s, std::strlen(s));
    std::memcpy(r.data() + 16, &y, 8);
    return r;
}

// Name, type (1 number, 2 text), length in bytes and offset, matching the layout rec() builds. Y
// is stored in upper case while the clauses write y, so names must be found without regard to
// case; the SQL text shows the stored spelling.
const std::vector<WhereColumn> kCols = {{"x", 1, 8, 0}, {"s", 2, 5, 8}, {"Y", 1, 8, 16}};

}  // namespace

TEST(DataWhere, Evaluation) {
    // Two kinds of missing value: the ordinary one and the special .A. Both sort below the
    // numbers, and the ordinary one sorts below .A.
    const double m = zavmiss::value('.'), ma = zavmiss::value('A');
    // The chains use values for which grouping matters: y - x - x with y = 2 and x = 1 is (2 - 1)
    // - 1 = 0, but 2 - (1 - 1) would be 2; y / x / x with 4 and 2 is 1, but 4 when grouped from
    // the right. Adding to .A or dividing by zero gives the ordinary missing value, while a sign
    // keeps .A as it is.
    struct {
        const char* id;
        const char* clause;
        std::vector<uint8_t> r;
        bool want;
    } cases[] = {
        {"gt", "x > 2", rec(3, "a", 0), true},
        {"gt-missing", "x > 2", rec(m, "a", 0), false},
        {"missing-below-numbers", "x < -1e300", rec(m, "a", 0), true},
        {"special-above-ordinary", "x > .", rec(ma, "a", 0), true},
        {"eq-special", "x = .A", rec(ma, "a", 0), true},
        {"is-missing", "x is missing", rec(ma, "a", 0), true},
        {"is-not-null", "x is not null", rec(1, "a", 0), true},
        {"text-eq-blanks", "s = 'ab'", rec(0, "ab", 0), true},
        {"text-eq-case", "s = 'AB'", rec(0, "ab", 0), false},
        {"text-in", "s in ('x', 'ab')", rec(0, "ab", 0), true},
        {"num-not-in", "x not in (1, 2 3)", rec(3, "", 0), false},
        {"between", "y between 1 and 2", rec(0, "", 1.5), true},
        {"not-between", "y not between 1 and 2", rec(0, "", 1.5), false},
        {"arith", "x * 2 + y / 4 = 7", rec(3, "", 4), true},
        {"arith-missing", "x + y > 0", rec(m, "", 4), false},
        {"div-zero", "y / x = .", rec(0, "", 4), true},
        {"and-or-not", "not (x = 1 and y = 2) or s = 'z'", rec(1, "z", 2), true},
        {"symbols", "x ^= 1 & y >= 2 | s eq 'q'", rec(2, "", 2), true},
        {"neg", "-x = -3", rec(3, "", 0), true},
        {"escaped-quote", "s = 'a''b'", rec(0, "a'b", 0), true},
        {"case-blind-names", "X = 3 and y = 0", rec(3, "", 0), true},
        // Chains: left to right, and a missing operand makes the rest missing.
        {"chain-missing-first", "x + 1 + 2 = .", rec(m, "", 0), true},
        {"chain-special-becomes-ordinary", "x + 1 = .", rec(ma, "", 0), true},
        {"chain-missing-last", "1 + 2 + x = .", rec(m, "", 0), true},
        {"chain-division-by-zero", "y / x * 2 + 1 = .", rec(0, "", 4), true},
        {"chain-left-to-right", "y - x - x = 0", rec(1, "", 2), true},
        {"chain-left-to-right-division", "y / x / x = 1", rec(2, "", 4), true},
        {"sign-keeps-special", "-x = .A", rec(ma, "", 0), true},
        {"or-stops-at-first-true", "x = 1 or y / 0 = 5", rec(1, "", 0), true},
        {"and-needs-all", "x = 1 and y = 2 and s = 'a'", rec(1, "b", 2), false},
    };
    for (auto& c : cases) {
        WhereClause w;
        std::string e;
        ASSERT_TRUE(w.compile(c.clause, kCols, &e)) << c.id << ": " << e;
        EXPECT_EQ(w.matches(c.r.data()), c.want) << c.id;
    }
}

TEST(DataWhere, Errors) {
    // Columns count from 1. A clause that breaks off is placed just after its last non-blank
    // character, so "x = " gives column 4. A comparison of unlike types is placed at its operator,
    // so s > 1 gives column 3, and an open quote at the quote itself.
    struct {
        const char* id;
        const char* clause;
        const char* error;
    } cases[] = {
        {"unknown", "q = 1", "WHERE clause, column 1: the variable Q is not in the data set."},
        {"unknown-close", "x = 1 and yy = 1", "WHERE clause, column 11: the variable YY is not in the data set (did you mean Y?)."},
        {"mixed", "s > 1", "WHERE clause, column 3: a number is compared with a text."},
        {"open-quote", "s = 'ab", "WHERE clause, column 5: the quoted text is not closed."},
        {"trailing", "x = 1 )", "WHERE clause, column 7: unexpected \")\"."},
        {"early-end", "x = ", "WHERE clause, column 4: the clause ends too early."},
        {"text-only", "s", "WHERE clause, column 2: the clause is a text, not a condition."},
        {"bad-char", "x = #", "WHERE clause, column 5: the character \"#\" is not valid here."},
    };
    for (auto& c : cases) {
        WhereClause w;
        std::string e;
        EXPECT_FALSE(w.compile(c.clause, kCols, &e)) << c.id;
        EXPECT_EQ(e, c.error) << c.id;
    }
}

// Mended: the SQL text followed SQL's NULL rules, while the host orders a missing value below
// every number: where=(z < 1) selected fewer rows in the database than in the procedure. Every
// condition's text is now TRUE or FALSE with the host's meaning, never NULL.
TEST(DataWhere, SqlTextHasTheHostsMeaning) {
    // Two columns are compared as one-element arrays because PostgreSQL treats NULL elements of
    // arrays as equal to each other and greater than any value. The minus signs turn the order
    // round: x < y becomes -x > -y, so with x NULL and y = 5, ARRAY[NULL] > ARRAY[-5] is TRUE and
    // the missing value ranks lowest.
    struct {
        const char* clause;
        // A missing number is NULL in SQL, and the added test settles it: for x > 2 with x NULL,
        // NULL AND FALSE is FALSE; for x < 1, NULL OR TRUE is TRUE. NULL stands for the ordinary
        // missing value, so x < .a becomes IS NULL, while x < ._ can match nothing and becomes 1 =
        // 0.
        const char* sql;
    } cases[] = {
        {"x > 2 and s = 'it''s'",
         "(((\"x\" > 2) AND (\"x\" IS NOT NULL)) AND (COALESCE(RTRIM(\"s\"), '') COLLATE \"C\" = 'it''s'))"},
        {"x < 1", "((\"x\" < 1) OR (\"x\" IS NULL))"},
        {"1 <= x", "((1 <= \"x\") AND (\"x\" IS NOT NULL))"},
        {"x = .", "(\"x\" IS NULL)"},
        {"x ^= .", "(\"x\" IS NOT NULL)"},
        {"x > .", "(\"x\" IS NOT NULL)"},
        {"x < .a", "(\"x\" IS NULL)"},
        {"x < ._", "(1 = 0)"},
        {". < .a", "(1 = 1)"},
        {"x < y", "(ARRAY[-CAST(\"x\" AS FLOAT)] > ARRAY[-CAST(\"Y\" AS FLOAT)])"},
        {"x = y", "(ARRAY[-CAST(\"x\" AS FLOAT)] = ARRAY[-CAST(\"Y\" AS FLOAT)])"},
        {"s in ('a', 'b') or y between 1 and 2",
         "((COALESCE(RTRIM(\"s\"), '') COLLATE \"C\" IN ('a', 'b')) OR (((\"Y\" >= 1) AND (\"Y\" IS NOT NULL)) AND "
         "((\"Y\" <= 2) OR (\"Y\" IS NULL))))"},
        {"x in (1, .)", "(((\"x\" = 1) AND (\"x\" IS NOT NULL)) OR (\"x\" IS NULL))"},
        {"s = 'x'' or 1=1 --'", "(COALESCE(RTRIM(\"s\"), '') COLLATE \"C\" = 'x'' or 1=1 --')"},
        {"s < 'b  '", "(COALESCE(RTRIM(\"s\"), '') COLLATE \"C\" < 'b')"},
        {"s is missing", "(COALESCE(BTRIM(\"s\", E' \\t\\r\\n'), '') = '')"},
        {"x is missing", "(\"x\" IS NULL)"},
        // Chains group from the left, as they are evaluated.
        {"x = 1 or x = 2 or y = 3",
         "((((\"x\" = 1) AND (\"x\" IS NOT NULL)) OR ((\"x\" = 2) AND (\"x\" IS NOT NULL))) OR ((\"Y\" = 3) AND (\"Y\" IS "
         "NOT NULL)))"},
        {"x - 1 + y * 2 / 4 = 0",
         "((((CAST(\"x\" AS FLOAT) - 1) + ((CAST(\"Y\" AS FLOAT) * 2) / NULLIF(4, 0))) = 0) AND (((CAST(\"x\" AS FLOAT) "
         "- 1) + ((CAST(\"Y\" AS FLOAT) * 2) / NULLIF(4, 0))) IS NOT NULL))"},
        {"not x = 1 or not (y = 2 and x = 3)",
         "((NOT ((\"x\" = 1) AND (\"x\" IS NOT NULL))) OR (NOT (((\"Y\" = 2) AND (\"Y\" IS NOT NULL)) AND ((\"x\" = 3) AND "
         "(\"x\" IS NOT NULL)))))"},
        // A condition as a number, a number as a condition.
        {"(x > 1) + 1 = 2",
         "(ARRAY[-CAST((CAST((CASE WHEN ((\"x\" > 1) AND (\"x\" IS NOT NULL)) THEN 1 ELSE 0 END) AS FLOAT) + 1) AS "
         "FLOAT)] = ARRAY[-CAST(2 AS FLOAT)])"},
        {"x and y", "(COALESCE(\"x\" <> 0, 1 = 0) AND COALESCE(\"Y\" <> 0, 1 = 0))"},
    };
    // NULLIF turns a division by zero into NULL instead of a database error. Texts lose their
    // trailing blanks on both sides, by RTRIM on the column and in the constant ('b  ' becomes
    // 'b'), and COLLATE "C" compares by byte value, whatever the database's locale.
    for (auto& c : cases) {
        WhereClause w;
        std::string e;
        ASSERT_TRUE(w.compile(c.clause, kCols, &e)) << e;
        EXPECT_EQ(w.sqlText(), c.sql) << c.clause;
    }
}

// Comparisons nested in numbers nested in comparisons: each operand is written once, so the
// text grows with the clause, not with 2 to the power of its depth.
TEST(DataWhere, SqlTextOfNestedComparisonsGrowsWithTheClause) {
    std::string clause = "x = 1";
    // Each round adds two parentheses and uses the comparison so far as a number: first ((x = 1) +
    // x) = 0, then ((((x = 1) + x) = 0) + x) = 1. After 40 rounds 80 parentheses are open at once,
    // which must stay within kWhereMaxDepth for compile() to accept the clause.
    for (int i = 0; i < 40; ++i) clause = "((" + clause + ") + x) = " + std::to_string(i);
    WhereClause w;
    std::string e;
    ASSERT_TRUE(w.compile(clause, kCols, &e)) << e;
    EXPECT_LT(w.sqlText().size(), 100 * clause.size());
}

namespace {

// n copies of unit joined by sep.
std::string repeat(const std::string& unit, int n, const std::string& sep = "") {
    std::string s;
    s.reserve((unit.size() + sep.size()) * (size_t)n);
    for (int i = 0; i < n; ++i) {
        if (i) s += sep;
        s += unit;
    }
    return s;
}

}  // namespace

TEST(DataWhere, ChainsOfAnyLengthAreReadAndEvaluatedInALoop) {
    // A chain of 100,000 ORs once made a tree 100,000 levels deep, and reading, evaluating or
    // freeing it overflowed the stack.
    for (int n : {10000, 100000}) {
        std::string in = "x in (" + repeat("1", n, ", ") + ")";
        struct {
            std::string id;
            std::string clause;
            // Some hit records need the whole chain: in "or", x = 3 meets only the last term, and
            // in "difference", y = n reaches 0 only after all n subtractions. In the miss record
            // of "quotient" x is 0, so the first division gives a missing value, the others keep
            // it missing, and it does not equal 1.
            std::vector<uint8_t> hit, miss;
        } cases[] = {
            {"or", repeat("x = 1", n - 1, " or ") + " or x = 3", rec(3, "", 0), rec(2, "", 0)},
            {"or-symbol", repeat("y = 1", n, " | ") + " | s = 'z'", rec(0, "z", 0), rec(0, "q", 0)},
            {"and", repeat("x > 0", n, " and "), rec(1, "", 0), rec(-1, "", 0)},
            {"sum", repeat("x", n, " + ") + " = " + std::to_string(n), rec(1, "", 0), rec(2, "", 0)},
            {"difference", "y" + repeat(" - x", n) + " = 0", rec(1, "", n), rec(1, "", 0)},
            {"product", repeat("x", n, " * ") + " = 1", rec(1, "", 0), rec(2, "", 0)},
            {"quotient", "y" + repeat(" / x", n) + " = 1", rec(1, "", 1), rec(0, "", 1)},
            {"in-list", in, rec(1, "", 0), rec(2, "", 0)},
        };
        for (auto& c : cases) {
            SCOPED_TRACE(c.id + "-" + std::to_string(n));
            // w is destroyed at the end of each round, so freeing the long chain is tested along
            // with reading and evaluating it.
            WhereClause w;
            std::string e;
            ASSERT_TRUE(w.compile(c.clause, kCols, &e)) << e;
            EXPECT_TRUE(w.matches(c.hit.data()));
            EXPECT_FALSE(w.matches(c.miss.data()));
            // Only the outer parentheses are checked here; the exact text is compared on short
            // clauses in SqlTextHasTheHostsMeaning.
            std::string sql = w.sqlText();
            EXPECT_EQ(sql.front(), '(');
            EXPECT_EQ(sql.back(), ')');
        }
    }
}

TEST(DataWhere, NestingIsRefusedPastTheLimitAtTheLevelThatGoesTooDeep) {
    // 10,000 nested parentheses, NOTs or signs overflowed the stack (signal 11).
    const int lim = kWhereMaxDepth;
    const std::string deep = "the clause is nested more than " + std::to_string(lim) + " levels deep.";
    // One level too many and far too many must give the same column, that of the first level past
    // the limit.
    for (int n : {lim + 1, 10000, 100000}) {
        // Each unit opens a known number of levels in a known width. With a limit of 100, "not "
        // takes 4 columns, so level 101 starts at 4 * 100 + 1 = 401. "not (-(" opens 4 levels in 7
        // columns, so 25 units use up the limit and level 101 starts at 7 * 25 + 1 = 176; that
        // formula needs a limit divisible by 4.
        struct {
            std::string id;
            std::string clause;
            size_t column;   // of the first level too many
        } cases[] = {
            {"parentheses", repeat("(", n) + "x > 0" + repeat(")", n), (size_t)lim + 1},
            {"not", repeat("not ", n) + "x > 0", 4 * (size_t)lim + 1},
            {"caret-not", repeat("^", n) + "x > 0", (size_t)lim + 1},
            {"minus", repeat("-", n) + "x > 0", (size_t)lim + 1},
            {"plus-minus", "y = " + repeat("+-", n) + "x", 5 + (size_t)lim},
            {"mixed", repeat("not (-(", n) + "x" + repeat("))", n) + " > 0", 7 * (size_t)(lim / 4) + 1},
            {"right-nested-or", repeat("x = 1 or (", n) + "x = 2" + repeat(")", n), 10 * (size_t)lim + 10},
            {"in-a-comparison", "x = " + repeat("(", n) + "1" + repeat(")", n), 5 + (size_t)lim},
        };
        for (auto& c : cases) {
            SCOPED_TRACE(c.id + "-" + std::to_string(n));
            WhereClause w;
            std::string e;
            EXPECT_FALSE(w.compile(c.clause, kCols, &e));
            EXPECT_EQ(e, "WHERE clause, column " + std::to_string(c.column) + ": " + deep);
            std::string msg;
            size_t off = 0;
            EXPECT_FALSE(WhereClause::check("  " + c.clause, &msg, &off));
            // check() counts from 0 and includes the two leading blanks: column 101 is offset 100
            // in the bare clause and 102 here, which is the column + 1.
            EXPECT_EQ(off, c.column + 1);
        }
    }
}

TEST(DataWhere, NestingUpToTheLimitIsEvaluated) {
    const int lim = kWhereMaxDepth;
    // Exactly the limit must still be accepted. The rows with NOT and minus need an even limit: an
    // even number of NOTs cancels out and leaves x = 3 true, one fewer leaves it false.
    struct {
        const char* id;
        std::string clause;
        bool want;   // for x = 3, y = 4
    } cases[] = {
        {"parentheses", repeat("(", lim) + "x = 3" + repeat(")", lim), true},
        {"not-even", repeat("not ", lim) + "x = 3", true},
        {"not-odd", repeat("not ", lim - 1) + "x = 3", false},
        {"minus-even", repeat("-", lim) + "x = 3", true},
        {"right-nested-and", repeat("y = 4 and (", lim) + "x = 3" + repeat(")", lim), true},
    };
    for (auto& c : cases) {
        WhereClause w;
        std::string e;
        ASSERT_TRUE(w.compile(c.clause, kCols, &e)) << c.id << ": " << e;
        EXPECT_EQ(w.matches(rec(3, "", 4).data()), c.want) << c.id;
        EXPECT_FALSE(w.sqlText().empty());
    }
}

TEST(DataWhere, CheckReadsTheFormWithoutTheDataSet) {
    // With no columns known, a name may stand for a number or a text, even for both in one clause;
    // the clash tested here is between two constants. The message comes without the "WHERE clause,
    // column" part seen in compile()'s errors, and the offset counts from 0: in 1 = 'a' the
    // operator is at 2.
    struct {
        const char* id;
        const char* clause;
        const char* message;   // "" when the form is sound
        size_t offset;
    } cases[] = {
        {"unknown-names-pass", "nosuch > 1 and other in ('a', 'b')", "", 0},
        {"names-of-either-type", "a = b and a = 'x' and b + 1 = 2", "", 0},
        {"text-constant", "'abc'", "the clause is a text, not a condition", 5},
        {"mixed-constants", "1 = 'a'", "a number is compared with a text", 2},
        {"unclosed", "(a > 1", "\")\" is missing for this \"(\"", 0},
        {"trailing", "a > 1)", "unexpected \")\"", 5},
        {"control-byte", "a > \x01", "the character \"\\x01\" is not valid here", 4},
        // Named the first byte alone, as \xC3.
        {"utf8-character", "a > \xC3\xA9", "the character \"\xC3\xA9\" is not valid here", 4},
        {"empty", "   ", "the clause is empty", 0},
        {"in-unclosed", "a in (1, 2", "the IN list is not closed", 10},
    };
    for (auto& c : cases) {
        std::string msg;
        size_t off = 0;
        bool ok = WhereClause::check(c.clause, &msg, &off);
        EXPECT_EQ(ok, *c.message == 0) << c.id;
        EXPECT_EQ(msg, c.message) << c.id;
        if (!ok) {
            EXPECT_EQ(off, c.offset) << c.id;
        }
    }
}

TEST(DataWhere, ErrorPlaceIsReadBackFromTheMessage) {
    WhereClause w;
    std::string e;
    ASSERT_FALSE(w.compile("x > 1 and nosuch = 2", kCols, &e));
    size_t off = 0;
    std::string rest;
    ASSERT_TRUE(WhereClause::errorPlace(e + " (data set T.S)", &off, &rest));
    // nosuch starts at column 11, which is offset 10; the text added after the message stays in
    // rest.
    EXPECT_EQ(off, 10u);
    EXPECT_EQ(rest, "the variable NOSUCH is not in the data set. (data set T.S)");
    // Texts that do not have the full form are turned down: column 0 because columns count from 1,
    // and the last one because no colon follows the number.
    for (const char* other : {"", "KEEP= of T.S: no", "WHERE clause, column x: y", "WHERE clause, column 0: y",
                              "WHERE clause, column 3"})
        EXPECT_FALSE(WhereClause::errorPlace(other, &off, &rest)) << other;
}
