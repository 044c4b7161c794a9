// Connection texts of the in-database client: keys only where a pair begins, quoted values, a
// last value without ";", and the password masked in traces; the column type table.
#include <gtest/gtest.h>

#include <string>

#include "indb/dbmstypes.h"
#include "indb/wide.h"
#include "indb/zuwattr.h"

namespace {

struct AttrCase {
    const char* id;
    const char* text;      // the connection text
    const char* key;       // the key asked for
    const char* value;     // its value (null: absent)
};

}  // namespace

// In key-inside-password the braces enclose x;UID=mallory, so that UID belongs to the password and
// the lookup must go on to ann. In key-inside-quoted no other UID follows, so the key is absent.
// An empty value still counts as found, unlike a missing key.
TEST(ConnectionText, KeysAndValues) {
    const AttrCase cases[] = {
        {"plain", "SERVER=/run/db;UID=ann;PWD=secret;", "UID", "ann"},
        {"case-blind", "server=/run/db;uid=ann;", "UID", "ann"},
        {"last-without-semicolon", "SERVER=/run/db;UID=ann", "UID", "ann"},
        {"blanks-dropped", "SERVER = /run/db ; UID = ann ;", "SERVER", "/run/db"},
        {"key-inside-password", "PWD={x;UID=mallory};UID=ann;", "UID", "ann"},
        {"key-inside-quoted", "PWD='UID=eve';DATABASE=d", "UID", nullptr},
        {"braced-semicolon", "PWD={p;w};UID=ann", "PWD", "p;w"},
        {"double-quoted", "DATABASE=\"my db\";", "DATABASE", "my db"},
        {"empty-value", "UID=;SERVER=s", "UID", ""},
        {"absent", "SERVER=s;", "PORT", nullptr},
        {"prefix-is-not-key", "XUID=a;UID=b", "UID", "b"},
        {"piece-without-equals", "junk;UID=ann", "UID", "ann"},
    };
    for (const AttrCase& c : cases) {
        // The result is a view, so the text it may point into is held in a named variable that
        // outlives the comparison.
        std::u16string text = zsqlwide(c.text);
        std::u16string_view v;
        const int found = zuwattr(text, zsqlwide(c.key), &v);
        EXPECT_EQ(found, c.value ? 1 : 0) << c.id;
        if (c.value) {
            EXPECT_EQ(zsqlnarrow(v), c.value) << c.id;
        }
    }
}

// The mask is eight asterisks whatever the length of the value, and the key keeps its spelling. In
// {a;b}};c} the doubled brace is part of the value, which ends at the brace after c. An unclosed
// brace takes the rest of the text, so UID=ann disappears under the mask too. PWD standing as a
// value, as in UID=PWD, is left alone.
TEST(ConnectionText, PasswordsMasked) {
    const std::pair<const char*, const char*> cases[] = {
        {"SERVER=s;UID=ann;PWD=secret;", "SERVER=s;UID=ann;PWD=********;"},
        {"PWD={a;b}};c};UID=ann", "PWD=********;UID=ann"},
        {"password='x''y';uid=a", "password=********;uid=a"},
        {"UID=ann;PWD=unclosed{", "UID=ann;PWD=********"},
        {"PWD={never closed;UID=ann", "PWD=********"},
        {"UID=PWD;SERVER=s", "UID=PWD;SERVER=s"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(zsqlnarrow(zuwmask(zsqlwide(in))), out) << in;
}

TEST(ConnectionText, WideRoundTrip) {
    const std::string s = "O'Neil \xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80 ;--";
    EXPECT_EQ(zsqlnarrow(zsqlwide(s)), s);
    // This character lies beyond the 16-bit range: its four UTF-8 bytes become a surrogate pair,
    // two char16_t units.
    EXPECT_EQ(zsqlwide("\xf0\x9f\x98\x80").size(), 2u);
    // The byte FF never occurs in UTF-8 and comes back as the replacement character, EF BF BD. The
    // literal is split because b is a hex digit and would otherwise join the escape.
    EXPECT_EQ(zsqlnarrow(zsqlwide("a\xff" "b")), "a\xef\xbf\xbd" "b");
}

// A code may come padded or not: "I " and "I" both give INTEGER. A known but unsupported type such
// as BV still has an entry, while an unrecognized code gives null.
TEST(ColumnTypes, Table) {
    const struct {
        const char* code;
        const char* name;      // null: unrecognized
        bool supported, unformatted;
    } cases[] = {
        {"F ", "FLOAT", true, true},     {"I ", "INTEGER", true, true},     {"I8", nullptr, false, false},
        {"CO", "CLOB", false, true},     {"CV", "VARCHAR", true, true},     {"DA", "DATE", true, false},
        {"D ", "DECIMAL", true, true},   {"DX", nullptr, false, false},     {"BV", "VARBYTE", false, false},
        {"TS", "TIMESTAMP", true, false}, {"UT", "UDT", false, false},      {"I", "INTEGER", true, true},
    };
    for (const auto& c : cases) {
        const ZSQLTYPE* t = zsqltype(c.code, (int)std::char_traits<char>::length(c.code));
        if (!c.name) {
            EXPECT_EQ(t, nullptr) << c.code;
            continue;
        }
        // Stops the test on null, since the checks below read through the pointer.
        ASSERT_NE(t, nullptr) << c.code;
        EXPECT_STREQ(t->name, c.name);
        EXPECT_EQ(t->supported, c.supported) << c.code;
        EXPECT_EQ(t->unformatted, c.unformatted) << c.code;
    }
}
