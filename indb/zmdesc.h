// The model description: the records through which a procedure tells a push-down extension what
// its model is. A description (ZMDESC) holds its terms (ZMDTERM, one per model effect, the
// intercept included) and a variable table (ZVARTAB) of one entry (ZVARNODE) per variable with
// its role, level kind, scaling, name, format and summary statistics (ZVARSTAT). The extensions
// are separate modules that read these fields directly: the layouts below are the one shared
// declaration. Operations run through each record's own slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/calls.h"

struct ZMDESC;
struct ZMDTERM;
struct ZVARTAB;
struct ZVARNODE;
struct ZVARIDX;

// Summary statistics of a variable (built by the caller, read by the extensions).
struct ZVARSTAT {
    uint8_t classflag;        // 0: 1 for a class variable
    uint8_t pad1_[3];
    int32_t nlevels;          // 4: class: number of level texts
    int32_t levwidth;         // 8: class: characters per level text
    uint8_t pad12_[4];
    char16_t* levels;         // 16: class: nlevels texts of levwidth characters, back to back
    double mean;              // 24: interval: mean
    double std;               // 32: interval: standard deviation
    double max;               // 40: interval: maximum
    double min;               // 48: interval: minimum
    int32_t* reflevel;        // 56: class: the reference level
};
static_assert(offsetof(ZVARSTAT, levels) == 16 && offsetof(ZVARSTAT, reflevel) == 56);

// Roles of a variable and level kinds.
constexpr int32_t ZVR_INPUT = 0, ZVR_TARGET = 1, ZVR_WEIGHT = 4, ZVR_FREQ = 5;
constexpr int32_t ZVL_INTERVAL = 0, ZVL_CLASS = 1;

// One variable of the table (its texts and byte block copied behind the fixed fields).
struct ZVARNODE {
    int32_t valuekind;        // 0: kind word grouped by zmdcols (0, 1, 2)
    int32_t levelkind;        // 4: 0 interval, 1 class
    int32_t role;             // 8: 0 to 11
    int32_t code;             // 12: code word passed on by the summary extension
    int32_t scaling;          // 16: scaling method inside the database (1, 2, 3; else none)
    int32_t number;           // 20: the variable's number
    const char16_t* name;     // 24: the name
    int64_t namelen;          // 32: its length in characters
    const char16_t* format;   // 40: the format as text (name, width, ".", decimals)
    int64_t formatlen;        // 48: its length
    uint32_t flagword;        // 56: the caller's flag word
    uint8_t pad60_[4];
    int64_t storagelen;       // 64: length in the data set
    int64_t fmtwidth;         // 72: formatted width
    int32_t declwidth;        // 80: declared format width (0: none)
    int32_t decimals;         // 84: format decimals
    int32_t bytelen;          // 88: length of the byte block
    uint8_t pad92_[4];
    const void* bytes;        // 96: copy of the caller's byte block, or null
    ZVARSTAT* stats;          // 104: the caller's statistics (not copied)
    ZVARNODE* next;           // 112: next variable
    ZVARNODE* prev;           // 120: previous variable
    int32_t rank;             // 128: rank number
    uint8_t pad132_[4];
    const char16_t* further;  // 136: a further text
    int64_t furtherlen;       // 144: its length
};
static_assert(offsetof(ZVARNODE, name) == 24 && offsetof(ZVARNODE, flagword) == 56);
static_assert(offsetof(ZVARNODE, storagelen) == 64 && offsetof(ZVARNODE, bytes) == 96);
static_assert(offsetof(ZVARNODE, rank) == 128 && sizeof(ZVARNODE) == 152);

// Slots of the variable table.
using ZVTADD = ZVARNODE* (*)(ZVARTAB* t, const ZVARNODE* desc);
using ZVTFIND = ZVARNODE* (*)(ZVARTAB* t, const ZVARNODE* key, int mode);
using ZVTREMOVE = void (*)(ZVARTAB* t, const ZVARNODE* desc);
using ZVTFREE = void (*)(ZVARTAB** t, int release);
using ZVTROLES = int (*)(ZVARTAB* t);

// The variable table.
struct ZVARTAB {
    VQPOOL* pool;             // 0: pool of the table and its nodes
    int32_t nrole6;           // 8: role-6 variables
    int32_t nclass;           // 12: class inputs plus class targets
    int32_t nclassin;         // 16: class inputs
    int32_t nclasstgt;        // 20: class targets
    int32_t nfreq;            // 24: frequency variables
    int32_t ninputs;          // 28: inputs
    int32_t nint;             // 32: interval inputs plus interval targets
    int32_t nintin;           // 36: interval inputs
    int32_t ninttgt;          // 40: interval targets
    int32_t nrole3;           // 44: role-3 variables
    int32_t ntargets;         // 48: targets
    int32_t nrole2;           // 52: role-2 variables
    int32_t nvars;            // 56: entries in the list
    int32_t nweight;          // 60: weight variables
    int32_t nrole10, nrole7, nrole8, nrole9;   // 64: further multi-valued roles
    ZVARNODE* first;          // 80: first variable
    ZVARNODE* last;           // 88: last variable
    ZVTADD zvtadd;            // 96: slots
    ZVTFIND zvtfind;          // 104
    ZVTREMOVE zvtremove;      // 112
    ZVTFREE zvtfree;          // 120
    ZVTROLES zvtroles;        // 128
    uint8_t ownpool;          // 136: 1 when the table made its pool
    uint8_t classified;       // 137: 1 once zvtroles succeeded
    uint8_t options;          // 138: bit 0 keep earlier variables of the same role and name
    uint8_t pad139_[5];
    ZVARNODE* freq;           // 144: the frequency variable
    ZVARNODE* role3;          // 152: the role-3 variable
    ZVARNODE* role2;          // 160: the role-2 variable
    ZVARNODE* weight;         // 168: the weight variable
    ZVARNODE* highest;        // 176: the first variable with the largest rank number
    ZVARNODE** role6vars;     // 184: role-6 variables
    ZVARNODE** classin;       // 192: class inputs
    ZVARNODE** classvars;     // 200: class variables
    ZVARNODE** classtgt;      // 208: class targets
    ZVARNODE** inputs;        // 216: inputs
    ZVARNODE** intin;         // 224: interval inputs
    ZVARNODE** intvars;       // 232: interval variables
    ZVARNODE** inttgt;        // 240: interval targets
    ZVARNODE** targets;       // 248: targets
    ZVARNODE** role10vars;    // 256: role-10 variables
    ZVARNODE** role8vars;     // 264: role-8 variables
    ZVARNODE** role9vars;     // 272: role-9 variables
    ZVARNODE** role7vars;     // 280: role-7 variables
    int32_t nrole11;          // 288: role-11 variables
    uint8_t pad292_[4];
    ZVARNODE** role11vars;    // 296: role-11 variables
    ZVARIDX* index;           // 304: the index by name and number (null: lists only)
};
static_assert(offsetof(ZVARTAB, first) == 80 && offsetof(ZVARTAB, zvtadd) == 96);
static_assert(offsetof(ZVARTAB, freq) == 144 && offsetof(ZVARTAB, role6vars) == 184);
static_assert(offsetof(ZVARTAB, nrole11) == 288 && sizeof(ZVARTAB) == 312);

// Term kind codes.
constexpr int32_t ZMT_NONE = 6, ZMT_CLASS1 = 7, ZMT_CROSSED = 8, ZMT_NESTED = 9, ZMT_INT1 = 10, ZMT_INTS = 11,
                  ZMT_MIXED = 12, ZMT_MIXEDNEST = 13;

// One term of a description.
struct ZMDTERM {
    uint32_t namelen;         // 0: characters of the name (0: none)
    uint8_t pad4_[4];
    char16_t* name;           // 8: the name, zero-terminated
    int32_t nslots;           // 16: length of the member array
    int32_t nint;             // 20: interval members
    int32_t nclass;           // 24: class members
    int32_t ncross;           // 28: leading class members that form the effect's own crossing
    int32_t nnest;            // 32: class members the effect is nested in
    uint8_t pad36_[4];
    int32_t* intpos;          // 40: position of each interval member in the description's array
    int32_t* classpos;        // 48: position of each class member in the description's array
    ZVARNODE** members;       // 56: class members first, then interval members
    ZVARNODE** intpart;       // 64: first interval member (null: none)
    ZVARNODE** classpart;     // 72: first class member (null: none)
    int32_t kind;             // 80: term kind code 6 to 13
    int32_t filled;           // 84: slots filled through zmdsetvar
    int32_t colnum;           // 88: a number a user of the description may give the term
    uint8_t pad92_[4];
    ZMDTERM* next;            // 96: next term
};
static_assert(offsetof(ZMDTERM, intpos) == 40 && offsetof(ZMDTERM, kind) == 80 && sizeof(ZMDTERM) == 104);

// Slots of the description.
using ZMDNEWTERM = ZMDTERM* (*)(ZMDESC* d, const char16_t* name, int64_t len, int32_t slots, int32_t ncross);
using ZMDVARTERMS = int (*)(ZMDESC* d);
using ZMDSETVAR = int (*)(ZMDTERM* t, ZVARNODE* v, int32_t slot);
using ZMDADDTERM = ZMDTERM* (*)(ZMDESC* d, const char16_t* name, int64_t len, ZVARNODE** members, int32_t n,
                                int32_t ncross);
using ZMDFINISH = int (*)(ZMDESC* d);
using ZMDFINDTERM = ZMDTERM* (*)(ZMDESC* d, const ZMDTERM* key);
using ZMDTERMREL = int (*)(const ZMDTERM* a, const ZMDTERM* b);
using ZMDTERMVARS = ZMDTERM* (*)(ZMDESC* d, ZMDTERM* t, ZVARNODE** vars, int32_t n, int32_t k);
using ZMDDELTERM = int (*)(ZMDESC* d, const ZMDTERM* key, int release);
using ZMDCOLS = int64_t (*)(const ZMDESC* d, int mode);

// The model description.
struct ZMDESC {
    VQPOOL* pool;             // 0: pool of the description and its terms
    int32_t nterms;           // 8: terms in the list
    uint8_t flags;            // 12: 0x40 the model has no intercept
    uint8_t pad13_[3];
    int32_t modelkind;        // 16: 1 to 7, set by zmdfinish
    uint8_t pad20_[4];
    ZMDNEWTERM zmdnewterm;    // 24: slots
    ZMDVARTERMS zmdvarterms;  // 32
    ZMDSETVAR zmdsetvar;      // 40
    ZMDADDTERM zmdaddterm;    // 48
    ZMDFINISH zmdfinish;      // 56
    ZMDFINDTERM zmdfindterm;  // 64
    ZMDTERMREL zmdtermrel;    // 72
    ZMDTERMVARS zmdtermvars;  // 80
    ZMDDELTERM zmddelterm;    // 88
    ZVARTAB* vartab;          // 96: the variable table
    uint8_t finished;         // 104: 1 once zmdfinish succeeded
    uint8_t ownpool;          // 105: 1 when the description made its pool
    uint8_t pad106_[2];
    ZMDTERM* first;           // 112: first term
    ZMDTERM* last;            // 120: last term
    int32_t nint;             // 128: interval variables of the terms (size of intvars)
    int32_t nclass;           // 132: class variables of the terms (size of classvars)
    ZVARNODE** intvars;       // 136: distinct interval members in ascending variable number
    ZVARNODE** classvars;     // 144: distinct class members in ascending variable number
    ZMDCOLS zmdcols;          // 152: column sums
};
static_assert(offsetof(ZMDESC, zmdnewterm) == 24 && offsetof(ZMDESC, vartab) == 96);
static_assert(offsetof(ZMDESC, first) == 112 && offsetof(ZMDESC, zmdcols) == 152);

// A "WORKPOOL" pool of its own for a description or a table; null when none can be had.
VQPOOL* zmdworkpool();
// A description in the pool (null: a pool of its own): 0, or 1 with *out null.
int zmdcreate(VQPOOL* pool, ZMDESC** out);
// A variable table in the pool (null: a pool of its own): 0 or 1. zvtcreate's table looks its
// variables up through an index by name and number (without one when the index cannot be had);
// zvtcreatein's table in a caller's pool scans its list.
int zvtcreate(VQPOOL* pool, ZVARTAB** out);
int zvtcreatein(VQPOOL* pool, ZVARTAB** out);
// Release a description that made its own pool, its table's index included (nothing for one in
// the caller's pool).
void zmdfree(ZMDESC** d);
