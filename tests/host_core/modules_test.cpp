// Loading by name: only plain names, only from the module directory.
#include <gtest/gtest.h>

#include <cstring>

#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/modules.h"
#include "host/core/paths.h"
#include "host/core/vector.h"
#include "zav/rt_core.h"

// Checks the gate between a module name and the file loaded for it, then real loads through it. A
// name holding a path, a dot or an inner blank must fail alike in the name check, the file lookup
// and the load entry of the host vector. A plain name maps to a lower-case library file in the
// module directory.
TEST(Modules, NamesWithPathsAreRefused) {
    zavh::hostInit();
    zavh::theLog().setObserver([](const std::string&) {}, false);
    const char* bad[] = {"../korvamod", "a/b", "/tmp/x", "..", "", "korva mod", "k\\m", "x.so"};
    for (const char* n : bad) {
        EXPECT_FALSE(zavh::validModuleName(n)) << n;
        EXPECT_EQ(zavh::moduleFile(n), "") << n;
        // Starts non-null, so the null check below proves that a refused load clears the caller's
        // handle.
        void* h = reinterpret_cast<void*>(1);
        auto* core = static_cast<ZRTCORE*>(zavh::hostVector()->rtn[ZRT_CORE]);
        EXPECT_EQ(core->xmodload(&h, n, 0, 1, 0, 1), ZST_BADNAME) << n;
        EXPECT_EQ(h, nullptr);
    }
    EXPECT_EQ(vqExtensionLoad(zavh::toolkit(), u"../kaldera", 10, nullptr), nullptr);
    EXPECT_TRUE(zavh::validModuleName("ZAVBXML "));   // trailing blanks of an 8-character name
    EXPECT_EQ(zavh::moduleFile("ZAVBXML "), zavh::moduleDir() + "/libzavbxml.so");
    zavh::theLog().setObserver(nullptr, true);
}

TEST(Modules, ProcedureModulesLoadAndAnswerTheVersionQuery) {
    zavh::hostInit();
    std::string err;
    zavh::ProcModule* k = zavh::loadProcModule("korvamod", &err);
    ASSERT_NE(k, nullptr) << err;
    // The lengths are given because the name fields are padded, here with nulls to 12 bytes and
    // for morven with blanks to 8.
    EXPECT_EQ(std::string(k->desc->name, 12), std::string("korvamod\0\0\0\0", 12));
    EXPECT_NE(k->desc->main, nullptr);
    zavh::ProcModule* m = zavh::loadProcModule("MORVEN", &err);
    ASSERT_NE(m, nullptr) << err;
    EXPECT_EQ(std::string(m->desc->name, 8), "morven  ");
    auto versions = zavh::moduleVersions();
    bool korva = false, morven = false;
    for (auto& v : versions) {
        // Words 16 to 25 of the record are unused[0] to unused[9], and each must be null.
        for (int w = 16; w < 26; ++w) EXPECT_EQ(v.rec.unused[w - 16], nullptr) << v.file << " word " << w;
        if (v.file == "libkorvamod.so") korva = std::strcmp(v.rec.proc, "PROC KORVA") == 0;
        if (v.file == "libmorven.so") morven = std::strcmp(v.rec.proc, "PROC MORVEN") == 0;
    }
    EXPECT_TRUE(korva);
    EXPECT_TRUE(morven);
}
