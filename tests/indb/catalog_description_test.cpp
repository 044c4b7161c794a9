// The model description of a step fed from the summary-database catalog of PROC TIRN: interval
// inputs carry the catalog's statistics (checked against numpy: tests/oracles/model_description),
// class inputs their level texts in the catalog's order and their format, effects become terms
// of the variables' entries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "design/desctx.h"
#include "design/desrec.h"
#include "design/effect.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/support/modglobals.h"
#include "host/core/log.h"
#include "host/core/program.h"
#include "host/core/commands.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "host/data/dataset_api.h"
#include "indb/wide.h"
#include "indb/zmdvar.h"
#include "tests/support/checked_run.h"

namespace {

const std::string kOracles = std::string(ZAV_SOURCE_DIR) + "/tests/oracles/model_description";

// numpy's statistics of the fixture: name -> mean, std, max, min.
std::map<std::string, std::array<double, 4>> oracle() {
    std::map<std::string, std::array<double, 4>> m;
    std::ifstream in(kOracles + "/stats.txt");
    std::string n;
    std::array<double, 4> v;
    while (in >> n >> v[0] >> v[1] >> v[2] >> v[3]) m[n] = v;
    return m;
}

// The catalog WORK.<name> with its class records and levels.
ZQMARENA* readCatalog(const char* name) {
    char lib[32];
    std::memset(lib, ' ', 32);
    std::memcpy(lib, "WORK", 4);
    ZQMNAME n{};
    n.len = (uint16_t)std::strlen(name);
    std::memcpy(n.text, name, n.len);
    ZQMARENA* a = nullptr;
    if (zcatinfo(lib, &n, &a, 1) != 0 || zcatclas(a, 0) != 0 || zcatlevl(a) != 0) return nullptr;
    return a;
}

ZVARDESC* descriptor(ZDATASET* ds, const char* name) {
    int num = 0;
    ZVARDESC* d = nullptr;
    if (xvfind(ds, name, (int)std::strlen(name), &num, 0) != 0 || xvname(ds, num, &d) != 0) return nullptr;
    return d;
}

std::string narrow(const char16_t* p, int64_t n) { return p ? zsqlnarrow(std::u16string_view(p, (size_t)n)) : ""; }

// Run body in a step with the description of LOC.MD and the catalog WORK.C. The description is
// in the step's pool (its table without index) or, indexed, in a pool of its own (its table
// looks variables up through its index).
void withCatalog(const std::function<void(ZMDCTX&, ZDATASET*)>& body, bool indexed = false) {
    zavh::hostInit();
    zav_host = zavh::hostVector();
    zav_toolkit = zav_host->toolkit;
    const std::string prog = "libname loc csv '" + kOracles + "';\n"
                             "proc tirn data=loc.md catalog=work.c; class g; var x y; target y; run;\n";
    std::string log;
    zavh::theLog().setObserver([&](const std::string& l) { log += l + "\n"; }, false);
    ASSERT_EQ(zavcheck::runProgram(prog, "t.zav").highest, 0) << log;
    zavh::runStep("DESC", [&] {
        std::string e;
        ZDATASET* ds = zavh::data::openDataSet("loc.md", zavh::data::OpenMode::Input, {}, &e);
        ASSERT_TRUE(ds) << e;
        ZQMARENA* cat = readCatalog("C");
        ASSERT_TRUE(cat);
        VQPOOLSPEC spec{};
        VQPOOL* pool = vqPoolCreate(ztoolkit(), &spec, nullptr, "WORKPOOL");
        ZMDCTX ctx{};
        ctx.pool = pool;
        ctx.catalog = cat;
        ctx.flag = 1;
        ASSERT_EQ(zmdcreate(indexed ? nullptr : pool, &ctx.desc), 0);
        ASSERT_EQ(ctx.desc->vartab->index != nullptr, indexed);
        body(ctx, ds);
        log.clear();
        zmdfree(&ctx.desc);
        poolDestroy(pool);
        zavh::data::closeDataSet(ds, false, &e);
    });
    zavh::theLog().setObserver(nullptr, true);
}

}  // namespace

TEST(CatalogDescription, VariablesHoldTheCatalog) {
    const auto want = oracle();
    ASSERT_EQ(want.size(), 2u);
    const auto check = [&](ZMDCTX& ctx, ZDATASET* ds) {
        ZVARNODE* x = zmdvar(&ctx, descriptor(ds, "x"), ZVR_INPUT);
        ZVARNODE* y = zmdvar(&ctx, descriptor(ds, "y"), ZVR_TARGET);
        ZVARNODE* g = zmdvar(&ctx, descriptor(ds, "g"), ZVR_INPUT);
        ASSERT_TRUE(x && y && g);
        for (const auto& [v, name] : {std::pair{x, "x"}, std::pair{y, "y"}}) {
            SCOPED_TRACE(name);
            const auto& o = want.at(name);
            EXPECT_EQ(v->levelkind, ZVL_INTERVAL);
            EXPECT_EQ(v->scaling, 3);
            EXPECT_EQ(v->format, nullptr);
            ASSERT_TRUE(v->stats);
            EXPECT_EQ(v->stats->classflag, 0);
            // The mean is over the non-missing values (x has one missing value).
            EXPECT_NEAR(v->stats->mean, o[0], 1e-13 * std::fabs(o[0]));
            EXPECT_NEAR(v->stats->std, o[1], 1e-13 * o[1]);
            EXPECT_EQ(v->stats->max, o[2]);
            EXPECT_EQ(v->stats->min, o[3]);
        }
        EXPECT_EQ(narrow(x->name, x->namelen), "x");
        EXPECT_EQ(y->role, ZVR_TARGET);
        // The class input: its levels as the catalog orders them, its format and widths.
        EXPECT_EQ(g->levelkind, ZVL_CLASS);
        EXPECT_EQ(g->valuekind, 0);
        EXPECT_EQ(g->scaling, 0);
        ASSERT_TRUE(g->stats);
        EXPECT_EQ(g->stats->classflag, 1);
        ASSERT_EQ(g->stats->nlevels, 4);
        const int w = g->stats->levwidth;
        ASSERT_GE(w, 2);
        std::vector<std::string> levels;
        for (int i = 0; i < 4; ++i) {
            std::string s = narrow(g->stats->levels + (size_t)i * w, w);
            levels.push_back(s.substr(0, s.find_last_not_of(' ') + 1));
        }
        // The catalog keeps the normalised formatted texts, ordered by the unformatted values.
        EXPECT_EQ(levels, (std::vector<std::string>{"ON", "A", "B", "C"}));
        const ZVARDESC* gd = descriptor(ds, "g");
        EXPECT_EQ(g->fmtwidth, gd->fwidth);
        EXPECT_EQ(g->storagelen, gd->dwidth);
        // A variable is described once, whatever role it is asked for again.
        EXPECT_EQ(zmdvar(&ctx, descriptor(ds, "x"), ZVR_TARGET), x);
        EXPECT_EQ(x->role, ZVR_INPUT);
        EXPECT_EQ(ctx.desc->vartab->nvars, 3);
    };
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "list");
        withCatalog(check, indexed);
    }
}

TEST(CatalogDescription, FrequencyVariable) {
    std::string log;
    withCatalog([&](ZMDCTX& ctx, ZDATASET* ds) {
        zavh::theLog().setObserver([&](const std::string& l) { log += l + "\n"; }, false);
        EXPECT_EQ(zmdvar(&ctx, descriptor(ds, "y"), ZVR_FREQ), nullptr);
    });
    EXPECT_EQ(log, "the tirn catalog does not contain a freq variable y\n");
}

TEST(CatalogDescription, EffectsBecomeTerms) {
    const auto check = [&](ZMDCTX& ctx, ZDATASET* ds) {
        ZVARNODE* x = zmdvar(&ctx, descriptor(ds, "x"), ZVR_INPUT);
        ZVARNODE* g = zmdvar(&ctx, descriptor(ds, "g"), ZVR_INPUT);
        ASSERT_TRUE(x && g);
        // A design record of one class and one continuous variable: intercept, g, x*g.
        ZDESVAR classv[1] = {}, contv[1] = {};
        classv[0].vdesc = descriptor(ds, "g");
        contv[0].vdesc = descriptor(ds, "x");
        ZDESREC rec{};
        rec.nclass = 1;
        rec.classv = classv;
        rec.ncontv = 1;
        rec.contv = contv;
        ZDESCTX dctx{};
        dctx.design = &rec;
        ctx.design = &dctx;
        int32_t zero[1] = {0};
        char icpt[] = "Intercept", gname[] = "g", xg[] = "x*g";
        ZEFFECT pg{}, pxg{};
        pg.efname = gname;
        pg.eflen = 1;
        pxg.efname = xg;
        pxg.eflen = 3;
        ZMEFF e0{}, e1{}, e2{};
        e0.mename = icpt;
        e1.mepeff = &pg;
        e1.mencross = e1.menclass = 1;
        e1.mecrossl = e1.meclassl = zero;
        e1.mencol = 3;
        e2.mepeff = &pxg;
        e2.mencont = 1;
        e2.mecontl = zero;
        e2.mencross = e2.menclass = 1;
        e2.mecrossl = e2.meclassl = zero;
        e2.mencol = 4;
        ASSERT_EQ(zmdeff(&ctx, &e0), 0);
        ASSERT_EQ(zmdeff(&ctx, &e1), 0);
        ASSERT_EQ(zmdeff(&ctx, &e2), 0);
        ZMDESC* d = ctx.desc;
        ASSERT_EQ(d->nterms, 3);
        const ZMDTERM* t0 = d->first;
        const ZMDTERM* t1 = t0->next;
        const ZMDTERM* t2 = t1->next;
        EXPECT_EQ(narrow(t0->name, t0->namelen), "Intercept");
        EXPECT_EQ(t0->kind, ZMT_NONE);
        EXPECT_EQ(narrow(t1->name, t1->namelen), "g");
        EXPECT_EQ(t1->kind, ZMT_CLASS1);
        EXPECT_EQ(t1->members[0], g);
        EXPECT_EQ(t1->colnum, 0);   // a single-member term gets no column count
        EXPECT_EQ(narrow(t2->name, t2->namelen), "x*g");
        EXPECT_EQ(t2->kind, ZMT_MIXED);
        EXPECT_EQ(t2->members[0], g);
        EXPECT_EQ(t2->members[1], x);
        EXPECT_EQ(t2->colnum, 4);
        ASSERT_EQ(d->zmdfinish(d), 0);
        EXPECT_EQ(d->modelkind, 7);
        // An effect of a variable never described fails.
        ZDESVAR other[1] = {};
        other[0].vdesc = descriptor(ds, "y");
        rec.contv = other;
        ZMEFF e3 = e2;
        e3.mencross = e3.menclass = 0;
        EXPECT_EQ(zmdeff(&ctx, &e3), 1);
    };
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "list");
        withCatalog(check, indexed);
    }
}
