// The zav commands of the data services and PROC TIRN, run through bin/zav.
#include <sys/wait.h>

#include <cstdio>
#include <cstring>

#include "data_fixture.h"
#include "host/data/dataset.h"

using namespace zavh::data;

namespace {

struct ZavRun {
    int status = -1;
    std::string out;   // stdout and stderr together
};

ZavRun zav(const std::string& args) {
    ZavRun r;
    std::string cmd = std::string(ZAV_BINARY_DIR) + "/bin/zav " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

}  // namespace

TEST_F(DataTest, ImportContentsExport) {
    write("a.csv", "id,name,score\n1,Ann,3.5\n2,\"Bo, Jr\",.\n");
    ZavRun r = zav("--lib d=" + dir + " import " + path("a.csv") + " d.scores");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("NOTE: The data set D.SCORES has 2 observations and 3 variables."), std::string::npos) << r.out;
    r = zav("--lib d=" + dir + " contents d.scores");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Data set       D.SCORES\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Observations   2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    2  name                              Char     6"), std::string::npos) << r.out;
    r = zav("--lib d=" + dir + " export d.scores " + path("b.csv"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read("b.csv"), "id,name,score\n1,Ann,3.5\n2,\"Bo, Jr\",.\n");
    r = zav("--lib d=" + dir + " contents d.nothing");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("ERROR: The data set D.NOTHING does not exist."), std::string::npos) << r.out;
    r = zav("import " + path("a.csv"));
    EXPECT_EQ(r.status, 5);
}

TEST_F(DataTest, TirnEndToEnd) {
    write("train.csv",
          "grp,x,y,w\n"
          "b,1,0,1\n"
          "a,2,1,2\n"
          "b,3,1,1\n"
          "c,,0,1\n"
          "a,5,1,0\n");
    write("p.zav",
          "libname d '" + dir + "';\n"
          "proc tirn data=d.train catalog=d.summ out=d.coded; /* coded copy */\n"
          "  class grp;\n"
          "  var x;\n"
          "  target y;\n"
          "  freq w;\n"
          "run;\n");
    ZavRun r = zav("run " + path("p.zav"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("NOTE: PROC TIRN summarized 4 observations of D.TRAIN into catalog D.SUMM: 2 class and 1 "
                         "interval variables."),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(exists("summ.zcat/qm_info.info"));
    EXPECT_TRUE(exists("summ.zcat/qm_info.target"));
    EXPECT_TRUE(exists("summ.zcat/qm_class.classes"));
    EXPECT_TRUE(exists("summ.zcat/qm_level.levels"));
    std::string e;
    ZDATASET* ds = openDataSet("t.coded", OpenMode::Input, {}, &e);
    ASSERT_NE(ds, nullptr) << e;
    EXPECT_EQ(std::string(ds->type, 8), "TIRN    ");
    Dataset* d = datasetOf(ds);
    ASSERT_EQ(d->cols.size(), 4u);
    std::vector<double> grp, y;
    int64_t i;
    while (d->nextRecord(&i)) {
        double v;
        std::memcpy(&v, d->data->record(i) + d->cols[0].offset, 8);
        grp.push_back(v);
        std::memcpy(&v, d->data->record(i) + d->cols[2].offset, 8);
        y.push_back(v);
    }
    // Levels of grp in order a, b, c (the weight-0 row still gets its level's code); y 0, 1.
    EXPECT_EQ(grp, (std::vector<double>{1, 0, 1, 2, 0}));
    EXPECT_EQ(y, (std::vector<double>{0, 1, 1, 0, 1}));
    closeDataSet(ds, false);
}

TEST_F(DataTest, TirnStatementErrors) {
    write("t.csv", "g,x,s\na,1,u\n");
    struct {
        const char* id;
        const char* step;
        const char* error;
    } cases[] = {
        {"no-data", "proc tirn catalog=d.c;\n  target g;\nrun;", "ERROR: line 2, column 6: PROC TIRN needs DATA=."},
        {"unknown-option", "proc tirn data=d.t catalog=d.c bogus=1;\n  target g;\nrun;",
         "ERROR: line 2, column 32: the option BOGUS is not known to PROC TIRN (DATA=, CATALOG=, OUT=)."},
        {"unknown-statement", "proc tirn data=d.t catalog=d.c;\n  model g;\nrun;",
         "ERROR: line 3, column 3: the statement MODEL is not known to PROC TIRN (CLASS, VAR, TARGET, FREQ)."},
        {"unknown-variable", "proc tirn data=d.t catalog=d.c;\n  class zz;\n  target g;\nrun;",
         "ERROR: line 3, column 9: The variable zz is not in the data set D.T."},
        {"char-var", "proc tirn data=d.t catalog=d.c;\n  var s;\n  target g;\nrun;",
         "ERROR: line 3, column 7: The VAR variable s is character; VAR takes numeric variables."},
        {"no-target", "proc tirn data=d.t catalog=d.c;\n  class g;\nrun;",
         "ERROR: line 2, column 6: PROC TIRN needs a TARGET statement."},
        {"bad-catalog", "proc tirn data=d.t catalog=d.a/b;\n  target g;\nrun;",
         "ERROR: line 2, column 28: CATALOG=: The data-set name \"d.a/b\" is not valid: a member name is 1 to 32 "
         "letters, digits or underscores, not starting with a digit."},
        {"open-comment", "proc tirn data=d.t catalog=d.c; /* open\n  target g;\nrun;",
         ", line 2, column 33: the comment is not terminated."},
    };
    for (auto& c : cases) {
        write("p.zav", "libname d '" + dir + "';\n" + c.step + "\n");
        ZavRun r = zav("run " + path("p.zav"));
        EXPECT_NE(r.status, 0) << c.id;
        EXPECT_NE(r.out.find(c.error), std::string::npos) << c.id << "\n" << r.out;
        EXPECT_FALSE(exists("c.zcat/qm_info.info")) << c.id;
    }
}
