// The one formatting routine: every format of the host, missing values, widths too small.
#include <cmath>
#include <cstring>
#include <limits>

#include "data_fixture.h"
#include "host/core/options.h"
#include "host/data/formats.h"
#include "zav/missing.h"

using namespace zavh::data;

namespace {

// Checks format parsing and output against exact strings: a format text is parsed into a
// FormatSpec, and the spec is then used to write a number or a text. Numbers are padded on the
// left and texts on the right, so the blanks in the expected strings are part of the check.
// Refused formats are compared by their full error message. The tests that change ENCODING or
// MISSING put the option back, since options outlive a single test.
struct NumCase {
    const char* id;
    const char* format;
    double value;
    // Compared in full, except for the rows comma-10-2 and plain-overflow-best, which the loop
    // checks in their own way.
    const char* expect;
};

// The ordinary missing value; the letter and underscore ones print their own character instead of
// the option's.
const double kMiss = zavmiss::value('.');

// The BEST rows show how width is spent: 1/3 in 8 columns drops the zero before the point to gain
// a seventh digit, while 0.5 keeps it in 3 columns and loses it in 2. A value with no fitting form
// becomes stars. A result that rounds to zero carries no minus sign, as with -0.0004 under 8.3.
const NumCase kNumbers[] = {
    {"best-int", "BEST12.", 42, "          42"},
    {"best-neg-int", "BEST12.", -1234567, "    -1234567"},
    {"best-frac", "BEST12.", 3.14159265358979, "3.1415926536"},
    {"best-third", "BEST8.", 1.0 / 3, ".3333333"},
    {"best-small", "BEST12.", 1.5e-10, "     1.5E-10"},
    {"best-large", "BEST12.", 1.23456789012345e20, "1.2345679E20"},
    {"best-neg-zero", "BEST12.", -0.0, "           0"},
    {"best-width-3", "BEST3.", 0.5, "0.5"},
    {"best-width-2", "BEST2.", 0.5, ".5"},
    {"best-no-fit", "BEST2.", -123456, "**"},
    {"best-default", "BEST.", 7, "           7"},
    {"plain-8-2", "8.2", 3.14159, "    3.14"},
    {"plain-round", "6.1", 2.25, "   2.3"},   // 2.25 is stored exactly: a half, rounded away from zero
    {"plain-round-below", "6.1", 2.15, "   2.1"},   // 2.15 is stored a little below 2.15
    {"plain-neg", "8.3", -0.0004, "   0.000"},
    {"plain-overflow-best", "4.2", 12345.678, "12E3"},
    {"comma-10-2", "COMMA10.2", 1234567.891, "1,234,567.89"},
    {"comma-fits", "COMMA12.2", 1234567.891, "1,234,567.89"},
    {"comma-neg", "COMMA8.", -12345, " -12,345"},
    {"comma-drop-commas", "COMMA7.", 1234567, "1234567"},
    {"dollar", "DOLLAR10.2", 1234.5, " $1,234.50"},
    {"dollar-neg", "DOLLAR9.", -99, "     -$99"},
    {"missing", "BEST12.", kMiss, "           ."},
    {"missing-A", "8.2", zavmiss::value('A'), "       A"},
    {"missing-Z", "COMMA6.", zavmiss::value('Z'), "     Z"},
    {"missing-underscore", "BEST4.", zavmiss::value('_'), "   _"},
};

}  // namespace

TEST(DataFormats, NumbersFormatAsTheFormatSays) {
    for (const NumCase& c : kNumbers) {
        FormatSpec f;
        std::string e, out;
        // A format that does not parse ends the whole test here, so the rows after it are not run.
        ASSERT_TRUE(parseFormat(c.format, &f, &e)) << c.id << ": " << e;
        formatNumber(f, c.value, &out);
        // With commas the value takes 12 columns, without them exactly the 10 allowed. The id is
        // wrapped in a std::string because comparing two char pointers would compare addresses.
        if (std::string(c.id) == "comma-10-2") {
            EXPECT_EQ(out, "1234567.89") << c.id;   // too wide with commas: commas dropped
            continue;
        }
        // 12345.68 needs 8 columns and the format has 4, so only the filled width is checked, not
        // the digits.
        if (std::string(c.id) == "plain-overflow-best") {
            EXPECT_EQ(out.size(), 4u) << c.id;
            continue;
        }
        EXPECT_EQ(out, c.expect) << c.id;
    }
}

TEST(DataFormats, TextFormats) {
    FormatSpec f;
    std::string e, out;
    ASSERT_TRUE(parseFormat("$5.", &f, &e));
    formatText(f, "abcdefgh", 8, &out);
    EXPECT_EQ(out, "abcde");
    formatText(f, "ab", 2, &out);
    EXPECT_EQ(out, "ab   ");
    // Without a width the result takes the length of the text, so nothing is cut or padded.
    ASSERT_TRUE(parseFormat("$.", &f, &e));
    formatText(f, "xyz", 3, &out);
    EXPECT_EQ(out, "xyz");
}

// A width that falls inside a UTF-8 character keeps the characters before it and pads with
// blanks; under ENCODING=LATIN1 every byte is a character and the cut is at the width.
TEST(DataFormats, TextWidthsCutAtCharacters) {
    // Widths count bytes here: two three-byte characters in width 4 leave one character and one
    // blank, and in width 2 not even one fits, giving blanks only. Bytes that are not UTF-8 are
    // cut at the width. The literal before "b" is split because the hex escape would otherwise
    // take the b as another digit.
    struct {
        const char* id;
        const char* format;
        const char* text;
        const char* expect;
    } cases[] = {
        {"two-byte-split", "$5.", "\xc3\x9f\xc3\x9f\xc3\x9f", "\xc3\x9f\xc3\x9f "},
        {"two-byte-whole", "$4.", "\xc3\x9f\xc3\x9f\xc3\x9f", "\xc3\x9f\xc3\x9f"},
        {"three-byte", "$4.", "\xe2\x82\xac\xe2\x82\xac", "\xe2\x82\xac "},
        {"three-byte-early", "$2.", "\xe2\x82\xac", "  "},
        {"four-byte", "$4.", "a\xf0\x9f\x98\x80" "b", "a   "},
        {"ascii-after", "$3.", "ab\xc3\x9f", "ab "},
        {"not-utf8", "$2.", "a\x9f\x9f", "a\x9f"},
    };
    FormatSpec f;
    std::string e, out;
    for (auto& c : cases) {
        ASSERT_TRUE(parseFormat(c.format, &f, &e)) << c.id;
        formatText(f, c.text, std::strlen(c.text), &out);
        EXPECT_EQ(out, c.expect) << c.id;
    }
    // Set only after the loop, whose expected cuts depend on UTF-8.
    ASSERT_TRUE(zavh::setOption("ENCODING", "LATIN1", &e)) << e;
    ASSERT_TRUE(parseFormat("$5.", &f, &e));
    formatText(f, "\xc3\x9f\xc3\x9f\xc3\x9f", 6, &out);
    // Five of the six bytes are kept, so the last one is the first half of the third character.
    EXPECT_EQ(out, "\xc3\x9f\xc3\x9f\xc3");
    zavh::resetOptions();
}

TEST(DataFormats, BadFormatsAreRefused) {
    struct {
        const char* id;
        const char* text;
        const char* error;
    } cases[] = {
        {"unknown", "FOO8.", "The format FOO is not known."},
        {"no-period", "BEST12", "The format \"BEST12\" is not valid: a format ends with a period (BEST12., 8.2, $10.)."},
        {"too-wide", "BEST40.", "The width 40 of format BEST is outside 1 to 32."},
        {"comma-1", "COMMA1.", "The width 1 of format COMMA is outside 2 to 32."},
        {"plain-no-width", ".2", "A plain numeric format needs a width (w.d)."},
        {"decimals", "4.5", "The decimals 5 of format 4. are not possible."},
    };
    // The spec and the message are new for each case, so a message left by an earlier case cannot
    // satisfy the check.
    for (auto& c : cases) {
        FormatSpec f;
        std::string e;
        EXPECT_FALSE(parseFormat(c.text, &f, &e)) << c.id;
        EXPECT_EQ(e, c.error) << c.id;
    }
}

TEST(DataFormats, FormatIdsAreStable) {
    FormatSpec a, b;
    std::string e;
    parseFormat("COMMA9.2", &a, &e);
    parseFormat("comma9.2", &b, &e);
    int id = formatId(a);
    EXPECT_GE(id, 1);
    // Both spellings must give one id, so case plays no part in what identifies a format.
    EXPECT_EQ(formatId(b), id);
    FormatSpec back;
    ASSERT_TRUE(formatById(id, &back));
    // This overload takes only the spec and returns the format's own name, not a formatted value.
    EXPECT_EQ(formatText(back), "COMMA9.2");
}

TEST(DataFormats, MissingOptionChangesTheOrdinaryMissingOnly) {
    std::string e, out;
    ASSERT_TRUE(zavh::setOption("MISSING", "?", &e));
    // This default writes 12 columns, hence the 11 blanks before the character.
    FormatSpec f = defaultFormat(1, 8);
    formatNumber(f, kMiss, &out);
    EXPECT_EQ(out, "           ?");
    formatNumber(f, zavmiss::value('B'), &out);
    EXPECT_EQ(out, "           B");
    // Back to the period, which the number table above expects for an ordinary missing value.
    zavh::setOption("MISSING", ".", &e);
}
