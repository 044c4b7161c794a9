// Names from programs are checked before they become paths; libraries and WORK.
#include "data_fixture.h"
#include "host/core/program.h"
#include "host/data/library.h"
#include "host/data/name_table.h"
#include "tests/support/checked_run.h"

using namespace zavh::data;

namespace {

// Checks the path from a name in a program to a place on disk, and the lookup table for variable
// names. Data-set names are split into libref and member, librefs are tied to directories by
// direct calls and by LIBNAME statements, and refusals are compared by their messages. The name
// table is tested apart from this, with plain vectors as the owners of the names.
struct NameCase {
    const char* id;
    const char* text;
    bool ok;
    const char* lib;
    const char* mem;
};

// Accepted names come back in upper case, and a name without a libref goes to WORK. The two long
// names sit on either side of the limit of 32 characters, and librefxyz is one letter over the
// limit of 8 for a libref.
const NameCase kNames[] = {
    {"two-level", "t.class1", true, "T", "CLASS1"},
    {"one-level-work", "scores", true, "WORK", "SCORES"},
    {"blanks-around", "  t . a_b  ", true, "T", "A_B"},
    {"underscore-start", "_x", true, "WORK", "_X"},
    {"32-chars", "abcdefghijabcdefghijabcdefghij12", true, "WORK", "ABCDEFGHIJABCDEFGHIJABCDEFGHIJ12"},
    {"33-chars", "abcdefghijabcdefghijabcdefghij123", false, "", ""},
    {"dot-dot", "t..a", false, "", ""},
    {"slash", "t.a/b", false, "", ""},
    {"parent", "../etc", false, "", ""},
    {"digit-start", "1abc", false, "", ""},
    {"libref-9", "librefxyz.a", false, "", ""},
    {"empty", "", false, "", ""},
    {"space-inside", "t.a b", false, "", ""},
};

}  // namespace

TEST(DataNames, DataSetNamesAreChecked) {
    for (const NameCase& c : kNames) {
        DataSetName n;
        // Starts empty for each name, so a refusal has to supply its own reason to pass the check
        // below.
        std::string e;
        bool ok = parseDataSetName(c.text, &n, &e);
        EXPECT_EQ(ok, c.ok) << c.id << ": " << e;
        // The parts are read only after a successful parse.
        if (ok && c.ok) {
            EXPECT_EQ(n.libref, c.lib) << c.id;
            EXPECT_EQ(n.member, c.mem) << c.id;
        } else {
            EXPECT_FALSE(e.empty()) << c.id;
        }
    }
}

TEST(DataNames, ErrorTextNamesTheProblem) {
    DataSetName n;
    std::string e;
    EXPECT_FALSE(parseDataSetName("t.a/b", &n, &e));
    // A bad member is reported with the whole name, a bad libref with the libref alone, as the
    // second message shows.
    EXPECT_EQ(e, "The data-set name \"t.a/b\" is not valid: a member name is 1 to 32 letters, digits or "
                 "underscores, not starting with a digit.");
    EXPECT_FALSE(parseDataSetName("1lib.a", &n, &e));
    EXPECT_EQ(e, "The libref \"1lib\" is not valid: a libref is 1 to 8 letters, digits or underscores, not "
                 "starting with a digit.");
}

TEST_F(DataTest, LibrariesAreAssignedToExistingDirectories) {
    std::string e;
    EXPECT_FALSE(assignLibrary("NOPE", dir + "/missing", Engine::Base, &e));
    EXPECT_EQ(e, "The directory \"" + dir + "/missing\" of library NOPE does not exist.");
    EXPECT_FALSE(assignLibrary("WORK", dir, Engine::Base, &e));
    EXPECT_EQ(e, "The WORK library cannot be reassigned.");
    EXPECT_FALSE(assignLibrary("a/b", dir, Engine::Base, &e));
    // The refused assignments leave the fixture's library T as it was, and the lookup ignores
    // case.
    EXPECT_EQ(libraryDir("t"), dir);
    std::string w = libraryDir("work");
    ASSERT_FALSE(w.empty());
    struct stat sb{};
    ASSERT_EQ(stat(w.c_str(), &sb), 0);
    // The mask removes the file type bits from st_mode and leaves the permissions.
    EXPECT_EQ(sb.st_mode & 0777, 0700u);   // the run's WORK directory is private
}

TEST_F(DataTest, LibnameStatement) {
    std::string other = dir + "/sub";
    std::filesystem::create_directory(other);
    zavh::RunResult r = zavcheck::runProgram("libname s2 csv '" + other + "';", "t.zav");
    EXPECT_EQ(r.highest, 0) << allLog();
    // The assignment outlives the program that made it, which lets the next program clear it.
    EXPECT_EQ(libraryDir("S2"), other);
    r = zavcheck::runProgram("libname s2 clear;", "t.zav");
    EXPECT_EQ(libraryDir("S2"), "");
    // Emptied so that the last line of the log can only come from the next program.
    log.clear();
    r = zavcheck::runProgram("libname s3 '" + dir + "/nothere';", "t.zav");
    EXPECT_EQ(r.highest, ZRC_SYNTAX);
    // Calling back() on an empty log would be undefined, so the test stops here instead.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "ERROR: line 1: The directory \"" + dir + "/nothere\" of library S3 does not exist.");
    log.clear();
    r = zavcheck::runProgram("libname s4 xml '" + dir + "';", "t.zav");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "ERROR: line 1: The engine xml is not known: use BASE, CSV or TERADATA.");
}

// The table of names of wide data sets finds a name as sameName compares them (case-blind,
// surrounding blanks ignored), keeps the first number of a name, tells a name whose number was
// renamed by its owner, and holds many names through its growth.
TEST(DataNames, NameTableFindsNamesAsSameNameDoes) {
    std::vector<std::string> names = {"Alpha", "beta", "GAMMA", "alpha", "x_1"};
    // The table asks for names by number through this callback. It captures the vector by
    // reference, so a later change to a name is seen at the next lookup without telling the table.
    auto nameOf = [&names](int k) -> std::string_view { return names[(size_t)k]; };
    NameTable t;
    EXPECT_EQ(t.find("alpha", nameOf), -1);   // empty
    // What insert should return: -1 for a new name, otherwise the number that already holds it.
    const int added[] = {-1, -1, -1, 0, -1};  // "alpha" is Alpha's name: number 0 stays
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(t.insert(names[i], (int)i, nameOf), added[i]) << names[i];
    EXPECT_EQ(t.size(), 4u);
    struct Case {
        const char* name;
        int number;
    };
    // X_1 is expected as 4 although it is the fourth name kept: the numbers are the caller's own,
    // not positions in the table. "alph" shows that a prefix is no match.
    const Case cases[] = {{"ALPHA", 0}, {"  beta\t", 1}, {"Gamma", 2}, {"X_1", 4}, {"delta", -1}, {"alph", -1}, {"", -1}};
    for (const Case& c : cases) EXPECT_EQ(t.find(c.name, nameOf), c.number) << c.name;
    for (const Case& c : cases) {
        if (c.number >= 0) {
            // Names that compare equal must hash alike, or a lookup by another spelling would miss
            // the entry.
            EXPECT_EQ(NameTable::hashName(c.name), NameTable::hashName(names[(size_t)c.number])) << c.name;
        }
    }
    // The owner renames number 1: its old name is not found, and the lookup says a number of that
    // hash has another name.
    names[1] = "renamed";
    bool other = false;
    EXPECT_EQ(t.find("beta", nameOf, &other), -1);
    EXPECT_TRUE(other);
    // The flag is still true from the call before, so this also checks that find sets it back to
    // false.
    EXPECT_EQ(t.find("delta", nameOf, &other), -1);
    EXPECT_FALSE(other);
    // Many names, added one by one through the table's growth.
    std::vector<std::string> many;
    for (int i = 0; i < 50000; ++i) many.push_back("v" + std::to_string(i));
    // The views point into the strings of many, which is filled completely before the table uses
    // it.
    auto manyOf = [&many](int k) -> std::string_view { return many[(size_t)k]; };
    NameTable m;
    // Failures are counted and checked once, instead of making about 100,000 separate
    // expectations.
    int wrong = 0;
    for (int i = 0; i < 50000; ++i) wrong += m.insert(many[(size_t)i], i, manyOf) != -1;
    // Looked up with a capital V, so the case-blind match is also tested after the table has
    // grown.
    for (int i = 0; i < 50000; ++i) wrong += m.find("V" + std::to_string(i), manyOf) != i;
    wrong += m.find("v50000", manyOf) != -1;
    EXPECT_EQ(wrong, 0);
}
