// The small writers of scoring code and the class-input coding: quoted texts, names and numbers,
// line breaks, level codes, and the look-up forms written for a class input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codegen/codvar.h"
#include "codegen/zcod.h"
#include "frame/catalog/qmcatalog.h"
#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/vector.h"
#include "zav/calls.h"

namespace {

// The host vector of the module side, as a step has it.
void useHost() {
    // zav_host is shared by the whole test program and is not put back afterwards. Each test that
    // needs it calls this function itself, so none depends on the order in which the tests run.
    zavh::hostInit();
    zav_host = zavh::hostVector();
}

TEST(CodeTexts, Quoting) {
    struct Case {
        const char* id;
        std::string text;
        // In these cases 1 drops trailing blanks, and 2 quotes with double quotes, doubling those
        // inside the text.
        int flags;
        const char* want;
    };
    // One byte outside printable ASCII turns the whole text into hex, not just that byte: a,
    // newline, b becomes 61 0a 62. Statement and comment marks need no such treatment inside
    // quotes and stay as they are.
    const Case cases[] = {
        {"plain", "abc", 0, "'abc'"},
        {"quote-doubled", "O'Brien", 0, "'O''Brien'"},
        {"empty-is-a-blank", "", 0, "' '"},
        {"trimmed", "ab  ", 1, "'ab'"},
        {"double-quotes", "a\"b", 2, "\"a\"\"b\""},
        {"statement-and-comment-marks", "a;*/b", 0, "'a;*/b'"},
        {"not-ascii-is-hex", "\xc3\xa9", 0, "'c3a9'x"},
        {"control-is-hex", std::string("a\nb"), 0, "'610a62'x"},
    };
    for (const Case& c : cases) EXPECT_EQ(zcodquote(c.text, c.flags), c.want) << c.id;
}

TEST(CodeTexts, NamesAndComments) {
    struct Case {
        const char* id;
        const char* name;
        const char* want;
    };
    // The last name has 33 characters. Its letters alone would make a plain name, so it is the
    // length that brings the quoted form with the n suffix.
    const Case cases[] = {
        {"plain", "x1", "x1"},
        {"underscore", "_a_", "_a_"},
        {"blank-inside", "a b", "'a b'n"},
        {"leading-digit", "1x", "'1x'n"},
        {"quote", "it's", "'it''s'n"},
        {"too-long", "abcdefghijabcdefghijabcdefghijabc", "'abcdefghijabcdefghijabcdefghijabc'n"},
    };
    for (const Case& c : cases) EXPECT_EQ(zcodname(c.name), c.want) << c.id;
    // The semicolon and the asterisk before the slash each become one blank, so the text cannot
    // end the comment that holds it. The length stays at 8 characters.
    EXPECT_EQ(zcodcmt("a;b */ c"), "a b  / c");
}

TEST(CodeTexts, NumbersReadBackExactly) {
    // The list includes the largest finite double and the smallest subnormal one, where a writer
    // with too few digits would lose the value or overflow on reading.
    for (double x : {0.1, -3.5, 2944.5873015873017, 1e-08, 1.7976931348623157e308, 4.9406564584124654e-324,
                     -0.5162367890564995}) {
        const std::string s = zcodnum(x);
        // The comparison is exact on purpose: a tolerance would hide a lost last digit. The
        // exponent letter must also be a capital E, which strtod accepts as well.
        EXPECT_EQ(std::strtod(s.c_str(), nullptr), x) << s;
        EXPECT_EQ(s.find('e'), std::string::npos) << s;
    }
    EXPECT_EQ(zcodnum(1e-08), "1E-08");
    EXPECT_EQ(zcodnum(0.0), "0");
    EXPECT_EQ(zcodnum(std::nan("")), ".");
}

// Long lines break at their marks and continue indented; a text is never split.
TEST(CodeTexts, LongLinesBreakAtMarks) {
    // The calls to put extend one open line, and line ends it. The first output line is exactly 30
    // characters: 10 from the opening text and 5 for each of _LP1 to _LP4, so _LP5 moves to the
    // continuation. The double blank after _LP0 comes from the end of the first text and the start
    // of the next one. The x statement is 50 characters long and still stays whole, because its
    // excess lies inside a quoted text.
    ZCodeLines o(30);
    o.put("drop _LP0 ");
    for (int j = 1; j < 8; ++j) o.put("%w _LP%i", {j});
    o.line(";");
    o.indent(3);
    o.line("x = %s;", {std::string("'") + std::string(40, 'a') + "'"});
    const std::vector<std::string> want = {"drop _LP0  _LP1 _LP2 _LP3 _LP4", "        _LP5 _LP6 _LP7;",
                                           "   x = '" + std::string(40, 'a') + "';"};
    EXPECT_EQ(o.lines(), want);
}

// A class entry with the given level texts and frequencies.
struct Entry {
    // The record points into keys and freq, so the Entry must outlive every use of cls. Do not
    // copy one: the pointers of the copy would still lead to the buffers of the first.
    ZQMCLSENT cls{};
    std::string keys;
    std::vector<double> freq;
    Entry(const std::vector<std::string>& texts, std::vector<double> f, int w = 1) : freq(std::move(f)) {
        std::memcpy(cls.rec.name, "v                               ", 32);
        cls.rec.type = 2;
        cls.rec.nlevels = (int32_t)texts.size();
        cls.rec.w1 = cls.rec.w2 = cls.rec.w3 = w;
        std::memset(cls.rec.fmtname, ' ', 32);
        cls.rec.fmtname[0] = '$';
        cls.rec.exclevel = QM_NOEXCL;
        // Levels are stored end to end without terminators, each padded to w bytes, so level l
        // starts at l * w. No text may be longer than w, since the padding length is an unsigned
        // difference.
        for (const std::string& t : texts) keys += t + std::string((size_t)w - t.size(), ' ');
        // The pointers are taken only after the last append, because a growing string may move its
        // buffer. All three level texts share the same bytes.
        cls.lev1 = cls.lev2 = cls.lev3 = keys.data();
        cls.dbls = freq.data();
    }
};

TEST(LevelCodes, Encodings) {
    useHost();
    struct Case {
        const char* id;
        int encode;
        std::vector<double> freq;
        int32_t levmiss;
        std::vector<double> want;   // rows of the usable levels, dims columns
    };
    // Mid-cumulative takes the share below a level plus half its own: with frequencies 1, 1, 2 of
    // 4 that is 0.5/4, 1.5/4 and 3/4. The rank case has five levels with level 2 missing, so the
    // four left are coded 0 to 3 over 3. In the thermometer, row l has its first l columns at 1;
    // in the deviation coding the last level is -1 in every column.
    const Case cases[] = {
        {"mid-cumulative", 5, {1, 1, 2}, -1, {0.125, 0.375, 0.75}},
        {"orthogonal-thermometer", 7, {1, 1, 1}, -1, {-0.75, -0.75, 0.75, -0.75, 0.75, 0.75}},
        {"rank-over-levels-less-missing", 4, {1, 1, 1, 1, 1}, 2, {0, 1.0 / 3, 2.0 / 3, 1}},
        {"indicator", 9, {1, 2}, -1, {1, 0, 0, 1}},
        {"thermometer", 6, {1, 2, 3}, -1, {0, 0, 1, 0, 1, 1}},
        {"deviation", 11, {1, 2, 3}, -1, {1, 0, 0, 1, -1, -1}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts;
        for (size_t i = 0; i < c.freq.size(); ++i) texts.push_back(std::string(1, (char)('A' + i)));
        Entry e(texts, c.freq);
        // The missing level is given only through the class entry. zv.levmiss, read below to skip
        // that row, has to be filled in by the calls under test, as does the level count that
        // starts at -1.
        if (c.levmiss >= 0) e.cls.rec.exclevel = c.levmiss;
        ZIPVAR zv{};
        zv.name = ZCTEXT{32, 1, const_cast<char*>("v")};
        zv.meta = &e.cls;
        zv.cats = -1;
        zv.encode = c.encode;
        ASSERT_EQ(zipcheck(&zv), 0) << c.id;
        ZALLOC* pool = xpoolnew(0, 1024, 0);
        ASSERT_EQ(zipenc(&zv, pool), 0) << c.id;
        std::vector<double> got;
        for (int32_t l = 0; l < zv.cats; ++l) {
            if (l == zv.levmiss) continue;
            // The codes lie row by row: level l, column j is at l * dim + j. They are copied out
            // before the pool passed to zipenc is deleted.
            for (int32_t j = 0; j < zv.dim; ++j) got.push_back(zv.value[l * zv.dim + j]);
        }
        ASSERT_EQ(got.size(), c.want.size()) << c.id;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-15) << c.id << " " << i;
        xpooldel(pool);
    }
}

// The code of a class input by look-up form (the codes of each level given by the caller).
std::vector<std::string> lookupCode(int lookup, const Entry& e) {
    ZCOD cod{};
    cod.linesize = 78;
    cod.lookup = lookup;
    cod.cmtopen = "***";
    cod.cmtclose = ";";
    ZCodeLines lines(78);
    cod.lines = &lines;
    const int32_t n = e.cls.rec.nlevels;
    std::vector<double> value((size_t)n);
    // Code l + 1 makes every level recognisable in the generated text: the first level of the
    // entry is assigned 1, whatever its place in sorted order.
    for (int32_t l = 0; l < n; ++l) value[(size_t)l] = l + 1;
    ZIPVAR zv{};
    zv.name = ZCTEXT{32, 1, const_cast<char*>("v")};
    zv.meta = const_cast<ZQMCLSENT*>(&e.cls);
    // These fields are set by hand because this helper calls neither zipcheck nor zipenc.
    zv.cats = n;
    zv.dums = 1;
    zv.levmiss = -1;
    zv.value = value.data();
    // ASSERT_EQ cannot be used here, since it returns without a value and this function returns a
    // vector.
    EXPECT_EQ(zcodvar(&cod, &zv, nullptr, 0), 0);
    // lines is destroyed before cod, so the pointer is cleared first.
    cod.lines = nullptr;
    std::vector<std::string> out = lines.lines();
    // From the look-up on: after the normalisation lines.
    size_t at = 0;
    while (at < out.size() && out[at].find("QMNORM") == std::string::npos) ++at;
    return std::vector<std::string>(out.begin() + (long)at + 1, out.end());
}

// With five records the first split is at r2, so A, B and C go left and D and E go right. A range
// of one or two records ends in equality tests, which an unknown value needs: 'F' goes right,
// matches neither D nor E, leaves _qm_find at 0 and gets a missing code.
TEST(ClassCoding, BinaryLookUpSplitsAtTheMiddle) {
    useHost();
    Entry e({"E", "B", "D", "A", "C"}, {1, 1, 1, 1, 1});
    // Sorted records r0..r4 are A B C D E (levels 3 1 4 2 0, codes 4 2 5 3 1).
    const std::vector<std::string> want = {
        "   _qm_find = 0; drop _qm_find;",
        "   if _qm1 <= 'C' then do;",
        "      if _qm1 <= 'B' then do;",
        "         if _qm1 = 'A' then do;",
        "            _0_0 = 4;",
        "            _qm_find = 1;",
        "         end;",
        "         else do;",
        "            if _qm1 = 'B' then do;",
        "               _0_0 = 2;",
        "               _qm_find = 1;",
        "            end;",
        "         end;",
        "      end;",
        "      else do;",
        "         if _qm1 = 'C' then do;",
        "            _0_0 = 5;",
        "            _qm_find = 1;",
        "         end;",
        "      end;",
        "   end;",
        "   else do;",
        "      if _qm1 = 'D' then do;",
        "         _0_0 = 3;",
        "         _qm_find = 1;",
        "      end;",
        "      else do;",
        "         if _qm1 = 'E' then do;",
        "            _0_0 = 1;",
        "            _qm_find = 1;",
        "         end;",
        "      end;",
        "   end;",
        "   if not _qm_find then do;",
        "      _0_0 = .;",
        "   end;",
        "end;",
    };
    EXPECT_EQ(lookupCode(4, e), want);
}

// Each range tests its middle record for equality before it branches. C is found by the first
// test; the range A, B has its middle at A, so B is reached through the greater-than branch. A
// side without records gets no branch.
TEST(ClassCoding, BinaryByFrequencyTestsTheMiddleFirst) {
    useHost();
    Entry e({"E", "B", "D", "A", "C"}, {1, 1, 1, 1, 1});
    const std::vector<std::string> want = {
        "   _qm_find = 0; drop _qm_find;",
        "   if _qm1 = 'C' then do;",
        "      _0_0 = 5;",
        "      _qm_find = 1;",
        "   end;",
        "   else if _qm1 < 'C' then do;",
        "      if _qm1 = 'A' then do;",
        "         _0_0 = 4;",
        "         _qm_find = 1;",
        "      end;",
        "      else if _qm1 > 'A' then do;",
        "         if _qm1 = 'B' then do;",
        "            _0_0 = 2;",
        "            _qm_find = 1;",
        "         end;",
        "      end;",
        "   end;",
        "   else do;",
        "      if _qm1 = 'D' then do;",
        "         _0_0 = 3;",
        "         _qm_find = 1;",
        "      end;",
        "      else if _qm1 > 'D' then do;",
        "         if _qm1 = 'E' then do;",
        "            _0_0 = 1;",
        "            _qm_find = 1;",
        "         end;",
        "      end;",
        "   end;",
        "   if not _qm_find then do;",
        "      do;",
        "         _0_0 = .;",
        "      end;",
        "   end;",
        "end;",
    };
    EXPECT_EQ(lookupCode(5, e), want);
}

TEST(ClassCoding, AutomaticChoice) {
    useHost();
    struct Case {
        const char* id;
        std::vector<std::string> texts;
        std::vector<double> freq;
        const char* first;   // the first look-up line
    };
    // The first line tells the forms apart: the binary ones start by clearing _qm_find, the linear
    // one by testing the most frequent level. Five digit levels give a binary search, but a letter
    // in one level, only four levels, or one level with 9 of 13 observations gives the linear
    // form. The number in _qm1 and _qm2 follows the key width.
    const Case cases[] = {
        {"five-digit-levels-binary", {"1", "2", "3", "4", "5"}, {1, 1, 1, 1, 1}, "   _qm_find = 0; drop _qm_find;"},
        {"digit-and-letter-linfreq", {"1", "2", "3", "4", "5A"}, {1, 1, 3, 1, 1}, "   if _qm2 = '3' then do;"},
        {"four-levels-linfreq", {"1", "2", "3", "4"}, {1, 2, 1, 1}, "   if _qm1 = '2' then do;"},
        {"one-level-dominates", {"1", "2", "3", "4", "5"}, {1, 9, 1, 1, 1}, "   if _qm1 = '2' then do;"},
    };
    for (const Case& c : cases) {
        size_t w = 0;
        for (const std::string& t : c.texts) w = std::max(w, t.size());
        Entry e(c.texts, c.freq, (int)w);
        const std::vector<std::string> code = lookupCode(0, e);
        ASSERT_FALSE(code.empty()) << c.id;
        EXPECT_EQ(code[0], c.first) << c.id;
    }
}

// An input whose options conflict puts an ABORT statement in the code instead of its coding.
TEST(ClassCoding, ConflictingOptionsAbortTheCode) {
    useHost();
    Entry e({"A", "B"}, {1, 1});
    struct Case {
        const char* id;
        int32_t cats;
        int32_t miss;
        int32_t level;
        const char* error;
    };
    const Case cases[] = {
        {"missing-number-on-class", -1, ZIPM_NUMBER, 0, "ERROR: MISSING=number cannot be used with a CLASS variable."},
        {"nominal-interval-input", 0, 0, ZIPL_NOMINAL, "ERROR: Input v of the VAR list cannot have LEVEL=NOMINAL."},
        {"mode-on-interval-input", 0, ZIPM_MODE, 0, "ERROR: Interval input v cannot use MISSING=MODE."},
    };
    std::vector<std::string> log;
    zavh::theLog().setObserver([&](const std::string& l) { log.push_back(l); }, false);
    for (const Case& c : cases) {
        // Clearing per case lets the comparison below demand exactly one message.
        log.clear();
        ZCOD cod{};
        ZCodeLines lines(78);
        cod.lines = &lines;
        ZIPVAR zv{};
        zv.name = ZCTEXT{32, 1, const_cast<char*>("v")};
        // An interval input has cats 0 and no class entry; a class input has cats -1 and points to
        // one.
        zv.meta = c.cats ? static_cast<void*>(&e.cls) : nullptr;
        zv.cats = c.cats;
        zv.miss = c.miss;
        zv.level = c.level;
        EXPECT_EQ(zcodvar(&cod, &zv, nullptr, ZCOD_WARN | ZCOD_BAD), 2000) << c.id;
        EXPECT_EQ(lines.lines(), std::vector<std::string>{"ABORT; ***************************************;"}) << c.id;
        EXPECT_EQ(log, std::vector<std::string>{c.error}) << c.id;
        cod.lines = nullptr;
    }
    // The observer refers to the local log vector, so it must be removed before the test returns.
    // The loop uses only EXPECT checks, so a failing case still gets here.
    zavh::theLog().setObserver(nullptr, true);
}

// A record with no derived column writes nothing.
TEST(ClassCoding, OmittedInputWritesNothing) {
    useHost();
    Entry e({"A", "B"}, {1, 1});
    ZCOD cod{};
    ZCodeLines lines(78);
    cod.lines = &lines;
    ZIPVAR zv{};
    zv.name = ZCTEXT{32, 1, const_cast<char*>("v")};
    zv.meta = &e.cls;
    zv.cats = -1;
    // Omission is not an error: the call returns 0, even though the level count is still the
    // unresolved -1.
    zv.omit = 1;
    EXPECT_EQ(zcodvar(&cod, &zv, nullptr, 0), 0);
    EXPECT_TRUE(lines.lines().empty());
    cod.lines = nullptr;
}

}  // namespace
