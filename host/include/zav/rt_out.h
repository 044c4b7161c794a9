// Output delivery sub-table (ZRT_OUT): result tables, notes, matrices and documents, text
// objects, and the host's print lists.
//
// Output goes through output-delivery objects. The root object comes from xoutnew; every other
// object (an output manager, a table, an output handle, a step group, an XML destination) is
// made by a request to an object that exists. A request is (object, request code, item count,
// item block); the module finds the handler of the code in the object's chain of handler
// tables (zudispatch) and calls it. A handler answers 0 or a positive value on success and a
// negative host status when it refuses the request: an unknown code, a missing or malformed
// item, an object of the wrong kind, a request out of order. It never fails otherwise.
//
// Items (OUTITEM) are a key, a value type and a value. Items of type 12 that the request fills
// (key 144 of a create request, the output-handle item of a template request) receive the new
// object in their value word. Texts are counted 8-bit texts in the session encoding (type 20)
// or text objects (type 66) made by xtlit, xtmsg, xtmsga or xtfmt; text objects live until the
// step ends.
#ifndef ZAV_RT_OUT_H
#define ZAV_RT_OUT_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zav/host.h"

// ---------------------------------------------------------------------------------------------
// Request items.
struct OUTITEM {
    int16_t key;              // 0: what the item means for its request (OUTK_*)
    int16_t type;             // 2: the value type (OUTT_*)
    int32_t reserved;         // 4: zero
    union {
        int64_t i64;          // 8: integer values (int32 in the low half for OUTT_INT)
        int32_t i32;          // 8: OUTT_INT
        double d;             // 8: OUTT_DOUBLE
        void* p;              // 8: pointers, objects, cells, text objects
        char c;               // 8: OUTT_CHAR
        struct {
            uint16_t cap;     // 8: unused by the host
            uint16_t len;     // 10: OUTT_TEXT: the length of the text in bytes
            uint32_t pad;     // 12
        } t;
    } v;
    const char* text;         // 16: OUTT_TEXT: the text (not terminated)
};
static_assert(sizeof(OUTITEM) == 24);
static_assert(offsetof(OUTITEM, v) == 8 && offsetof(OUTITEM, text) == 16);

// Value types.
enum : int16_t {
    OUTT_CHAR = 1,       // one character
    OUTT_INT = 3,        // int32
    OUTT_DOUBLE = 5,     // double
    OUTT_NAMES = 6,      // pointer to a block of fixed-width names
    OUTT_PTR = 7,        // a pointer (a document node)
    OUTT_INTPTR = 9,     // pointer to an int32, or null
    OUTT_DOUBLES = 11,   // pointer to doubles (a packed matrix)
    OUTT_OBJECT = 12,    // an object: given, or received from the request
    OUTT_CELL = 17,      // address of the cell a column is bound to
    OUTT_TEXT = 20,      // counted text: length at byte 10, pointer at byte 16
    OUTT_TEXTOBJ = 66    // text object (xtlit, xtmsg, xtmsga, xtfmt), or null
};

// Keys. The comment names the requests that use a key.
enum : int16_t {
    OUTK_OBJECT = 0,        // TEMPLATE: output handle (received) or table; OUTPUT: handle;
                            // XMLDOC: the document node
    OUTK_COLTYPE = 103,     // COLUMN: 1 one character, 3 int32, 5 double, 6 characters
    OUTK_STYLE = 105,       // MATRIX: style text ("sa", "sb", "sfa"; leading 's': symmetric)
    OUTK_NAME = 138,        // CREATE, COLUMN, MATRIX, STEP: name
    OUTK_SYSTEM = 143,      // CREATE: output system ("ulk" tables, "tyk" XML documents)
    OUTK_RECEIVE = 144,     // CREATE, STEP: receives the new object
    OUTK_KIND = 146,        // CREATE: "manager", "data", "factoid"
    OUTK_POSITION = 148,    // CREATE, TEXT: position among the siblings, -1 last
    OUTK_CONTENTS = 267,    // CREATE, MATRIX: the contents label
    OUTK_JUSTIFY = 273,     // NOTE: 'l' left, 'c' centred
    OUTK_ELTSIZE = 278,     // MATRIX: bytes of one element (8)
    OUTK_MATFLAG280 = 280,  // MATRIX: accepted, no effect on the layout
    OUTK_CELL = 285,        // COLUMN: the bound cell
    OUTK_STEPFLAG = 286,    // STEP: accepted, no effect on the layout
    OUTK_VALUE = 287,       // FACTROW: the value; TEMPLATE: the dynamic's value
    OUTK_STEPTEXT = 288,    // STEP: the group's kind text ("Step")
    OUTK_WIDTH = 289,       // COLUMN: character width
    OUTK_ENDROWS = 291,     // ROWSEND: 1
    OUTK_FULLTEXT = 292,    // COLUMN (character): cell of a const char* to the full text of the
                            //   row's value (NUL-terminated; null: none), when the bound cell holds
                            //   it cut to the column's width; the JSON carries the full text
    OUTK_FULLVALUE = 293,   // COLUMN (double): cell of the row's full value when the bound cell
                            //   holds it as the listing shows it (capped); the JSON carries it
    OUTK_LABEL = 296,       // CREATE, COLUMN, FACTROW, MATRIX, STEP: label
    OUTK_DYNAMIC = 311,     // TEMPLATE: the name of a dynamic value of the template, or null
    OUTK_PATH = 339,        // CREATE, TEMPLATE, MATRIX: template path; COLUMN: generic name
    OUTK_MATFLAG366 = 366,  // MATRIX: accepted, no effect on the layout
    OUTK_ALIGN = 369,       // CREATE (factoid): 'l' labels left
    OUTK_SPACE = 371,       // NOTE, MATRIX: lines of space before (1 none, 2 one blank line)
    OUTK_FACTFLAG = 376,    // FACTROW: accepted, no effect on the layout
    OUTK_MSGSET = 383,      // CREATE (manager): the procedure's message set
    OUTK_MATRIX = 389,      // MATRIX: the elements
    OUTK_NROWS = 390,       // MATRIX: rows
    OUTK_NCOLS = 391,       // MATRIX: columns
    OUTK_DECIMALS = 393,    // MATRIX: pointer to the number of decimals shown, or null
    OUTK_ROWHEAD = 394,     // MATRIX: header of the row-name column
    OUTK_COLHEAD = 395,     // MATRIX: header over the value columns
    OUTK_COLNAMES = 399,    // MATRIX: column names (fixed-width block)
    OUTK_COLNAMEW = 400,    // MATRIX: width of one column name
    OUTK_ROWNAMES = 409,    // MATRIX: row names (fixed-width block)
    OUTK_ROWNAMEW = 410,    // MATRIX: width of one row name
    OUTK_STEPSEQ = 435,     // STEP: accepted, no effect on the layout
    OUTK_STEPNUM = 437,     // STEP: the step number (double)
    OUTK_TABLE = 504,       // TEMPLATE: the table object
    OUTK_TEXT = 577         // NOTE, TEXT: the text object
};

// Request codes.
enum : int32_t {
    OUTREQ_CLOSE = 4,         // close an object (also its own end routine with this code)
    OUTREQ_CREATE = 147,      // make an object: manager on the root, table on a manager
    OUTREQ_FACTROW = 164,     // one label-value row of a factoid table
    OUTREQ_COLSEND = 298,     // the columns of a table are complete
    OUTREQ_ROWSEND = 299,     // the rows of the open output are complete
    OUTREQ_ROW = 329,         // one row: the bound cells are copied now
    OUTREQ_COLUMN = 338,      // one column bound to a cell
    OUTREQ_NOTE = 358,        // a note in the output
    OUTREQ_MATRIX = 388,      // a whole matrix table in one request
    OUTREQ_TEMPLATE = 422,    // open an output of a table under a template path
    OUTREQ_STEP = 423,        // open a step group on a manager (the host's code)
    OUTREQ_OUTPUT = 428,      // deliver an opened output
    OUTREQ_TEXT = 439,        // a heading text of a manager
    OUTREQ_XMLDOC = 3518      // hand a document to an XML destination
};

// Host statuses of output delivery (negative as int32). ZST_NOHANDLER (0x80008001, rt_core.h)
// answers a code that no handler table of the object holds.
constexpr int ZST_OUTITEM = (int)0x80008040;     // an item is unknown, of the wrong type or value
constexpr int ZST_OUTMISSING = (int)0x80008041;  // a required item is missing
constexpr int ZST_OUTOBJECT = (int)0x80008042;   // an object that is not a live output object
                                                 // of the right kind
constexpr int ZST_OUTORDER = (int)0x80008043;    // a request out of order (a row before the
                                                 // columns are complete, a closed object)
constexpr int ZST_OUTWRITE = (int)0x80008044;    // a table file could not be written
constexpr int ZST_OUTNOXML = (int)0x80008045;    // no XML document writer is available

// ---------------------------------------------------------------------------------------------
// Output-delivery objects and their handler tables.
struct ZOUTOBJ;

// A handler routine: (object, the entry's context, the handler record's argument, item count,
// items) -> 0 or a positive value on success, a negative host status on refusal.
using ZOUTHANDLERFN = int (*)(ZOUTOBJ* obj, void* ctx, int64_t arg, int32_t count, OUTITEM* items);

struct ZOUTHREC {              // handler record of a bucket entry
    ZOUTHANDLERFN routine;     // 0: the handler
    int32_t arg;               // 8: its argument (widened to 64 bits when called)
    int32_t pad_;
};
static_assert(sizeof(ZOUTHREC) == 16);

struct ZOUTENTRY {             // one bucket entry: the handler of one request code
    ZOUTENTRY* next;           // 0: next entry of the bucket
    void* ctx;                 // 8: context word handed to the handler
    ZOUTHREC handler;          // 16: routine and argument
    int32_t code;              // 32: the request code it answers
    int32_t pad_;
};
static_assert(offsetof(ZOUTENTRY, ctx) == 8 && offsetof(ZOUTENTRY, handler) == 16);
static_assert(offsetof(ZOUTENTRY, code) == 32 && sizeof(ZOUTENTRY) == 40);

struct ZOUTHTAB {              // a handler table; an object's tables form a chain
    void* host0;               // 0: host-private
    ZOUTHTAB* next;            // 8: next table of the chain, or null
    ZOUTENTRY** buckets;       // 16: bucket heads, mask + 1 of them
    uint32_t mask;             // 24: the bucket of a code is (code AND mask)
    uint32_t pad_;
};
static_assert(offsetof(ZOUTHTAB, next) == 8 && offsetof(ZOUTHTAB, buckets) == 16);
static_assert(offsetof(ZOUTHTAB, mask) == 24);

// An object's own handler block: the routine that a caller may call directly with the object,
// the routine's context and OUTREQ_CLOSE (4) to close the object (a factoid table is delivered
// then, a step group ends, an XML destination is released).
using ZOUTENDFN = int (*)(ZOUTOBJ* obj, void* ctx, int32_t code);
struct ZOUTEND {
    ZOUTENDFN routine;         // the end routine
    void* ctx;                 // its context
};

struct ZOUTOBJ {               // the part of an output-delivery object that modules read
    ZOUTHTAB* handlers;        // 0: the first handler table
    ZOUTEND end;               // 8: the object's own handler block
};
static_assert(offsetof(ZOUTOBJ, end) == 8 && sizeof(ZOUTOBJ) == 24);

// Text objects: opaque to modules.
struct ZTEXTOBJ;

// ---------------------------------------------------------------------------------------------
// Print lists (host-owned). The fields that modules touch keep these positions.
struct ZPLRANGE {              // a range node of a print list's chain
    ZPLRANGE* next;            // 0: next node
    int32_t first;             // 8: first entry number it spans
    int32_t last;              // 12: last entry number it spans
};
static_assert(sizeof(ZPLRANGE) == 16);

constexpr int ZPL_ENTRYSIZE = 176;     // bytes of one print-list entry
constexpr int ZPL_KINDBYTE = 18;       // entry byte: kind (blank when removed)
constexpr int ZPL_FIELDOFF = 104;      // entry bytes 104..139: the 36-byte field
constexpr int ZPL_FIELDLEN = 36;
constexpr uint32_t ZPL_VERSION = 0xDE444;

struct ZPRTLIST {
    uint8_t flags;             // 0: bit 0x02 set when an allocation failed
    uint8_t pad0_[7];
    ZALLOC* pool;              // 8: the list's pool (a mark-release pool, see xplalloc)
    ZPLRANGE* ranges;          // 16: head of the range chain
    uint8_t* entries;          // 24: the entries, numbered from 1: entry k at (k - 1) * ZPL_ENTRYSIZE
    void* pending;             // 32: a pending pool block, or null
    int64_t pendsize;          // 40: its size
    uint32_t version;          // 48: ZPL_VERSION
    int32_t nentries;          // 52: number of entries
};
static_assert(offsetof(ZPRTLIST, pool) == 8 && offsetof(ZPRTLIST, ranges) == 16);
static_assert(offsetof(ZPRTLIST, entries) == 24 && offsetof(ZPRTLIST, pending) == 32);
static_assert(offsetof(ZPRTLIST, pendsize) == 40 && offsetof(ZPRTLIST, version) == 48);

// ---------------------------------------------------------------------------------------------
// The XML tagset writer: documents built node by node and handed to an XML destination with
// OUTREQ_XMLDOC, which renders them (declaration, indentation, every text escaped) into the
// document's sink. Every operation returns 0, or -1 when refused.
struct ZBXML;
struct ZBXNODE;
typedef int (*ZBXSINK)(void* ctx, const char* text, int64_t len);
struct ZBXMLOPS {
    ZBXML* (*create)();                                                      // a writer object
    void (*release)(ZBXML* w);                                               // free it and its nodes
    int (*docnew)(ZBXML* w, ZBXNODE** root, const char* name, int len, ZBXSINK sink, void* ctx);
    int (*nodenew)(ZBXML* w, ZBXNODE* parent, ZBXNODE** node);
    int (*tagset)(ZBXML* w, ZBXNODE* parent, ZBXNODE* node, const char* name, int len);
    int (*attradd)(ZBXML* w, ZBXNODE* parent, ZBXNODE* node, const char* name, int nlen, const char* value, int vlen);
    int (*valueadd)(ZBXML* w, ZBXNODE* parent, ZBXNODE* node, const char* text, int len);  // a text piece
    int (*textset)(ZBXML* w, ZBXNODE* parent, ZBXNODE* node, const char* note, int len);   // a note (comment)
    int (*childadd)(ZBXML* w, ZBXNODE* node, ZBXNODE* child);
};

// ---------------------------------------------------------------------------------------------
// The sub-table.
struct ZRTOUT {
    // The root output-delivery object of the step into *out. 0, or a negative status.
    int (*xoutnew)(ZOUTOBJ** out, void* task);
    // Text objects; null only when out of memory.
    ZTEXTOBJ* (*xtlit)(const char* text, int len);          // a literal (len < 0: terminated)
    ZTEXTOBJ* (*xtmsg)(int set, int number);                // a catalog message, no arguments
    ZTEXTOBJ* (*xtmsga)(int set, int number, ...);          // a catalog message and arguments
    ZTEXTOBJ* (*xtfmt)(const char* fmt, ...);               // a format text and arguments
    ZTEXTOBJ* (*xtvmsga)(int set, int number, va_list ap);  // xtmsga with a va_list
    // The text of a text object into buf (capacity cap bytes, blank-padded when pad is 1,
    // else not terminated). The text's full length; 0 for a null object.
    int (*xttext)(const ZTEXTOBJ* t, char* buf, int cap, int pad);

    // Print lists: check a list before a change to entries up to last (nonzero: refuse, also for
    // a last entry beyond the list); allocate zeroed blocks from the list's
    // pool; record the pool's state into two words; release the pool back to a recorded state,
    // or back to before a block (w1 the block, w2 its size).
    int (*xplcheck)(ZPRTLIST* list, const char* caller, int32_t last, void* undo);
    void* (*xplalloc)(ZALLOC* pool, int64_t size);
    int (*xpllink)(ZALLOC* pool, void** w1, void** w2);
    int (*xplfree)(ZALLOC* pool, void* w1, void* w2);
    // The XML tagset writer's operations.
    const ZBXMLOPS* (*xbxml)();
};

// ---------------------------------------------------------------------------------------------
// Item builders (both sides).
inline OUTITEM outInt(int16_t key, int32_t v) {
    OUTITEM it{};
    it.key = key;
    it.type = OUTT_INT;
    it.v.i32 = v;
    return it;
}
inline OUTITEM outDouble(int16_t key, double v) {
    OUTITEM it{};
    it.key = key;
    it.type = OUTT_DOUBLE;
    it.v.d = v;
    return it;
}
inline OUTITEM outChar(int16_t key, char c) {
    OUTITEM it{};
    it.key = key;
    it.type = OUTT_CHAR;
    it.v.c = c;
    return it;
}
inline OUTITEM outText(int16_t key, const char* text, int len = -1) {
    OUTITEM it{};
    it.key = key;
    it.type = OUTT_TEXT;
    it.v.t.len = (uint16_t)(len < 0 ? (text ? std::strlen(text) : 0) : (size_t)len);
    it.text = text;
    return it;
}
inline OUTITEM outPtr(int16_t key, int16_t type, const void* p) {
    OUTITEM it{};
    it.key = key;
    it.type = type;
    it.v.p = const_cast<void*>(p);
    return it;
}
inline OUTITEM outTextObj(int16_t key, const ZTEXTOBJ* t) { return outPtr(key, OUTT_TEXTOBJ, t); }
inline OUTITEM outCell(const void* cell) { return outPtr(OUTK_CELL, OUTT_CELL, cell); }
inline OUTITEM outReceive(int16_t key) { return outPtr(key, OUTT_OBJECT, nullptr); }
inline OUTITEM outObject(int16_t key, const void* obj) { return outPtr(key, OUTT_OBJECT, obj); }

#endif  // ZAV_RT_OUT_H

// ---------------------------------------------------------------------------------------------
// Module side: the routines by name (present once zav/calls.h is included).
#if defined(ZAV_CALLS_INCLUDED) && !defined(ZAV_RT_OUT_CALLS)
#define ZAV_RT_OUT_CALLS
inline ZRTOUT* zrt_out() { return zrt<ZRTOUT>(ZRT_OUT); }
inline int xoutnew(ZOUTOBJ** out, void* task) { return zrt_out()->xoutnew(out, task); }
inline const ZBXMLOPS* xbxml() { return zrt_out()->xbxml(); }
inline ZTEXTOBJ* xtlit(const char* text, int len) { return zrt_out()->xtlit(text, len); }
inline ZTEXTOBJ* xtmsg(int set, int number) { return zrt_out()->xtmsg(set, number); }
template <class... A>
inline ZTEXTOBJ* xtmsga(int set, int number, A... a) { return zrt_out()->xtmsga(set, number, a...); }
template <class... A>
inline ZTEXTOBJ* xtfmt(const char* fmt, A... a) { return zrt_out()->xtfmt(fmt, a...); }
inline int xttext(const ZTEXTOBJ* t, char* buf, int cap, int pad) { return zrt_out()->xttext(t, buf, cap, pad); }
inline int xplcheck(ZPRTLIST* l, const char* caller, int32_t last, void* undo) {
    return zrt_out()->xplcheck(l, caller, last, undo);
}
inline void* xplalloc(ZALLOC* pool, int64_t size) { return zrt_out()->xplalloc(pool, size); }
inline int xpllink(ZALLOC* pool, void** w1, void** w2) { return zrt_out()->xpllink(pool, w1, w2); }
inline int xplfree(ZALLOC* pool, void* w1, void* w2) { return zrt_out()->xplfree(pool, w1, w2); }
// Call an object's own end routine with the closing code; its result.
inline int zoutend(ZOUTOBJ* obj) {
    return obj && obj->end.routine ? obj->end.routine(obj, obj->end.ctx, OUTREQ_CLOSE) : 0;
}
#endif
