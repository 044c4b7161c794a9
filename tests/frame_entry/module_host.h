// Tests of module code run against the real host: the module globals point at its vector.
#pragma once

#include <string>
#include <vector>

#include "frame/entry/korvamod_entry.h"
#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/options.h"
#include "host/core/vector.h"

inline void useHost() {
    zavh::hostInit();
    vkm_main(zavh::hostVector(), nullptr);
}

// Collects the log lines written while it lives.
struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        zavh::theLog().setObserver([this](const std::string& l) { lines.push_back(l); }, false);
    }
    ~LogCapture() { zavh::theLog().setObserver(nullptr, true); }
    std::string all() const {
        std::string r;
        for (auto& l : lines) r += l + "\n";
        return r;
    }
    bool has(const std::string& s) const { return all().find(s) != std::string::npos; }
};
