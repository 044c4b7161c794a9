// KORVA steps that cannot fit end with their message and completion code, never a crash and
// never completion code 0; a singular design is fitted with its aliased parameters shown as such.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>

#include "zavrun.h"

using lstest::close;

namespace {

// PROC TIRN of the training data (line 2 of every program; line 1 assigns the library).
const std::string kTirn =
    "proc tirn data=t.birthwt_train catalog=work.bw; class race smoke; var bwt age lwt; target bwt; run;\n";

// The completion code the log gives for the KORVA step, or -1.
int korvaCode(const std::string& log) {
    std::smatch m;
    static const std::regex re("PROCEDURE KORVA ended with completion code ([0-9]+)");
    return std::regex_search(log, m, re) ? std::stoi(m[1]) : -1;
}

// The training data with changes: every target missing, a third BY group whose targets are all
// missing, or a copy of lwt doubled (lwt2).
void writeVariants(const e2e::Scratch& s) {
    const lstest::Table t = lstest::readTable("korva_e2e/birthwt_train.csv");
    std::string allmiss = "id,grp,bwt,age,lwt,race,smoke,f\n", emptyby = allmiss,
                sing = "id,grp,bwt,age,lwt,race,smoke,f,lwt2\n";
    for (size_t r = 0; r < t.size(); ++r) {
        auto line = [&](const std::string& grp, const std::string& bwt) {
            return t.text(r, "id") + "," + grp + "," + bwt + "," + t.text(r, "age") + "," + t.text(r, "lwt") + "," +
                   t.text(r, "race") + "," + t.text(r, "smoke") + "," + t.text(r, "f");
        };
        allmiss += line(t.text(r, "grp"), "") + "\n";
        emptyby += line(t.text(r, "grp"), t.text(r, "bwt")) + "\n";
        sing += line(t.text(r, "grp"), t.text(r, "bwt")) + "," + std::to_string(2 * std::stoi(t.text(r, "lwt"))) + "\n";
    }
    for (size_t r = 0; r < 3; ++r)
        emptyby += t.text(r, "id") + ",C,," + t.text(r, "age") + "," + t.text(r, "lwt") + "," + t.text(r, "race") + "," +
                   t.text(r, "smoke") + "," + t.text(r, "f") + "\n";
    s.write("allmiss.csv", allmiss);
    s.write("emptyby.csv", emptyby);
    s.write("sing.csv", sing);
    s.write("inest.csv", "_TYPE_,Intercept,age\nPARMS,1,2\n");
}

struct BadCase {
    const char* id;
    std::string program;                 // after PROC TIRN
    std::vector<std::string> errors;     // the ERROR lines before the step's end line, exactly
    int code;                            // the KORVA step's completion code
    int status;                          // zav's exit status
};

const BadCase kBad[] = {
    {"missing-data-set", "proc korva data=t.nosuch tirncat=work.bw; model bwt = age; run;\n",
     {"ERROR: line 3, column 17: The data set T.NOSUCH does not exist."}, 3000, 4},
    {"character-target", "proc korva data=t.birthwt_train tirncat=work.bw; model race = age; run;\n",
     {"ERROR: The target race is a character variable: name it in the CLASS statement, or give a numeric target "
      "for a least-squares model."},
     2000, 3},
    {"input-not-in-catalog", "proc korva data=t.birthwt_train tirncat=work.bw; model bwt = age id; run;\n",
     {"ERROR: The interval input id is not in the summary-database catalog."}, 2000, 3},
    // A class target that the catalog does not hold has no level table: a message, not an index of -1.
    {"target-not-in-catalog",
     "proc korva data=t.birthwt_train tirncat=work.bw; class race smoke id; model id = age race; run;\n",
     {"ERROR: The class variable id is not in the summary-database catalog."}, 2000, 3},
    // A step without BY used to speak of "the BY group" when no observation could be used.
    {"all-observations-missing", "proc korva data=t.allmiss tirncat=work.bw; model bwt = age lwt; run;\n",
     {"ERROR: No observation of the data can be used."}, 112, 2},
    // The one-pass leave-one-out criteria need a binary target: a nominal one is refused at set-up.
    {"xerror-nominal-target",
     "proc korva data=t.birthwt_train tirncat=work.bw; class race smoke; model race = age lwt / link=mlogit "
     "selection=forward choose=xerror; run;\n",
     {"ERROR: CHOOSE=XERROR cannot be used with a nominal target of more than two levels."},
     3000, 4},
    // TIRNCAT= naming no catalog used to end the step with completion code 0.
    {"tirncat-names-no-catalog", "proc korva data=t.birthwt_train tirncat=work.nocat; model bwt = age; run;\n",
     {"ERROR: The catalog or catalog entry does not exist.", "ERROR: The summary-database catalog cannot be read."},
     1008, 3},
    // TIRNCAT= levels longer than the 8-character library and 32-character catalog fields are
    // refused, not copied past them.
    {"tirncat-library-too-long",
     "proc korva data=t.birthwt_train tirncat=averyverylonglibref.bw; model bwt = age; run;\n",
     {"ERROR: The TIRNCAT= name is not valid."}, 3000, 4},
    {"tirncat-catalog-too-long",
     "proc korva data=t.birthwt_train tirncat=work.abcdefghijabcdefghijabcdefghijabcdefghij; model bwt = age; run;\n",
     {"ERROR: The TIRNCAT= name is not valid."}, 3000, 4},
    // INEST= lacking a parameter: the step ends with the message before any observation is read.
    {"inest-name-not-found", "proc korva data=t.birthwt_train tirncat=work.bw inest=t.inest; model bwt = age lwt; run;\n",
     {"ERROR: Variable lwt is not in the INEST= data set."}, 1012, 3},
    // Options in parentheses belong to every variable of the list before them: race gets 'no'
    // as its reference level too.
    {"class-options-apply-to-the-list",
     "proc korva data=t.birthwt_train tirncat=work.bw; class race smoke(ref='no'); model bwt = age race smoke; run;\n",
     {"ERROR: The reference level given for race is not one of its levels."}, 3000, 4},
    {"class-options-apply-to-the-list-no-catalog",
     "proc korva data=t.birthwt_train; class race smoke(ref='no'); model bwt = age race smoke; run;\n",
     {"ERROR: The reference level given for race is not one of its levels.",
      "ERROR: The class levels of the design could not be established."},
     1012, 3},
    // A MODEL statement without a target used to be a syntax error (completion code 3000).
    {"model-without-target", "proc korva data=t.birthwt_train tirncat=work.bw; model = age lwt; run;\n",
     {"ERROR: The MODEL statement has no target variable."}, 1012, 3},
    {"second-model-without-target",
     "proc korva data=t.birthwt_train tirncat=work.bw; model bwt = age; model = lwt; run;\n",
     {"ERROR: Only one MODEL statement is allowed."}, 1012, 3},
    {"model-without-target-then-second",
     "proc korva data=t.birthwt_train tirncat=work.bw; model = age; model bwt = lwt; run;\n",
     {"ERROR: Only one MODEL statement is allowed."}, 1012, 3},
};

TEST(KorvaBadInput, EndsWithItsMessageAndCode) {
    e2e::Scratch s;
    writeVariants(s);
    for (const BadCase& c : kBad) {
        const e2e::ZavRun run = e2e::runZav(s, kTirn + c.program);
        std::vector<std::string> errors = e2e::errorLines(run.log);
        ASSERT_FALSE(errors.empty()) << c.id << "\n" << run.log;
        errors.pop_back();   // the step's end line
        EXPECT_EQ(errors, c.errors) << c.id << "\n" << run.log;
        EXPECT_EQ(korvaCode(run.log), c.code) << c.id << "\n" << run.log;
        EXPECT_EQ(run.status, c.status) << c.id;
        EXPECT_TRUE(run.all("Pelto.Korva.ParameterEstimates").empty()) << c.id;
    }
}

// A variable with options of its own stands first, or right after another list's parentheses:
// smoke's reference is 'no' and race keeps its last level (white).
TEST(KorvaClassOptions, ApplyToTheListBeforeThem) {
    e2e::Scratch s;
    const e2e::ZavRun run = e2e::runZav(
        s, kTirn + "proc korva data=t.birthwt_train tirncat=work.bw; class smoke(ref='no') race; "
                   "model bwt = age race smoke; run;\n");
    ASSERT_EQ(run.status, 0) << run.log;
    const auto pe = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(pe.size(), 1u);
    std::vector<std::string> rows;
    for (size_t r = 0; r < pe[0]->rows.size(); ++r)
        rows.push_back(pe[0]->text(r, "Parameter") + " " + pe[0]->text(r, "ClassVal0"));
    EXPECT_EQ(rows, (std::vector<std::string>{"Intercept ", "age ", "race black", "race other", "smoke yes"}));
}

// A BY group without a usable observation ends with completion code 112; the other groups are
// fitted all the same.
TEST(KorvaBadInput, EmptyByGroupIsReportedAndTheOthersFitted) {
    e2e::Scratch s;
    writeVariants(s);
    const e2e::ZavRun run =
        e2e::runZav(s, kTirn + "proc korva data=t.emptyby tirncat=work.bw; by grp; model bwt = age lwt; run;\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(korvaCode(run.log), 112) << run.log;
    EXPECT_NE(run.log.find("ERROR: No observation of the BY group can be used."), std::string::npos) << run.log;
    EXPECT_EQ(run.all("Pelto.Korva.ParameterEstimates").size(), 2u);
}

// lwt2 = 2 lwt: R gives NA for lwt2 and the other estimates of the model without it. The table
// shows lwt2 with DF 0, estimate 0 and no standard error, t or p; OUTEST= has it missing.
TEST(KorvaBadInput, SingularDesignShowsTheAliasedParameter) {
    e2e::Scratch s;
    writeVariants(s);
    const e2e::ZavRun run = e2e::runZav(
        s, "proc tirn data=t.sing catalog=work.bw; var bwt age lwt lwt2; target bwt; run;\n"
           "proc korva data=t.sing tirncat=work.bw outest=t.sest; model bwt = age lwt lwt2; run;\n");
    ASSERT_EQ(run.status, 0) << run.log;
    const e2e::Expected x("expected_singular.csv");
    const auto pe = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(pe.size(), 1u);
    const lstest::JsonTable& t = *pe[0];
    const lstest::Table est = e2e::outData(s, "sest");
    const char* const names[] = {"(Intercept)", "age", "lwt", "lwt2"};
    ASSERT_EQ(t.rows.size(), 4u);
    for (size_t r = 0; r < 4; ++r) {
        const std::string col = est.header[2 + r];

        if (std::isnan(x.num("parm", names[r], "v1"))) {
            EXPECT_EQ(t.num(r, "DF"), 0) << names[r];
            EXPECT_EQ(t.num(r, "Estimate"), 0) << names[r];
            EXPECT_TRUE(t.at(r, "StdErr").missing() && t.at(r, "tValue").missing() && t.at(r, "Probt").missing());
            for (size_t q = 0; q < est.size(); ++q) EXPECT_TRUE(std::isnan(est.num(q, col))) << col;
            continue;
        }
        EXPECT_EQ(t.num(r, "DF"), 1) << names[r];
        EXPECT_TRUE(close(t.num(r, "Estimate"), x.num("parm", names[r], "v1"), names[r]));
        EXPECT_TRUE(close(t.num(r, "StdErr"), x.num("parm", names[r], "v2"), names[r]));
        EXPECT_TRUE(close(est.num(0, col), x.num("parm", names[r], "v1"), col));
    }
    const auto anova = run.all("Pelto.Korva.Anova");
    ASSERT_EQ(anova.size(), 1u);
    EXPECT_EQ(anova[0]->num(1, "DF"), x.num("anova", "error", "v1"));
}

// A step that wrote a WARNING ended with completion code 0 and the run with exit status 0 (two
// PERFORMANCE statements: "the last one is used"). It now ends with the warning code 4 and the
// run with exit status 1; the fit itself is made.
TEST(KorvaWarnings, AStepThatWarnsEndsWithTheWarningCode) {
    e2e::Scratch s;
    const e2e::ZavRun run = e2e::runZav(s, kTirn +
                                               "proc korva data=t.birthwt_train tirncat=work.bw;\n"
                                               "  performance cpucount=2;\n  performance nothreads;\n"
                                               "  model bwt = age lwt;\nrun;\n");
    EXPECT_NE(run.log.find("WARNING: The step has more than one PERFORMANCE statement; the last one is used."),
              std::string::npos)
        << run.log;
    EXPECT_EQ(korvaCode(run.log), 4) << run.log;
    EXPECT_EQ(run.status, 1) << run.log;
    EXPECT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
    EXPECT_EQ(run.all("Pelto.Korva.ParameterEstimates").size(), 1u);
}

// Catalog entries of two PROC TIRN runs put together (an entry of one catalog copied over the
// same entry of another) were read as one catalog: the fit changed with no more than a warning
// about reference levels. Each entry now carries the identity of the run that wrote it, and
// KORVA refuses a catalog whose entries differ in it.
TEST(KorvaBadInput, EntriesOfTwoTirnRunsAreRefused) {
    e2e::Scratch s;
    const std::string tirn = "; class race smoke; var bwt age lwt; target bwt; run;\n";
    const std::string fit = "proc korva data=t.birthwt_train tirncat=t.bw; class race smoke; model bwt = age race smoke; run;\n";
    ASSERT_EQ(e2e::runZav(s, "proc tirn data=t.birthwt_train catalog=t.bw" + tirn +
                                 "proc tirn data=t.birthwt_valid catalog=t.other" + tirn + fit)
                  .status,
              0);
    const std::string bw = s.dir() + "/bw.zcat/", other = s.dir() + "/other.zcat/";
    for (const char* entry : {"qm_class.classes", "qm_level.levels", "qm_info.target"}) {
        SCOPED_TRACE(entry);
        std::filesystem::copy_file(bw + entry, s.dir() + "/kept");
        std::filesystem::copy_file(other + entry, bw + entry, std::filesystem::copy_options::overwrite_existing);
        const e2e::ZavRun run = e2e::runZav(s, fit);
        const std::string label = std::string(entry) == "qm_class.classes"  ? "QM_CLASS.CLASSES"
                                  : std::string(entry) == "qm_level.levels" ? "QM_LEVEL.LEVELS"
                                                                            : "QM_INFO.TARGET";
        EXPECT_NE(run.log.find("ERROR: The summary-database catalog entry " + label +
                               " was not written by the run of PROC TIRN that wrote QM_INFO.INFO: the entries of the "
                               "catalog do not belong together. Run PROC TIRN again to make the whole catalog.\n"),
                  std::string::npos)
            << run.log;
        EXPECT_EQ(korvaCode(run.log), 1008) << run.log;
        EXPECT_EQ(run.status, 3);
        EXPECT_TRUE(run.all("Pelto.Korva.ParameterEstimates").empty());
        std::filesystem::rename(s.dir() + "/kept", bw + entry);
    }
    EXPECT_EQ(e2e::runZav(s, fit).status, 0);
}

}  // namespace
