/*
 * Runs a table-writing body inside a host step and collects what it delivers: listing, log lines,
 * JSON files and completion code. deliver makes a fresh output manager and passes it to the body,
 * which usually ties a TableState to it and calls a table writer; expectFiles then compares the
 * result with stored files. The host pointers, options and observers are global, so deliveries
 * must run one after another, and only within a running test, whose name gives the output
 * directory.
 */
#include "tables_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frame/support/dispatch.h"
#include "frame/support/modglobals.h"
#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/options.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "host/output/delivery.h"
#include "zav/missing.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    // Binary mode keeps the line ends as written. A file that cannot be opened reads as empty
    // text, so a missing expected listing shows up as a difference.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

// The output manager as the procedure's set-up makes it: a root object, a manager of the
// procedure's message set, and its heading text.
ZOUTOBJ* makeManager() {
    ZOUTOBJ* root = nullptr;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function must return
    // the manager.
    EXPECT_EQ(xoutnew(&root, ztaskhandle()), 0);
    OUTITEM c[4] = {outText(OUTK_SYSTEM, "ulk"), outText(OUTK_KIND, "manager"), outReceive(OUTK_RECEIVE),
                    outInt(OUTK_MSGSET, 675)};
    EXPECT_EQ(zudispatch(root, nullptr, OUTREQ_CREATE, 4, c), 0);
    // The create request puts the new object into the receiving item, so the index must follow
    // that item's place in c.
    auto* mgr = static_cast<ZOUTOBJ*>(c[2].v.p);
    OUTITEM t[2] = {outInt(OUTK_POSITION, -1), outTextObj(OUTK_TEXT, xtmsg(0, 11))};
    EXPECT_EQ(zudispatch(mgr, nullptr, OUTREQ_TEXT, 2, t), 0);
    return mgr;
}

}  // namespace

double miss(char kind) { return zavmiss::value(kind); }

TableState::TableState(ZOUTOBJ* mgr) {
    st.outmgr = mgr;
    // The state points into this object, so it must outlive the calls that use st, and a copy
    // would still point to the first object's row and text.
    st.tabrow = row;
    st.tabtext = text;
}

Delivered deliver(const std::function<void(ZOUTOBJ*)>& body) {
    zavh::hostInit();
    zav_host = zavh::hostVector();
    zav_toolkit = zav_host->toolkit;
    zavh::out::resetTableSequence();
    fs::path dir = fs::path(ZAV_BINARY_DIR) / "test_tables" /
                   (std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) + "." +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A second delivery in the same test uses the same directory; its earlier files must not be
    // collected again.
    fs::remove_all(dir);
    fs::create_directories(dir);
    zavh::setOption("JSONDIR", dir.string(), nullptr);
    Delivered d;
    zavh::theListing().setObserver([&](std::string_view s) { d.listing += s; }, false);
    zavh::theLog().setObserver([&](const std::string& l) { d.log.push_back(l); }, false);
    d.code = zavh::runStep("KORVA", [&] { body(makeManager()); });
    // The observers write into the local d, so they have to be removed before it goes out of
    // scope.
    zavh::theListing().setObserver(nullptr, true);
    zavh::theLog().setObserver(nullptr, true);
    zavh::resetOptions();
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
    // Directory order is unspecified; sorting gives json a fixed order that tests can index.
    std::sort(files.begin(), files.end());
    for (auto& f : files) d.json.emplace_back(f.filename().string(), readFile(f));
    return d;
}

void expectFiles(const std::string& name, const Delivered& d) {
    fs::path dir = fs::path(ZAV_SOURCE_DIR) / "tests/results_tables/expected" / name;
    const char* regen = std::getenv("ZAV_REGENERATE");
    // Only a value starting with 1 rewrites the stored files. The old directory goes first, so
    // files no longer delivered vanish, and nothing is compared in that run.
    if (regen && *regen == '1') {
        fs::remove_all(dir);
        writeFile(dir / "listing.txt", d.listing);
        for (auto& [f, s] : d.json) writeFile(dir / f, s);
        return;
    }
    EXPECT_EQ(d.listing, readFile(dir / "listing.txt")) << "listing of case " << name;
    std::vector<std::string> want;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".json") want.push_back(e.path().filename().string());
    std::sort(want.begin(), want.end());
    std::vector<std::string> got;
    for (auto& [f, s] : d.json) got.push_back(f);
    // Comparing the names reports missing and extra files alike, so the loop below compares
    // contents only where a stored file exists.
    EXPECT_EQ(got, want) << "JSON files of case " << name;
    for (auto& [f, s] : d.json) {
        if (fs::exists(dir / f)) {
            EXPECT_EQ(s, readFile(dir / f)) << "JSON file " << f << " of case " << name;
        }
    }
}
