// korvapush's reading of a model description: the parameter count by model kind and term
// status, the blob's tail entries and header (also byte-reversed), and a blob beyond its buffer
// refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/support/modglobals.h"
#include "host/core/commands.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "indb/zmdesc.h"
#include "pushdown/korvapush/korterms.h"

namespace {

// A description: Intercept, A (class, 3 levels), B (class, 2 levels), X (interval), X*Z
// (intervals), and the class target T of the given level count.
struct Desc {
    ZMDESC* d = nullptr;
    ZVARSTAT sa{}, sb{}, st{};
    ZVARNODE* var(const std::u16string& name, int32_t role, int32_t levelkind, ZVARSTAT* stats) {
        ZVARNODE v{};
        v.name = name.data();
        v.namelen = (int64_t)name.size();
        v.role = role;
        v.levelkind = levelkind;
        v.stats = stats;
        return d->vartab->zvtadd(d->vartab, &v);
    }
    void build(int32_t targetLevels, bool withTarget = true) {
        ASSERT_EQ(zmdcreate(nullptr, &d), 0);
        sa.classflag = sb.classflag = st.classflag = 1;
        sa.nlevels = 3;
        sb.nlevels = 2;
        st.nlevels = targetLevels;
        ZVARNODE* a = var(u"A", ZVR_INPUT, ZVL_CLASS, &sa);
        ZVARNODE* b = var(u"B", ZVR_INPUT, ZVL_CLASS, &sb);
        ZVARNODE* x = var(u"X", ZVR_INPUT, ZVL_INTERVAL, nullptr);
        ZVARNODE* z = var(u"Z", ZVR_INPUT, ZVL_INTERVAL, nullptr);
        if (withTarget) var(u"T", ZVR_TARGET, ZVL_CLASS, &st);
        ASSERT_EQ(d->vartab->zvtroles(d->vartab), 0);
        ZVARNODE* xz[] = {x, z};
        d->zmdaddterm(d, nullptr, 0, nullptr, 0, 0);
        d->zmdaddterm(d, u"A", 1, &a, 1, 1);
        d->zmdaddterm(d, u"B", 1, &b, 1, 1);
        d->zmdaddterm(d, u"X", 1, &x, 1, 0);
        d->zmdaddterm(d, u"X*Z", 3, xz, 2, 0);
    }
};

void inStep(const std::function<void()>& f) {
    zavh::hostInit();
    zav_host = zavh::hostVector();
    zav_toolkit = zav_host->toolkit;
    zavh::runStep("KORVAPUSH", f);
}

}  // namespace

TEST(KorvapushTerms, ParameterCounts) {
    const struct {
        const char* id;
        int32_t levels;
        int32_t kind;
        const char* status;
        int32_t r, p;
    } cases[] = {
        // Intercept, A (2 columns), B (1), X, X*Z: 6 per response function, 5 without B.
        {"binary_all", 2, KORPUSH_GLOGIT, "00000", 1, 6},
        {"binary_b_out", 2, KORPUSH_GLOGIT, "00200", 1, 5},
        {"nominal", 3, KORPUSH_GLOGIT, "00200", 2, 10},
        {"cumulative", 4, KORPUSH_CUMULATIVE, "00200", 3, 7},
        {"only_intercept", 2, KORPUSH_GLOGIT, "02222", 1, 1},
        {"no_status", 2, KORPUSH_GLOGIT, nullptr, 1, 6},
    };
    inStep([&] {
        for (const auto& c : cases) {
            Desc s;
            s.build(c.levels);
            int32_t r = -1, p = -1;
            EXPECT_EQ(korvacount(s.d, c.kind, c.status, &r, &p), 0) << c.id;
            EXPECT_EQ(r, c.r) << c.id;
            EXPECT_EQ(p, c.p) << c.id;
            zmdfree(&s.d);
        }
        // Another model kind, and a class term without statistics, fail.
        Desc s;
        s.build(2);
        int32_t r, p;
        EXPECT_EQ(korvacount(s.d, 1, "00000", &r, &p), 1);
        s.d->first->next->members[0]->stats = nullptr;
        EXPECT_EQ(korvacount(s.d, KORPUSH_GLOGIT, "00000", &r, &p), 1);
        zmdfree(&s.d);
    });
}

TEST(KorvapushTerms, TailEntries) {
    inStep([] {
        Desc s;
        s.build(3);
        int32_t tail[8];
        ASSERT_EQ(korvapushtail(s.d, "00200", tail, 8), 6);
        const std::vector<int32_t> want = {0, 3, -2, KORPUSH_INTERVAL_IN, KORPUSH_INTERVAL_IN, 3};
        EXPECT_EQ(std::vector<int32_t>(tail, tail + 6), want);
        ASSERT_EQ(korvapushtail(s.d, "02022", tail, 8), 6);
        const std::vector<int32_t> out = {0, -3, 2, KORPUSH_INTERVAL_OUT, KORPUSH_INTERVAL_OUT, 3};
        EXPECT_EQ(std::vector<int32_t>(tail, tail + 6), out);
        // No room, and no class target.
        EXPECT_EQ(korvapushtail(s.d, "00000", tail, 5), -1);
        zmdfree(&s.d);
        Desc n;
        n.build(3, false);
        EXPECT_EQ(korvapushtail(n.d, "00000", tail, 8), -1);
        zmdfree(&n.d);
    });
}

namespace {

// An object with buffers and a parameter block of p parameters and ntail tail entries.
struct Obj {
    std::vector<uint8_t> blob = std::vector<uint8_t>(KORPUSH_BUFFER), res = std::vector<uint8_t>(KORPUSH_BUFFER);
    KORPUSHPARM parm{};
    KORPUSHOBJ o{};
    Obj(int32_t p, int32_t ntail, int32_t kind) {
        o.parm = &parm;
        o.blob = blob.data();
        o.res = res.data();
        o.bufsize = KORPUSH_BUFFER;
        o.modelkind = kind;
        o.ntail = ntail;
        parm.p = p;
        o.fixedsize = 64 + 8 * (int64_t)p;
    }
};

}  // namespace

TEST(KorvapushTerms, BlobHeaderAndParameters) {
    const std::vector<double> x = {0.5, -1.25, 3.0};
    for (uint8_t swap : {0, 1}) {
        Obj b(3, 4, KORPUSH_GLOGIT);
        b.o.swap = swap;
        b.parm.x = x.data();
        ASSERT_EQ(korvapushblob(&b.o, KORPUSH_FGH), 0);
        int32_t head[16];
        std::memcpy(head, b.blob.data(), 64);
        if (swap)
            for (int32_t& w : head) w = (int32_t)__builtin_bswap32((uint32_t)w);
        EXPECT_EQ(head[0], 3);
        EXPECT_EQ(head[1], 4);
        EXPECT_EQ(head[2], KORPUSH_FGH);
        EXPECT_EQ(head[3], 1);
        for (int i = 4; i < 16; ++i) EXPECT_EQ(head[i], 0);
        double v[3];
        std::memcpy(v, b.blob.data() + 64, 24);   // doubles go as they stand
        EXPECT_EQ(std::vector<double>(v, v + 3), x);
        EXPECT_EQ(b.o.blobsize, 64 + 24 + 16);
        EXPECT_EQ(b.o.mode, KORPUSH_FGH);
    }
    // A blob beyond the buffer is refused.
    std::vector<double> big(31990, 0.0);
    Obj b(31990, 40, KORPUSH_GLOGIT);
    b.parm.x = big.data();
    EXPECT_EQ(korvapushblob(&b.o, KORPUSH_F), 1);
}
