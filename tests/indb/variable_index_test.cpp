// The variable table's index: look-ups by name and number through the two trees agree with the
// list, names differing in case are different variables, replacement and removal keep the trees
// right and recycle their entries, a run of entries with one name or number is searched whole,
// and a table whose index cannot be had works by its list.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "frame/support/modglobals.h"
#include "host/core/commands.h"
#include "host/core/memory.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "indb/zmdesc.h"
#include "indb/zvaridx.h"
#include "zav/rt_mem.h"

namespace {

struct Var {
    std::u16string name;
    int32_t number;
    int32_t role;
};

// A key or description often comes from a temporary text: its text is kept for the whole run.
const std::u16string& keptText(const std::u16string& s) {
    static std::mutex lock;
    static std::deque<std::u16string> store;
    std::lock_guard<std::mutex> g(lock);
    return store.emplace_back(s);
}

ZVARNODE desc(const Var& v) {
    ZVARNODE d{};
    const std::u16string& kept = keptText(v.name);
    d.name = kept.data();
    d.namelen = (int64_t)kept.size();
    d.number = v.number;
    d.role = v.role;
    return d;
}

ZVARNODE* add(ZVARTAB* t, const Var& v) {
    const ZVARNODE d = desc(v);
    return t->zvtadd(t, &d);
}

ZVARNODE* find(ZVARTAB* t, const Var& v, int mode) {
    const ZVARNODE d = desc(v);
    return t->zvtfind(t, &d, mode);
}

// Whether a variable answers a look-up of a mode.
bool matches(const ZVARNODE* n, const Var& v, int mode) {
    const bool name = std::u16string(n->name, (size_t)n->namelen) == v.name;
    const bool role = n->role == v.role, number = n->number == v.number;
    switch (mode) {
    case 0: return name;
    case 1: return name && role;
    case 2: return name && role && number;
    case 3: return number && role;
    default: return number;
    }
}

// Run f in a step with a table of its own pool (with index) and one in a caller's pool (list).
void withTables(const std::function<void(ZVARTAB* indexed, ZVARTAB* list)>& f) {
    zavh::hostInit();
    zav_host = zavh::hostVector();
    zav_toolkit = zav_host->toolkit;
    zavh::runStep("VARIDX", [&] {
        ZVARTAB* indexed = nullptr;
        ZVARTAB* list = nullptr;
        VQPOOL* pool = zmdworkpool();
        ASSERT_TRUE(pool);
        ASSERT_EQ(zvtcreate(nullptr, &indexed), 0);
        ASSERT_EQ(zvtcreatein(pool, &list), 0);
        ASSERT_NE(indexed->index, nullptr);
        ASSERT_EQ(list->index, nullptr);
        f(indexed, list);
        indexed->zvtfree(&indexed, 0);
        list->zvtfree(&list, 1);
        EXPECT_EQ(indexed, nullptr);
        poolDestroy(pool);
    });
}

const std::vector<Var> kVars = {
    {u"Age", 0, 0},   {u"AGE", 0, 0},  {u"age", 3, 1},  {u"X", 1, 0},   {u"X", 2, 1},
    {u"Y", 0, 0},     {u"Y", 0, 1},    {u"W", 0, 4},    {u"F", 0, 5},   {u"\u00C5r", 0, 0},
    {u"r\u00E9gion", 7, 0}, {u"Z", -4, 11},
};

}  // namespace

// Every variable is found by each of the five modes through the index, as through the list;
// absent keys find nothing.
TEST(VariableIndex, LookUpsAgreeWithTheList) {
    withTables([](ZVARTAB* indexed, ZVARTAB* list) {
        for (const Var& v : kVars) {
            ASSERT_TRUE(add(indexed, v));
            ASSERT_TRUE(add(list, v));
        }
        // A role outside 0 to 11 stays in the list and is not indexed (no role slot holds it).
        ASSERT_TRUE(add(indexed, {u"Odd", 0, 12}));
        EXPECT_EQ(find(indexed, {u"Odd", 0, 12}, 0), nullptr);
        EXPECT_EQ(indexed->nvars, (int32_t)kVars.size() + 1);
        for (const Var& v : kVars)
            for (int mode = 0; mode <= 4; ++mode) {
                SCOPED_TRACE(std::string(v.name.begin(), v.name.end()) + " mode " + std::to_string(mode));
                const ZVARNODE* a = find(indexed, v, mode);
                const ZVARNODE* b = find(list, v, mode);
                ASSERT_TRUE(a);
                ASSERT_TRUE(b);
                EXPECT_TRUE(matches(a, v, mode));
                EXPECT_TRUE(matches(b, v, mode));
            }
        const struct {
            const char* id;
            Var key;
            int mode;
        } absent[] = {
            {"case-differs", {u"aGe", 0, 0}, 0}, {"role-absent", {u"W", 0, 0}, 1},
            {"number-absent", {u"X", 3, 0}, 2},  {"number-role-absent", {u"", 7, 1}, 3},
            {"number-unknown", {u"", 99, 0}, 4}, {"prefix", {u"Ag", 0, 0}, 0},
            {"bad-mode", {u"Age", 0, 0}, 5},     {"bad-role", {u"Age", 0, 12}, 1},
        };
        for (const auto& c : absent) {
            EXPECT_EQ(find(indexed, c.key, c.mode), nullptr) << c.id;
            EXPECT_EQ(find(list, c.key, c.mode), nullptr) << c.id;
        }
        // Names that differ in case are different variables.
        EXPECT_NE(find(indexed, {u"Age", 0, 0}, 0), find(indexed, {u"AGE", 0, 0}, 0));
    });
}

// A role held by any entry with the name (mode 1) or the number (mode 3) is found, wherever the
// search meets the run of entries first.
TEST(VariableIndex, RunsAreSearchedWhole) {
    withTables([](ZVARTAB* t, ZVARTAB*) {
        ZVARNODE* target = nullptr;
        for (int32_t n = 1; n <= 7; ++n) {
            ZVARNODE* v = add(t, {u"X", n, n == 7 ? 1 : 0});
            if (n == 7) target = v;
        }
        ZVARNODE* q = nullptr;
        for (const char16_t* name : {u"P1", u"P2", u"P3", u"P4", u"P5", u"Q"}) {
            ZVARNODE* v = add(t, {name, 5, std::u16string(name) == u"Q" ? 1 : 0});
            if (std::u16string(name) == u"Q") q = v;
        }
        EXPECT_EQ(find(t, {u"X", 0, 1}, 1), target);
        EXPECT_EQ(find(t, {u"", 5, 1}, 3), q);
        // Modes 0 and 4 answer from the first entry of the run.
        EXPECT_EQ(find(t, {u"X", 0, 0}, 0)->number, 1);
        EXPECT_EQ(std::u16string(find(t, {u"", 5, 0}, 4)->name, 2), u"P1");
    });
}

// A variable added again with its role, name and number replaces the first unless the table keeps
// both; removing one role of an entry keeps the others findable; an emptied entry leaves both
// trees and its pair is used again before any block.
TEST(VariableIndex, ReplaceRemoveAndReuse) {
    withTables([](ZVARTAB* t, ZVARTAB*) {
        add(t, {u"A", 0, 0});
        ZVARNODE* a2 = add(t, {u"A", 0, 0});
        EXPECT_EQ(t->nvars, 1);
        EXPECT_EQ(find(t, {u"A", 0, 0}, 1), a2);
        EXPECT_EQ(t->first, a2);
        t->options = 1;
        ZVARNODE* a3 = add(t, {u"A", 0, 0});
        EXPECT_EQ(t->nvars, 2);
        EXPECT_EQ(find(t, {u"A", 0, 0}, 1), a3);
        t->options = 0;
        // Two roles under one key: removing the one whose name the keys held keeps the other.
        ZVARNODE* z0 = add(t, {u"Z", 0, 0});
        ZVARNODE* z1 = add(t, {u"Z", 0, 1});
        ASSERT_TRUE(z0 && z1);
        const ZVARNODE rm0 = desc({u"Z", 0, 0});
        t->zvtremove(t, &rm0);
        EXPECT_EQ(find(t, {u"Z", 0, 0}, 0), z1);
        EXPECT_EQ(find(t, {u"Z", 0, 0}, 1), nullptr);
        EXPECT_EQ(find(t, {u"Z", 0, 1}, 2), z1);
        const int64_t entries = t->index->bynumber->count;
        const ZVARNODE rm1 = desc({u"Z", 0, 1});
        t->zvtremove(t, &rm1);
        EXPECT_EQ(find(t, {u"Z", 0, 1}, 0), nullptr);
        EXPECT_EQ(t->index->bynumber->count, entries - 1);
        EXPECT_EQ(t->index->byname->count, entries - 1);
        ASSERT_NE(t->index->freelist, nullptr);
        const int32_t used = t->index->used[1];
        const ZVARENT* reused = t->index->freelist;
        EXPECT_TRUE(add(t, {u"B", 0, 0}));
        EXPECT_NE(t->index->freelist, reused);
        EXPECT_EQ(t->index->used[1], used);
        // Enough variables to take further blocks: every one is found.
        for (int i = 0; i < 75; ++i) add(t, {u"V" + std::u16string(1, (char16_t)(u'0' + i % 10)), i / 10, 0});
        for (int i = 0; i < 75; ++i)
            EXPECT_TRUE(find(t, {u"V" + std::u16string(1, (char16_t)(u'0' + i % 10)), i / 10, 0}, 2)) << i;
        EXPECT_EQ(t->nvars, 78);
    });
}

// When the index cannot be had, the table is made without it and works by its list; nothing of
// the attempt is left in the step's pools.
TEST(VariableIndex, WithoutIndexWhenTreesCannotBeHad) {
    zavh::hostInit();
    zav_host = zavh::hostVector();
    zav_toolkit = zav_host->toolkit;
    zavh::runStep("VARIDX", [&] {
        void** ext = vqExtensionLoad(ztoolkit(), u"vqeavl", 6, nullptr);
        ASSERT_TRUE(ext);
        for (const char* fault : {"vqeavl.create=1", "vqeavl.create=2"}) {
            const int64_t before = zrt_mem()->xpoolbytes();
            ASSERT_EQ(vqeavlTestFaults(ext, fault), 0);
            ZVARTAB* t = nullptr;
            ASSERT_EQ(zvtcreate(nullptr, &t), 0) << fault;
            vqeavlTestFaults(ext, "");
            EXPECT_EQ(t->index, nullptr) << fault;
            ZVARNODE* v = add(t, {u"A", 0, 0});
            EXPECT_EQ(find(t, {u"A", 0, 0}, 0), v) << fault;
            t->zvtfree(&t, 0);
            EXPECT_EQ(zrt_mem()->xpoolbytes(), before) << fault;
        }
        vqExtensionUnload(ext);
    });
}

// An allocation that fails anywhere while an indexed table is filled, searched and emptied leaves
// the step's pools as they were once the table is freed.
TEST(VariableIndex, FailedAllocationsLeaveThePools) {
    zavh::hostInit();
    zav_host = zavh::hostVector();
    zav_toolkit = zav_host->toolkit;
    zavh::runStep("VARIDX", [&] {
        const int64_t before = zrt_mem()->xpoolbytes();
        bool completed = false;
        for (int64_t n = 1; n < 200 && !completed; ++n) {
            zavh::failAllocationAfter(n);
            ZVARTAB* t = nullptr;
            if (zvtcreate(nullptr, &t) == 0) {
                int added = 0;
                for (int i = 0; i < 35; ++i) added += add(t, {u"V" + std::u16string(1, (char16_t)(u'a' + i % 26)), i, 0}) != nullptr;
                const ZVARNODE rm = desc({u"Va", 0, 0});
                t->zvtremove(t, &rm);
                added += add(t, {u"Vz", 0, 1}) != nullptr;
                completed = t->index && added == 36 && find(t, {u"Vb", 1, 0}, 2) && !find(t, {u"Va", 0, 0}, 2);
                t->zvtfree(&t, 0);
            } else {
                EXPECT_EQ(t, nullptr);
            }
            EXPECT_EQ(zrt_mem()->xpoolbytes(), before) << "allocation " << n;
        }
        zavh::failAllocationAfter(0);
        EXPECT_TRUE(completed);
    });
}
