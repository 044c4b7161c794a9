// The scoring code of the model a selection chose: the CODE statement writes the chosen step's
// model (not the last step's), and the DATA step running it gives the SCORE statement's OUT=
// values. With BY groups the code (one file) is the last group's: it gives that group's OUT=
// values, from the group's own chosen estimates.
#include <cmath>
#include <filesystem>
#include <string>

#include "tests/host_datastep/datastep_fixture.h"

namespace {

bool close(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= 1e-10 * std::max(1.0, std::fabs(b));
}

struct SelCodeCase {
    const char* id;
    const char* tirn;      // the catalog step
    const char* korva;     // the statements of PROC KORVA before SCORE and CODE
    const char* vars;      // the OUT= variables the code must give, blank-separated
    const char* group;     // with BY: the group whose rows the code must give ("" every row)
};
const SelCodeCase kCases[] = {
    // CHOOSE=SBC picks an earlier step than the last one of the forward path.
    {"ls-sbc", "class race smoke; var bwt age lwt ptl ht ui ftv; target bwt;",
     "class race smoke; model bwt = age lwt race smoke ptl ht ui ftv / selection=forward slentry=0.3 choose=sbc;",
     "P_bwt R_bwt", ""},
    {"ls-by", "class race smoke; var bwt age lwt ptl ht ui; target bwt;",
     "by grp; class race smoke; model bwt = age lwt race smoke ptl ht ui / selection=forward slentry=0.3 choose=aic;",
     "P_bwt R_bwt", "B"},
    // A binary logit: stepwise selection (ptl leaves and enters again), CHOOSE=SBC.
    {"ml-sbc", "class low race smoke; var age lwt ptl ht ui ftv; target low;",
     "class low race smoke; model low = age lwt race smoke ptl ht ui ftv / selection=stepwise slentry=0.3 slstay=0.1 "
     "choose=sbc;",
     "P_lowno P_lowyes R_lowno R_lowyes", ""},
    {"ml-by", "class low race smoke; var age lwt ptl ht ui; target low;",
     "by grp; class low race smoke; model low = age lwt race smoke ptl ht ui / selection=forward slentry=0.3 choose=aic;",
     "P_lowno P_lowyes", "B"},
};

class SelectionCode : public DataStepTest, public ::testing::WithParamInterface<SelCodeCase> {};

TEST_P(SelectionCode, CodeOfTheChosenModelGivesOut) {
    const SelCodeCase& c = GetParam();
    for (const char* f : {"bw.csv", "mlbw.csv"})
        std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_select/" + f, path(f));
    const std::string data = std::string(c.id).rfind("ml", 0) == 0 ? "mlbw" : "bw";
    const std::string code = path("code.zav");
    ASSERT_LE(run("proc tirn data=t." + data + " catalog=work.bw; " + c.tirn + " run;\n" +
                  "proc korva data=t." + data + " tirncat=work.bw noprint; " + c.korva + "\n" +
                  " score data=t." + data + " role=train out=t.o; code file='" + code + "' residual;\nrun;\n" +
                  "data t.c; set t." + data + "; %include '" + code + "'; run;\n"),
              4)
        << allLog();
    const Table a = table("O"), b = table("C");
    ASSERT_EQ(a.rows.size(), 189u) << c.id;
    ASSERT_EQ(b.rows.size(), 189u) << c.id;
    std::string vars = c.vars;
    for (size_t at = 0; at < vars.size();) {
        const size_t end = std::min(vars.find(' ', at), vars.size());
        const std::string v = vars.substr(at, end - at);
        at = end + 1;
        size_t compared = 0;
        for (size_t r = 0; r < a.rows.size(); ++r) {
            if (*c.group && a.at(r, "grp").str != c.group) continue;
            ++compared;
            EXPECT_TRUE(close(b.at(r, v).num, a.at(r, v).num))
                << c.id << " row " << r + 1 << " " << v << ": code " << b.at(r, v).num << ", OUT= " << a.at(r, v).num;
        }
        EXPECT_GT(compared, 50u) << c.id;
    }
}

INSTANTIATE_TEST_SUITE_P(Chosen, SelectionCode, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string s = info.param.id;
                             for (char& ch : s)
                                 if (ch == '-') ch = '_';
                             return s;
                         });

}  // namespace
