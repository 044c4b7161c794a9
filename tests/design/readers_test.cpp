// Observation readers, row builders and the reference level under the GLM coding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "design/desctx.h"
#include "design/readers.h"
#include "fitting/setup.h"
#include "frame/state/zstate.h"
#include "design_host.h"
#include "zav/missing.h"

using namespace dtest;

namespace {

int g_readStatus = 0;
int fakeRead(ZGETREQ*) { return g_readStatus; }
const ZGETREADER kReader = {fakeRead};

// A design of one continuous and two class variables (3 raw catalog levels each, mapped
// 0 -> 0, 1 -> 1, 2 -> 2) read with catalog level numbers.
struct Reader {
    ZSTATE st{};
    ZDESVAR cont[1]{}, cls[2]{};
    ZMEFF meff[1]{};
    ZEFFVAL ev[1]{};
    ZDESREC d{};
    ZDESBIND bind{};
    ZGETREQ req{};
    double buf[1 + 2 + 2] = {};   // continuous, weight and frequency slots, two class numbers
    int32_t levix[2] = {};
    int32_t map0[3] = {0, 1, 2}, map1[3] = {0, -1, 1};
    int32_t* maps[2] = {map0, map1};
    Reader() {
        d.ncontv = 1;
        d.contv = cont;
        d.nclass = 2;
        d.classv = cls;
        for (auto& c : cls) {
            c.nraw = 3;
            c.nlev = 3;
        }
        d.nmeff = 1;
        d.meff = meff;
        d.effval = ev;
        d.desflags = ZDF_REDUCED;
        req.flags = ZGR_DIRECT;
        req.reader = &kReader;
        bind.fmtget = &req;
        ZDESCTX& x = st.desctx;
        x.design = &d;
        x.bind = &bind;
        x.contval = buf;
        x.levix = levix;
        x.state = &st;
        x.clstarget = -1;
        st.clsmap = maps;
    }
};

}  // namespace

// A read that fails ends the pass with 1008: before, the reader did not look at the host's
// status and counted the stale observation as a good one.
TEST(Readers, FailedReadEndsThePass) {
    useHost();
    int32_t s = -1;
    int rc = zavh::runStep("KORVA", [&] {
        Reader r;
        g_readStatus = 0;
        EXPECT_EQ(zobsread(&r.st.desctx, nullptr, nullptr, nullptr), 0);
        g_readStatus = ZST_NOOBS;
        s = zobsread(&r.st.desctx, nullptr, nullptr, nullptr);
        ADD_FAILURE() << "the pass went on after a failed read";
    });
    g_readStatus = 0;
    EXPECT_EQ(rc, 1008);
}

// Catalog level numbers that are missing or outside the catalog's levels are level -1 and
// index nothing: before, the double was truncated without a test and indexed the map.
TEST(Readers, LevelNumbersAreChecked) {
    useHost();
    zavh::runStep("KORVA", [] {
        Reader r;
        struct Case {
            double v0, v1;
            int32_t l0, l1, status;
        };
        const double miss = zavmiss::value('.');
        const Case cases[] = {
            {0, 2, 0, 1, 0},
            {1.9, 0, 1, 0, 0},
            {miss, 0, -1, 0, ZOBS_UNUSABLE},
            {-1, 0, -1, 0, ZOBS_UNUSABLE},
            {3, 0, -1, 0, ZOBS_UNUSABLE},
            {1e300, 0, -1, 0, ZOBS_UNUSABLE},
            {0, 1, 0, -1, ZOBS_UNUSABLE},   // a stored level the design does not use
        };
        for (const Case& c : cases) {
            r.buf[3] = c.v0;
            r.buf[4] = c.v1;
            int32_t s = zobsread(&r.st.desctx, nullptr, nullptr, nullptr);
            EXPECT_EQ(s, c.status) << c.v0 << " " << c.v1;
            EXPECT_EQ(r.levix[0], c.l0) << c.v0;
            EXPECT_EQ(r.levix[1], c.l1) << c.v1;
        }
        // The class target's missing level is status 4.
        r.st.desctx.clstarget = 0;
        r.buf[3] = miss;
        r.buf[4] = 0;
        EXPECT_EQ(zobsread(&r.st.desctx, nullptr, nullptr, nullptr), ZOBS_TARGET);
    });
}

// Validation, test and score values are matched to the training levels: an unseen value is
// level -2 and counted, a blank one -1; case and surrounding blanks do not matter.
TEST(Readers, SecondaryValuesMatchTrainingLevels) {
    useHost();
    zavh::runStep("KORVA", [] {
        ZDESVAR v{};
        v.nlev = 2;
        v.keyw = 4;
        char l0[] = "LOW ", l1[] = "HIGH";
        char* texts[] = {l0, l1};
        v.levtext = texts;
        char key[4];
        EXPECT_EQ(zlevmatch(&v, "  low   ", 8, key), 0);
        EXPECT_EQ(zlevmatch(&v, "High", 4, key), 1);
        EXPECT_EQ(zlevmatch(&v, "highest", 7, key), 1);   // cut to the key width
        EXPECT_EQ(zlevmatch(&v, "mid", 3, key), -2);
        EXPECT_EQ(zlevmatch(&v, "     ", 5, key), -1);

        // Through the reader: one character class variable (raw length 4, formatted width 4).
        ZSTATE st{};
        ZDESREC d{};
        ZVARDESC vd{};
        vd.type = ZVT_CHAR;
        vd.length = 4;
        vd.fwidth = 4;
        v.vdesc = &vd;
        d.nclass = 1;
        d.classv = &v;
        ZMEFF m{};
        ZEFFVAL ev{};
        d.nmeff = 1;
        d.meff = &m;
        d.effval = &ev;
        d.desflags = ZDF_REDUCED;
        ZGETREQ req{};
        req.reader = &kReader;
        ZDESBIND bind{};
        bind.fmtget = &req;
        alignas(8) char rec[16 + 8 + 4] = {};
        int32_t levix = 0;
        st.rdvfmt = 24;
        char keybuf[4];
        st.rdvkey = keybuf;
        ZDESCTX& x = st.desctx;
        x.design = &d;
        x.bind = &bind;
        x.valbuf = rec;
        x.levix = &levix;
        x.state = &st;
        x.clstarget = -1;
        zavh::hostVector();
        // XVGET of the fake request: the host's read is replaced by setting the record here.
        ZRTDATA* data = static_cast<ZRTDATA*>(zav_host->rtn[ZRT_DATA]);
        ZRTDATA saved{};
        if (data) saved = *data;
        static ZRTDATA fake{};
        if (data) fake = *data;
        fake.XVGET = [](ZGETREQ*, void*) { return 0; };
        zav_host->rtn[ZRT_DATA] = &fake;
        const char* values[] = {"mid ", "low ", "    ", "zzz "};
        int32_t want[] = {-2, 0, -1, -2};
        for (int i = 0; i < 4; ++i) {
            std::memcpy(rec + 16, values[i], 4);
            std::memcpy(rec + 24, values[i], 4);
            int32_t s = zobsreadv(&x, nullptr, nullptr, nullptr);
            EXPECT_EQ(levix, want[i]) << values[i];
            EXPECT_EQ(s, want[i] < 0 ? ZOBS_UNUSABLE : 0) << values[i];
        }
        EXPECT_EQ(x.nunseen, 2);
        zav_host->rtn[ZRT_DATA] = data;
    });
}

// The model's effects are packed one after another: the third effect's columns follow the
// first's when the second is out of the model.
TEST(Readers, RowBuilderOfTheModelPacksItsEffects) {
    useHost();
    zavh::runStep("KORVA", [] {
        ZDESREC d{};
        ZDESVAR cont[3]{};
        int32_t c0[] = {0}, c1[] = {1}, c2[] = {2};
        ZMEFF m[3]{};
        int32_t* lists[] = {c0, c1, c2};
        for (int e = 0; e < 3; ++e) {
            m[e].mencont = 1;
            m[e].mecontl = lists[e];
            m[e].mencol = 1;
            m[e].mecol = e;
        }
        ZEFFVAL ev[3] = {{2, 0, 0}, {3, 0, 0}, {5, 0, 0}};
        d.ncontv = 3;
        d.contv = cont;
        d.nmeff = 3;
        d.meff = m;
        d.effval = ev;
        d.ncols = 3;
        d.desflags = ZDF_REDUCED;
        ZDESCTX x{};
        x.design = &d;
        double row[3] = {9, 9, 9};
        zrowbuildm(&x, nullptr, nullptr, row, "121", nullptr, nullptr, nullptr);
        EXPECT_EQ(row[0], 2.0);
        EXPECT_EQ(row[1], 5.0);
        EXPECT_EQ(row[2], 9.0);
        zrowbuild(&x, nullptr, nullptr, row, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(row[1], 3.0);
    });
}

// Cached rows: a negative level reads no cached row (its block is zero): before, the mixed-radix
// cell went negative and read before the table.
TEST(Readers, CachedRowsOfNegativeLevelsReadNothing) {
    useHost();
    zavh::runStep("KORVA", [] {
        ZDESREC d{};
        ZDESVAR cls[1]{};
        cls[0].nlev = 2;
        int32_t cl[] = {0};
        ZMEFF m{};
        m.menclass = 1;
        m.mencross = 1;
        m.meclassl = cl;
        m.mecrossl = cl;
        m.mencol = 2;
        d.nclass = 1;
        d.classv = cls;
        d.nmeff = 1;
        d.meff = &m;
        ZDESCTX x{};
        x.design = &d;
        double table[2 + 4] = {99, 99, 1, 2, 3, 4};
        double* rows[] = {table + 2};
        int32_t nlev[] = {2};
        for (int32_t lev : {-1, -2}) {
            double row[2] = {7, 7};
            zrowcache(&x, nullptr, &lev, row, nullptr, nullptr, nlev, rows);
            EXPECT_EQ(row[0], 0.0);
            EXPECT_EQ(row[1], 0.0);
        }
        int32_t one = 1;
        double row[2];
        zrowcache(&x, nullptr, &one, row, nullptr, nullptr, nlev, rows);
        EXPECT_EQ(row[0], 3.0);
        EXPECT_EQ(row[1], 4.0);
    });
}

// Under the GLM coding the reference level moves to the last position and the reference index
// moves with it: before, the level moved but ref kept its old index, so the coding treated the
// level now in the old position as the reference.
TEST(Readers, GlmReferenceMovesWithItsLevel) {
    ZDESVAR v{};
    v.nlev = 3;
    v.ref = 0;
    char a[] = "A", b[] = "B", c[] = "C";
    char* texts[] = {a, b, c};
    v.levtext = texts;
    int32_t levcat[] = {10, 11, 12};
    int32_t clsmap[] = {0, 1, 2, -1};
    zlvrefmove(&v, levcat, clsmap, 4);
    EXPECT_EQ(v.ref, 2);
    EXPECT_EQ(std::string(v.levtext[0]) + v.levtext[1] + v.levtext[2], "BCA");
    EXPECT_EQ(std::vector<int32_t>(levcat, levcat + 3), std::vector<int32_t>({11, 12, 10}));
    EXPECT_EQ(std::vector<int32_t>(clsmap, clsmap + 4), std::vector<int32_t>({2, 0, 1, -1}));
    EXPECT_EQ(std::string(v.levtext[v.ref]), "A");
}
