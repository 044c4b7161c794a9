// The statement parser sub-table (ZRT_PARSE) and the records it shares with the modules: the
// grammar descriptor a module hands over and the procedure environment the parser fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

// ---------------------------------------------------------------------------------------------
// What the parser produces: statement nodes and their option blocks.

// One slot of an option block (24 bytes; slot n at byte 24 * n of the block). Slot 0 of the
// procedure statement's block holds the BY list.
struct ZOPTSLOT {
    uint8_t present;          // 0: nonzero when given; a list slot: its list kind (1, 3, 6, 9)
    uint8_t subkind;          // 1: a list slot: the layout of its items (ZPL_*); a text: 2 a name, 3 quoted
    uint8_t holds;            // 2: what the slot holds (ZPS_*), for traces and readers
    uint8_t pad3_[5];
    union {
        double number;        // 8: a number or a value code
        int32_t textlen;      // 8: a text: its length in bytes
        void* dataset;        // 8: a data set: the host's data-set record
        struct {
            int32_t count;    // 8: a list: number of items
            int32_t capacity; // 12: a list: items allocated
        } list;
    };
    void* ptr;                // 16: a text: its address (NUL-terminated); a list: the items;
                              //     a data set: its name "LIB.MEMBER", NUL-terminated
};
static_assert(sizeof(ZOPTSLOT) == 24 && offsetof(ZOPTSLOT, number) == 8);
static_assert(offsetof(ZOPTSLOT, list.count) == 8 && offsetof(ZOPTSLOT, list.capacity) == 12);
static_assert(offsetof(ZOPTSLOT, ptr) == 16);

// What a slot holds (byte 2).
constexpr uint8_t ZPS_NUMBER = 1;    // a double (numbers and value codes)
constexpr uint8_t ZPS_TEXT = 2;      // a text
constexpr uint8_t ZPS_DATASET = 3;   // a data set
constexpr uint8_t ZPS_LIST = 4;      // a list
constexpr uint8_t ZPS_MARK = 5;      // only present (an option that begins a per-item list)

// List kinds (byte 0 of a list slot).
constexpr uint8_t ZPK_VALUES = 1;    // value lists: names and numbers with value codes
constexpr uint8_t ZPK_VARS = 3;      // variable lists (BY, CLASS, MODEL)
constexpr uint8_t ZPK_CATALOG = 6;   // a catalog entry
constexpr uint8_t ZPK_VAR = 9;       // a single variable

// Item layouts of list slots (byte 1).
constexpr uint8_t ZPL_VARNUM = 11;   // int32 variable numbers of the look-up data set
constexpr uint8_t ZPL_ITEM = 12;     // ZOPTITEM records
constexpr uint8_t ZPL_CATALOG = 13;  // one ZCATENTRY
constexpr uint8_t ZPL_BY = 14;       // ZBYITEM records
constexpr uint8_t ZPL_EFFECT = 15;   // pointers to parsed effects (the effect-list slot)

// An item of a value list (ZPL_ITEM): class-variable options, the COST list, names of
// DECVARS=, PRIORVAR= and OLDPRIORVAR=.
struct ZOPTITEM {
    int32_t code;             // 0: value code (class options: the code; COST: 1 a variable,
                              //    2 a number); 0 for a plain name
    int32_t varnum;           // 4: the variable the item belongs to (class options), else 0
    double number;            // 8: a number (CPREFIX=, LPREFIX=, a cost constant)
    int32_t textlen;          // 16: length of text
    int32_t pad_;
    const char* text;         // 24: a name or a REF= level, NUL-terminated; null when none
};
static_assert(sizeof(ZOPTITEM) == 32 && offsetof(ZOPTITEM, text) == 24);

// The catalog entry of a CODE statement (ZPL_CATALOG, one item).
struct ZCATENTRY {
    const char* name;         // 0: the entry name as written (one, two or three levels)
    int32_t namelen;          // 8: its length
    int32_t readlen;          // 12: length of the READ= password, 0 when none
    const char* read;         // 16: READ= password, NUL-terminated, or null
    const char* protect;      // 24: PROTECT= password, NUL-terminated, or null
    int32_t protectlen;       // 32: its length
    int32_t pad_;
};
static_assert(sizeof(ZCATENTRY) == 40 && offsetof(ZCATENTRY, protectlen) == 32);

// A BY variable (ZPL_BY) with its marks.
struct ZBYITEM {
    int32_t varnum;           // 0: variable number in the look-up data set
    uint8_t descending;       // 4: 1 when DESCENDING stood before it
    uint8_t notsorted;        // 5: 1 when the BY statement says NOTSORTED
    uint16_t pad_;
};
static_assert(sizeof(ZBYITEM) == 8);

// A parsed statement node.
struct ZSTMT {
    ZSTMT* next;              // 0x00: next node, in statement order
    char name[8];             // 0x08: statement name, upper case, blank-padded
    int32_t nslots;           // 0x10: host: option slots 1..nslots (slot 0 exists too)
    int16_t subkind;          // 0x14: statement sub-kind (16 CODE, 5 DECISION), else 0
    int16_t kind;             // 0x16: host: 1 the procedure statement, 3 an own node
    int32_t line;             // 0x18: host: line of the statement in the program
    int32_t column;           // 0x1C: host: its column
    void* host20_;            // 0x20: host-private
    uint8_t flags[3];         // 0x28: flag n is bit 0x80 >> (n % 8) of byte n / 8
    uint8_t pad2b_[0x25];
    ZOPTSLOT* opts;           // 0x50: option block, nslots + 1 slots
};
static_assert(offsetof(ZSTMT, name) == 0x08 && offsetof(ZSTMT, flags) == 0x28);
static_assert(offsetof(ZSTMT, opts) == 0x50 && sizeof(ZSTMT) == 0x58);

// ---------------------------------------------------------------------------------------------
// The parser's tokens, actions and context as the callbacks see them.

// Token numbers of the token classes (terminals 1 to 19 of every grammar).
enum ZPTOKCLASS : int16_t {
    ZPT_OTHER = 0,       // punctuation the grammar has no terminal for (<, >, ^, ',', ...)
    ZPT_ENDJB = 1,       // end of statement: the ';'
    ZPT_NAMEX = 2,       // a name
    ZPT_QS = 3,          // a quoted string
    ZPT_INT = 4,         // an integer
    ZPT_NBR = 5,         // a number
    ZPT_COMPOUND = 6,    // a two-level name
    ZPT_FMT = 7,         // a format name (ends in '.')
    ZPT_DATE = 8,        // '...'d
    ZPT_TIME = 9,        // '...'t
    ZPT_DATETIME = 10,   // '...'dt
    ZPT_MISSING = 11,    // . .A-.Z ._
    ZPT_VLITERAL = 12,   // a name literal '...'n
    ZPT_CATNAME = 13,    // a three-level name
    ZPT_ZAVDS = 14,      // a data-set name (not produced by the lexer)
    ZPT_PUNCT = 20       // first punctuation terminal of a grammar
};

// A token of the statement being parsed.
struct ZPTOKEN {
    const char* text;         // 0: its text in the step's source (not NUL-terminated)
    int16_t len;              // 8: length in bytes
    int16_t cls;              // 10: token class (ZPT_*), or the terminal number of punctuation
    int32_t line;             // 12: line in the program (1-based)
    int32_t column;           // 16: column in the program (1-based)
    int32_t pad_;
    double value;             // 24: the value of INT, NBR, DATE, TIME, DATETIME, MISSING
};
static_assert(sizeof(ZPTOKEN) == 32 && offsetof(ZPTOKEN, value) == 24);

// An action record handed to the effect-statement callback.
struct ZPACTION {
    int16_t code;             // event code (0 term, 1 crossed variable, 2 nested variable,
                              // 5 end of term, 6 end of item, 7 and 8 item start,
                              // 10 connector, 12 the @ limit)
    int16_t operand;          // the event's operand (the connector code for 10)
};
static_assert(sizeof(ZPACTION) == 4);

// The parse context handed to callbacks. Its first word is the token stream for xpitem.
struct ZPCTX {
    void* stream;             // the token stream of the statement (for xpitem, xpitemfree)
    ZPROCENV* env;            // the procedure environment being filled
    ZGRAMMAR* grammar;        // the grammar descriptor
    int32_t mode;             // parse mode bits (ZPARSE_TRACE_*)
    int32_t pad_;
};

// The effect-statement callback at ZPROCENV 0x140.
using ZEFFSTMTCB = void (*)(ZPCTX* ctx, ZPTOKEN* tok, ZPACTION* act);

// The callback block handed to xparse (192 bytes): the statement callback at byte 32 is
// called after every statement; all other words are reserved and zero.
struct ZPARSECB {
    void* reserved0[4];       // 0: zero
    int (*stmtend)();         // 32: called after every statement, or null
    void* reserved1[19];      // 40: zero
};
static_assert(offsetof(ZPARSECB, stmtend) == 32 && sizeof(ZPARSECB) == 192);

// Parse modes of xparse.
constexpr int ZPARSE_TRACE_SEM = 1;   // trace the grammar's actions
constexpr int ZPARSE_TRACE_SYN = 2;   // trace the tokens

// Reader routines of a grammar descriptor (words 0x88 and 0x90), as the parser calls them:
// read the next statement of the step into the context's token stream (its token count, 0
// when the step has no more statements, negative after a lexical error it reported), and
// take the next token of that statement (null past its end).
using ZPREAD1 = int (*)(ZPCTX* ctx);
using ZPREAD2 = ZPTOKEN* (*)(ZPCTX* ctx);

struct ZRTPARSE {
    // Parse the running step's statements with the grammar into the procedure environment;
    // the parse status (also in env->parsestat).
    int (*xparse)(ZGRAMMAR* g, ZPROCENV* env, int mode, void* callbacks, void* a, void* b);
    void* xpread1;            // the first parser reader routine (ZPREAD1)
    void* xpread2;            // the second parser reader routine (ZPREAD2)
    // The token after tok in the stream, or null past the statement's end.
    ZPTOKEN* (*xpitem)(void* stream, ZPTOKEN* tok, ZPCTX* ctx);
    // Hand the last look-ahead token back.
    void (*xpitemfree)(void* stream);
    // The token's name into buf (size bytes, NUL-terminated; mode 102: a name literal loses
    // its quotes and n); its length, or -1 when it fills the buffer (size - 1 characters).
    int (*xpname)(const ZPTOKEN* tok, char* buf, int size, int mode);
    // The token's number: 0 and *value, or -1 when it is not a number.
    int (*xpnum)(const ZPTOKEN* tok, double* value);
    // Add one zeroed element of elemsize bytes to a list slot; the element's index, -1 when
    // the list cannot grow (not a list, or full), -2 when memory ran out.
    int (*xpgrow)(ZOPTSLOT* slot, int elemsize);
};

// ---------------------------------------------------------------------------------------------
// Readers of parsed statements (both sides).

// Flag n of a node.
inline bool zpflag(const ZSTMT* s, int n) {
    return n >= 0 && n < 24 && (s->flags[n / 8] & (0x80 >> (n % 8))) != 0;
}
// Slot n of a node, or null when the node has no such slot.
inline ZOPTSLOT* zpslot(const ZSTMT* s, int n) {
    return (s && s->opts && n >= 0 && n <= s->nslots) ? &s->opts[n] : nullptr;
}
// True when slot n was given.
inline bool zphas(const ZSTMT* s, int n) {
    const ZOPTSLOT* o = zpslot(s, n);
    return o && o->present;
}
// The number in slot n, or dflt when it was not given.
inline double zpnumber(const ZSTMT* s, int n, double dflt) {
    const ZOPTSLOT* o = zpslot(s, n);
    return (o && o->present && o->holds == ZPS_NUMBER) ? o->number : dflt;
}
// The items of a list slot, typed by its layout.
template <class T>
inline std::span<T> zpitems(const ZOPTSLOT* o) {
    if (!o || !o->present || !o->ptr || o->list.count <= 0) return {};
    return std::span<T>(static_cast<T*>(o->ptr), (size_t)o->list.count);
}
inline std::span<int32_t> zpvars(const ZOPTSLOT* o) {
    return (o && o->subkind == ZPL_VARNUM) ? zpitems<int32_t>(o) : std::span<int32_t>();
}
inline std::span<ZOPTITEM> zpvalues(const ZOPTSLOT* o) {
    return (o && o->subkind == ZPL_ITEM) ? zpitems<ZOPTITEM>(o) : std::span<ZOPTITEM>();
}
inline std::span<ZBYITEM> zpbyvars(const ZOPTSLOT* o) {
    return (o && o->subkind == ZPL_BY) ? zpitems<ZBYITEM>(o) : std::span<ZBYITEM>();
}
inline const ZCATENTRY* zpcatentry(const ZOPTSLOT* o) {
    return (o && o->subkind == ZPL_CATALOG && o->list.count > 0) ? static_cast<ZCATENTRY*>(o->ptr) : nullptr;
}
