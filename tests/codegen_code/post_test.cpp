// The posterior code of a categorical model, written from fixed intercepts and run by the DATA
// step on fixed linear predictors, gives R's probabilities (tests/oracles/codegen_post) and the
// level of the largest posterior.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codegen/codreg.h"
#include "codegen/zcod.h"
#include "design/desrec.h"
#include "frame/state/zstate.h"
#include "zav/rt_data.h"
#include "tests/host_datastep/datastep_fixture.h"

namespace {

struct PostCase {
    const char* id;
    int link;          // 0 logit, 1 probit, 2 complementary log-log
    bool nominal;
    std::vector<double> intercepts;
};
const PostCase kCases[] = {
    {"binary-logit", 0, false, {0.5162367890564995}},
    {"ordinal-logit", 0, false, {-1.25, 0.3, 2.125}},
    {"ordinal-probit", 1, false, {-1.25, 0.3, 2.125}},
    {"ordinal-cloglog", 2, false, {-0.75, 0.6}},
    {"nominal", 0, true, {0.4, -1.1}},
};

// The oracle's rows: id, k, lp0, lp1, p0..p3 (empty cells missing).
struct OracleRow {
    std::string id;
    int k;
    double lp0, lp1, p[4];
};
std::vector<OracleRow> oracle() {
    std::ifstream in(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/codegen_post/post.csv");
    std::string line;
    std::getline(in, line);
    std::vector<OracleRow> rows;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream s(line);
        std::string cell;
        while (std::getline(s, cell, ',')) f.push_back(cell);
        while (f.size() < 8) f.emplace_back();
        auto num = [](const std::string& t) { return t.empty() ? NAN : std::stod(t); };
        rows.push_back({f[0], std::stoi(f[1]), num(f[2]), num(f[3]), {num(f[4]), num(f[5]), num(f[6]), num(f[7])}});
    }
    return rows;
}

// The target and posterior code of a k-level target named y with levels A, B, C, D.
std::vector<std::string> postCode(const PostCase& c, int k) {
    auto st = std::make_unique<ZSTATE>();
    static const char* texts[] = {"A", "B", "C", "D"};
    std::vector<char*> lev;
    for (int i = 0; i < k; ++i) lev.push_back(const_cast<char*>(texts[i]));
    ZVARDESC vd{};
    vd.name = "y";
    vd.namelen = 1;
    ZDESVAR t{};
    t.vdesc = &vd;
    t.nlev = k;
    t.keyw = 1;
    t.levtext = lev.data();
    t.ref = k - 1;   // the reference level as the set-up resolves the default (the last)
    st->target = &t;
    st->targetix = 0;
    st->targetcls = -1;
    st->link = c.link;
    st->nominal = c.nominal;
    st->nparm = k - 1;
    ZCOD cod{};
    cod.linesize = 78;
    cod.cmtopen = "***";
    cod.cmtclose = ";";
    std::memset(cod.prefix, ' ', 16);
    cod.prefix[0] = '_';
    ZCodeLines lines(78);
    cod.lines = &lines;
    zcodtgt(st.get(), &cod);
    zcodpost(st.get(), &cod, 0, c.intercepts.data());
    cod.lines = nullptr;
    return lines.lines();
}

class PostCode : public DataStepTest {};

TEST_F(PostCode, PosteriorsEqualR) {
    const std::vector<OracleRow> rows = oracle();
    for (const PostCase& c : kCases) {
        std::string data = "lp0,lp1\n";
        std::vector<OracleRow> mine;
        for (const OracleRow& r : rows)
            if (r.id == c.id) {
                mine.push_back(r);
                std::ostringstream s;
                s.precision(17);
                s << r.lp0 << "," << (std::isnan(r.lp1) ? std::string() : std::to_string(r.lp1)) << "\n";
                data += s.str();
            }
        ASSERT_FALSE(mine.empty()) << c.id;
        const int k = mine[0].k;
        write("lp.csv", data);
        std::string code;
        for (const std::string& l : postCode(c, k)) code += l + "\n";
        write("post.zav", code);
        // The nominal model's second predictor is -lp0/2, as in the oracle.
        ASSERT_EQ(run("data t.out; set t.lp; _LP0 = lp0; _LP1 = -lp0 / 2;\n%include '" + path("post.zav") +
                      "';\n p0 = _P0; p1 = _P1; p2 = _P2; p3 = _P3; run;\n"),
                  0)
            << c.id << "\n" << allLog() << code;
        const Table t = table("OUT");
        ASSERT_EQ(t.rows.size(), mine.size()) << c.id;
        for (size_t r = 0; r < mine.size(); ++r) {
            int best = 0;
            for (int i = 0; i < k; ++i) {
                const double got = t.at(r, "p" + std::to_string(i)).num, want = mine[r].p[i];
                EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::fabs(want)) + 1e-15)
                    << c.id << " lp " << mine[r].lp0 << " p" << i;
                if (i > 0 && want > mine[r].p[best] + 1e-8) best = i;
            }
            EXPECT_EQ(t.at(r, "I_y").str, std::string(1, (char)('A' + best))) << c.id << " lp " << mine[r].lp0;
        }
    }
}

// The saved code of the ordinal logit: a change of the generated text shows here. Regenerate on
// purpose only, with ZAV_UPDATE_GOLDEN=1, and review the difference like code.
TEST(PostCodeText, GoldenOrdinalLogit) {
    std::string got;
    for (const std::string& l : postCode(kCases[1], 4)) got += l + "\n";
    const std::string golden = std::string(ZAV_SOURCE_DIR) + "/tests/codegen_code/expected/ordinal_logit.zav";
    if (std::getenv("ZAV_UPDATE_GOLDEN")) std::ofstream(golden) << got;
    std::ifstream in(golden);
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(got, want.str());
}

}  // namespace
