// The decision computation of one observation on hand-made decision records: ties within the
// tolerance, losses, the return on investment at zero cost, the checks and fallbacks of the
// posteriors, and results that a failed call leaves.
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codegen/zdec.h"
#include "host/core/commands.h"
#include "host/core/vector.h"
#include "tests/host_datastep/datastep_fixture.h"
#include "zav/calls.h"
#include "zav/missing.h"

namespace {

// A categorical record of L levels and K decisions over owned arrays.
struct Record {
    ZDEC d{};
    std::vector<double> matrix, post, expecteds, rowbuf, costs, priors, oldpriors;
    std::string labels, levtext, decout = std::string(256, ' '), into = std::string(32, ' ');
    Record(int32_t L, std::vector<double> m, std::vector<std::string> labs, bool maximize = true) : matrix(std::move(m)) {
        const int32_t K = (int32_t)labs.size();
        d.nlev = L;
        d.ndec = K;
        d.npostvar = 1;
        d.maximize = maximize;
        d.nocost = 1;
        d.labelw = 8;
        for (auto& l : labs) labels += l + std::string(8 - l.size(), ' ');
        for (int32_t l = 0; l < L; ++l) levtext += "L" + std::to_string(l) + "  ";
        d.levw = 4;
        post.assign((size_t)L, 0.0);
        expecteds.assign((size_t)K, 0.0);
        rowbuf.assign((size_t)K, 0.0);
        d.matrix = matrix.data();
        d.post = post.data();
        d.expecteds = expecteds.data();
        d.rowbuf = rowbuf.data();
        d.labels = labels.data();
        d.levtext = levtext.data();
        d.decout = decout.data();
        d.decoutw = 256;
        d.intoout = into.data();
        d.intow = 4;
        double big = 0;
        for (double v : matrix) big = std::max(big, std::fabs(v));
        d.posttol = std::bit_cast<double>(0x3D60000000000002ull);
        d.dectol = d.posttol * big;
    }
    void withCosts(std::vector<double> c) {
        costs = std::move(c);
        d.costs = costs.data();
        d.nocost = 0;
        d.costsused = 1;
    }
    // One observation: posteriors, observed level (-1 none).
    int call(std::vector<double> p, int32_t lev = -1) {
        std::copy(p.begin(), p.end(), post.begin());
        d.chosen = -1;
        d.obsflag = lev >= 0;
        d.obslev = lev;
        return zdeccal(&d);
    }
    std::string chosen() const { return std::string(decout.data(), 8).substr(0, std::string(decout.data(), 8).find(' ')); }
};

// The log captured by the data-step fixture, and the host vector of the module side.
class DecisionComputation : public DataStepTest {
public:
    void SetUp() override {
        DataStepTest::SetUp();
        zavh::hostInit();
        zav_host = zavh::hostVector();
    }
};

TEST_F(DecisionComputation, ChoosesByTheRules) {
    {
        // Expected profits 10 and 10 + 1e-14 x the largest entry: the first wins.
        const double big = 1000.0;
        Record r(1, {10.0, 10.0 + 1e-14 * big, big}, {"a", "b", "c"});
        r.call({1.0});
        EXPECT_EQ(r.d.chosen, 2);   // c is far larger
        r.matrix[2] = 0.0;
        r.call({1.0});
        EXPECT_EQ(r.d.chosen, 0);
        EXPECT_EQ(r.chosen(), "a");
    }
    {
        // A loss record chooses the smallest expected loss; the observed level's row gives the
        // computed and best losses.
        Record r(2, {4, 1, 2, 9}, {"x", "y"}, false);
        EXPECT_EQ(r.call({0.5, 0.5}, 1), 0);
        EXPECT_EQ(r.chosen(), "x");   // 3 against 5
        EXPECT_DOUBLE_EQ(r.d.expected, 3.0);
        EXPECT_DOUBLE_EQ(r.d.conseq, 2.0);
        EXPECT_DOUBLE_EQ(r.d.best, 2.0);
        EXPECT_EQ(r.d.obsidx, 1);
    }
}

TEST_F(DecisionComputation, ReturnOnInvestmentAtZeroCost) {
    struct Case {
        const char* id;
        double entry, cost;
        char want;   // 'I', 'M', '.' or 'v' (the ratio)
    };
    for (Case c : {Case{"gain", 5, 0, 'I'}, Case{"loss", -5, 0, 'M'}, Case{"nothing", 0, 0, '.'},
                   Case{"ratio", 6, 3, 'v'}}) {
        Record r(1, {c.entry}, {"only"});
        r.withCosts({c.cost});
        r.call({1.0}, 0);
        if (c.want == 'v') {
            EXPECT_DOUBLE_EQ(r.d.roi, (c.entry - c.cost) / c.cost) << c.id;
        } else {
            EXPECT_EQ(std::bit_cast<uint64_t>(r.d.roi), std::bit_cast<uint64_t>(zavmiss::value(c.want))) << c.id;
        }
    }
}

TEST_F(DecisionComputation, PosteriorChecksAndFallbacks) {
    Record r(3, {1, 0, 0, 1, 2, 2}, {"a", "b"});
    // Posteriors that sum to 1.1 are divided by it; 1.2 is used with the letter P and result 4.
    EXPECT_EQ(r.call({0.2, 0.3, 0.6}), 0);
    EXPECT_DOUBLE_EQ(r.post[2], 0.6 / 1.1);
    EXPECT_EQ(r.call({1.2, 0.0, 0.0}), 4);
    EXPECT_EQ(r.d.warn[2], 'P');
    EXPECT_TRUE(logHas("WARNING: Some posterior probabilities exceed 1."));
    // A negative posterior: unusable, every result missing, and nothing of the last call stays.
    EXPECT_EQ(r.call({0.5, -0.1, 0.6}), 108);
    EXPECT_TRUE(std::isnan(r.post[0]) && std::isnan(r.d.expected) && std::isnan(r.d.conseq));
    EXPECT_EQ(r.chosen(), "");
    // No positive posterior without priors: equal shares, and the log says so every time.
    Record q(4, {1, 2, 3, 4}, {"a"});
    EXPECT_EQ(q.call({0, 0, 0, 0}), 4);
    EXPECT_DOUBLE_EQ(q.post[3], 0.25);
    EXPECT_TRUE(logHas("WARNING: The posterior probabilities are unusable, but no prior probabilities have been "
                       "specified,  will all be set to 0.25"));
    // With priors the posteriors become the priors.
    Record p(2, {1, 0, 0, 1}, {"a", "b"});
    p.priors = {0.3, 0.7};
    p.oldpriors = {0.5, 0.5};
    p.d.priors = p.priors.data();
    p.d.oldpriors = p.oldpriors.data();
    EXPECT_EQ(p.call({0, 0}), 4);
    EXPECT_DOUBLE_EQ(p.post[1], 0.7);
    EXPECT_EQ(p.chosen(), "b");
    // Adjusted to the priors: a = (q / t) p / sum.
    EXPECT_EQ(p.call({0.5, 0.5}), 0);
    EXPECT_DOUBLE_EQ(p.post[0], 0.3);
    EXPECT_EQ(p.d.intoidx, 1);
}

TEST_F(DecisionComputation, MissingCostAndUnknownLevel) {
    Record r(2, {3, 1, 0, 2}, {"a", "b"});
    r.withCosts({1, zavmiss::value('.')});
    EXPECT_EQ(r.call({0.5, 0.5}, 0), 4);
    EXPECT_EQ(r.d.warn[3], 'C');
    EXPECT_EQ(r.chosen(), "");
    EXPECT_TRUE(std::isnan(r.d.expected) && std::isnan(r.d.invcost));
    // A level outside the levels whose text is none of them: a decision, no consequence.
    r.costs[1] = 0.5;
    r.d.obstext = const_cast<char*>("ZZ  ");
    EXPECT_EQ(r.call({0.5, 0.5}, 7), 0);
    EXPECT_EQ(r.d.obsidx, 2);
    EXPECT_TRUE(std::isnan(r.d.conseq));
    EXPECT_FALSE(std::isnan(r.d.invcost));
    EXPECT_TRUE(logHas("WARNING: Some target values are not levels of the target."));
}

}  // namespace
