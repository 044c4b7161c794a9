// The design context: the meeting point of the design record and the data source being read.
// One lives inside the procedure state for the whole step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "design/desrec.h"

struct ZALLOC;
struct ZDATASET;
struct ZGETREQ;
struct ZVARDESC;
struct ZSTATE;
struct ZDESCTX;

// The binding of a design context to the data source it reads.
struct ZDESBIND {
    ZDATASET* ds;           // data set being read
    ZGETREQ* fmtget;        // get request of the formatted record, or the source's own request
    ZGETREQ* plainget;      // get request of the plain record
    void* fmtbuf;           // buffer the formatted get request reads into
    void* plainbuf;         // buffer the plain get request reads into
    ZALLOC* alloc;          // the general allocator: every array of the context comes from it
};

// The crossproducts part of the design context (owned by model fitting).
struct ZSSCP {
    void* sscphead;         // 0: head of the list of cached results (cleared by zlev)
    double* yrow;           // 8: response values of the current observation (ny doubles)
    int32_t ny;             // 16: response columns; before zlev the class target's index (-1 none)
    int32_t pad20_;
    int32_t* colmap;        // 24: position of each design column among the X columns, or null
    int32_t nx;             // 32: number of X columns
    int32_t pad36_;
    void* rowarg;           // 40: argument of the row callback
    void* wtarg;            // 48: argument of the weight callback
    uint8_t sscpflags;      // 56: bit 0 sweep in place, bit 1 raise pivot tolerances to mintol
    uint8_t pad57_[7];
    double mintol;          // 64: lower bound of the pivot tolerances
    double minwt;           // 72: weight threshold
    void* lvcheck;          // 80: row callback (observation check zlevcbc)
    void* lvcheck2;         // 88: weight callback (observation check zlevcbu)
    void* accfn;            // 96: crossproducts methods registered by zsscpreg
    void* rootfn;           // 104
    void* coeffn;           // 112
    void* resfn;            // 120
    void* totfn;            // 128
    void* estfn;            // 136
};
static_assert(offsetof(ZSSCP, ny) == 16 && offsetof(ZSSCP, lvcheck) == 80);
static_assert(offsetof(ZSSCP, accfn) == 96 && sizeof(ZSSCP) == 144);

// Routines of the observation source (start, next record, fetch).
using ZOBSBEG = int (*)(ZDESCTX* x);
using ZOBSNEXT = int (*)(ZDESCTX* x);

// The design context (368 bytes).
struct ZDESCTX {
    ZDESBIND* bind;         // 0: binding to the data source being read
    int32_t nrespvar;       // 8: response variables (0 class target, 1 interval target; raised
                            //    by the decision variables while set-up sizes the record)
    int32_t pad12_;
    ZDESVAR* respvar;       // 16: nrespvar design variables of the responses
    ZDESVAR* wgtvar;        // 24: weight variable, or null (always null in this system)
    ZDESVAR* freqvar;       // 32: frequency variable, or null
    int32_t nwgtvar;        // 40: 1 when wgtvar is set
    int32_t pad44_;
    ZDESREC* design;        // 48: the design record
    void* lvthr;            // 56: thread block of a threaded levelization, or null
    int32_t maxlev;         // 64: largest number of levels of a class variable
    int32_t lvthreads;      // 68: threads of the levelization pass (0: the calling thread)
    int32_t* levix;         // 72: level index per class variable of the current observation
                            //     (-1 missing or unknown, -2 a level training never had)
    int32_t** resplev;      // 80: per response variable the levix entry of a class response
    double* contval;        // 88: current continuous values (the start of the value buffer)
    double* workrow;        // 96: work row of the class coding (maxlev doubles)
    ZSSCP sscp;             // 104: crossproducts part
    char** fmtbuf;          // 248: per class variable a buffer of its key width
    int32_t threaded;       // 256: 1 when levelization may run on threads
    uint8_t fetchfmt;       // 260: a fetch must deliver formatted class values
    uint8_t pad261_[3];
    void* obsbeg;           // 264: start routine of the observation source
    void* obsnext;          // 272: next-record routine
    void* obsget;           // 280: fetch routine
    ZSTATE* state;          // 288: the procedure state the context belongs to
    char* valbuf;           // 296: the value buffer (continuous, responses, weight, frequency,
                            //      then class values)
    int32_t rowcount;       // 304: row counter of the crossproducts pass
    int32_t maxraw;         // 308: largest raw level count of a class variable
    double* rawbuf;         // 312: scratch row of maxraw doubles
    int32_t clstarget;      // 320: index of the class target among the class variables, -1 none
    int32_t pad324_;
    int64_t nunseen;        // 328: class values of secondary data that training never had
    uint8_t reserved[32];   // 336: zero
};
static_assert(offsetof(ZDESCTX, nrespvar) == 8 && offsetof(ZDESCTX, design) == 48);
static_assert(offsetof(ZDESCTX, levix) == 72 && offsetof(ZDESCTX, sscp) == 104);
static_assert(offsetof(ZDESCTX, fmtbuf) == 248 && offsetof(ZDESCTX, obsget) == 280);
static_assert(sizeof(ZDESCTX) == 368);

// A data source: one data set read against the design.
struct ZDATASRC {
    ZDATASET* ds;           // data set
    ZGETREQ* shortget;      // get request of the short variable list (the primary side)
    ZGETREQ* fullget;       // get request of the full variable list (the secondary side)
    ZGETREQ* frget;         // get request that reads the frequency by itself (frflag 2)
    uint8_t role;           // SCORE role: 1 TRAIN, 2 VALIDATION, 3 TEST, 4 SCORE
    uint8_t kind;           // reader kind: 0 no catalog, 1 training with a catalog, 2 other data
    uint8_t unused;         // not used by the design
    uint8_t frflag;         // 0 no frequency, 1 in the list, 2 read by its own request
    uint8_t wtflag;         // 1 when the weight variable is in the list
    uint8_t pad_[3];
    ZVARDESC** shortlist;   // descriptors without the decision variables (primary side)
    ZVARDESC** fulllist;    // full descriptor list (secondary side): class, continuous,
                            // responses, weight, frequency; null entries for absent variables
};

// Reader kinds of a data source.
constexpr uint8_t ZDK_LEVEL = 0;
constexpr uint8_t ZDK_TRAIN = 1;
constexpr uint8_t ZDK_OTHER = 2;
