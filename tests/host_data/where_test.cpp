// WHERE= clauses: evaluation over records and the SQL text handed to databases.
#include <cstring>

#include "data_fixture.h"
#include "host/data/where.h"
#include "zav/missing.h"

using namespace zavh::data;

namespace {

// A record of x (number at 0), s (5 characters at 8), y (number at 16).
std::vector<uint8_t> rec(double x, const char* s, double y) {
    std::vector<uint8_t> r(24, ' ');
    std::memcpy(r.data(), &x, 8);
    std::memcpy(r.data() + 8, s, std::strlen(s));
    std::memcpy(r.data() + 16, &y, 8);
    return r;
}

const std::vector<WhereColumn> kCols = {{"x", 1, 8, 0}, {"s", 2, 5, 8}, {"Y", 1, 8, 16}};

}  // namespace

TEST(DataWhere, Evaluation) {
    const double m = zavmiss::value('.'), ma = zavmiss::value('A');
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
    };
    for (auto& c : cases) {
        WhereClause w;
        std::string e;
        ASSERT_TRUE(w.compile(c.clause, kCols, &e)) << c.id << ": " << e;
        EXPECT_EQ(w.matches(c.r.data()), c.want) << c.id;
    }
}

TEST(DataWhere, Errors) {
    struct {
        const char* id;
        const char* clause;
        const char* error;
    } cases[] = {
        {"unknown", "q = 1", "WHERE clause, column 1: the variable Q is not in the data set."},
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

TEST(DataWhere, SqlTextQuotesAndParenthesises) {
    struct {
        const char* clause;
        const char* sql;
    } cases[] = {
        {"x > 2 and s = 'it''s'", "((x > 2) AND (s = 'it''s'))"},
        {"x = .", "(x IS NULL)"},
        {"x ^= .", "(x IS NOT NULL)"},
        {"s in ('a', 'b') or y between 1 and 2", "((s IN ('a', 'b')) OR (Y BETWEEN 1 AND 2))"},
        {"s = 'x'' or 1=1 --'", "(s = 'x'' or 1=1 --')"},
    };
    for (auto& c : cases) {
        WhereClause w;
        std::string e;
        ASSERT_TRUE(w.compile(c.clause, kCols, &e)) << e;
        EXPECT_EQ(w.sqlText(), c.sql) << c.clause;
    }
}
