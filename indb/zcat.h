// The SQL text chain: the in-database checks build a statement piece by piece (names, quoted
// literals, numbers, keywords) and join the pieces into one zero-terminated text at the end.
// A piece's flag word asks for trimming and quoting when it is added and for line breaks and
// indentation when the chain is printed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/calls.h"

struct ZSQLUSE;
struct ZCATCHAIN;

// One piece of a chain (from the chain's pool).
struct ZCATPIECE {
    ZCATCHAIN* chain;     // 0: the chain it belongs to
    ZCATPIECE* next;      // 8: the next piece
    int32_t zero;         // 16: always 0
    uint32_t flags;       // 20: the flag word it was added with
    int32_t len;          // 24: length of the text
    char text[4];         // 28: the text (not zero-terminated), len bytes
};
static_assert(offsetof(ZCATPIECE, flags) == 20 && offsetof(ZCATPIECE, text) == 28);

// A chain (from the general allocator, its name behind it).
struct ZCATCHAIN {
    ZCATPIECE* first;     // 0: first piece
    ZCATPIECE* last;      // 8: last piece
    ZALLOC* pool;         // 16: the pool of the pieces
    const char* name;     // 24: the name used in failure messages
    int32_t namelen;      // 32: its length
};
static_assert(offsetof(ZCATCHAIN, pool) == 16 && offsetof(ZCATCHAIN, namelen) == 32);

// Flag word of a piece: what is done when it is added ...
constexpr uint32_t ZCAT_RTRIM = 0x1;        // remove trailing blanks
constexpr uint32_t ZCAT_TRIM = 0x2;         // remove trailing and leading blanks
constexpr uint32_t ZCAT_SQUOTE = 0x4;       // enclose in single quotes, doubling those inside
constexpr uint32_t ZCAT_DQUOTE = 0x8;       // enclose in double quotes, doubling those inside
// ... and when the chain is printed.
constexpr uint32_t ZCAT_BRK_BEFORE = 0x1000;    // line break before the text
constexpr uint32_t ZCAT_IN_BEFORE = 0x2000;     // one level deeper, then line break, before
constexpr uint32_t ZCAT_OUT_BEFORE = 0x4000;    // one level back, then line break, before
constexpr uint32_t ZCAT_BRK_AFTER = 0x10000;    // line break after the text
constexpr uint32_t ZCAT_IN_AFTER = 0x20000;     // one level deeper, then line break, after
constexpr uint32_t ZCAT_OUT_AFTER = 0x40000;    // one level back, then line break, after
constexpr uint32_t ZCAT_TWO_LEVELS = 0x100000;  // level steps of two
// Join modes of zcatp.
constexpr uint32_t ZCAT_KEEP = 0x10;     // keep the chain after joining
constexpr uint32_t ZCAT_PRINT = 0x20;    // print the chain before joining
constexpr uint32_t ZCAT_EMPTY = 0x40;    // empty the chain after joining, keep it for more pieces

// A new chain (name and its length, negative: measured): null on failure (reported).
ZCATCHAIN* zcatnew(const char* name, int64_t len);
// Append one piece (length negative: measured; a null text adds an empty piece with its flags).
void zcatadd(ZCATCHAIN* c, const char* text, int64_t len, uint32_t flags);
// Append an integer's decimal text.
void zcatint(ZCATCHAIN* c, int32_t v);
// Join the pieces into one zero-terminated text from the allocator (null: the general one):
// 0, or 1016 (reported). The chain is then kept, emptied or destroyed as the mode says.
int zcatp(ZCATCHAIN** c, ZALLOC* alloc, char** text, int64_t* len, uint32_t mode);
// Append the data set's table as a qualified name (schema or libref, member), with the flag
// word's line-break bits around it.
void zcatdsopt(ZCATCHAIN* c, const ZSQLUSE* u, uint32_t flags);
// A macro variable's value, copied from the step allocator: 0, 1012 (no such variable) or 1016.
int zsymget(const char* name, char** value, int64_t* len);
// The decimal text of an integer into buf (at least 11 bytes, not terminated): its length.
int zuitoa2(int32_t v, char* buf);
