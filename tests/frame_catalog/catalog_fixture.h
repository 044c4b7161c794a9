// A library for catalogs, PROC TIRN run in-process, and a builder of raw catalog entries.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../host_data/data_fixture.h"
#include "frame/catalog/qmcatalog.h"
#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/modules.h"
#include "host/core/options.h"
#include "host/core/source.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "host/data/catalog_store.h"
#include "host/data/dataset_api.h"
#include "zav/calls.h"

// The data tests' library T, with PROC TIRN and the catalog reader on top.
class CatalogTest : public DataTest {
public:
    void TearDown() override {
        std::string e;
        zavh::setOption("DBGOPT", "", &e);
        DataTest::TearDown();
    }
    // Run PROC TIRN on a step text (from the procedure name to before RUN;).
    int tirn(const std::string& text) {
        zavh::setStepSource({text, "test.zav", 1, 6});
        const zavh::ProcedureEntry* p = zavh::findProcedure("TIRN");
        if (!p) return -1;
        return zavh::runStep("TIRN", p->hostMain);
    }
    // Write the raw bytes of catalog entries (name.type -> bytes) in one step.
    void writeEntries(const std::string& cat, const std::vector<std::tuple<std::string, std::string, std::vector<uint8_t>>>& ents) {
        int rc = zavh::runStep("WRITE", [&] {
            std::string e;
            for (auto& [n, t, b] : ents) ASSERT_TRUE(zavh::data::writeCatalogEntry("T", cat, n, t, b, &e)) << e;
        });
        ASSERT_EQ(rc, 0);
    }
    // Read a catalog with the korvamod reader; the three results through rc.
    int readCatalog(const char* cat, ZQMARENA** arena) {
        char lib[32];
        std::memset(lib, ' ', 32);
        lib[0] = 'T';
        ZQMNAME n{};
        n.len = (uint16_t)std::strlen(cat);
        std::memcpy(n.text, cat, n.len);
        int rc = zcatinfo(lib, &n, arena, 1);
        if (rc) return rc;
        rc = zcatclas(*arena, 0);
        if (rc) return rc;
        return zcatlevl(*arena);
    }
};

template <class T>
void add(std::vector<uint8_t>& b, const T& v) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    b.insert(b.end(), p, p + sizeof(T));
}
inline void addName(std::vector<uint8_t>& b, const char* n) {
    char f[32];
    std::memset(f, ' ', 32);
    std::memcpy(f, n, std::strlen(n));
    b.insert(b.end(), f, f + 32);
}
inline void addText(std::vector<uint8_t>& b, const char* t, size_t w) {
    std::string s(t);
    s.resize(w, ' ');
    b.insert(b.end(), s.begin(), s.end());
}
inline void setName(char* f, const char* n) {
    std::memset(f, ' ', 32);
    std::memcpy(f, n, std::strlen(n));
}
