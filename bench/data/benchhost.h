// The set-up the data benchmarks share: the host started with a silent log and the library B
// in the run's folder, and the layout of a data set of numbers only.
#pragma once

#include <string>

#include "bench/benchdir.h"
#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/vector.h"
#include "host/data/dataset_api.h"
#include "host/data/dsfile.h"
#include "zav/calls.h"

// Start the host (once per process is the caller's affair) and assign B to benchDir().
inline void startBenchHost() {
    zavh::hostInit();
    zav_host = zavh::hostVector();
    zavh::theLog().setObserver([](const std::string&) {}, false);
    std::string e;
    zavh::data::assignLibrary("B", benchDir(), zavh::data::Engine::Base, &e);
}

// cols numeric variables v1, v2, ... of 8 bytes each, laid out in order.
inline zavh::data::StoredLayout numbersLayout(int cols) {
    zavh::data::StoredLayout l;
    for (int c = 0; c < cols; ++c) {
        zavh::data::StoredVar v;
        v.name = "v" + std::to_string(c + 1);
        l.vars.push_back(v);
    }
    zavh::data::assignOffsets(&l);
    return l;
}
