// A raise hook that counts the floating-point exceptions the library signals, installed for the
// lifetime of a test fixture.
#pragma once

#include "numeric/fpguard.h"

#include <gtest/gtest.h>

#include <vector>

namespace zavtest {

// The kinds signalled since the fixture was set up, in order.
inline std::vector<int>& raised_kinds() {
    static thread_local std::vector<int> kinds;
    return kinds;
}

inline void record_raise(int kind) { raised_kinds().push_back(kind); }

// Installs the counting hook and restores the previous one afterwards.
class RaiseHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        raised_kinds().clear();
        previous_ = zfpsetraise(record_raise);
    }
    void TearDown() override { zfpsetraise(previous_); }

private:
    ZFPRAISE previous_ = nullptr;
};

}  // namespace zavtest
