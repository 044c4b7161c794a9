// The statement parser sub-table (ZRT_PARSE) and the records it shares with the modules: the
// grammar descriptor a module hands over and the procedure environment the parser fills.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/host.h"

// The statement-grammar descriptor (328 bytes). Its table words point at the module's grammar
// description; the host parser reads it.
struct ZGRAMMAR {
    uint16_t one;             // 0x00: 1
    uint16_t firstnt;         // 0x02: number of the first nonterminal
    uint16_t nterm;           // 0x04: number of keywords and other terminals
    uint16_t npacked;         // 0x06: entries of the packed parse table
    const void* tables[15];   // 0x08-0x78: the grammar's tables
    uint16_t k127;            // 0x80: 127
    uint16_t k63;             // 0x82: 63
    uint16_t nsymlist;        // 0x84: entries of the symbol-list table
    uint16_t pad86_;
    void* reader1;            // 0x88: first parser reader routine (filled on first use)
    void* reader2;            // 0x90: second parser reader routine (filled on first use)
    uint8_t pad98_[0x28];
    uint32_t k19;             // 0xC0: 19
    uint8_t padc4_[0x34];
    void* symctx;             // 0xF8: macro-symbol context (filled on first use)
    uint8_t pad100_[0x40];
    uint64_t zero140;         // 0x140: 0
};
static_assert(offsetof(ZGRAMMAR, tables) == 0x08 && offsetof(ZGRAMMAR, k127) == 0x80);
static_assert(offsetof(ZGRAMMAR, reader1) == 0x88 && offsetof(ZGRAMMAR, reader2) == 0x90);
static_assert(offsetof(ZGRAMMAR, k19) == 0xC0 && offsetof(ZGRAMMAR, symctx) == 0xF8);
static_assert(offsetof(ZGRAMMAR, zero140) == 0x140 && sizeof(ZGRAMMAR) == 328);

// The procedure environment (328 bytes): made by the module per step, filled by the parser.
struct ZPROCENV {
    void* stmts;              // 0x00: head of the chain of parsed statement nodes
    uint8_t pad08_[8];
    void* curstmt;            // 0x10: the statement node being parsed
    int16_t parsestat;        // 0x18: 0, or the completion code the step ends with
    uint8_t pad1a_[0x2E];
    void* lookupds;           // 0x48: data set against which names and lists resolve
    int16_t curslot;          // 0x50: option slot the current effect list fills (5: MODEL)
    uint8_t pad52_[0x4E];
    void* effctx;             // 0xA0: the effect-parsing context
    int* namelencell;         // 0xA8: where NAMELEN= goes
    uint8_t padb0_[0x40];
    void* lclog;              // 0xF0: log line-control record
    void* lcaux;              // 0xF8: further output record
    void* lcprint;            // 0x100: listing line-control record
    void* lcpos;              // 0x108: log position record
    uint8_t pad110_[0x28];
    uint8_t trcsyn;           // 0x138: 1 when DEBUG names SYN
    uint8_t trcsem;           // 0x139: 1 when DEBUG names SEM
    uint8_t pad13a_[6];
    void* effstmtcb;          // 0x140: effect-statement callback
};
static_assert(offsetof(ZPROCENV, curstmt) == 0x10 && offsetof(ZPROCENV, parsestat) == 0x18);
static_assert(offsetof(ZPROCENV, lookupds) == 0x48 && offsetof(ZPROCENV, curslot) == 0x50);
static_assert(offsetof(ZPROCENV, effctx) == 0xA0 && offsetof(ZPROCENV, namelencell) == 0xA8);
static_assert(offsetof(ZPROCENV, lclog) == 0xF0 && offsetof(ZPROCENV, lcpos) == 0x108);
static_assert(offsetof(ZPROCENV, trcsyn) == 0x138 && offsetof(ZPROCENV, trcsem) == 0x139);
static_assert(offsetof(ZPROCENV, effstmtcb) == 0x140 && sizeof(ZPROCENV) == 328);

// Parse modes of xparse.
constexpr int ZPARSE_TRACE_SEM = 1;   // trace the grammar's actions
constexpr int ZPARSE_TRACE_SYN = 2;   // trace the tokens

struct ZRTPARSE {
    // Parse the running step's statements with the grammar into the procedure environment.
    int (*xparse)(ZGRAMMAR* g, ZPROCENV* env, int mode, void* callbacks, void* a, void* b);
    void* xpread1;            // the first parser reader routine
    void* xpread2;            // the second parser reader routine
};
