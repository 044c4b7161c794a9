// Candidates whose tests tie: the effect earlier in the MODEL statement enters, or leaves.
#include <gtest/gtest.h>

#include <string>

#include "selpath.h"

using seltest::trimmed;

namespace {

// Data closed under swapping x1 and x2 (each row also with the two exchanged): every test of x1
// equals that of x2 up to rounding. y is an interval target, c a binary one.
void writeSymmetric(seltest::Library& lib) {
    std::string csv = "y,c,x1,x2\n";
    const double a[] = {1.3, 2.9, 0.4, 3.7, 2.2, 1.8, 4.1, 0.9, 3.3, 2.6};
    const double b[] = {2.1, 0.7, 3.5, 1.4, 2.8, 4.0, 1.1, 3.0, 0.5, 1.9};
    const double y[] = {5.2, 4.1, 6.3, 3.9, 5.5, 4.8, 6.0, 4.4, 5.1, 5.7};
    const char* c[] = {"q", "p", "q", "p", "p", "q", "p", "q", "q", "p"};
    for (int i = 0; i < 10; ++i)
        for (int swap = 0; swap < 2; ++swap)
            csv += std::to_string(y[i]) + "," + c[i] + "," + std::to_string(swap ? b[i] : a[i]) + "," +
                   std::to_string(swap ? a[i] : b[i]) + "\n";
    lib.write("sym.csv", csv);
}

struct TieCase {
    const char* id;
    const char* model;      // the MODEL statement
    const char* table;      // the step's candidate table and the column of its test
    const char* column;
    const char* summary;    // the summary and its effect column
    const char* effect;
    const char* first;      // the effect of step 1
};
const TieCase kTies[] = {
    {"enter-x1-first", "model c = x1 x2 / selection=forward slentry=0.99", "Pelto.Korva.EffectToEnter", "ScoreChiSq",
     "Pelto.Korva.ForwardSummary", "EffectEntered", "x1"},
    {"enter-x2-first", "model c = x2 x1 / selection=forward slentry=0.99", "Pelto.Korva.EffectToEnter", "ScoreChiSq",
     "Pelto.Korva.ForwardSummary", "EffectEntered", "x2"},
    {"leave-x1-first", "model y = x1 x2 / selection=backward slstay=0.05", "Pelto.Korva.EffectToRemove", "FValue",
     "Pelto.Korva.BackwardSummary", "EffectRemoved", "x1"},
    {"leave-x2-first", "model y = x2 x1 / selection=backward slstay=0.05", "Pelto.Korva.EffectToRemove", "FValue",
     "Pelto.Korva.BackwardSummary", "EffectRemoved", "x2"},
};

TEST(KorvaSelectTies, TheEarlierEffectEntersOrLeaves) {
    for (const TieCase& t : kTies) {
        seltest::Library lib;
        writeSymmetric(lib);
        const e2e::ZavRun r = e2e::runZav(lib,
            "proc tirn data=t.sym catalog=work.sym; class c; var y x1 x2; target y; run;\n"
            "proc korva data=t.sym tirncat=work.sym;\n"
            "  class c;\n"
            "  " + std::string(t.model) + " details;\n"
            "  nloptions gconv=1e-12;\n"
            "run;\n");
        ASSERT_EQ(r.status, 0) << t.id << "\n" << r.log;
        const auto cand = r.all(t.table);
        ASSERT_FALSE(cand.empty()) << t.id;
        ASSERT_EQ(cand[0]->rows.size(), 2u) << t.id;
        EXPECT_GT(cand[0]->num(0, t.column), 1e-3) << t.id;   // a test with something to compare
        EXPECT_NEAR(cand[0]->num(0, t.column), cand[0]->num(1, t.column), 1e-9 * cand[0]->num(0, t.column)) << t.id;
        const auto summary = r.all(t.summary);
        ASSERT_EQ(summary.size(), 1u) << t.id;
        ASSERT_GE(summary[0]->rows.size(), 1u) << t.id << "\n" << r.listing;
        EXPECT_EQ(trimmed(summary[0]->text(0, t.effect)), t.first) << t.id;
    }
}

}  // namespace
