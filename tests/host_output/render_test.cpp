// The listing and JSON forms of tables, and the number formats of the templates.
#include <gtest/gtest.h>

#include "host/output/json.h"
#include "host/output/listing.h"
#include "host/output/templates.h"
#include "zav/missing.h"

using namespace zavh::out;

namespace {

// Without a label hasLabel is left alone; the listing then heads the column with its name, and the
// JSON form leaves the label out.
Column col(const char* name, ColType t, const char* label = nullptr, int width = 0) {
    Column c;
    c.name = name;
    c.type = t;
    c.width = width;
    if (label) {
        c.label = label;
        c.hasLabel = true;
    }
    return c;
}

}  // namespace

TEST(Numbers, FormatsOfTheTemplates) {
    struct Case {
        const char* id;
        double v;
        NumFormat f;
        const char* want;
    };
    // The default format, fixed4, is fixed with 4 decimals, as 1.23456 giving 1.2346 shows.
    const NumFormat fixed4{}, p4{NumFormat::PValue, 4}, best{NumFormat::Best, 4}, fixed0{NumFormat::Fixed, 0};
    // A fixed number that is not zero must not read as zero. 0.00004999 would round to 0.0000 and
    // so goes to exponent form, while 0.00005 rounds to 0.0001 and stays fixed. A p-value too
    // small for its 4 decimals becomes <.0001 instead, and that includes an exact zero. Of the
    // missing values, the underscore shows as nothing and a letter as itself.
    const Case cases[] = {
        {"fixed", 1.23456, fixed4, "1.2346"},
        {"fixed-negative-zero", -0.00001, fixed4, "-1.0000E-05"},
        {"fixed-rounds-to-zero", -0.00004, fixed4, "-4.0000E-05"},
        {"fixed-tiny-positive", 0.00004999, fixed4, "4.9990E-05"},
        {"fixed-half-unit-shows", 0.00005, fixed4, "0.0001"},
        {"fixed-large", 1.5e13, fixed4, "1.5000E+13"},
        {"fixed-zero", 0.0, fixed4, "0.0000"},
        {"fixed-0-decimals", -1.0, fixed0, "-1"},
        {"pvalue-small", 1.4e-5, p4, "<.0001"},
        {"pvalue-zero", 0.0, p4, "<.0001"},
        {"pvalue", 0.04550026, p4, "0.0455"},
        {"pvalue-one", 1.0, p4, "1.0000"},
        {"best-integer", 3.0, best, "3"},
        {"best-fraction", 12.5, best, "12.5"},
        {"best-negative-zero", -0.0, best, "0"},
        {"best-tiny", 1.5e-7, best, "1.5E-07"},
        {"missing", zavmiss::value('.'), fixed4, "."},
        {"underscore-missing-blank", zavmiss::value('_'), fixed4, ""},
        {"letter-missing", zavmiss::value('C'), fixed4, "C"},
        {"infinity", 1.0 / 0.0, fixed4, "Infinity"},
    };
    for (const Case& c : cases) EXPECT_EQ(showNumber(c.v, c.f, '.'), c.want) << c.id;
    // The last argument is the character that stands for an ordinary missing value.
    EXPECT_EQ(showNumber(zavmiss::value('.'), fixed4, '*'), "*");
}

TEST(Numbers, FormatTextsOfDynamics) {
    EXPECT_EQ(parseFormatText("2.0").kind, NumFormat::Fixed);
    // The digits after the point give the decimals; the width before it does not show in the
    // results tested here.
    EXPECT_EQ(parseFormatText("2.0").decimals, 0);
    EXPECT_EQ(parseFormatText("8.3").decimals, 3);
    EXPECT_EQ(parseFormatText("D6.").kind, NumFormat::Best);
    // A text that does not parse falls back to 4 decimals. In x.2 the part after the point is
    // ignored too, because the part before it is not a width.
    EXPECT_EQ(parseFormatText("junk").decimals, 4);
    EXPECT_EQ(parseFormatText("x.2").decimals, 4);
}

TEST(Templates, PathsAreCaseBlind) {
    // Checked first, because two failed look-ups would both give null and the comparison below
    // would pass.
    ASSERT_NE(findTemplate("pelto.korva.PARAMETERESTIMATES"), nullptr);
    EXPECT_EQ(findTemplate("pelto.korva.PARAMETERESTIMATES"), findTemplate("Pelto.Korva.ParameterEstimates"));
    EXPECT_EQ(findTemplate("Pelto.Korva.NoSuchTable"), nullptr);
    Table t;
    // With no template the format follows from the column's name: a probability gets the p-value
    // form, df the best form, and a name such as Estimate plain fixed decimals.
    EXPECT_EQ(columnFormat(nullptr, t, col("ProbChiSq", ColType::Double)).kind, NumFormat::PValue);
    EXPECT_EQ(columnFormat(nullptr, t, col("df", ColType::Double)).kind, NumFormat::Best);
    EXPECT_EQ(columnFormat(nullptr, t, col("Estimate", ColType::Double)).kind, NumFormat::Fixed);
}

TEST(Listing, GroupsSummariesAndMissingValues) {
    Table t;
    t.path = "Test.Groups";
    t.label = "Groups";
    // The control column is not printed. Its value steers the layout of its row: 0 is a plain row,
    // 1 puts a blank line before the row, and - draws a rule above it.
    t.columns = {col("Variable", ColType::Char, "Variable", 8), col("control_var", ColType::Control),
                 col("Mean", ColType::Double, "Mean")};
    t.rows = {{Value::text("x"), Value::text("0"), Value::number(1.5)},
              {Value::text(""), Value::text("0"), Value::number(zavmiss::value('.'))},
              {Value::text("y"), Value::text("1"), Value::number(zavmiss::value('_'))},
              {Value::text(""), Value::text("-"), Value::number(2)}};
    // The line is 16 wide: 8 for Variable, a gap of 2, and 6 for 1.5000. The third row ends right
    // after y, because its number is the underscore missing value and trailing blanks are dropped.
    EXPECT_EQ(renderTable(t, ListingOptions{}),
              "Groups\n\n"
              "Variable    Mean\n"
              "----------------\n"
              "x         1.5000\n"
              "               .\n"
              "\n"
              "y\n"
              "----------------\n"
              "          2.0000\n"
              "\n");
}

TEST(Listing, HeadersWrapAtBlanks) {
    Table t;
    t.label = "Wrap";
    // A heading breaks at blanks and never inside a word, so its longest word sets the least
    // width. Standard needs 8 and Observations 12, which with the gap of 2 makes the rule of 22.
    // The last words line up at the bottom.
    t.columns = {col("StdErr", ColType::Double, "Standard Error"), col("N", ColType::Int, "Number of Observations")};
    t.rows = {{Value::number(0.25), Value::integer(12)}};
    EXPECT_EQ(renderTable(t, ListingOptions{}),
              "Wrap\n\n"
              "Standard     Number of\n"
              "   Error  Observations\n"
              "----------------------\n"
              "  0.2500            12\n"
              "\n");
}

TEST(Listing, WideTablesGoInPanelsThatRepeatTheLeadingTextColumns) {
    Table t;
    t.label = "Wide";
    t.columns.push_back(col("Name", ColType::Char, "Name", 4));
    std::vector<Value> row{Value::text("abcd")};
    for (int i = 0; i < 12; ++i) {
        t.columns.push_back(col(("V" + std::to_string(i)).c_str(), ColType::Double));
        row.push_back(Value::number(1000 + i));
    }
    t.rows = {row};
    ListingOptions o;
    // Name takes 4 and a number column 2 + 9, so five of them reach 4 + 55 = 59. A sixth would
    // need 70, which is more than 64, and so a new panel starts with Name repeated. The 12 columns
    // split into 5, 5 and 2.
    o.lineSize = 64;
    std::string out = renderTable(t, o);
    EXPECT_EQ(out,
              "Wide\n\n"
              "Name         V0         V1         V2         V3         V4\n"
              "-----------------------------------------------------------\n"
              "abcd  1000.0000  1001.0000  1002.0000  1003.0000  1004.0000\n"
              "\n"
              "Name         V5         V6         V7         V8         V9\n"
              "-----------------------------------------------------------\n"
              "abcd  1005.0000  1006.0000  1007.0000  1008.0000  1009.0000\n"
              "\n"
              "Name        V10        V11\n"
              "--------------------------\n"
              "abcd  1010.0000  1011.0000\n"
              "\n");
    // Measures each line from one newline to the next, leaving the newline itself out of the
    // count.
    for (size_t a = 0, b; (b = out.find('\n', a)) != std::string::npos; a = b + 1) EXPECT_LE(b - a, 64u);
}

TEST(Listing, SpansOfTheTemplateAndItsDynamics) {
    Table t;
    // The path is in capitals although the template is spelled Pelto.Korva.ParameterEstimates
    // elsewhere, so rendering has to find it without regard to case.
    t.path = "PELTO.KORVA.PARAMETERESTIMATES";
    t.label = "Estimates";
    t.columns = {col("Parameter", ColType::Char, "Parameter", 9), col("Lower", ColType::Double, "Lower"),
                 col("Upper", ColType::Double, "Upper")};
    t.rows = {{Value::text("Intercept"), Value::number(-1), Value::number(1)}};
    // The span heading takes its number from the dynamics. While Confidence is not set, the whole
    // heading is left out instead of being printed with a gap in it.
    std::string without = renderTable(t, ListingOptions{});
    EXPECT_EQ(without.find("Confidence"), std::string::npos);
    t.dynamics = {{"Confidence", Value::number(99.5)}};
    // The span text is 27 characters long, more than its two columns need, so they are widened to
    // fit: 13 + 2 + 12 = 27, the odd character going to the first. With 9 for Parameter and a gap
    // of 2 the rule is 38 long.
    EXPECT_EQ(renderTable(t, ListingOptions{}),
              "Estimates\n\n"
              "           - 99.5% Confidence Limits -\n"
              "Parameter          Lower         Upper\n"
              "--------------------------------------\n"
              "Intercept        -1.0000        1.0000\n"
              "\n");
}

TEST(Listing, Notes) {
    ListingOptions o;
    o.lineSize = 64;
    Note n;
    n.text = "centred";
    n.justify = 'c';
    n.space = 2;
    // The text has 7 characters, so (64 - 7) / 2 = 28 blanks come before it. A space of 2 gives
    // one empty line above the note; below, a space of 1 gives none.
    EXPECT_EQ(renderNote(n, o), "\n" + std::string(28, ' ') + "centred\n\n");
    n.text = "disk full";
    // Level 1 puts the ERROR prefix in front of the text.
    n.level = 1;
    n.justify = 'l';
    n.space = 1;
    EXPECT_EQ(renderNote(n, o), "ERROR: disk full\n\n");
}

TEST(Json, StringsAreEscapedAndValid) {
    struct Case {
        const char* id;
        std::string in;
        const char* want;
    };
    // Bytes that are not valid UTF-8 become the replacement character (ef bf bd), one for each bad
    // byte: the overlong pair gives two and the surrogate three. Some literals are split before
    // the letter b because a hex escape takes in every hex digit that follows, and b is one. The
    // case with controls passes its length, 6, explicitly.
    const Case cases[] = {
        {"plain", "abc", "\"abc\""},
        {"quote-and-backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"controls", std::string("a\nb\tc\x01", 6), "\"a\\nb\\tc\\u0001\""},
        {"utf8-kept", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"invalid-byte", "a\xff" "b", "\"a\xef\xbf\xbd" "b\""},
        {"truncated-sequence", "a\xc3", "\"a\xef\xbf\xbd\""},
        {"overlong", "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"surrogate", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonString(c.in), c.want) << c.id;
}

TEST(Json, FileNamesComeFromTheTemplatePath) {
    // The number is padded to four digits, and the template path keeps its letters and dots.
    EXPECT_EQ(jsonFileName(1, "Pelto.Korva.GlobalTest"), "0001-Pelto.Korva.GlobalTest.json");
    // Slashes, backslashes and blanks turn into underscores, so the path adds no directory part to
    // the file name.
    EXPECT_EQ(jsonFileName(12, "../etc/passwd"), "0012-.._etc_passwd.json");
    EXPECT_EQ(jsonFileName(3, ""), "0003-table.json");
    EXPECT_EQ(jsonFileName(4, "a b\\c"), "0004-a_b_c.json");
}

// Every missing number is null, so that pandas and R read a column of numbers as numbers (the
// special missing values used to be the strings "._" and ".Z"); their kinds are listed apart.
TEST(Json, ValuesOfEveryKind) {
    Table t;
    t.kind = TableKind::Data;
    t.path = "Test.Values";
    t.name = "V";
    // The trailing blanks are there to be trimmed: the document must give the label as Values.
    t.label = "Values  ";
    t.columns = {col("d", ColType::Double), col("i", ColType::Int), col("s", ColType::Char, "S", 4)};
    Value cut = Value::text("abcd");
    cut.full = "abcdefgh";               // a text the listing shows cut to the column's width
    Value capped = Value::number(999);
    // The flag tells the JSON writer to use fullNumber; the listing goes on using the 999 held in
    // the value.
    capped.hasFullNumber = true;          // a value the listing shows capped
    capped.fullNumber = 59079.4379;
    // One row for each way a cell can differ between the two forms: padded texts, the ordinary and
    // two special missing values, a number that needs an exponent, a text that needs escaping, and
    // a pair that is cut and capped.
    t.rows = {{Value::number(0.1), Value::integer(-2), Value::text("ab  ")},
              {Value::number(zavmiss::value('.')), Value::integer(0), Value::text("")},
              {Value::number(zavmiss::value('_')), Value::integer(1), Value::text(" x")},
              {Value::number(zavmiss::value('Z')), Value::integer(2), Value::text("q")},
              {Value::number(1e300), Value::integer(3), Value::text("\"")},
              {capped, Value::integer(4), cut}};
    t.by = {{"wool", Value::text("A")}, {"dose", Value::number(0.5)}};
    // Rows in the missing list are counted from 0: the underscore is in the third row and is
    // listed as row 2, the Z as row 3. The ordinary missing value in row 1 is null like the others
    // but gets no entry, so a null without an entry is an ordinary missing value.
    EXPECT_EQ(renderJson(t, "TEST"),
              "{\n"
              "  \"template\": \"Test.Values\",\n"
              "  \"kind\": \"data\",\n"
              "  \"name\": \"V\",\n"
              "  \"label\": \"Values\",\n"
              "  \"procedure\": \"TEST\",\n"
              "  \"by\": {\"wool\": \"A\", \"dose\": 0.5},\n"
              "  \"dynamics\": {},\n"
              "  \"columns\": [\n"
              "    {\"name\": \"d\", \"type\": \"double\"},\n"
              "    {\"name\": \"i\", \"type\": \"int\"},\n"
              "    {\"name\": \"s\", \"label\": \"S\", \"type\": \"char\", \"width\": 4}\n"
              "  ],\n"
              "  \"rows\": [\n"
              "    [0.1, -2, \"ab\"],\n"
              "    [null, 0, \"\"],\n"
              "    [null, 1, \"x\"],\n"   // the blanks that align a text are not its value
              "    [null, 2, \"q\"],\n"
              "    [1e+300, 3, \"\\\"\"],\n"
              "    [59079.4379, 4, \"abcdefgh\"]\n"
              "  ],\n"
              "  \"missing\": [\n"
              "    {\"row\": 2, \"column\": \"d\", \"kind\": \"._\"},\n"
              "    {\"row\": 3, \"column\": \"d\", \"kind\": \".Z\"}\n"
              "  ]\n"
              "}\n");
    // The listing shows the cut text and the capped value.
    const std::string listing = renderTable(t, ListingOptions{});
    // Both halves are needed: the short forms have to be there, and the full text must not leak
    // into the listing.
    EXPECT_NE(listing.find("999.0000   4  abcd\n"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("abcdefgh"), std::string::npos) << listing;
}

// A table whose trailing double columns are held packed shows as the same table held in values,
// in the listing (panels, groups, missing kinds) and in JSON, whether its numbers take a palette
// (few distinct) or not (more than 256 distinct), and whatever a row leaves out.
TEST(Packed, PackedNumbersShowAsTheirValues) {
    struct Case {
        const char* id;
        int distinct;   // distinct numbers in the table before the blanks and missing values
    };
    // A table with 3 distinct numbers fits a palette. The 300 of the other case exceed the 256
    // named above, so both ways of holding the numbers are run through the same checks.
    const Case cases[] = {{"palette", 3}, {"wide", 300}};
    for (const Case& c : cases) {
        Table plain;
        plain.path = "Pelto.Korva.ClassLevelInfo";
        plain.label = "Class Level Information";
        plain.columns.push_back(col("Class", ColType::Char, "Class", 5));
        plain.columns.push_back(col("control_var", ColType::Control));
        plain.columns.push_back(col("Value", ColType::Char, "Value", 4));
        const int k = 40, n = 30;
        for (int j = 0; j < k; ++j) plain.columns.push_back(col(("X" + std::to_string(j + 1)).c_str(), ColType::Double));
        plain.dynamics = {{"designfmt", Value::text("D6.")}};
        // Copied while the table still has no rows, so that both share columns, label and dynamics
        // and differ only in where their numbers are kept.
        Table packed = plain;
        // Columns 0 to 2 stay in the rows, and the 40 double columns from index 3 on are held in
        // the packed store.
        packed.packedFrom = 3;
        for (int r = 0; r < n; ++r) {
            // Rows 0, 10 and 20 start a class, and the last two of them also ask for a blank line
            // before the group. The other rows leave the class text blank.
            std::vector<Value> lead{Value::text(r % 10 == 0 ? "c" + std::to_string(r / 10) : ""),
                                    Value::text(r % 10 == 0 && r > 0 ? "1" : "0"), Value::text("L" + std::to_string(r))};
            std::vector<Value> row = lead;
            for (int j = 0; j < k; ++j) {
                const int q = r * k + j;
                // The palette case has 1 where row and column number agree, -1 in the rest of the
                // last row, and 0 elsewhere. The wide case runs through (q % 300) / 7 - 3, and
                // since 30 * 40 = 1200 cells are filled, it meets all 300 values.
                double v = c.distinct == 3 ? (j == r ? 1.0 : r == n - 1 ? -1.0 : 0.0) : (q % c.distinct) / 7.0 - 3;
                if (j >= 35 && r >= 20) v = zavmiss::value('_');   // a shorter variable's blank cells
                // Cells 77 and 78 are columns 37 and 38 of row 1 (1 * 40 + 37 = 77), well above
                // the rows where blanks are set, so these two missing kinds are not overwritten
                // and do not overwrite a blank.
                if (q == 77) v = zavmiss::value('.');
                if (q == 78) v = zavmiss::value('C');
                row.push_back(Value::number(v));
                // Numbers go in row by row and from left to right. The position alone tells which
                // cell a number belongs to, so missing values have to be pushed as well.
                packed.packed.push(v);
            }
            plain.rows.push_back(row);
            packed.rows.push_back(lead);
        }
        // A count other than 1200 would shift the cells that follow, so the test stops here
        // instead of comparing shifted tables.
        ASSERT_EQ(packed.packed.size(), (size_t)(n * k)) << c.id;
        // The two widths cut the 40 columns into panels at different places, so a panel has to be
        // able to start anywhere in a packed row.
        for (int lineSize : {64, 132}) {
            ListingOptions o;
            o.lineSize = lineSize;
            EXPECT_EQ(renderTable(packed, o), renderTable(plain, o)) << c.id << " line size " << lineSize;
        }
        EXPECT_EQ(renderJson(packed, "KORVA"), renderJson(plain, "KORVA")) << c.id;
        // The parts handed over make up the whole document.
        std::string parts;
        std::vector<std::pair<std::string, Value>> by{{"grp", Value::text("A")}};
        // The by values are passed beside the table, whose own by list is empty, and the document
        // comes out through the callback. Joined, the parts must equal the document of a table
        // that carries the same by values itself.
        renderJson(packed, "KORVA", &by, [&](const std::string& p) { parts += p; });
        Table withBy = plain;
        withBy.by = by;
        EXPECT_EQ(parts, renderJson(withBy, "KORVA")) << c.id;
    }
}
