// System options: every value is checked against the option's kind; a refused value names the
// option and what it takes, and leaves the option as it was.
#include <gtest/gtest.h>

#include <string>

#include "host/core/options.h"

// Drives the option table through its setter, with values to refuse, values to accept and the
// table's own defaults. Each row starts from reset options, so no row depends on an earlier one,
// and each test resets them at its end for the tests that follow. Refusals are compared by their
// whole message, which makes the wording part of what is checked. Accepted values are read back
// through optionText to see the form in which they are stored.
TEST(Options, BadValuesAreRefusedWithTheAllowedValues) {
    struct Case {
        const char* id;
        const char* name;
        // A string rather than a pointer, since one row builds a value of 100 characters to show
        // that the message quotes only the first 40, followed by three dots.
        std::string value;
        std::string error;
    } cases[] = {
        // nan passed the range check, as every comparison with it is false
        {"linesize-nan", "linesize", "nan", "Option LINESIZE=nan is not valid: LINESIZE takes a whole number from 64 to 256."},
        {"linesize-fraction", "LINESIZE", "100.5", "Option LINESIZE=100.5 is not valid: LINESIZE takes a whole number from 64 to 256."},
        {"linesize-blank", "LINESIZE", "", "Option LINESIZE= is not valid: LINESIZE takes a whole number from 64 to 256."},
        {"pagesize-negative", "pagesize", "-1", "Option PAGESIZE=-1 is not valid: PAGESIZE takes a whole number from 15 to 32767."},
        {"pagesize-zero", "pagesize", "0", "Option PAGESIZE=0 is not valid: PAGESIZE takes a whole number from 15 to 32767."},
        {"pagesize-nan", "pagesize", "nan", "Option PAGESIZE=nan is not valid: PAGESIZE takes a whole number from 15 to 32767."},
        {"encoding", "encoding", "ebcdic", "Option ENCODING=ebcdic is not valid: ENCODING takes UTF-8 or LATIN1."},
        {"msglevel", "msglevel", "x", "Option MSGLEVEL=x is not valid: MSGLEVEL takes N or I."},
        {"sqlgeneration", "sqlgeneration", "foo",
         "Option SQLGENERATION=foo is not valid: SQLGENERATION takes NONE, DBMS, DBMUST or ALL, or nothing."},
        {"strictfmt", "strictfmt", "7", "Option STRICTFMT=7 is not valid: STRICTFMT takes 0 or 1."},
        {"ubufno", "ubufno", "-1", "Option UBUFNO=-1 is not valid: UBUFNO takes a whole number from 0 to 2147483647."},
        {"ubufsize-too-big", "ubufsize", "2147483648",
         "Option UBUFSIZE=2147483648 is not valid: UBUFSIZE takes a whole number from 0 to 2147483647."},
        {"missing-three", "missing", "abc",
         "Option MISSING=abc is not valid: MISSING takes a single character (a letter, digit, blank or ASCII punctuation)."},
        {"missing-control", "missing", "\t",
         "Option MISSING=\t is not valid: MISSING takes a single character (a letter, digit, blank or ASCII punctuation)."},
        {"threads", "threads", "maybe", "Option THREADS=maybe is not valid: THREADS takes YES or NO."},
        {"cpucount-zero", "cpucount", "0", "Option CPUCOUNT=0 is not valid: CPUCOUNT takes a whole number from 1 to 1024, or ACTUAL."},
        {"validvarname", "validvarname", "v8", "Option VALIDVARNAME=v8 is not valid: VALIDVARNAME takes V7, ANY or V6."},
        {"user-digit", "user", "1lib", "Option USER=1lib is not valid: USER takes a name (up to 8 letters, digits or underscores) or nothing."},
        {"user-long", "user", "librefxyz",
         "Option USER=librefxyz is not valid: USER takes a name (up to 8 letters, digits or underscores) or nothing."},
        {"value-cut", "missing", std::string(100, 'x'),
         "Option MISSING=" + std::string(40, 'x') +
             "... is not valid: MISSING takes a single character (a letter, digit, blank or ASCII punctuation)."},
        {"unknown-near", "linsize", "100", "Unknown system option linsize; did you mean LINESIZE?"},
        {"unknown", "nosuchoption", "1", "Unknown system option nosuchoption."},
    };
    for (const Case& c : cases) {
        zavh::resetOptions();
        // Holds a copy of the text, not the pointer, so the later comparison does not depend on
        // what setOption does to the stored value. An unknown option has no text and gives an
        // empty string here.
        const std::string before = zavh::optionText(c.name, 0) ? *zavh::optionText(c.name, 0) : "";
        std::string err;
        EXPECT_FALSE(zavh::setOption(c.name, c.value, &err)) << c.id;
        // A known option is named in capitals however the row spells it, while an unknown one is
        // quoted as written, as in "linsize".
        EXPECT_EQ(err, c.error) << c.id;
        // The two rows with unknown names have no stored value to compare, and reading through the
        // null pointer would crash the test.
        if (zavh::optionText(c.name, 0)) {
            EXPECT_EQ(*zavh::optionText(c.name, 0), before) << c.id;
        }
    }
    zavh::resetOptions();
}

// Shows that a value is stored in one plain form whatever spelling was given: "+100" becomes
// "100", "latin1" becomes "LATIN1" and "0" for THREADS becomes "NO". Free text such as JSONDIR
// keeps its case and its blanks. The edges 15, 1024 and 2147483647 are accepted, so those limits
// are inclusive.
TEST(Options, GoodValuesAreKeptInTheirPlainForm) {
    struct Case {
        const char* id;
        const char* name;
        const char* value;
        const char* kept;
    } cases[] = {
        {"whole-sign", "LINESIZE", "+100", "100"},       {"whole-edges", "PAGESIZE", "15", "15"},
        {"keyword-case", "encoding", "latin1", "LATIN1"}, {"keyword-empty", "SQLGENERATION", "", ""},
        {"keyword", "sqlgeneration", "dbmust", "DBMUST"}, {"yes-no-digit", "threads", "0", "NO"},
        {"cpu-actual", "cpucount", "actual", "ACTUAL"},   {"cpu-number", "cpucount", "1024", "1024"},
        {"blank-missing", "missing", " ", " "},          {"name", "user", "_lib1", "_lib1"},
        {"name-empty", "user", "", ""},                  {"buffers-max", "ubufno", "2147483647", "2147483647"},
        {"text", "jsondir", "/tmp/x y", "/tmp/x y"},     {"debug-text", "debug", "syn; proc", "syn; proc"},
    };
    for (const Case& c : cases) {
        zavh::resetOptions();
        std::string err;
        EXPECT_TRUE(zavh::setOption(c.name, c.value, &err)) << c.id << ": " << err;
        // The pointer is read without a check, so a new row must name an option that exists.
        EXPECT_EQ(*zavh::optionText(c.name, 0), c.kept) << c.id;
    }
    zavh::resetOptions();
}

// Walks the option table itself, so an option added later is covered without a new row. A default
// outside its own option's rule would be a value that no program could set back by hand.
TEST(Options, EveryDefaultIsAnAllowedValue) {
    for (const zavh::OptionDef& d : zavh::optionDefs()) {
        std::string err;
        EXPECT_TRUE(zavh::setOption(d.name, d.deflt, &err)) << d.name << ": " << err;
    }
    zavh::resetOptions();
}
