// The records through which a procedure module introduces itself to the host: the image
// information block returned by vkm_main, the image descriptor that names the procedure main,
// and the version-confirmation record copied by vqvercn1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/host.h"

// The procedure main: called once per step. Its arguments carry nothing the modules use.
using ZPROCMAIN = int (*)(void* a, void* b);

struct ZIMGDESC {
    uint16_t zero;            // 0x00: 0
    uint16_t ffff;            // 0x02: 0xFFFF
    uint32_t k1024a;          // 0x04: 1024
    uint32_t k1024b;          // 0x08: 1024
    char name[12];            // 0x0C: module name blank-padded to 8, then 4 NUL bytes
    ZPROCMAIN main;           // 0x18: the procedure main
    uint32_t k3;              // 0x20: 3
    uint32_t k9683;           // 0x24: 9683
    uint32_t modword;         // 0x28: module-specific word of the host's module registry
    uint32_t k15;             // 0x2C: 15
};
static_assert(sizeof(ZIMGDESC) == 48);
static_assert(offsetof(ZIMGDESC, name) == 0x0C && offsetof(ZIMGDESC, main) == 0x18);
static_assert(offsetof(ZIMGDESC, modword) == 0x28 && offsetof(ZIMGDESC, k15) == 0x2C);

constexpr uint32_t ZIMG_MAGIC = 0xB0BDEBED;

struct ZIMGINFO {
    char tag[24];             // 0x00: "Zav_Image_Information=", NUL-padded
    uint32_t magic;           // 0x18: ZIMG_MAGIC
    uint32_t eight;           // 0x1C: 8
    char hostrel[6];          // 0x20: host release the module was built for, NUL-padded
    char buildrel[20];        // 0x26: the module's build release, NUL-padded
    char builddate[12];       // 0x3A: "Mmm dd yyyy", NUL-terminated
    char buildtime[9];        // 0x46: left empty (all NUL)
    char pad_[9];             // 0x4F: NUL
    const ZIMGDESC* const* desclist;  // 0x58: address of the descriptor list at 0x70
    const char* notice;       // 0x60: the module's notice text
    char seq[8];              // 0x68: "001", NUL-padded
    const ZIMGDESC* descs[2]; // 0x70: the descriptor, then null
};
static_assert(offsetof(ZIMGINFO, magic) == 0x18 && offsetof(ZIMGINFO, hostrel) == 0x20);
static_assert(offsetof(ZIMGINFO, buildrel) == 0x26 && offsetof(ZIMGINFO, builddate) == 0x3A);
static_assert(offsetof(ZIMGINFO, buildtime) == 0x46 && offsetof(ZIMGINFO, desclist) == 0x58);
static_assert(offsetof(ZIMGINFO, notice) == 0x60 && offsetof(ZIMGINFO, seq) == 0x68);
static_assert(offsetof(ZIMGINFO, descs) == 0x70 && sizeof(ZIMGINFO) == 0x80);

// The version-confirmation record: 26 words; every word but word 3 is a text or null.
struct ZVERCON {
    const char* buildrel;     // 0: the module's build release
    const char* branches;     // 1: source-branch list of the build
    const char* empty2;       // 2: ""
    uint64_t stamp;           // 3: build time, seconds since 1970-01-01
    const char* w4;           // 4: "pelto"
    const char* w5;           // 5: the procedure family word ("korva")
    const char* w6;           // 6: "pelto"
    const char* buildpath;    // 7: the build path
    const char* empty8;       // 8: ""
    const char* version;      // 9: "version"
    const char* sep;          // 10: "::"
    const char* empty11;      // 11: ""
    const char* hotfix;       // 12: "ZAV_VERSION_HOTFIX_NUMBER=" and 39 blanks
    const char* proc;         // 13: "PROC KORVA"
    const char* imgdesc;      // 14: "VERCON_IMAGE_DESCRIPTION=" and 40 blanks
    const char* platform;     // 15: build platform tag
    const char* unused[10];   // 16-25: null
};
static_assert(sizeof(ZVERCON) == 208 && offsetof(ZVERCON, stamp) == 24);
static_assert(offsetof(ZVERCON, platform) == 15 * 8 && offsetof(ZVERCON, unused) == 16 * 8);

// Exports of a procedure module.
using VKMMAIN = ZIMGINFO* (*)(ZAVHOST* host, void* module);
using VQVERCN1 = void (*)(void* record);
