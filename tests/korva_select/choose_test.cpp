// The final-model choice among saved step models, and the hierarchy relation of model effects
// that the selection steps obey.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codegen/zdec.h"
#include "design/desrec.h"
#include "design/relation.h"
#include "frame/select/selstep.h"
#include "frame/state/zstate.h"

namespace {

const double NaN = std::nan("");

// One saved step: its parameters, criterion and fit value; complete false for a step whose refit
// failed (the record was made, the fit never reported it).
struct Step {
    int32_t nparms;
    double crit;
    double fitval;
    bool complete = true;
};

struct Case {
    const char* id;
    int32_t choose;            // CHOOSE= code
    std::vector<Step> steps;   // steps 0, 1, ...
    int32_t want;              // the chosen step, -1 none
    int32_t maximize = -1;     // with a decision record: 1 profits, 0 losses; -1 none
};

const Case kCases[] = {
    // CHOOSE=NONE took the incomplete record of a failed last refit: the last completed step wins.
    {"none-failed-refit-tail", 0, {{1, NaN, 9}, {2, NaN, 8}, {3, NaN, NaN, false}}, 1},
    {"none-last-step", 0, {{1, NaN, 9}, {2, NaN, 8}, {3, NaN, 7}}, 2},
    {"aic-failed-refit-never-wins", 1, {{1, 50, 9}, {2, 40, 8}, {3, NaN, NaN, false}}, 1},
    // A missing AIC once counted as -1.34e154 and always won.
    {"aic-missing-never-wins", 1, {{1, 50, 9}, {2, NaN, 8}, {3, 45, 7}}, 2},
    {"aic-perfect-fit-wins", 1, {{1, 50, 9}, {2, NaN, 0}, {3, 45, 7}}, 1},
    {"sbc-tie-fewer-parameters", 2, {{3, 100.0 * (1 + 5e-14), 9}, {2, 100, 8}, {4, 120, 7}}, 1},
    {"sbc-tie-equal-parameters-earlier", 2, {{2, 100, 9}, {2, 100.0 * (1 + 5e-14), 8}}, 0},
    {"sbc-no-tie-beyond-tolerance", 2, {{2, 100, 9}, {3, 100.0 * (1 - 1e-12), 8}}, 1},
    {"xerror-missing-never-wins", 7, {{1, NaN, 0}, {2, 30, 8}}, 1},
    {"aic-none-usable", 1, {{1, NaN, 9}, {2, NaN, 8}}, -1},
    // Decision criteria: the largest profit wins, the smallest loss.
    {"xdecdata-profit-largest", 11, {{1, 10, 9}, {2, 30, 8}, {3, 20, 7}}, 1, 1},
    {"xdecdata-loss-smallest", 11, {{1, 10, 9}, {2, 30, 8}, {3, 20, 7}}, 0, 0},
};

class ChooseStep : public ::testing::TestWithParam<Case> {};

TEST_P(ChooseStep, PicksTheStep) {
    const Case& c = GetParam();
    auto st = std::make_unique<ZSTATE>();
    std::memset(st.get(), 0, sizeof(ZSTATE));
    st->choose = c.choose;
    ZDEC dec{};
    dec.maximize = c.maximize;
    if (c.maximize >= 0) st->decision = &dec;
    std::vector<ZSTEPREC> recs(c.steps.size());
    for (size_t i = 0; i < recs.size(); ++i) {
        ZSTEPREC& r = recs[i];
        std::memset(&r, 0, sizeof r);
        r.stepnum = (int32_t)i;
        r.nparms = c.steps[i].nparms;
        r.crit = c.steps[i].crit;
        r.fitval = c.steps[i].fitval;
        r.storepos = c.steps[i].complete ? (uint32_t)(100 * i) : UINT32_MAX;
        r.next = i + 1 < recs.size() ? &recs[i + 1] : nullptr;
    }
    st->stephead = &recs[0];
    st->steptail = &recs.back();
    st->stepno = (int32_t)recs.size();
    const ZSTEPREC* s = zselchoose(st.get());
    if (c.want < 0) {
        EXPECT_EQ(s, nullptr) << c.id;
        return;
    }
    ASSERT_NE(s, nullptr) << c.id;
    EXPECT_EQ(s->stepnum, c.want) << c.id;
}

INSTANTIATE_TEST_SUITE_P(Cases, ChooseStep, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string n = info.param.id;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

// A model effect for the relation: its continuous variables and class variables (indexes).
struct Eff {
    std::vector<int32_t> cont, cls;
    ZMEFF m{};
    Eff(std::vector<int32_t> c, std::vector<int32_t> k) : cont(std::move(c)), cls(std::move(k)) {
        m.mencont = (int32_t)cont.size();
        m.mecontl = cont.data();
        m.menclass = (int32_t)cls.size();
        m.meclassl = cls.data();
    }
};

TEST(HierarchyRelation, ContainmentOfEffects) {
    Eff x({0}, {}), xx({0, 0}, {}), a({}, {0}), ab({}, {0, 1}), ax({0}, {0}), bx({0}, {1}), z({1}, {});
    struct {
        const char* id;
        const ZMEFF* a;
        const ZMEFF* b;
        int32_t all, cls;   // zhierrel, zhierrelc
    } cases[] = {
        {"same", &x.m, &x.m, 0, 0},
        {"x*x-contains-x", &xx.m, &x.m, 1, 999},
        {"x-inside-x*x", &x.m, &xx.m, -1, 999},
        {"A-inside-A*B", &a.m, &ab.m, -1, -1},
        {"A*B-contains-A", &ab.m, &a.m, 1, 1},
        {"A*x-unrelated-B*x", &ax.m, &bx.m, 999, 999},
        {"A*x-contains-x", &ax.m, &x.m, 1, 1},
        {"x-unrelated-z", &x.m, &z.m, 999, 999},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zhierrel(c.a, c.b), c.all) << c.id;
        EXPECT_EQ(zhierrelc(c.a, c.b), c.cls) << c.id;
    }
}

TEST(SpecialMissing, Codes) {
    auto third = [](double v) {
        uint64_t b;
        std::memcpy(&b, &v, 8);
        return (int)((b >> 40) & 0xFF);
    };
    EXPECT_EQ(third(zspecmiss('_')), 0xD2);
    EXPECT_EQ(third(zspecmiss('-')), 0xD2);
    EXPECT_EQ(third(zspecmiss('.')), 0xD1);
    EXPECT_EQ(third(zspecmiss('A')), 0xBE);
    EXPECT_EQ(third(zspecmiss('z')), 0xA5);
    EXPECT_EQ(third(zspecmiss('#')), 0xD1);
}

}  // namespace
