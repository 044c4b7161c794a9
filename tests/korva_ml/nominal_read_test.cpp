// The nominal fit's training read on a data set of the host's own format (a mapped file): the
// rows copied to the row cache (a one-byte target first, so the inputs are not where a row can be
// borrowed from: the block read gives the file's pages back as it goes) and the rows borrowed
// from the records (a numeric target first), each read by the calling thread and by the block
// read on one and on four threads, with a summary catalog and without: the same estimates,
// standard errors and -2 log L within 1e-10 of the calling thread's read with the catalog.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "mlrun.h"

namespace {

// n rows of a target of four levels (drawn from a generalized logit of the five inputs by a
// fixed linear congruential sequence) and the inputs; with text, the target is A to D (stored in
// one byte), else 1 to 4.
std::string nominalCsv(int n, bool text) {
    std::string s = "y,x1,x2,x3,x4,x5\n";
    uint64_t state = 20261218;
    auto unif = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (double)(state >> 11) * 0x1.0p-53;
    };
    const double b[3][6] = {{0.2, 0.8, -0.5, 0.3, 0.0, 0.4}, {-0.1, -0.6, 0.7, 0.2, 0.5, -0.3}, {0.3, 0.1, 0.2, -0.8, 0.6, 0.2}};
    char line[256];
    for (int i = 0; i < n; ++i) {
        double x[5], e[4], S = 1.0;
        for (double& v : x) v = 4.0 * unif() - 2.0;
        for (int j = 0; j < 3; ++j) {
            double eta = b[j][0];
            for (int c = 0; c < 5; ++c) eta += b[j][c + 1] * x[c];
            S += e[j] = std::exp(eta);
        }
        e[3] = 1.0;
        double u = unif() * S, c = 0.0;
        int l = 0;
        while (l < 3 && (c += e[l]) < u) ++l;
        std::snprintf(line, sizeof line, text ? "%c,%.6f,%.6f,%.6f,%.6f,%.6f\n" : "%d,%.6f,%.6f,%.6f,%.6f,%.6f\n",
                      text ? 'A' + l : 1 + l, x[0], x[1], x[2], x[3], x[4]);
        s += line;
    }
    return s;
}

TEST(NominalRead, EveryReadGivesTheSameEstimates) {
    struct Case {
        const char* id;
        bool text;   // a one-byte target: the rows are copied; else borrowed
    };
    const Case cases[] = {{"copied", true}, {"borrowed", false}};
    for (const Case& c : cases) {
        mltest::Lib lib;
        lib.write("nom.csv", nominalCsv(30000, c.text));
        const std::string setup = "libname w '" + lib.dir() + "';\ndata w.nom; set t.nom; run;\n" +
                                  "proc tirn data=w.nom catalog=w.cat; class y; var x1-x5; target y; run;\n";
        auto run = [&](bool catalog, const std::string& perf) {
            return e2e::runZav(lib, setup + "proc korva data=w.nom" + (catalog ? " tirncat=w.cat" : "") +
                                        ";\n  class y;\n  model y = x1 x2 x3 x4 x5 / link=mlogit;\n"
                                        "  nloptions gconv=1e-20 absgconv=1e-10;\n" + perf + "run;\n");
        };
        const e2e::ZavRun ref = run(true, "");
        ASSERT_EQ(ref.status, 0) << c.id << "\n" << ref.log;
        const auto a = ref.all("Pelto.Korva.ParameterEstimates");
        ASSERT_EQ(a.size(), 1u);
        ASSERT_EQ(a[0]->rows.size(), 18u) << c.id;
        const double ll = ref.all("Pelto.Korva.GlobalTest")[0]->num(0, "Neg2LogLike");
        for (bool catalog : {true, false})
            for (const char* perf : {"", "  performance threads cpucount=1 force;\n", "  performance threads cpucount=4 force;\n"}) {
                const std::string at = std::string(c.id) + (catalog ? " catalog" : " no catalog") + " [" + perf + "]";
                const e2e::ZavRun r = run(catalog, perf);
                ASSERT_EQ(r.status, 0) << at << "\n" << r.log;
                const auto b = r.all("Pelto.Korva.ParameterEstimates");
                ASSERT_EQ(b.size(), 1u) << at;
                ASSERT_EQ(b[0]->rows.size(), a[0]->rows.size()) << at;
                for (size_t row = 0; row < a[0]->rows.size(); ++row)
                    for (const char* col : {"Estimate", "StdErr"}) {
                        const double x = a[0]->num(row, col), y = b[0]->num(row, col);
                        EXPECT_NEAR(y, x, 1e-10 * std::max(std::fabs(x), 1.0)) << at << " row " << row << " " << col;
                    }
                EXPECT_NEAR(r.all("Pelto.Korva.GlobalTest")[0]->num(0, "Neg2LogLike"), ll, 1e-10 * ll) << at;
            }
    }
}

}  // namespace
