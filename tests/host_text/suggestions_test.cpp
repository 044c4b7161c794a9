// A misspelt name gets the closest valid one everywhere the host looks names up: the options and
// statements of PROC TIRN and PROC SORT, the DATA step's statements, data-set options,
// functions, formats and variables (the rule of docs/zav.md: 1 edit up to 4 characters, 2 up to
// 8, 3 beyond; a swap of neighbours is one edit).
#include <string>

#include <gtest/gtest.h>

#include "tests/host_text/zav_process.h"

// Runs a table of small programs, each with one name or operand the host refuses or doubts, and
// compares the first matching log line and the exit status with what the case expects. Most cases
// expect a suggestion; others check that none is made when no valid name is close enough or when
// the mistake is not a spelling one. The expected message also drives the check: its leading word
// selects the log lines to look at and, unless the case gives a status, the exit status.
TEST(Suggestions, EveryNameLookupSuggests) {
    // One folder serves all the cases, so a case may overwrite d.s but must leave precip.csv as it
    // is, because the later ones read it too.
    ZavFolder f("suggest");
    // The column names matter: ctiy, citi and precp in the cases are measured against city and
    // precip, so renaming a column changes the expected suggestions.
    f.write("precip.csv", "city,precip\nMobile,67\nJuneau,54.7\n");
    struct {
        const char* id;
        const char* step;   // after "libname d "&progdir";"
        const char* message;
        // Zero stands for "derive it from the message", so a case cannot use this field to demand
        // status 0 for an ERROR or a WARNING. Only set-rename sets it.
        int status = 0;   // the exit status when not the one of the message's kind (a failed read: 3)
    } cases[] = {
        {"tirn-catalog", "proc tirn data=d.precip catalg=d.c;\n  class city;\n  target city;\nrun;",
         "ERROR: line 2, column 25: the option CATALG is not known to PROC TIRN (DATA=, CATALOG=, OUT=); did you mean CATALOG=?"},
        {"tirn-out", "proc tirn data=d.precip catalog=d.c outt=d.x;\n  class city;\n  target city;\nrun;",
         "ERROR: line 2, column 37: the option OUTT is not known to PROC TIRN (DATA=, CATALOG=, OUT=); did you mean OUT=?"},
        {"tirn-class", "proc tirn data=d.precip catalog=d.c;\n  clas city;\n  target city;\nrun;",
         "ERROR: line 3, column 3: the statement CLAS is not known to PROC TIRN (CLASS, VAR, TARGET, FREQ); did you mean CLASS?"},
        {"tirn-far", "proc tirn data=d.precip catalog=d.c;\n  weight city;\n  target city;\nrun;",
         "ERROR: line 3, column 3: the statement WEIGHT is not known to PROC TIRN (CLASS, VAR, TARGET, FREQ)."},
        {"sort-by", "proc sort data=d.precip out=d.s;\n  bye city;\nrun;",
         "ERROR: line 3, column 3: the statement BYE is not known to PROC SORT (BY); did you mean BY?"},
        {"sort-option", "proc sort data=d.precip ot=d.s;\n  by city;\nrun;",
         "ERROR: line 2, column 25: the option OT is not known to PROC SORT (DATA=, OUT=, NODUPKEY, SORTSIZE=); did you mean OUT=?"},
        {"set-keep", "data d.s;\n  set d.precip(kep=city);\nrun;",
         "ERROR: line 3, column 16: KEP= is not a data-set option of SET (KEEP=, DROP=, RENAME=, FIRSTOBS=, OBS=, WHERE=); "
         "did you mean KEEP=?"},
        {"data-label", "data d.s(labl='x');\n  set d.precip;\nrun;",
         "ERROR: line 2, column 10: LABL= is not a data-set option of a DATA statement's data set (KEEP=, DROP=, RENAME=, "
         "LABEL=, TYPE=); did you mean LABEL=?"},
        {"length", "data d.s;\n  lenght x $ 8;\n  set d.precip;\nrun;",
         "ERROR: line 3, column 3: \"lenght\" does not start a DATA-step statement: an assignment needs '=' after the "
         "variable, and LENGHT is no statement of this host's DATA step; did you mean LENGTH?"},
        {"function", "data d.s;\n  set d.precip;\n  y = sqr(precip);\nrun;",
         "ERROR: line 4, column 7: sqr is not a function of this host's DATA step (nor an array declared before this "
         "place); did you mean SQRT?"},
        {"format", "data d.s;\n  set d.precip;\n  y = put(precip, bets12.);\nrun;",
         "ERROR: line 4, column 19: The format bets is not known; did you mean BEST?"},
        {"rename", "data d.s(rename=(ctiy=town));\n  set d.precip;\nrun;",
         "ERROR: line 2, column 6: RENAME=: ctiy is not a variable of the step; did you mean city?"},
        {"set-rename", "data d.s;\n  set d.precip(rename=(ctiy=town));\nrun;",
         "ERROR: line 3, column 3: RENAME= of D.PRECIP: the variable ctiy is not in the data set; did you mean city?", 3},
        {"keep", "data d.s;\n  set d.precip;\n  keep citi precip;\nrun;",
         "WARNING: line 4, column 8: The variable citi in the KEEP list is not a variable of the step; did you mean city?"},
        {"never-assigned", "data d.s;\n  set d.precip;\n  y = precp * 2;\nrun;",
         "NOTE: line 4, column 7: The variable precp is read but never given a value; it is missing; did you mean precip?"},
        {"set-quoted", "data d.s;\n  set \"&progdir/precip.csv\";\nrun;",
         "ERROR: line 3, column 7: SET reads a data set named lib.member, not a quoted file name; a CSV file is read as a "
         "member of the library of its folder (LIBNAME d CSV 'folder'; then SET d.member;)."},
    };
    for (const auto& c : cases) {
        ZavResult r = f.run(std::string("libname d \"&progdir\";\n") + c.step + "\n");
        const std::string m = c.message;
        const std::string kind = m.substr(0, m.find(':') + 1);
        auto lines = r.lines(kind + " line");
        // An empty result would make lines[0] invalid, so this ends the whole test and the
        // remaining cases do not run; the EXPECT checks below let the loop go on.
        ASSERT_FALSE(lines.empty()) << c.id << "\n" << r.log;
        // Only the first line of the kind is compared, but in full, so a change in wording,
        // position or the list of valid names shows up here. Further lines of the same kind are
        // not checked.
        EXPECT_EQ(lines[0], m) << c.id;
        // A status given by the case wins; otherwise ERROR means 4, WARNING 1 and NOTE 0. So keep
        // expects 1 and never-assigned 0, while set-rename expects its own 3 although its message
        // is an ERROR.
        EXPECT_EQ(r.status, c.status ? c.status : kind == "ERROR:" ? 4 : kind == "WARNING:" ? 1 : 0) << c.id << "\n" << r.log;
    }
}
