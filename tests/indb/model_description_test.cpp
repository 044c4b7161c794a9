// The model description: term kinds, term relations, the model kind at finishing, positions of
// the distinct members in ascending variable number, replacement and classification of the
// variable table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/support/modglobals.h"
#include "host/core/commands.h"
#include "host/core/memory.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "indb/zmdesc.h"

namespace {

void useHost() {
    zavh::hostInit();
    zav_host = zavh::hostVector();
    zav_toolkit = zav_host->toolkit;
}

// A variable of the table.
ZVARNODE* var(ZMDESC* d, const std::u16string& name, int32_t role, int32_t levelkind, int32_t number = 0,
              int32_t rank = 0) {
    ZVARNODE v{};
    v.name = name.data();
    v.namelen = (int64_t)name.size();
    v.role = role;
    v.levelkind = levelkind;
    v.number = number;
    v.rank = rank;
    return d->vartab->zvtadd(d->vartab, &v);
}

std::u16string name(const ZMDTERM* t) { return t->name ? std::u16string(t->name, t->namelen) : u""; }

// Run f with a new description in a pool of its own (released afterwards).
void withDescription(const std::function<void(ZMDESC*)>& f) {
    useHost();
    zavh::runStep("DESC", [&] {
        ZMDESC* d = nullptr;
        ASSERT_EQ(zmdcreate(nullptr, &d), 0);
        f(d);
        zmdfree(&d);
    });
}

}  // namespace

TEST(ModelDescription, TermKinds) {
    withDescription([](ZMDESC* d) {
        ZVARNODE* a = var(d, u"A", ZVR_INPUT, ZVL_CLASS);
        ZVARNODE* b = var(d, u"B", ZVR_INPUT, ZVL_CLASS);
        ZVARNODE* x = var(d, u"X", ZVR_INPUT, ZVL_INTERVAL);
        ZVARNODE* z = var(d, u"Z", ZVR_INPUT, ZVL_INTERVAL);
        ZVARNODE* w = var(d, u"W", ZVR_WEIGHT, ZVL_INTERVAL);
        const struct {
            const char* id;
            std::vector<ZVARNODE*> members;
            int32_t ncross;
            int32_t kind;
        } cases[] = {
            {"intercept", {}, 0, ZMT_NONE},        {"other-role-only", {w}, 0, ZMT_NONE},
            {"one-class", {a}, 1, ZMT_CLASS1},      {"crossed", {a, b}, 2, ZMT_CROSSED},
            {"nested", {a, b}, 1, ZMT_NESTED},      {"one-interval", {x}, 0, ZMT_INT1},
            {"intervals", {x, z}, 0, ZMT_INTS},     {"mixed", {x, a, b}, 2, ZMT_MIXED},
            {"mixed-nested", {a, b, x}, 1, ZMT_MIXEDNEST},
        };
        for (const auto& c : cases) {
            std::vector<ZVARNODE*> m = c.members;
            ZMDTERM* t = d->zmdaddterm(d, nullptr, 0, m.empty() ? nullptr : m.data(), (int32_t)m.size(), c.ncross);
            ASSERT_TRUE(t) << c.id;
            EXPECT_EQ(t->kind, c.kind) << c.id;
            // Class members lead the array, interval members follow.
            for (int32_t i = 0; i < t->nclass; ++i) EXPECT_EQ(t->members[i]->levelkind, ZVL_CLASS) << c.id;
            for (int32_t i = 0; i < t->nint; ++i) EXPECT_EQ(t->intpart[i]->levelkind, ZVL_INTERVAL) << c.id;
        }
        // A term without members and name is the intercept; one with the weight only has an empty slot.
        EXPECT_EQ(name(d->first), u"Intercept");
        EXPECT_EQ(d->first->next->nslots, 1);
        EXPECT_EQ(d->first->next->members[0], nullptr);
        EXPECT_EQ(d->nterms, 9);
    });
}

TEST(ModelDescription, TermRelations) {
    withDescription([](ZMDESC* d) {
        ZVARNODE* a = var(d, u"A", ZVR_INPUT, ZVL_CLASS);
        ZVARNODE* b = var(d, u"B", ZVR_INPUT, ZVL_CLASS);
        ZVARNODE* x = var(d, u"X", ZVR_INPUT, ZVL_INTERVAL);
        ZVARNODE* ab[] = {a, b};
        ZVARNODE* ba[] = {b, a};
        ZVARNODE* ax[] = {a, x};
        ZMDTERM* tA = d->zmdaddterm(d, u"A", 1, &a, 1, 1);
        ZMDTERM* tAB = d->zmdaddterm(d, u"A*B", 3, ab, 2, 2);
        ZMDTERM* tBA = d->zmdaddterm(d, u"B*A", 3, ba, 2, 2);
        ZMDTERM* tAX = d->zmdaddterm(d, u"A*X", 3, ax, 2, 1);
        EXPECT_EQ(d->zmdtermrel(tAB, tBA), 0);
        EXPECT_EQ(d->zmdtermrel(tA, tAB), -1);
        EXPECT_EQ(d->zmdtermrel(tAB, tA), 1);
        EXPECT_EQ(d->zmdtermrel(tA, tAX), 999);
        // Found by name; deleted before finishing only.
        ZMDTERM key{};
        key.name = const_cast<char16_t*>(u"B*A");
        key.namelen = 3;
        EXPECT_EQ(d->zmdfindterm(d, &key), tBA);
        EXPECT_EQ(d->zmddelterm(d, &key, 1), 0);
        EXPECT_EQ(d->zmdfindterm(d, &key), nullptr);
        EXPECT_EQ(d->nterms, 3);
        EXPECT_EQ(d->zmddelterm(d, &key, 1), 1);
    });
}

TEST(ModelDescription, ModelKinds) {
    const struct {
        const char* id;
        std::vector<const char16_t*> terms;   // "A", "X" single terms, "AB" crossed, "AX" mixed
        int32_t kind;
    } cases[] = {
        {"no-terms", {}, 1},
        {"class-mains", {u"", u"A", u"B"}, 2},
        {"interval-mains", {u"", u"X"}, 3},
        {"both-mains", {u"", u"A", u"X"}, 4},
        {"class-interaction", {u"", u"A", u"AB"}, 5},
        {"mixed-interaction", {u"", u"AX"}, 7},
    };
    for (const auto& c : cases)
        withDescription([&](ZMDESC* d) {
            ZVARNODE* a = var(d, u"A", ZVR_INPUT, ZVL_CLASS, 1);
            ZVARNODE* b = var(d, u"B", ZVR_INPUT, ZVL_CLASS, 2);
            // The interval input is in the table only when a term uses it.
            bool usesX = false;
            for (const char16_t* t : c.terms) usesX = usesX || std::u16string(t).find(u'X') != std::u16string::npos;
            ZVARNODE* x = usesX ? var(d, u"X", ZVR_INPUT, ZVL_INTERVAL, 3) : nullptr;
            ZVARNODE* ab[] = {a, b};
            ZVARNODE* ax[] = {a, x};
            for (const char16_t* t : c.terms) {
                const std::u16string s = t;
                if (s.empty()) d->zmdaddterm(d, nullptr, 0, nullptr, 0, 0);
                else if (s == u"A") d->zmdaddterm(d, u"A", 1, &a, 1, 1);
                else if (s == u"B") d->zmdaddterm(d, u"B", 1, &b, 1, 1);
                else if (s == u"X") d->zmdaddterm(d, u"X", 1, &x, 1, 0);
                else if (s == u"AB") d->zmdaddterm(d, u"A*B", 3, ab, 2, 2);
                else d->zmdaddterm(d, u"A*X", 3, ax, 2, 1);
            }
            ASSERT_EQ(d->zmdfinish(d), 0) << c.id;
            EXPECT_EQ(d->modelkind, c.kind) << c.id;
            EXPECT_EQ(d->finished, 1);
            EXPECT_EQ(d->zmdfinish(d), 0);
        });
}

TEST(ModelDescription, PositionsInNumberOrder) {
    withDescription([](ZMDESC* d) {
        ZVARNODE* c = var(d, u"C", ZVR_INPUT, ZVL_CLASS, 9);
        ZVARNODE* a = var(d, u"A", ZVR_INPUT, ZVL_CLASS, 4);
        ZVARNODE* x = var(d, u"X", ZVR_INPUT, ZVL_INTERVAL, 7);
        ZVARNODE* z = var(d, u"Z", ZVR_INPUT, ZVL_INTERVAL, 2);
        var(d, u"Y", ZVR_TARGET, ZVL_CLASS, 1);
        ZVARNODE* cx[] = {c, x};
        ZVARNODE* az[] = {a, z};
        ZMDTERM* t1 = d->zmdaddterm(d, u"C*X", 3, cx, 2, 1);
        ZMDTERM* t2 = d->zmdaddterm(d, u"A*Z", 3, az, 2, 1);
        ASSERT_EQ(d->zmdfinish(d), 0);
        // Class variables: inputs and the target counted (3), members in number order.
        EXPECT_EQ(d->nclass, 3);
        EXPECT_EQ(d->nint, 2);
        EXPECT_EQ(d->classvars[0], a);
        EXPECT_EQ(d->classvars[1], c);
        EXPECT_EQ(d->intvars[0], z);
        EXPECT_EQ(d->intvars[1], x);
        EXPECT_EQ(t1->classpos[0], 1);
        EXPECT_EQ(t1->intpos[0], 1);
        EXPECT_EQ(t2->classpos[0], 0);
        EXPECT_EQ(t2->intpos[0], 0);
        // After finishing a term cannot be deleted.
        EXPECT_EQ(d->zmddelterm(d, t1, 1), 1);
    });
    // Equal numbers share one position: the first member inserted keeps it.
    withDescription([](ZMDESC* d) {
        ZVARNODE* a = var(d, u"A", ZVR_INPUT, ZVL_CLASS);
        ZVARNODE* b = var(d, u"B", ZVR_INPUT, ZVL_CLASS);
        ZMDTERM* ta = d->zmdaddterm(d, u"A", 1, &a, 1, 1);
        ZMDTERM* tb = d->zmdaddterm(d, u"B", 1, &b, 1, 1);
        ASSERT_EQ(d->zmdfinish(d), 0);
        EXPECT_EQ(ta->classpos[0], 0);
        EXPECT_EQ(tb->classpos[0], -1);
    });
}

TEST(ModelDescription, VariableTable) {
    // A second variable with the same role and name replaces the first; the highest-ranked
    // variable follows removals.
    withDescription([](ZMDESC* d) {
        ZVARTAB* t = d->vartab;
        var(d, u"A", ZVR_INPUT, ZVL_CLASS, 0, 5);
        ZVARNODE* b = var(d, u"B", ZVR_INPUT, ZVL_INTERVAL, 0, 5);
        ZVARNODE* a2 = var(d, u"A", ZVR_INPUT, ZVL_INTERVAL, 0, 1);
        EXPECT_EQ(t->nvars, 2);
        EXPECT_EQ(t->highest, b);
        ZVARNODE key{};
        key.name = u"A";
        key.namelen = 1;
        key.role = ZVR_INPUT;
        EXPECT_EQ(t->zvtfind(t, &key, 1), a2);
        key.role = ZVR_TARGET;
        EXPECT_EQ(t->zvtfind(t, &key, 1), nullptr);
        EXPECT_EQ(t->zvtfind(t, &key, 0), a2);
        key.name = u"B";
        key.role = ZVR_INPUT;
        t->zvtremove(t, &key);
        EXPECT_EQ(t->nvars, 1);
        EXPECT_EQ(t->highest, a2);
    });
    // With options bit 0 both are kept.
    withDescription([](ZMDESC* d) {
        d->vartab->options = 1;
        var(d, u"A", ZVR_INPUT, ZVL_CLASS);
        var(d, u"A", ZVR_INPUT, ZVL_CLASS);
        EXPECT_EQ(d->vartab->nvars, 2);
    });
    // A second frequency variable makes finishing fail; the description stays unfinished.
    withDescription([](ZMDESC* d) {
        var(d, u"F", ZVR_FREQ, ZVL_INTERVAL);
        var(d, u"G", ZVR_FREQ, ZVL_INTERVAL);
        EXPECT_EQ(d->zmdfinish(d), 1);
        EXPECT_EQ(d->finished, 0);
    });
    // Classification: counts and arrays by role and level kind.
    withDescription([](ZMDESC* d) {
        ZVARNODE* f = var(d, u"F", ZVR_FREQ, ZVL_INTERVAL);
        ZVARNODE* y = var(d, u"Y", ZVR_TARGET, ZVL_CLASS);
        ZVARNODE* a = var(d, u"A", ZVR_INPUT, ZVL_CLASS);
        ZVARNODE* x = var(d, u"X", ZVR_INPUT, ZVL_INTERVAL);
        ZVARTAB* t = d->vartab;
        ASSERT_EQ(t->zvtroles(t), 0);
        EXPECT_EQ(t->freq, f);
        EXPECT_EQ(t->nfreq, 1);
        EXPECT_EQ(t->ninputs, 2);
        EXPECT_EQ(t->ntargets, 1);
        EXPECT_EQ(t->nclass, 2);
        EXPECT_EQ(t->nclassin, 1);
        EXPECT_EQ(t->nintin, 1);
        EXPECT_EQ(t->inputs[0], a);
        EXPECT_EQ(t->inputs[1], x);
        EXPECT_EQ(t->classvars[0], y);
        EXPECT_EQ(t->classvars[1], a);
        EXPECT_EQ(t->classtgt[0], y);
        EXPECT_EQ(t->intin[0], x);
        EXPECT_EQ(t->inttgt, nullptr);
    });
}

TEST(ModelDescription, ReplacingMembers) {
    withDescription([](ZMDESC* d) {
        ZVARNODE* a = var(d, u"A", ZVR_INPUT, ZVL_CLASS);
        ZVARNODE* b = var(d, u"B", ZVR_INPUT, ZVL_CLASS);
        ZVARNODE* c = var(d, u"C", ZVR_INPUT, ZVL_CLASS);
        ZVARNODE* x = var(d, u"X", ZVR_INPUT, ZVL_INTERVAL);
        ZMDTERM* t = d->zmdaddterm(d, u"A", 1, &a, 1, 1);
        ZVARNODE* add[] = {b, c, x, a};
        ASSERT_EQ(d->zmdtermvars(d, t, add, 4, 1), t);
        // Crossed: B then A; nested: C; interval: X.
        EXPECT_EQ(t->ncross, 2);
        EXPECT_EQ(t->nclass, 3);
        EXPECT_EQ(t->nint, 1);
        EXPECT_EQ(t->members[0], b);
        EXPECT_EQ(t->members[1], a);
        EXPECT_EQ(t->members[2], c);
        EXPECT_EQ(t->members[3], x);
        EXPECT_EQ(t->kind, ZMT_MIXEDNEST);
        EXPECT_EQ(t->nslots, 4);
    });
}

// An allocation that fails anywhere while a description is built and finished leaves nothing
// behind once the description is released (its table's index included): the pools of the step
// hold what they held before.
TEST(ModelDescription, FailedAllocationsLeaveNothing) {
    useHost();
    zavh::runStep("DESC", [&] {
        const int64_t before = zrt_mem()->xpoolbytes();
        bool completed = false;
        for (int64_t n = 1; n < 400 && !completed; ++n) {
            zavh::failAllocationAfter(n);
            ZMDESC* d = nullptr;
            if (zmdcreate(nullptr, &d) == 0) {
                ZVARNODE* a = var(d, u"A", ZVR_INPUT, ZVL_CLASS, 2);
                ZVARNODE* x = var(d, u"X", ZVR_INPUT, ZVL_INTERVAL, 1);
                var(d, u"Y", ZVR_TARGET, ZVL_INTERVAL);
                ZVARNODE* ax[] = {a, x};
                d->zmdaddterm(d, nullptr, 0, nullptr, 0, 0);
                if (a) d->zmdaddterm(d, u"A", 1, &a, 1, 1);
                if (a && x) d->zmdaddterm(d, u"A*X", 3, ax, 2, 1);
                const int rc = d->zmdfinish(d);
                // A run completes once every step succeeded, the index of the table included.
                completed = rc == 0 && a && x && d->nterms == 3 && d->vartab->index;
                zmdfree(&d);
            } else {
                EXPECT_EQ(d, nullptr);
            }
            EXPECT_EQ(zrt_mem()->xpoolbytes(), before) << "allocation " << n;
        }
        zavh::failAllocationAfter(0);
        EXPECT_TRUE(completed);
    });
}
