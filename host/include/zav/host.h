// The host vector and the records a module reaches through it.
//
// A module receives one ZAVHOST at load time (vkm_main) and reaches every host service through
// it: the routine sub-tables of word 0, the allocators, the character tables, the locale, the
// execution context with the per-step procedure hook, and the toolkit object of word 82.
// Records that modules read by offset keep those offsets exactly; every one is pinned below.
#pragma once

#include <cstddef>
#include <cstdint>

struct VQTOOLKIT;

// ---------------------------------------------------------------------------------------------
// Allocators: an object whose first word is its operation table.
//   slot 0: allocate (allocator, size, flags) -> block or null; flag value 2 asks for zero fill
//           (0x3006 zero-filled, 0x3004 not).
//   slot 1: free (allocator, block, size or -1 when unknown, flags) -> 0.
// A pool made by xpoolnew is an allocator too; deleting it frees every block it gave out.
struct ZALLOC;
struct ZALLOCOPS {
    void* (*alloc)(ZALLOC* a, size_t size, uint32_t flags);              // slot 0
    int (*free)(ZALLOC* a, void* block, int64_t size, uint32_t flags);   // slot 1
};
struct ZALLOC {
    const ZALLOCOPS* ops;  // operation table
};
static_assert(offsetof(ZALLOC, ops) == 0);

constexpr uint32_t ZALLOC_ZERO = 0x2;  // flag value asking for a zero-filled block

// ---------------------------------------------------------------------------------------------
// Tasks, the execution context and the procedure hook.
//
// The task handle is the handle word of the current task record: the record addressed by host
// word 56 when that word is set, otherwise the first word of the execution context; when that
// word holds 1, the execution context itself serves as the task record.
struct ZAVTASK {
    void* handle;          // the task handle handed to routines that take one
    void* reserved[7];     // host-private
};
static_assert(sizeof(ZAVTASK) == 64);

// The host's per-step procedure hook: the module hangs its procedure state and its procedure
// environment here, so that callbacks the host makes later can find them.
struct ZPROCHOOK {
    uint8_t host0[0x20];   // host-private
    void* state;           // 0x20: the procedure state of the step (written by the module)
    uint8_t host1[0x78];   // host-private
    void* procenv;         // 0xA0: the procedure environment record (written by the module)
    uint8_t host2[0x18];   // host-private
};
static_assert(offsetof(ZPROCHOOK, state) == 0x20 && offsetof(ZPROCHOOK, procenv) == 0xA0);
static_assert(sizeof(ZPROCHOOK) == 0xC0);

// The step record at execution context +0x48; its word at 0x50 is the procedure hook.
struct ZAVSTEPREC {
    uint8_t host0[0x50];   // host-private
    ZPROCHOOK* hook;       // 0x50: the procedure hook of the running step
    uint8_t host1[0x28];   // host-private
};
static_assert(offsetof(ZAVSTEPREC, hook) == 0x50);

struct ZAVEXEC {
    void* task;            // 0x00: the task record (ZAVTASK*), or (void*)1: this record is the task
    uint8_t host0[0x40];   // host-private
    ZAVSTEPREC* step;      // 0x48: the step record of the running step, null between steps
    uint8_t host1[0x30];   // host-private
};
static_assert(offsetof(ZAVEXEC, step) == 0x48);

// The session locale. A case mapper at +0x18 is present when the session encoding is
// multi-byte; modules then leave case-blind work to the host (xmbicmp, xmbcoll, xupcase).
struct ZLOCALE {
    char name[16];         // locale name, NUL-terminated ("en_US")
    uint32_t encoding;     // 0x10: session-encoding id (host numbering; 20 is UTF-8)
    uint32_t pad_;
    void* casemap;         // 0x18: multi-byte case mapper, or null for a single-byte session
};
static_assert(offsetof(ZLOCALE, casemap) == 0x18);

// Character classes of host word 8 (one byte per byte value).
constexpr uint8_t ZCH_UPPER = 0x01;   // A-Z
constexpr uint8_t ZCH_LOWER = 0x02;   // a-z
constexpr uint8_t ZCH_DIGIT = 0x04;   // 0-9
constexpr uint8_t ZCH_BLANK = 0x08;   // blank, tab, newline, carriage return, form feed

// ---------------------------------------------------------------------------------------------
// Routine sub-tables of host word 0, by index. Each sub-table is a struct of routine pointers
// declared in its own header (rt_*.h). Before a module enters a routine of a sub-table it sets
// that sub-table's flag byte (host word 1) to 1; the host reads the flags to know which service
// areas a step used.
enum ZRTINDEX : int {
    ZRT_CORE = 0,   // log, messages, completion codes, options, callbacks, modules (rt_core.h)
    ZRT_MEM = 1,    // allocators and pools (rt_mem.h)
    ZRT_LINE = 2,   // the line writer (rt_line.h)
    ZRT_DATA = 3,   // data sets, observations, BY groups (rt_data.h)
    ZRT_FMT = 4,    // formats
    ZRT_CAT = 5,    // catalogs, record stores, utility blocks
    ZRT_PARSE = 6,  // the statement parser
    ZRT_OUT = 7,    // output delivery and text objects
    ZRT_COUNT = 16  // room for further sub-tables
};

// ---------------------------------------------------------------------------------------------
// ZAVHOST: the host vector, an array of words of which these are read by modules.
struct ZAVHOST {
    void** rtn;                 // word 0: routine sub-tables, indexed by ZRTINDEX
    uint8_t* rtnflags;          // word 1: one flag byte per sub-table
    void* w2_3[2];              // words 2-3: host-private
    ZAVEXEC* exec;              // word 4: the execution context
    ZALLOC* alloc;              // word 5: the step allocator (blocks live until the step ends)
    const uint8_t* upcase;      // word 6: upper-case table, 256 bytes
    void* w7;                   // word 7: host-private
    const uint8_t* chclass;     // word 8: character classes, 256 bytes (ZCH_*)
    void* w9_12[4];             // words 9-12: host-private
    ZLOCALE* locale;            // word 13: the session locale
    void* w14_18[5];            // words 14-18: host-private
    ZALLOC* galloc;             // word 19: the general allocator (blocks live until freed)
    void* w20_55[36];           // words 20-55: host-private
    ZAVTASK* task;              // word 56: the current task record
    void* w57_81[25];           // words 57-81: host-private
    VQTOOLKIT* toolkit;         // word 82: the toolkit object
    void* w83_95[13];           // words 83-95: host-private
};
static_assert(offsetof(ZAVHOST, exec) == 4 * 8);
static_assert(offsetof(ZAVHOST, alloc) == 5 * 8);
static_assert(offsetof(ZAVHOST, upcase) == 6 * 8);
static_assert(offsetof(ZAVHOST, chclass) == 8 * 8);
static_assert(offsetof(ZAVHOST, locale) == 13 * 8);
static_assert(offsetof(ZAVHOST, galloc) == 19 * 8);
static_assert(offsetof(ZAVHOST, task) == 56 * 8);
static_assert(offsetof(ZAVHOST, toolkit) == 82 * 8);
static_assert(sizeof(ZAVHOST) == 96 * 8);

// Floating-point exception kinds handed to the host's raise routine.
enum ZFPKIND : int {
    ZFP_OVERFLOW = 1,   // floating overflow
    ZFP_DIVZERO = 2,    // floating division by zero
    ZFP_INVALID = 3     // floating invalid operation
};

// Completion codes shared by the host and the modules.
constexpr int ZRC_OK = 0;
constexpr int ZRC_WARN = 4;
constexpr int ZRC_READFAIL = 1008;   // catalog or data-set read failed; 1008 and above end the step
constexpr int ZRC_FAIL = 1012;       // general failure
constexpr int ZRC_NOMEM = 1016;      // out of memory
constexpr int ZRC_UTILREAD = 1020;   // utility-file read failed
constexpr int ZRC_CONFLICT = 2000;   // conflict in the model specification
constexpr int ZRC_SYNTAX = 3000;     // statement or option value rejected
constexpr int ZRC_ENDSTEP = 1008;    // the lowest completion code that ends the step at once
