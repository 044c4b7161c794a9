/*
 * Sets up the host for a test and builds the objects that the tests send requests to. runCollect
 * points the module globals at the host, sets the options, and captures the log and the listing
 * around one step. Inside its body a test calls newManager, then newTable, then openTable, because
 * each of the latter two needs an object that an earlier call returned. newManager and newTable
 * check their requests with EXPECT, so a refusal is recorded while the test goes on; openTable
 * hands the status back instead.
 */
#include "out_host.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "frame/support/dispatch.h"
#include "frame/support/modglobals.h"
#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/options.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "host/output/delivery.h"

void useOutputHost() {
    zavh::hostInit();
    zav_host = zavh::hostVector();
    zav_toolkit = zav_host->toolkit;
}

StepRun runCollect(const std::function<void()>& body, std::vector<std::pair<std::string, std::string>> options,
                   const char* proc) {
    useOutputHost();
    zavh::out::resetTableSequence();
    for (auto& [n, v] : options) zavh::setOption(n, v, nullptr);
    StepRun r;
    zavh::theListing().setObserver([&](std::string_view s) { r.listing += s; }, false);
    zavh::theLog().setObserver([&](const std::string& l) { r.log.push_back(l); }, false);
    r.code = zavh::runStep(proc, body);
    // Both observers hold a reference to the local r, so they are detached before it is returned.
    zavh::theListing().setObserver(nullptr, true);
    zavh::theLog().setObserver(nullptr, true);
    zavh::resetOptions();
    return r;
}

ZOUTOBJ* newManager() {
    ZOUTOBJ* root = nullptr;
    EXPECT_EQ(xoutnew(&root, ztaskhandle()), 0);
    OUTITEM c[3] = {outText(OUTK_SYSTEM, "ulk"), outText(OUTK_KIND, "manager"), outReceive(OUTK_RECEIVE)};
    EXPECT_EQ(zudispatch(root, nullptr, OUTREQ_CREATE, 3, c), 0);
    return static_cast<ZOUTOBJ*>(c[2].v.p);
}

ZOUTOBJ* newTable(ZOUTOBJ* mgr, const char* name, std::initializer_list<ColumnSpec> cols) {
    OUTITEM c[4] = {outText(OUTK_KIND, "data"), outReceive(OUTK_RECEIVE), outTextObj(OUTK_NAME, xtlit(name, -1)),
                    outTextObj(OUTK_LABEL, xtlit(name, -1))};
    EXPECT_EQ(zudispatch(mgr, nullptr, OUTREQ_CREATE, 4, c), 0);
    auto* t = static_cast<ZOUTOBJ*>(c[1].v.p);
    for (const ColumnSpec& s : cols) {
        OUTITEM it[4] = {outInt(OUTK_COLTYPE, s.type), outTextObj(OUTK_NAME, xtlit(s.name, -1)), outCell(s.cell),
                         outInt(OUTK_WIDTH, s.width)};
        // The count passed is 4 for type 6 and 3 otherwise, so a width given for a column of
        // another type is never sent.
        EXPECT_EQ(zudispatch(t, nullptr, OUTREQ_COLUMN, s.type == 6 ? 4 : 3, it), 0) << s.name;
    }
    EXPECT_EQ(zudispatch(t, nullptr, OUTREQ_COLSEND, 0, nullptr), 0);
    return t;
}

ZOUTOBJ* openTable(ZOUTOBJ* mgr, ZOUTOBJ* table, const char* path, int32_t* status) {
    OUTITEM it[3] = {outObject(OUTK_OBJECT, table), outReceive(OUTK_OBJECT), outText(OUTK_PATH, path)};
    int32_t st = zudispatch(mgr, nullptr, OUTREQ_TEMPLATE, 3, it);
    if (status) *status = st;
    // A negative status counts as a refusal, and the receiving item is then not read.
    return st < 0 ? nullptr : static_cast<ZOUTOBJ*>(it[1].v.p);
}

std::string testDir() {
    namespace fs = std::filesystem;
    auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::path(ZAV_BINARY_DIR) / "test_output" / (std::string(info->test_suite_name()) + "." + info->name());
    // Files left by an earlier run would otherwise turn up when a test compares the directory's
    // contents.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}
