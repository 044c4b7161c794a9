// What the threaded-pass tests share: the host with the module's view of it (host vector and
// toolkit), a step to run a body in, the log lines it wrote, and the pool's fault points.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

class ThreadsTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;
    // Run body as a KORVA step; its completion code.
    int step(const std::function<void()>& body);
    // Set the pool extension's fault list ("" clears it).
    void poolFaults(const std::string& spec);
    // The log lines holding text.
    std::vector<std::string> linesWith(const std::string& text) const;

    std::vector<std::string> log;   // the lines the host logged since SetUp

private:
    void** pdl_ = nullptr;          // vqepdl, held so that its fault list lasts the test
};
