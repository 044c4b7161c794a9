// The design on its main road: PROC TIRN makes the summary-database catalog of a real data set
// (mtcars, esoph), the fitting set-up (zdesprep) runs on a procedure state made by the test, and
// the design rows that the observation readers and row builders produce are compared with R's
// model.matrix (fixtures and scripts in tests/oracles/design).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <memory>

#include "design/desctx.h"
#include "design/desrow.h"
#include "design/readers.h"
#include "fitting/setup.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "host/core/program.h"
#include "host/data/dataset_api.h"
#include "design_host.h"
#include "oracle_io.h"
#include "zav/missing.h"

using namespace dtest;

namespace {

using ReaderFn = int32_t (*)(ZDESCTX*, double*, double*, double*);
using RowFn = int32_t (*)(ZDESCTX*, const double*, const int32_t*, double*, const char*, void*, const int32_t*, double**);

// Coding options of one class variable.
struct ClassOpt {
    int32_t param = ZPC_EFFECT;
    int32_t ref = ZREF_LAST;
    std::string reftext{};   // the quoted reference level (ref ZREF_QUOTED)
};

// A design to set up: training data, catalog, class variables, effects and coding.
struct DesignRun {
    std::string data = "T.MTCARS";
    std::string catalog = "MTSUM";
    std::vector<std::string> classes;
    std::string effects;
    std::string response = "mpg";
    std::string target{};           // a class target (then no response variable)
    bool reduced = true;            // full-rank coding (else CODING=GLM)
    bool preindexed = false;        // class values arrive as catalog level numbers
    int32_t ndecvar = 0;
    std::map<std::string, ClassOpt> opts{};
};

// The state of a set-up design, alive inside its step.
struct Built {
    ZSTATE* st = nullptr;
    ZDESREC* d = nullptr;
    ZDATASET* ds = nullptr;
    ZQMARENA* cat = nullptr;
    int prep = -1;                  // zdesprep's result
};

// The trimmed name of a host variable descriptor.
std::string nameOf(const ZVARDESC* vd) { return vd && vd->name ? std::string(vd->name, vd->namelen) : ""; }

std::string trimmed(const char* f, int w) {
    std::string s(f, (size_t)w);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The display text (catalog's third level table) of design level l of class variable i.
std::string display(const Built& b, int32_t i, int32_t l) {
    const ZQMCLSENT& e = b.cat->clstab[b.st->clscat[i]];
    int32_t stored = b.st->clslevcat[i][l];
    return trimmed(e.lev3 + (int64_t)stored * e.rec.w3, e.rec.w3);
}

// Open a data set of the running step.
ZDATASET* openData(const std::string& name) {
    std::string err;
    ZDATASET* ds = zavh::data::openDataSet(name, zavh::data::OpenMode::Input, {}, &err);
    EXPECT_NE(ds, nullptr) << name << ": " << err;
    return ds;
}

// The descriptor list of a data source for the design: class, continuous, responses (null for a
// variable the data set lacks).
ZVARDESC** descList(ZDATASET* ds, const ZDESCTX* x) {
    const ZDESREC* d = x->design;
    int n = d->nclass + d->ncontv + x->nrespvar;
    auto** list = static_cast<ZVARDESC**>(xmalloc(zav_host->alloc, sizeof(void*) * (size_t)(n + 1), 0x3006));
    int k = 0;
    auto add = [&](const ZDESVAR& v) {
        std::string nm = nameOf(v.vdesc);
        int num = 0;
        ZVARDESC* vd = nullptr;
        if (xvfind(ds, nm.c_str(), (int)nm.size(), &num, 0) == 0) xvname(ds, num, &vd);
        if (vd) vd->number = num;
        list[k++] = vd;
    };
    for (int i = 0; i < d->nclass; ++i) add(d->classv[i]);
    for (int i = 0; i < d->ncontv; ++i) add(d->contv[i]);
    for (int i = 0; i < x->nrespvar; ++i) add(x->respvar[i]);
    return list;
}

// A data source over ds (kind 1 training with the catalog, 2 other data).
ZDATASRC* newSource(ZDATASET* ds, const ZDESCTX* x, uint8_t kind) {
    auto* s = static_cast<ZDATASRC*>(xmalloc(zav_host->alloc, sizeof(ZDATASRC), 0x3006));
    s->ds = ds;
    s->kind = kind;
    s->shortlist = s->fulllist = descList(ds, x);
    return s;
}

// One observation read through a reader, with its row.
struct Obs {
    int32_t status = 0;
    double y = 0;
    std::vector<int32_t> levix;
    std::vector<double> row;
};

// Read every observation of the data set bound to the design context with the reader and build
// its design row with the state's row builder.
std::vector<Obs> readAll(ZSTATE* st, ZDATASET* ds, ReaderFn reader) {
    std::vector<Obs> out;
    ZDESCTX* x = &st->desctx;
    ZIOREC io{};
    io.ds = ds;
    xomode(ds, ZOM_READ);
    while (xoreadstep(&io)) {
        Obs o;
        o.row.assign((size_t)x->design->ncols, 7.0);
        o.status = reader(x, &o.y, nullptr, nullptr);
        o.levix.assign(x->levix, x->levix + x->design->nclass);
        reinterpret_cast<RowFn>(st->rdrow)(x, nullptr, nullptr, o.row.data(), nullptr, nullptr, nullptr, nullptr);
        out.push_back(o);
    }
    return out;
}

// Set up the design of run in a step and run body on it; the step's completion code.
int withDesign(const DesignRun& run, const std::function<void(Built&)>& body) {
    return zavh::runStep("KORVA", [&] {
        zprocenv();
        ZSTMT* node = newNode();
        zcurenv()->stmts = node;
        zcurenv()->curstmt = node;
        effctxnew(20, 1);
        Built b;
        b.ds = openData(run.data);
        ASSERT_NE(b.ds, nullptr);
        {
            Tables parse(false);
            setClass(node, run.classes, b.ds);
            parseEffects(run.effects, b.ds);
        }
        ASSERT_EQ(zcurenv()->parsestat, 0) << run.effects;

        auto st = std::make_unique<ZSTATE>();
        b.st = st.get();
        b.d = static_cast<ZDESREC*>(xmalloc(zav_host->galloc, sizeof(ZDESREC), 0x3006));
        zdesbuild(b.d, b.ds, 1, 2, node, 5, 0, 0);
        if (run.reduced) b.d->desflags |= ZDF_REDUCED;
        std::vector<std::string> cls = registryNames(node, 2);
        for (int i = 0; i < b.d->nclass; ++i) {
            auto it = run.opts.find(nameOf(b.d->classv[i].vdesc));
            if (it == run.opts.end()) continue;
            ZDESVAR& v = b.d->classv[i];
            v.paramcode = it->second.param;
            v.ref = it->second.ref;
            if (!it->second.reftext.empty()) {
                v.reftext = static_cast<char*>(xmalloc(zav_host->alloc, 17, 0x3006));
                std::memset(v.reftext, ' ', 16);
                std::memcpy(v.reftext, it->second.reftext.data(), std::min<size_t>(16, it->second.reftext.size()));
            }
        }
        ZDESBIND bind{};
        bind.alloc = zav_host->galloc;
        ZDESVAR resp{};
        ZDESCTX& x = st->desctx;
        x.design = b.d;
        x.bind = &bind;
        st->targetix = -1;
        for (int i = 0; i < b.d->nclass; ++i)
            if (!run.target.empty() && nameOf(b.d->classv[i].vdesc) == run.target) st->targetix = i;
        if (!run.response.empty()) {
            int num = 0;
            ASSERT_EQ(xvfind(b.ds, run.response.c_str(), (int)run.response.size(), &num, 0), 0);
            xvname(b.ds, num, &resp.vdesc);
            resp.vdesc->number = num;
            x.respvar = &resp;
            x.nrespvar = 1;
        }
        b.cat = readCatalog(run.catalog);
        EXPECT_NE(b.cat, nullptr) << run.catalog;
        st->catalog = b.cat;
        st->preindexed = run.preindexed;
        st->coding = run.reduced ? 0 : 2;
        st->ndecvar = run.ndecvar;
        st->trainsrc.ds = b.ds;
        st->trainsrc.kind = ZDK_TRAIN;
        st->trainsrc.shortlist = st->trainsrc.fulllist = descList(b.ds, &x);
        b.prep = zdesprep(st.get());
        body(b);
    });
}

// R's name of a design column part for class variable i at level l.
std::string rPart(const Built& b, int32_t i, int32_t l, const std::string& coding, bool crossed) {
    std::string var = nameOf(b.d->classv[i].vdesc);
    if (crossed && coding == "effect") return var + std::to_string(l + 1);
    return var + display(b, i, l);
}

// R's names of the design columns: for each column its parts (continuous variables and class
// levels), in R's order of the term: the nested variables first, then the crossed ones as
// written.
std::vector<std::string> rNames(const Built& b, const std::string& coding) {
    const ZDESREC* d = b.d;
    std::vector<std::string> names((size_t)d->ncols);
    for (int e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        if (m.mencont == 0 && m.menclass == 0) {
            names[(size_t)m.mecol] = "(Intercept)";
            continue;
        }
        std::string en = m.mename, crossedPart = en, nestedPart;
        size_t paren = en.find('(');
        if (paren != std::string::npos) {
            crossedPart = en.substr(0, paren);
            nestedPart = en.substr(paren + 1, en.size() - paren - 2);
        }
        std::vector<std::string> order;
        auto split = [&](const std::string& s) {
            size_t p = 0;
            while (p <= s.size() && !s.empty()) {
                size_t q = s.find('*', p);
                order.push_back(s.substr(p, q == std::string::npos ? std::string::npos : q - p));
                if (q == std::string::npos) break;
                p = q + 1;
            }
        };
        split(nestedPart);
        split(crossedPart);
        for (int c = 0; c < m.mencol; ++c) {
            std::map<std::string, std::string> part;
            for (int j = 0; j < m.mencont; ++j) {
                std::string v = nameOf(d->contv[m.mecontl[j]].vdesc);
                part[v] = v;
            }
            const int32_t* row = m.mecelltab ? m.mecelltab + (int64_t)c * m.mecellw : nullptr;
            for (int j = 0; row && j < m.menclass; ++j) {
                int32_t i = m.meclassl[j];
                part[nameOf(d->classv[i].vdesc)] = rPart(b, i, row[j], coding, j < m.mencross);
            }
            std::string n;
            for (auto& v : order) {
                for (auto& [k, p] : part)
                    if (zueqci(k.c_str(), (int)k.size(), v.c_str(), (int)v.size())) n += (n.empty() ? "" : ":") + p;
            }
            names[(size_t)(m.mecol + c)] = n;
        }
    }
    return names;
}

// Compare the design rows of the observations with an R fixture, by R's column names.
void expectRowsEqual(const Built& b, const std::vector<Obs>& obs, const std::string& fixture, const std::string& coding,
                     const std::string& id) {
    Csv ref = readCsv(fixture);
    ASSERT_EQ(ref.rows.size(), obs.size()) << id;
    ASSERT_EQ((size_t)b.d->ncols, ref.header.size()) << id;
    std::vector<std::string> names = rNames(b, coding);
    std::vector<int> map;
    for (auto& n : names) {
        map.push_back(column(ref, n));
        ASSERT_GE(map.back(), 0) << id << ": no R column " << n;
    }
    for (size_t o = 0; o < obs.size(); ++o) {
        ASSERT_EQ(obs[o].status, 0) << id << " obs " << o + 1;
        for (int c = 0; c < b.d->ncols; ++c)
            EXPECT_EQ(obs[o].row[(size_t)c], ref.rows[o][(size_t)map[(size_t)c]]) << id << " obs " << o + 1 << " column " << names[(size_t)c];
    }
}

class CatalogDesign : public ::testing::Test {
protected:
    void SetUp() override {
        useHost();
        char t[] = "/tmp/zavdesigncatXXXXXX";
        dir = mkdtemp(t);
        for (const char* f : {"mtcars.csv", "esoph.csv"})
            std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/design/" + f, dir + "/" + f);
        std::string e;
        ASSERT_TRUE(zavh::data::assignLibrary("T", dir, zavh::data::Engine::Base, &e)) << e;
    }
    void TearDown() override {
        zavh::resetOptions();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Write a CSV file into the library.
    void writeCsv(const std::string& member, const std::string& text) {
        std::ofstream(dir + "/" + member + ".csv") << text;
    }
    // Run a PROC TIRN step (its statements after the procedure name); the completion code.
    int tirn(const std::string& stmts) { return zavh::runProgram("proc tirn " + stmts + " run;", "t.zav").highest; }
    // The catalog of mtcars (and its coded data set T.MTCODED).
    void mtcarsCatalog() {
        ASSERT_EQ(tirn("data=t.mtcars catalog=t.mtsum out=t.mtcoded; class cyl gear am; var mpg wt disp hp drat; target mpg;"), 0);
    }
    void esophCatalog() {
        ASSERT_EQ(tirn("data=t.esoph catalog=t.essum; class agegp alcgp tobgp; var ncases ncontrols; target ncases;"), 0);
    }
    std::string dir;
};

struct MtDesign {
    const char* name;
    const char* effects;
    std::vector<std::string> classes;
};
const MtDesign kMtcars[] = {
    {"crossed", "wt cyl gear cyl*gear wt*cyl", {"cyl", "gear"}},
    {"nested", "gear cyl(gear)", {"cyl", "gear"}},
    {"mixed", "wt hp wt*hp am cyl am*cyl", {"am", "cyl"}},
};

// Coding options by coding: reference coding takes cyl's first level, gear's level "4" (quoted)
// and am's last level, as the R fixtures do; the GLM coding takes cyl's and am's first level as
// reference, which moves it to the last place.
std::map<std::string, ClassOpt> mtcarsOpts(const std::string& coding) {
    if (coding == "reference")
        return {{"cyl", {ZPC_REF, ZREF_FIRST}}, {"gear", {ZPC_REF, ZREF_QUOTED, "4"}}, {"am", {ZPC_REF, ZREF_LAST}}};
    if (coding == "glm") return {{"cyl", {ZPC_EFFECT, ZREF_FIRST}}, {"am", {ZPC_EFFECT, ZREF_FIRST}}};
    return {};
}

}  // namespace

// Main effects, crossings (A*B, x*A, x*y) and nestings (A(B)) of class and continuous inputs under
// effect, reference and GLM coding: the rows built from the catalog through either training
// reader (formatted class values, or TIRN's coded data set with level numbers) equal R's
// model.matrix with contr.sum, contr.treatment (chosen base) and indicator columns.
TEST_F(CatalogDesign, MtcarsRowsEqualModelMatrix) {
    mtcarsCatalog();
    for (const MtDesign& des : kMtcars)
        for (std::string coding : {"effect", "reference", "glm"})
            for (bool pre : {false, true}) {
                std::string id = std::string(des.name) + "/" + coding + (pre ? "/levels" : "/formatted");
                DesignRun s;
                s.data = pre ? "T.MTCODED" : "T.MTCARS";
                s.classes = des.classes;
                s.effects = des.effects;
                s.reduced = coding != "glm";
                s.preindexed = pre;
                s.opts = mtcarsOpts(coding);
                int rc = withDesign(s, [&](Built& b) {
                    ASSERT_EQ(b.prep, 0) << id;
                    EXPECT_EQ(b.st->rdobs, reinterpret_cast<void*>(pre ? &zobsread : &zobsreadf)) << id;
                    auto obs = readAll(b.st, b.ds, reinterpret_cast<ReaderFn>(b.st->rdobs));
                    expectRowsEqual(b, obs, "design/mm_" + std::string(des.name) + "_" + coding + ".csv", coding, id);
                    for (size_t o = 0; o < obs.size(); ++o) ASSERT_EQ(obs[o].y, readCsv("design/mtcars.csv").rows[o][0]) << id;
                });
                EXPECT_EQ(rc, 0) << id;
            }
}

// The levels, maps and reference levels the class coding takes from the catalog, and the GLM
// reference moved to the last place with its index.
TEST_F(CatalogDesign, ClassCodingFromTheCatalog) {
    mtcarsCatalog();
    DesignRun s;
    s.classes = {"cyl", "gear", "am"};
    s.effects = "cyl gear am wt";
    s.reduced = false;
    s.opts = {{"cyl", {ZPC_EFFECT, ZREF_FIRST}}, {"gear", {ZPC_EFFECT, ZREF_QUOTED, " 4"}}};
    int rc = withDesign(s, [&](Built& b) {
        ASSERT_EQ(b.prep, 0);
        ZSTATE* st = b.st;
        const ZDESVAR& cyl = b.d->classv[0];
        const ZDESVAR& gear = b.d->classv[1];
        const ZDESVAR& am = b.d->classv[2];
        EXPECT_EQ(cyl.nlev, 3);
        EXPECT_EQ(cyl.nraw, 3);
        EXPECT_EQ(cyl.keyw, 12);   // BEST12.
        EXPECT_EQ(st->clskeyw[0], 12);
        // cyl: the first level (4) is the reference; under GLM it moves to the last place.
        EXPECT_EQ(cyl.ref, 2);
        EXPECT_EQ(trimmed(cyl.levtext[0], 12) + trimmed(cyl.levtext[1], 12) + trimmed(cyl.levtext[2], 12), "684");
        EXPECT_EQ(std::vector<int32_t>(st->clslevcat[0], st->clslevcat[0] + 3), std::vector<int32_t>({1, 2, 0}));
        EXPECT_EQ(std::vector<int32_t>(st->clsmap[0], st->clsmap[0] + 3), std::vector<int32_t>({2, 0, 1}));
        EXPECT_EQ(cyl.levval[2].num, 4.0);
        EXPECT_EQ(cyl.levval[0].num, 6.0);
        // gear: the quoted level " 4" (left-justified) is the middle level; it moves too.
        EXPECT_EQ(gear.ref, 2);
        EXPECT_EQ(std::vector<int32_t>(st->clslevcat[1], st->clslevcat[1] + 3), std::vector<int32_t>({0, 2, 1}));
        // am: the last level stays where it is.
        EXPECT_EQ(am.ref, 1);
        EXPECT_EQ(std::vector<int32_t>(st->clslevcat[2], st->clslevcat[2] + 2), std::vector<int32_t>({0, 1}));
        EXPECT_EQ(st->clscat[0], 0);
        EXPECT_EQ(st->clscat[2], 2);
        // Effect coding (reference last after the move) needs no coding matrix: the rows come
        // from the levels directly. Hash tables of keys.
        EXPECT_EQ(cyl.codemat, nullptr);
        std::vector<double> rows(6);
        for (int l = 0; l < 3; ++l) zdescode(&cyl, rows.data() + 2 * l, l, 2, 1.0);
        EXPECT_EQ(rows, std::vector<double>({1, 0, 0, 1, -1, -1}));
        for (int i = 0; i < 3; ++i) EXPECT_NE(st->clshash[i], nullptr);
        EXPECT_EQ(b.st->desctx.maxraw, 3);
        EXPECT_NE(st->rdvkey, nullptr);
        // Continuous ranges from the catalog: wt lies in [1.513, 5.424].
        const ZDESVAR& wt = b.d->contv[0];
        EXPECT_DOUBLE_EQ(wt.midpt, (1.513 + 5.424) / 2);
        EXPECT_DOUBLE_EQ(wt.halfw, (5.424 - 1.513) / 2);
        // The value buffer and its size.
        EXPECT_GT(st->rdvsize, 0);
        EXPECT_EQ(st->recsize, st->rdvsize);
        EXPECT_EQ(reinterpret_cast<char*>(st->desctx.contval), st->desctx.valbuf);
        // Design-column names follow the moved levels.
        std::vector<std::string> names;
        for (int c = 0; c < b.d->ncols; ++c) names.push_back(b.d->colname[c]);
        EXPECT_EQ(names, std::vector<std::string>({"Intercept", "cyl6", "cyl8", "cyl4", "gear3", "gear5", "gear4", "am0", "am1", "wt"}));
    });
    EXPECT_EQ(rc, 0);
}

// Character class variables (esoph: level texts such as "25-34", "0-39g/day", "120+"), a quoted
// reference level, a crossing of two class variables and a continuous-by-class crossing: rows
// equal R's model.matrix under the three codings.
TEST_F(CatalogDesign, EsophRowsEqualModelMatrix) {
    esophCatalog();
    for (std::string coding : {"effect", "reference", "glm"}) {
        DesignRun s;
        s.data = "T.ESOPH";
        s.catalog = "ESSUM";
        s.response = "ncases";
        s.classes = {"agegp", "alcgp", "tobgp"};
        s.effects = "ncontrols agegp alcgp tobgp alcgp*tobgp ncontrols*alcgp";
        s.reduced = coding != "glm";
        if (coding == "reference")
            s.opts = {{"agegp", {ZPC_REF, ZREF_QUOTED, "45-54"}}, {"alcgp", {ZPC_REF, ZREF_FIRST}}, {"tobgp", {ZPC_REF, ZREF_LAST}}};
        if (coding == "glm") s.opts = {{"alcgp", {ZPC_EFFECT, ZREF_FIRST}}};
        int rc = withDesign(s, [&](Built& b) {
            ASSERT_EQ(b.prep, 0) << coding;
            auto obs = readAll(b.st, b.ds, reinterpret_cast<ReaderFn>(b.st->rdobs));
            expectRowsEqual(b, obs, "design/mm_esoph_" + coding + ".csv", coding, "esoph/" + coding);
        });
        EXPECT_EQ(rc, 0) << coding;
    }
}

// Design-column names and labels from the catalog's level texts under VALIDVARNAME=V7, ANY and
// V6: level texts that are not valid name pieces ("25-34", "0-39G/DAY", "120+") give valid names
// except under ANY, which keeps them; labels join the variable and its level text.
TEST_F(CatalogDesign, EsophNamesUnderEveryValidvarname) {
    esophCatalog();
    using V = std::vector<std::string>;
    const V labels = {"Intercept", "agegp 25-34", "agegp 35-44", "agegp 45-54", "agegp 55-64", "agegp 65-74",
                      "alcgp 0-39G/DAY", "alcgp 120+", "alcgp 40-79", "agegp 25-34 * ncontrols",
                      "agegp 35-44 * ncontrols", "agegp 45-54 * ncontrols", "agegp 55-64 * ncontrols",
                      "agegp 65-74 * ncontrols"};
    struct Case {
        const char* vvn;
        V names;
    };
    const Case cases[] = {
        {"V7", {"Intercept", "agegp25N34", "agegp35N44", "agegp45N54", "agegp55N64", "agegp65N74", "alcgp0_39G_DAY",
                "alcgp120P", "alcgp40N79", "agegp25N34ncontrols", "agegp35N44ncontrols", "agegp45N54ncontrols",
                "agegp55N64ncontrols", "agegp65N74ncontrols"}},
        {"ANY", {"Intercept", "agegp25-34", "agegp35-44", "agegp45-54", "agegp55-64", "agegp65-74", "alcgp0-39G/DAY",
                 "alcgp120+", "alcgp40-79", "agegp25-34ncontrols", "agegp35-44ncontrols", "agegp45-54ncontrols",
                 "agegp55-64ncontrols", "agegp65-74ncontrols"}},
        // A class variable keeps 8 minus its level width of its name (alcgp: none, its longest
        // level text has 9 characters); the crossings, cut to 8, repeat the main effects' names
        // and are numbered after them, in the field of the longest name and the column count's
        // digits (10 characters here).
        {"V6", {"Intercept", "age25N34", "age35N44", "age45N54", "age55N64", "age65N74", "_0_39G_D", "_120P", "_40N79",
                "age25N342", "age35N442", "age45N542", "age55N642", "age65N742"}},
    };
    for (const Case& c : cases) {
        zavh::setOption("VALIDVARNAME", c.vvn, nullptr);
        DesignRun s;
        s.data = "T.ESOPH";
        s.catalog = "ESSUM";
        s.response = "ncases";
        s.classes = {"agegp", "alcgp"};
        s.effects = "agegp alcgp agegp*ncontrols";
        V names, labs;
        int rc = withDesign(s, [&](Built& b) {
            ASSERT_EQ(b.prep, 0);
            for (int col = 0; col < b.d->ncols; ++col) {
                names.push_back(b.d->colname[col]);
                labs.push_back(b.d->collabel[col]);
            }
        });
        EXPECT_EQ(rc, 0) << c.vvn;
        EXPECT_EQ(names, c.names) << c.vvn;
        EXPECT_EQ(labs, labels) << c.vvn;
    }
}

// Under VALIDVARNAME=V6 a repeated name is numbered after the name within the field of the
// longest name and the column count's digits, so that every numbered name stays unique; the field
// is not cut to the 8 characters of the V6 names.
TEST_F(CatalogDesign, NumberedNamesUnderV6StayUnique) {
    esophCatalog();
    zavh::setOption("VALIDVARNAME", "V6", nullptr);
    DesignRun s;
    s.data = "T.ESOPH";
    s.catalog = "ESSUM";
    s.response = "ncases";
    s.classes = {"agegp"};
    s.effects = "agegp agegp*ncontrols agegp*ncases";
    int rc = withDesign(s, [&](Built& b) {
        ASSERT_EQ(b.prep, 0);
        std::set<std::string> seen;
        for (int col = 1; col < b.d->ncols; ++col) {   // column 0 is named Intercept
            std::string n = b.d->colname[col];
            EXPECT_LE(n.size(), 10u) << n;
            EXPECT_TRUE(seen.insert(n).second) << n << " repeats";
        }
        EXPECT_EQ(std::string(b.d->colname[6]), "age25N342");
        EXPECT_EQ(std::string(b.d->colname[11]), "age25N343");
        EXPECT_TRUE(b.d->desflags & ZDF_UNIQUE);
    });
    EXPECT_EQ(rc, 0);
}

namespace {

// Bind the design context to a data source and read all its observations with reader.
std::vector<Obs> readSource(Built& b, ZDATASRC* src, ReaderFn reader) {
    zdesbind(&b.st->desctx, src, 0);
    return readAll(b.st, src->ds, reader);
}

const char* kValidation =
    "mpg,wt,disp,hp,drat,cyl,gear,am\n"
    "21,2.62,160,110,3.9,\"6\",4,1\n"
    "21,2.62,160,110,3.9,\"twelve cylinders\",4,1\n"
    "21,2.62,160,110,3.9,\"\",4,1\n"
    ",2.62,160,110,3.9,\"8\",,1\n"
    "15,3.5,300,200,3.1,\" 8\",5,0\n";

}  // namespace

// Validation data read through the secondary reader: a class value the training data never had
// is level -2 and counted, a blank or missing one -1; such an observation is flagged (status 2,
// 4 for a missing target) and its row holds nothing of the effects it cannot code. The record is
// declared on first use, and the value buffer grows for the validation data's wider class values
// (cyl is a 16-character text there) without disturbing the training reader afterwards.
// Before, an unusable observation kept the previous observation's level cells, so its row under
// the GLM coding held the previous observation's cyl column.
TEST_F(CatalogDesign, ValidationDataUnseenLevels) {
    mtcarsCatalog();
    writeCsv("mtvalid", kValidation);
    for (std::string coding : {"effect", "glm"}) {
        DesignRun s;
        s.classes = {"cyl", "gear"};
        s.effects = "wt cyl gear cyl*gear wt*cyl";
        s.reduced = coding == "effect";
        int rc = withDesign(s, [&](Built& b) {
            ASSERT_EQ(b.prep, 0);
            ZDESCTX& x = b.st->desctx;
            b.d->desflags |= ZDF_ASREAD;
            int32_t size0 = b.st->rdvsize;
            ZDATASET* vds = openData("T.MTVALID");
            ZDATASRC* valid = newSource(vds, &x, ZDK_OTHER);
            auto obs = readSource(b, valid, &zobsreadv);
            ASSERT_EQ(obs.size(), 5u);
            EXPECT_GT(b.st->rdvsize, size0) << "the value buffer grows for the wider record";
            const std::vector<int32_t> cyl = {1, -2, -1, 2, 2}, gear = {1, 1, 1, -1, 2};
            const std::vector<int32_t> status = {0, ZOBS_UNUSABLE, ZOBS_UNUSABLE, ZOBS_UNUSABLE | ZOBS_TARGET, 0};
            for (size_t o = 0; o < obs.size(); ++o) {
                EXPECT_EQ(obs[o].levix[0], cyl[o]) << coding << " obs " << o + 1;
                EXPECT_EQ(obs[o].levix[1], gear[o]) << coding << " obs " << o + 1;
                EXPECT_EQ(obs[o].status, status[o]) << coding << " obs " << o + 1;
            }
            EXPECT_EQ(x.nunseen, 1) << coding;
            // The unseen level writes nothing: its effects' blocks are zero, the others coded.
            const Obs& unseen = obs[1];
            for (int e = 0; e < b.d->nmeff; ++e) {
                const ZMEFF& m = b.d->meff[e];
                bool withCyl = false;
                for (int j = 0; j < m.menclass; ++j) withCyl = withCyl || m.meclassl[j] == 0;
                double sum = 0;
                for (int c = 0; c < m.mencol; ++c) sum += std::fabs(unseen.row[(size_t)(m.mecol + c)]);
                if (withCyl) EXPECT_EQ(sum, 0.0) << coding << " effect " << m.mename;
                else EXPECT_GT(sum, 0.0) << coding << " effect " << m.mename;
            }
            // The usable validation rows equal the training rows of the same values.
            auto train = readSource(b, &b.st->trainsrc, reinterpret_cast<ReaderFn>(b.st->rdobs));
            ASSERT_EQ(train.size(), 32u);
            EXPECT_EQ(obs[0].row, train[0].row) << coding;
            EXPECT_EQ(train[0].status, 0);
            // Back on the training data after the buffer grew: rows still equal R's.
            expectRowsEqual(b, train, coding == "effect" ? "design/mm_crossed_effect.csv" : "design/mm_crossed_glm.csv",
                            coding, "after validation/" + coding);
        });
        EXPECT_EQ(rc, 0) << coding;
    }
}

// Formatted class values read through the training reader: a value the catalog does not hold
// is level -2 and counted, a missing one -1; neither indexes anything.
TEST_F(CatalogDesign, FormattedReaderUnseenLevels) {
    mtcarsCatalog();
    writeCsv("mtscore", "mpg,wt,disp,hp,drat,cyl,gear,am\n21,2.62,160,110,3.9,6,4,1\n21,2.62,160,110,3.9,10,4,1\n"
                        "21,2.62,160,110,3.9,,4,1\n21,2.62,160,110,3.9,4,3,0\n");
    DesignRun s;
    s.classes = {"cyl", "gear"};
    s.effects = "cyl gear cyl*gear";
    s.reduced = false;
    int rc = withDesign(s, [&](Built& b) {
        ASSERT_EQ(b.prep, 0);
        ZDATASRC* score = newSource(openData("T.MTSCORE"), &b.st->desctx, ZDK_TRAIN);
        auto obs = readSource(b, score, &zobsreadf);
        ASSERT_EQ(obs.size(), 4u);
        const std::vector<int32_t> cyl = {1, -2, -1, 0};
        for (size_t o = 0; o < obs.size(); ++o) {
            EXPECT_EQ(obs[o].levix[0], cyl[o]) << "obs " << o + 1;
            EXPECT_EQ(obs[o].status, cyl[o] < 0 ? ZOBS_UNUSABLE : 0) << "obs " << o + 1;
        }
        EXPECT_EQ(b.st->desctx.nunseen, 1);
        // Rows of the unusable observations hold the intercept and the gear column only.
        for (size_t o : {1, 2}) {
            double sum = 0;
            for (double v : obs[o].row) sum += v;
            EXPECT_EQ(sum, 2.0) << "obs " << o + 1;
        }
    });
    EXPECT_EQ(rc, 0);
}

// A reader called without a current observation ends the pass with 1008: before, the reader did
// not look at the host's status and counted a stale observation as a good one.
TEST_F(CatalogDesign, FailedReadEndsTheStep) {
    mtcarsCatalog();
    writeCsv("mtvalid", kValidation);
    struct Case {
        const char* id;
        bool pre;
        bool secondary;
    };
    for (const Case& c : {Case{"formatted", false, false}, Case{"levels", true, false}, Case{"secondary", false, true}}) {
        DesignRun s;
        s.data = c.pre ? "T.MTCODED" : "T.MTCARS";
        s.preindexed = c.pre;
        s.classes = {"cyl"};
        s.effects = "wt cyl";
        int rc = withDesign(s, [&](Built& b) {
            ASSERT_EQ(b.prep, 0);
            double y = 0;
            if (c.secondary) {
                ZDATASRC* valid = newSource(openData("T.MTVALID"), &b.st->desctx, ZDK_OTHER);
                zdesbind(&b.st->desctx, valid, 0);
                zobsreadv(&b.st->desctx, &y, nullptr, nullptr);
            } else {
                reinterpret_cast<ReaderFn>(b.st->rdobs)(&b.st->desctx, &y, nullptr, nullptr);
            }
            ADD_FAILURE() << c.id << ": the pass went on after a failed read";
        });
        EXPECT_EQ(rc, 1008) << c.id;
    }
}

// Every continuous and class variable is looked up in the catalog; each one missing is reported
// by name and the set-up fails with 2000.
TEST_F(CatalogDesign, VariablesMissingFromTheCatalog) {
    ASSERT_EQ(tirn("data=t.mtcars catalog=t.mtsmall; class cyl; var mpg wt; target mpg;"), 0);
    LogCapture log;
    DesignRun s;
    s.catalog = "MTSMALL";
    s.classes = {"cyl", "gear"};
    s.effects = "wt hp cyl gear";
    int rc = withDesign(s, [&](Built& b) {
        EXPECT_EQ(b.prep, 1);
        EXPECT_EQ(b.st->rc, 2000);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(log.has("ERROR: The interval input hp is not in the summary-database catalog.")) << log.all();
    EXPECT_TRUE(log.has("ERROR: The class variable gear is not in the summary-database catalog.")) << log.all();
}

// A quoted reference level that is not a level of its variable: reported, 3000.
TEST_F(CatalogDesign, QuotedReferenceNotALevel) {
    mtcarsCatalog();
    LogCapture log;
    DesignRun s;
    s.classes = {"gear"};
    s.effects = "gear";
    s.opts = {{"gear", {ZPC_REF, ZREF_QUOTED, "7"}}};
    int rc = withDesign(s, [&](Built& b) {
        EXPECT_EQ(b.prep, 1);
        EXPECT_EQ(b.st->rc, 3000);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(log.has("ERROR: The reference level given for gear is not one of its levels.")) << log.all();
}

// A class variable without a level (every value missing): reported, 1008. An interval variable
// without a value gets centre 0 and half-range 1; one from 2 to 10 centre 6 and half-range 4.
TEST_F(CatalogDesign, LevelsAndRangesOfOddVariables) {
    writeCsv("odd", "y,x,z,g,h\n1,,2,,1\n2,,10,,2\n3,,5,,1\n");
    ASSERT_EQ(tirn("data=t.odd catalog=t.oddsum; class g h; var y x z; target y;"), 0);
    DesignRun s;
    s.data = "T.ODD";
    s.catalog = "ODDSUM";
    s.response = "y";
    s.classes = {"h"};
    s.effects = "x z h";
    int rc = withDesign(s, [&](Built& b) {
        ASSERT_EQ(b.prep, 0);
        EXPECT_EQ(b.d->contv[0].midpt, 0.0);
        EXPECT_EQ(b.d->contv[0].halfw, 1.0);
        EXPECT_EQ(b.d->contv[1].midpt, 6.0);
        EXPECT_EQ(b.d->contv[1].halfw, 4.0);
    });
    EXPECT_EQ(rc, 0);
    LogCapture log;
    s.classes = {"g", "h"};
    s.effects = "z g h";
    rc = withDesign(s, [&](Built& b) {
        EXPECT_EQ(b.prep, 1);
        EXPECT_EQ(b.st->rc, 1008);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(log.has("ERROR: The class levels of the design could not be established.")) << log.all();
}

// A polynomial coding whose powers cannot be held (150 levels) is refused with a message.
TEST_F(CatalogDesign, PolynomialCodingTooLargeIsRefused) {
    std::string csv = "y,k\n";
    for (int i = 0; i < 150; ++i) csv += std::to_string(i % 7) + "," + std::to_string(i) + "\n";
    writeCsv("poly", csv);
    ASSERT_EQ(tirn("data=t.poly catalog=t.polysum; class k; var y; target y;"), 0);
    LogCapture log;
    DesignRun s;
    s.data = "T.POLY";
    s.catalog = "POLYSUM";
    s.response = "y";
    s.classes = {"k"};
    s.effects = "k";
    s.opts = {{"k", {ZPC_POLY, ZREF_LAST}}};
    int rc = withDesign(s, [&](Built& b) {
        EXPECT_EQ(b.prep, 1);
        EXPECT_EQ(b.st->rc, 2000);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(log.has("ERROR: The coding of CLASS variable k cannot be held: its 150 levels overflow the polynomial coding."))
        << log.all();
}

// The level cells of a crossing are counted in 64 bits: three class variables of 1300 levels
// give 2,197,000,000 cells under the GLM coding, more than a design can hold; the design is
// refused with a message instead of wrapping to a small or negative count in 32 bits.
TEST_F(CatalogDesign, CrossingTooLargeIsRefused) {
    std::string csv = "y,a,b,c\n";
    for (int i = 0; i < 1300; ++i) csv += "1," + std::to_string(i) + "," + std::to_string(i) + "," + std::to_string(i) + "\n";
    writeCsv("big", csv);
    ASSERT_EQ(tirn("data=t.big catalog=t.bigsum; class a b c; var y; target y;"), 0);
    LogCapture log;
    DesignRun s;
    s.data = "T.BIG";
    s.catalog = "BIGSUM";
    s.response = "y";
    s.classes = {"a", "b", "c"};
    s.effects = "a*b*c";
    s.reduced = false;
    int rc = withDesign(s, [&](Built&) { ADD_FAILURE() << "the design was not refused"; });
    EXPECT_EQ(rc, 2000);
    EXPECT_TRUE(log.has("ERROR: Effect a*b*c has 2197000000 design columns; a design of more than 2147483647 columns "
                        "cannot be held."))
        << log.all();
}

// The effect list `x*y|z @1 x--w y` through the catalog path: effect z's column is z's values.
// Before, the range end cut the variable registry back, so effect z came to name another
// variable.
TEST_F(CatalogDesign, RangeEndKeepsEffectVariables) {
    mtcarsCatalog();
    DesignRun s;
    s.effects = "wt*hp|drat @1 wt--disp hp";
    int rc = withDesign(s, [&](Built& b) {
        ASSERT_EQ(b.prep, 0);
        std::vector<std::string> names;
        for (int c = 0; c < b.d->ncols; ++c) names.push_back(b.d->colname[c]);
        EXPECT_EQ(names, std::vector<std::string>({"Intercept", "drat", "wt", "disp", "hp"}));
        auto obs = readAll(b.st, b.ds, reinterpret_cast<ReaderFn>(b.st->rdobs));
        Csv data = readCsv("design/mtcars.csv");
        ASSERT_EQ(obs.size(), data.rows.size());
        for (size_t o = 0; o < obs.size(); ++o)
            for (int c = 1; c < b.d->ncols; ++c)
                EXPECT_EQ(obs[o].row[(size_t)c], data.rows[o][(size_t)column(data, names[(size_t)c])]) << names[(size_t)c];
    });
    EXPECT_EQ(rc, 0);
}

// The value buffer has room for the decision variables among the responses; the training record
// is laid out without them, so the rows stay as they were.
TEST_F(CatalogDesign, DecisionVariablesWidenTheValueBuffer) {
    mtcarsCatalog();
    int32_t size[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        DesignRun s;
        s.classes = {"cyl", "gear"};
        s.effects = "wt cyl gear cyl*gear wt*cyl";
        s.ndecvar = 2 * k;
        int rc = withDesign(s, [&](Built& b) {
            ASSERT_EQ(b.prep, 0);
            size[k] = b.st->rdvsize;
            EXPECT_EQ(b.st->desctx.nrespvar, 1);
            auto obs = readAll(b.st, b.ds, reinterpret_cast<ReaderFn>(b.st->rdobs));
            expectRowsEqual(b, obs, "design/mm_crossed_effect.csv", "effect", "decisions " + std::to_string(2 * k));
        });
        EXPECT_EQ(rc, 0);
    }
    EXPECT_EQ(size[1] - size[0], 16);
}

// Level numbers of a coded data set read through the host: a number is truncated to a level
// only when it lies within the catalog's levels; a missing, negative or too large number is
// level -1 and indexes nothing (before, the double was truncated without a test and indexed the
// level map).
TEST_F(CatalogDesign, CodedLevelNumbersAreChecked) {
    mtcarsCatalog();
    writeCsv("mtbadcode", "mpg,wt,disp,hp,drat,cyl,gear,am\n21,2.62,160,110,3.9,0,1,1\n21,2.62,160,110,3.9,2.9,1,1\n"
                          "21,2.62,160,110,3.9,-1,1,1\n21,2.62,160,110,3.9,3,1,1\n21,2.62,160,110,3.9,,1,1\n"
                          "21,2.62,160,110,3.9,1e300,1,1\n21,2.62,160,110,3.9,-0.5,1,1\n");
    DesignRun s;
    s.data = "T.MTCODED";
    s.preindexed = true;
    s.classes = {"cyl", "gear"};
    s.effects = "cyl gear cyl*gear";
    s.reduced = false;
    int rc = withDesign(s, [&](Built& b) {
        ASSERT_EQ(b.prep, 0);
        ZDATASRC* src = newSource(openData("T.MTBADCODE"), &b.st->desctx, ZDK_TRAIN);
        auto obs = readSource(b, src, &zobsread);
        const std::vector<int32_t> cyl = {0, 2, -1, -1, -1, -1, -1};
        ASSERT_EQ(obs.size(), cyl.size());
        for (size_t o = 0; o < obs.size(); ++o) {
            EXPECT_EQ(obs[o].levix[0], cyl[o]) << "obs " << o + 1;
            EXPECT_EQ(obs[o].levix[1], 1) << "obs " << o + 1;
            EXPECT_EQ(obs[o].status, cyl[o] < 0 ? ZOBS_UNUSABLE : 0) << "obs " << o + 1;
        }
        EXPECT_EQ(b.st->desctx.nunseen, 0);
    });
    EXPECT_EQ(rc, 0);
}

// A class target keeps its levels as stored and gets no coding matrix, even under the GLM coding
// with its first level as reference; a missing target value is status 4.
TEST_F(CatalogDesign, ClassTargetKeepsItsLevels) {
    mtcarsCatalog();
    writeCsv("mtnoam", "mpg,wt,disp,hp,drat,cyl,gear,am\n21,2.62,160,110,3.9,6,4,\n");
    DesignRun s;
    s.classes = {"cyl", "am"};
    s.effects = "wt cyl";
    s.response = "";
    s.target = "am";
    s.reduced = false;
    s.opts = {{"am", {ZPC_EFFECT, ZREF_FIRST}}, {"cyl", {ZPC_EFFECT, ZREF_FIRST}}};
    int rc = withDesign(s, [&](Built& b) {
        ASSERT_EQ(b.prep, 0);
        EXPECT_EQ(b.st->desctx.clstarget, 1);
        const ZDESVAR& am = b.d->classv[1];
        EXPECT_EQ(am.codemat, nullptr);
        EXPECT_EQ(std::vector<int32_t>(b.st->clslevcat[1], b.st->clslevcat[1] + 2), std::vector<int32_t>({0, 1}));
        EXPECT_EQ(b.d->classv[0].codemat, nullptr);   // effect coding: none needed
        EXPECT_EQ(std::vector<int32_t>(b.st->clslevcat[0], b.st->clslevcat[0] + 3), std::vector<int32_t>({1, 2, 0}));
        auto obs = readSource(b, newSource(openData("T.MTNOAM"), &b.st->desctx, ZDK_TRAIN), &zobsreadf);
        ASSERT_EQ(obs.size(), 1u);
        EXPECT_EQ(obs[0].levix[1], -1);
        EXPECT_EQ(obs[0].status, ZOBS_TARGET);
    });
    EXPECT_EQ(rc, 0);
}
