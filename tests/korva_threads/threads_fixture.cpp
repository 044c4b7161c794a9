/*
 * Prepares the host for each test and holds the pool extension until TearDown, so that a fault
 * list set between steps stays in force. The observer copies log lines into log, which linesWith
 * searches. Fault lists are cleared at both ends, so none leaks into the next test.
 */
#include "threads_fixture.h"

#include "frame/support/modglobals.h"
#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "zav/vqepdl.h"

void ThreadsTest::SetUp() {
    zavh::hostInit();
    zav_host = zavh::hostVector();
    zav_toolkit = zavh::toolkit();
    zavh::theLog().setObserver([this](const std::string& l) { log.push_back(l); }, false);
    pdl_ = vqExtensionLoad(zav_toolkit, u"vqepdl", 6, nullptr);
    ASSERT_NE(pdl_, nullptr);
    ASSERT_EQ(vqpdlTestFaults(pdl_, ""), 0);
}

void ThreadsTest::TearDown() {
    if (pdl_) {
        vqpdlTestFaults(pdl_, "");
        vqExtensionUnload(pdl_);
    }
    // The observer captures this, so it must be removed before the fixture is destroyed.
    zavh::theLog().setObserver(nullptr, true);
}

int ThreadsTest::step(const std::function<void()>& body) { return zavh::runStep("KORVA", body); }

void ThreadsTest::poolFaults(const std::string& spec) { ASSERT_EQ(vqpdlTestFaults(pdl_, spec.c_str()), 0); }

std::vector<std::string> ThreadsTest::linesWith(const std::string& text) const {
    std::vector<std::string> out;
    for (const auto& l : log)
        if (l.find(text) != std::string::npos) out.push_back(l);
    return out;
}
