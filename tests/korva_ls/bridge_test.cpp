// The naming bridge zavnnmsr: its naming rules, the base names and labels it gives the procedure
// through the real module, and a bridge without a naming routine; the parameter names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "../results_tables/tables_fixture.h"
#include "fitting/fitwork.h"
#include "frame/state/zstate.h"
#include "host/core/options.h"
#include "host/ext/zavnnmsr/rules.h"
#include "ls_fixture.h"
#include "results/report.h"
#include "zav/calls.h"
#include "zav/nnmsr.h"

namespace {

std::string textOf(const ZNMTEXT* t) { return t && t->text ? std::string(t->text, t->len) : std::string("<none>"); }

struct RuleCase {
    const char* id;
    const char* target;
    const char* level;
    const char* name;
    const char* label;
};
const RuleCase kRules[] = {
    {"plain", "bwt", "", "____bwt", "bwt"},
    {"level", "low", "  1 ", "____low1", "low=1"},
    {"odd-characters", "y", "a b-c", "____ya_b_c", "y=a b-c"},
    {"digit-level", "r", "12", "____r12", "r=12"},
    {"long", "a_very_long_target_variable_name", "", "____a_very_long_target_variable_", "a_very_long_target_variable_name"},
};

TEST(NamingRules, BaseNamesAndLabels) {
    for (const RuleCase& c : kRules) {
        std::string n = zavnm::baseName(c.target, c.level);
        EXPECT_EQ(n, c.name) << c.id;
        EXPECT_LE(n.size(), 32u) << c.id;
        EXPECT_EQ(zavnm::baseLabel(c.target, c.level), c.label) << c.id;
    }
    EXPECT_EQ(zavnm::baseLabel(std::string(300, 'x')).size(), 256u);
    EXPECT_EQ(zavnm::validName("9lives", 32), "_9lives");
    EXPECT_EQ(zavnm::validName("", 32), "_");
}

// Through the module: a linear model with a scored role that asks for standardized residuals
// gets its base name, base label, residual and second-family labels.
TEST(NamingBridge, LinearPathFillsEverySlot) {
    Delivered d = deliver([&](ZOUTOBJ* mgr) {
        lstest::LsRun run;
        run.build(lstest::mainModel(false), mgr);
        ZSTATE* st = run.st.get();
        ZROLE role{};
        role.stdres = 1;
        st->roles = &role;
        EXPECT_EQ(zoutnames(st), 0);
        const ZFITWORK* fw = zfitwork(st);
        EXPECT_EQ(textOf(fw->nmbase[0]), "____bwt");
        EXPECT_EQ(textOf(fw->lbbase[0]), "bwt");
        EXPECT_EQ(textOf(fw->lbres[0]), "bwt");
        EXPECT_EQ(textOf(fw->lbres2[0]), "bwt");
        auto* b = reinterpret_cast<ZNMBLOCK*>(st->nmbridge);
        EXPECT_NE(b->module, nullptr);
        ASSERT_NE(b->release, nullptr);
        b->release(b);
        xmodfree(b->module);
        st->roles = nullptr;
    });
    EXPECT_EQ(d.code, 0);
}

// A bridge whose decision-naming routine is set but whose naming routine is not refuses the
// request (the routine called is the one tested), with the warning of the naming requests.
TEST(NamingBridge, MissingNamingRoutineRefused) {
    Delivered d = deliver([&](ZOUTOBJ* mgr) {
        lstest::LsRun run;
        run.build(lstest::mainModel(false), mgr);
        ZSTATE* st = run.st.get();
        ZNMBLOCK b{};
        ZNMREQ req{};
        b.request = &req;
        b.decnaming = [](ZNMBLOCK*, ZNMDECREQ*) { return 0; };
        EXPECT_EQ(zoutnamereq(st, &b), 1);
    });
    bool warned = false;
    for (const auto& l : d.log) warned |= l.find("naming bridge refused") != std::string::npos;
    EXPECT_TRUE(warned);
}

}  // namespace

namespace {

// The parameter names of a least-squares fit: the intercept by the VALIDVARNAME rule, then the
// design columns by their composed names.
TEST(ParameterNames, InterceptByNameRuleThenColumns) {
    struct Case {
        const char* rule;
        const char* intercept;
    } cases[] = {{"V7", "Intercept"}, {"V6", "INTERCEP"}};
    for (const Case& c : cases) {
        zavh::setOption("VALIDVARNAME", c.rule, nullptr);
        deliver([&](ZOUTOBJ* mgr) {
            lstest::LsRun run;
            run.build(lstest::mainModel(true), mgr);
            ZSTATE* st = run.st.get();
            EXPECT_EQ(zparnames(st), 0);
            const ZFITWORK* fw = zfitwork(st);
            auto text = [](const ZCTEXT& t) { return std::string(t.text, t.len); };
            EXPECT_EQ(text(fw->parname[0]), c.intercept) << c.rule;
            EXPECT_EQ(text(fw->parlabel[0]), "Intercept") << c.rule;
            EXPECT_EQ(fw->parnamex, fw->parname + 1);
            // race (3 columns under GLM), then smoke.
            EXPECT_EQ(text(fw->parnamex[0]).substr(0, 4), "race") << c.rule;
            uint32_t longest = 0;
            for (int i = 0; i <= run.c; ++i) longest = std::max<uint32_t>(longest, fw->parname[i].len);
            EXPECT_EQ(fw->maxparname, longest);
            EXPECT_EQ(st->parmnames, fw->parname);
        });
        zavh::resetOptions();
    }
}

}  // namespace
