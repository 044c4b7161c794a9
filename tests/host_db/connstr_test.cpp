// Connection strings and option lists: keys read only where a pair begins, quoted values, a last
// value without ";", and the masking of passwords.
#include <gtest/gtest.h>

#include "host/db/connstr.h"
#include "host/db/libname.h"

using zavh::db::KeyValue;

namespace {

// Reduces parsing and lookup to one text that a table can compare. A failed parse gives the
// message after "ERROR: ", and a missing key gives "(absent)", which keeps it apart from a key
// whose value is empty. The value is copied into the result before kv, which p points into, is
// destroyed.
std::string value(const std::string& cs, std::string_view key) {
    std::vector<KeyValue> kv;
    std::string err;
    if (!zavh::db::parseConnectionString(cs, &kv, &err)) return "ERROR: " + err;
    const KeyValue* p = zavh::db::findKey(kv, {key});
    return p ? p->value : "(absent)";
}

// The field expected holds whatever value() returns, so a row can ask for a value, "(absent)" or
// an error text; id only labels a failure.
struct ValueCase {
    const char* id;
    const char* text;
    const char* key;
    const char* expected;
};

// A doubled closing mark stands for one inside a quoted value: {a;b}}c} reads as a;b}c. Bare
// values lose the blanks around them and end at the semicolon, so in PWD=xUID=eve the inner UID=
// is part of the password. An error anywhere fails the whole string, even if the requested key
// came earlier, as in UID=ann;junk.
const ValueCase kValues[] = {
    {"plain", "SERVER=db1;UID=ann;PWD=secret;", "uid", "ann"},
    {"case-blind-key", "server=db1;Uid=ann", "UID", "ann"},
    {"last-without-semicolon", "SERVER=db1;DATABASE=sales", "DATABASE", "sales"},
    {"last-without-semicolon-blanks", "SERVER=db1;DATABASE=  sales  ", "DATABASE", "sales"},
    {"key-inside-password", "PWD=xUID=eve;UID=ann;", "UID", "ann"},
    {"key-inside-braced-password", "PWD={UID=eve;SERVER=x};UID=ann;SERVER=db1", "SERVER", "db1"},
    {"braced-value", "PWD={a;b}}c};UID=ann", "PWD", "a;b}c"},
    {"double-quoted", "PWD=\"a;\"\"b\";UID=ann", "PWD", "a;\"b"},
    {"single-quoted", "PWD='it''s';UID=ann", "PWD", "it's"},
    {"blanks-around", "  UID = ann ; PWD = x ", "UID", "ann"},
    {"empty-value", "UID=;PWD=x", "UID", ""},
    {"first-counts", "UID=ann;UID=bob", "UID", "ann"},
    {"absent", "UID=ann", "DATABASE", "(absent)"},
    {"longer-key-not-matched", "DATABASE_X=a;DATABASE=b", "DATABASE", "b"},
    {"unclosed-brace", "PWD={abc;UID=ann", "UID",
     "ERROR: The quoted value of PWD in the connection string is not closed."},
    {"no-equals", "UID=ann;junk;PWD=x", "UID", "ERROR: The connection string's pair 2 has no \"=\"."},
    {"text-after-quote", "PWD='a'b;UID=ann", "UID",
     "ERROR: Text follows the quoted value of PWD in the connection string."},
};

}  // namespace

TEST(ConnectionString, Values) {
    for (const ValueCase& c : kValues) EXPECT_EQ(value(c.text, c.key), c.expected) << c.id;
}

// A value made by makeConnectionString reads back the same, whatever it holds.
TEST(ConnectionString, MakeReadsBack) {
    // Values that a bare pair would spoil: a semicolon would end it, outer blanks would be
    // trimmed, and a leading brace or quote would be taken as an opening mark.
    const char* values[] = {"plain", "a;b", "{x}", "}", " lead", "trail ", "", "'q'", "\"d\"", "é;=}{"};
    for (const char* v : values) {
        std::string cs = zavh::db::makeConnectionString({{"PWD", v}, {"UID", "ann"}});
        EXPECT_EQ(value(cs, "PWD"), v) << cs;
        // UID follows PWD in the string, so reading it correctly shows that the password's quoting
        // ended where it should.
        EXPECT_EQ(value(cs, "UID"), "ann") << cs;
    }
}

TEST(OptionList, ValuesAndErrors) {
    std::vector<KeyValue> kv;
    std::string err;
    // Blanks separate the pairs here instead of semicolons, so a value with a blank must be
    // quoted; blanks around the equals sign are allowed.
    ASSERT_TRUE(zavh::db::parseOptionList("server='/tmp/a b' user = ann password=\"p\"\"w x\" database=d", &kv, &err));
    ASSERT_EQ(kv.size(), 4u);
    EXPECT_EQ(kv[0].value, "/tmp/a b");
    EXPECT_EQ(kv[1].value, "ann");
    EXPECT_EQ(kv[2].value, "p\"w x");
    EXPECT_FALSE(zavh::db::parseOptionList("server", &kv, &err));
    // Messages give the option name in upper case, however it was written.
    EXPECT_EQ(err, "The option SERVER needs a value (SERVER=value).");
    EXPECT_FALSE(zavh::db::parseOptionList("password='abc", &kv, &err));
    EXPECT_EQ(err, "The quoted value of option PASSWORD is not closed.");
}

struct MaskCase {
    const char* id;
    const char* text;
    const char* masked;
};

// The mask is eight asterisks whatever the length of the password, and it replaces the quotes or
// braces too. A bare value ends at a blank, semicolon or closing parenthesis, while an unclosed
// quote is masked to the end of the text. The key must match as a whole, so DBPWD and PWDX are
// left alone.
const MaskCase kMasks[] = {
    {"connection-string", "SERVER=db;UID=ann;PWD=s3cr3t;DATABASE=d", "SERVER=db;UID=ann;PWD=********;DATABASE=d"},
    {"braced", "PWD={a;b};UID=ann", "PWD=********;UID=ann"},
    {"last", "UID=ann;PASSWORD=xyz", "UID=ann;PASSWORD=********"},
    {"option-list", "server=db user=ann password='p w' database=d", "server=db user=ann password=******** database=d"},
    {"bare-option", "user=ann pw=abc database=d", "user=ann pw=******** database=d"},
    {"in-program", "connect to teradata(server=db password=abc); execute (x) by teradata;",
     "connect to teradata(server=db password=********); execute (x) by teradata;"},
    {"unclosed", "password='abc def", "password=********"},
    {"not-a-password-key", "DBPWD=keep;PWDX=keep", "DBPWD=keep;PWDX=keep"},
    {"spaces-around-equals", "PWD = 'x y' ; UID=a", "PWD = ******** ; UID=a"},
};

TEST(Masking, Passwords) {
    for (const MaskCase& c : kMasks) EXPECT_EQ(zavh::db::maskPasswords(c.text), c.masked) << c.id;
}

TEST(Masking, Secrets) {
    // Masks by the secret itself and not by a key, since a message may quote a password with no
    // PWD= before it.
    EXPECT_EQ(zavh::db::maskSecrets("syntax error at or near \"hunter22\"", {"hunter22"}),
              "syntax error at or near \"********\"");
    EXPECT_EQ(zavh::db::maskSecrets("abc", {"ab"}), "abc");   // too short to tell from other text
}

// LIBNAME and CONNECT TO options: the driver's connection string, the option list, the schema.
TEST(ConnectionOptions, FromOptions) {
    std::vector<KeyValue> kv;
    std::string err;
    zavh::db::Connection c;
    ASSERT_TRUE(zavh::db::parseOptionList("server=/run/db USER=Ann password='a;b c' database=Sales mode=teradata",
                                          &kv, &err));
    ASSERT_TRUE(zavh::db::connectionFromOptions(kv, &c, &err)) << err;
    // The same options give two forms: braces are used here only for the value that needs them,
    // while connectOptions puts double quotes around each value. MODE= is accepted but appears in
    // neither.
    EXPECT_EQ(c.connectionString, "SERVER=/run/db;UID=Ann;PWD={a;b c};DATABASE=Sales;");
    EXPECT_EQ(c.connectOptions, "server=\"/run/db\" user=\"Ann\" password=\"a;b c\" database=\"Sales\"");
    // The schema and database names are the DATABASE= value in lower case, although both strings
    // keep Sales as written.
    EXPECT_EQ(c.schema, "sales");
    EXPECT_EQ(c.database, "sales");
    // kv and c are used again, so parsing must replace the earlier pairs, and the schema "sales"
    // must not linger in c.
    ASSERT_TRUE(zavh::db::parseOptionList("server=x user=Ann", &kv, &err));
    ASSERT_TRUE(zavh::db::connectionFromOptions(kv, &c, &err));
    EXPECT_EQ(c.schema, "");   // no DATABASE=: the session's first schema, found when connected
    // USER and UID are two names of one option, so giving both counts as a repeat. The list itself
    // parses; the meaning of its options is checked only in connectionFromOptions.
    ASSERT_TRUE(zavh::db::parseOptionList("server=x user=a uid=b", &kv, &err));
    EXPECT_FALSE(zavh::db::connectionFromOptions(kv, &c, &err));
    EXPECT_EQ(err, "The option USER is given twice.");
    ASSERT_TRUE(zavh::db::parseOptionList("server=x colour=red", &kv, &err));
    EXPECT_FALSE(zavh::db::connectionFromOptions(kv, &c, &err));
    EXPECT_EQ(err, "The option COLOUR is not known for a TERADATA connection.");
    ASSERT_TRUE(zavh::db::parseOptionList("server=x connect_timeout=soon", &kv, &err));
    EXPECT_FALSE(zavh::db::connectionFromOptions(kv, &c, &err));
    EXPECT_EQ(err, "CONNECT_TIMEOUT= must be a whole number of seconds.");
}
