// The naming bridge zavnnmsr: a host module that supplies the base names and base labels of the
// variables a procedure adds to its scored output data sets (predicted values, residuals,
// confidence limits, decisions).
//
// The procedure zeroes a 192-byte interface block, loads the module by name (xmodload) and calls
// its entry routine (xmodentry) as entry(block, &result cell). The entry fills the block: the
// release, naming and decision-naming routines and the address of the bridge's naming request
// record. For every request the procedure clears the request record, lays its request into it and
// calls the naming routine as (block, 0); the bridge stores into every slot the request names a
// pointer to a counted text that it owns (names of at most 32 characters, labels of at most 256),
// valid until its release routine runs.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZDATASET;

// A counted text of the bridge: 16-bit reserved (0), 16-bit length, 32-bit 0, then a pointer to
// the characters (not NUL-terminated).
struct ZNMTEXT {
    uint16_t resv;         // 0: reserved, 0
    uint16_t len;          // 2: length in bytes
    uint32_t pad_;         // 4: 0
    const char* text;      // 8: the characters
};
static_assert(offsetof(ZNMTEXT, len) == 2 && offsetof(ZNMTEXT, text) == 8 && sizeof(ZNMTEXT) == 16);

constexpr int ZNM_NAMEMAX = 32;     // longest name the bridge gives
constexpr int ZNM_LABELMAX = 256;   // longest label the bridge gives
// Base names reserve this many leading characters for the name prefix (P_, RS_, RDS_, ...): a
// prefix of p characters is written over the last p of them, so the base name read from
// character 4 - p on gives prefix + variable name.
constexpr int ZNM_PREFIXROOM = 4;

// Request kinds of the naming request record.
constexpr int32_t ZNM_BASE = 2;      // base names and base labels
constexpr int32_t ZNM_RESID = 3;     // residual labels
constexpr int32_t ZNM_SECOND = 4;    // labels of the second family (RDS_/RDT_ or PLC_/PUC_)

// The naming request record (128 bytes, owned by the bridge; block word +152 points at it).
struct ZNMREQ {
    int32_t resv0;         // 0: 0
    int32_t kind;          // 4: ZNM_BASE, ZNM_RESID or ZNM_SECOND
    uint8_t first;         // 8: 1 on the first request of a naming call
    uint8_t pad9_[7];
    ZNMTEXT** levnames;    // 16: per-level name slots (class targets, kind 2)
    void* resv24;          // 24: 0
    ZNMTEXT** intolabel;   // 32: the into-label slot (class targets, kind 2), or null
    void* resv40;          // 40: 0
    ZNMTEXT** clsbase;     // 48: base-name slot (class targets, kind 2)
    ZNMTEXT** baselabels;  // 56: base-label slots (kind 2): one, or one per level
    ZNMTEXT** reslabels;   // 64: residual-label slots (kind 3)
    ZNMTEXT** seclabels;   // 72: second-family label slots (kind 4)
    void* resv80;          // 80: 0
    ZNMTEXT** linbase;     // 88: base-name slot (linear path, kind 2)
    const ZNMTEXT* target; // 96: the target variable's name
    const char* levels;    // 104: n response level texts of w bytes each (class targets)
    int32_t nlev;          // 112: n
    int32_t levw;          // 116: w
    uint8_t resv120[8];    // 120: 0
};
static_assert(offsetof(ZNMREQ, kind) == 4 && offsetof(ZNMREQ, first) == 8);
static_assert(offsetof(ZNMREQ, levnames) == 16 && offsetof(ZNMREQ, intolabel) == 32);
static_assert(offsetof(ZNMREQ, clsbase) == 48 && offsetof(ZNMREQ, baselabels) == 56);
static_assert(offsetof(ZNMREQ, reslabels) == 64 && offsetof(ZNMREQ, seclabels) == 72);
static_assert(offsetof(ZNMREQ, linbase) == 88 && offsetof(ZNMREQ, target) == 96);
static_assert(offsetof(ZNMREQ, levels) == 104 && offsetof(ZNMREQ, nlev) == 112);
static_assert(offsetof(ZNMREQ, levw) == 116 && sizeof(ZNMREQ) == 128);

// The decision-naming request (152 bytes, built and cleared by the procedure). The twelve
// destinations receive counted texts; the two text areas receive a 16-bit length followed by
// the characters (room for 256).
struct ZNMDECREQ {
    ZDATASET* decdata;     // 0: the decision data set (DECDATA=)
    uint8_t resv8[4];      // 8: 0
    uint8_t hascost;       // 12: 1 when the decision data set has cost variables
    uint8_t pad13_[3];
    int32_t one;           // 16: 1
    int32_t pad20_;
    ZNMTEXT* roilabel;     // 24: return on investment: label
    ZNMTEXT* roiname;      // 32: name
    ZNMTEXT* costlabel;    // 40: investment cost: label
    ZNMTEXT* costname;     // 48: name
    ZNMTEXT* explabel;     // 56: expected consequence: label
    ZNMTEXT* expname;      // 64: name
    ZNMTEXT* bestlabel;    // 72: best consequence: label
    ZNMTEXT* bestname;     // 80: name
    ZNMTEXT* complabel;    // 88: computed consequence: label
    ZNMTEXT* compname;     // 96: name
    ZNMTEXT* declabel;     // 104: decision: label
    ZNMTEXT* decname;      // 112: name
    uint8_t resv120[16];   // 120: 0
    char* text1;           // 136: first text area
    char* text2;           // 144: second text area
};
static_assert(offsetof(ZNMDECREQ, hascost) == 12 && offsetof(ZNMDECREQ, one) == 16);
static_assert(offsetof(ZNMDECREQ, roilabel) == 24 && offsetof(ZNMDECREQ, decname) == 112);
static_assert(offsetof(ZNMDECREQ, text1) == 136 && sizeof(ZNMDECREQ) == 152);

struct ZNMBLOCK;
using ZNMRELEASE = void (*)(ZNMBLOCK* block);                   // +56
using ZNMNAMING = int (*)(ZNMBLOCK* block, void* zero);         // +112: 0 on success
using ZNMDECISION = int (*)(ZNMBLOCK* block, ZNMDECREQ* req);   // +120: 0 on success
using ZNMENTRY = int (*)(ZNMBLOCK* block, int64_t* result);     // the module's entry routine

// The 192-byte interface block (the procedure state's nmbridge).
struct ZNMBLOCK {
    void* resv0[7];        // 0: the bridge's own words
    ZNMRELEASE release;    // 56: release routine (called by the step's clean-up)
    void* resv64[6];       // 64: the bridge's own words
    ZNMNAMING naming;      // 112: naming routine
    ZNMDECISION decnaming; // 120: decision-naming routine
    void* resv128[3];      // 128: the bridge's own words
    ZNMREQ* request;       // 152: the naming request record
    void* module;          // 160: the host module handle (written by the procedure)
    void* resv168[3];      // 168: the bridge's own words
};
static_assert(offsetof(ZNMBLOCK, release) == 56 && offsetof(ZNMBLOCK, naming) == 112);
static_assert(offsetof(ZNMBLOCK, decnaming) == 120 && offsetof(ZNMBLOCK, request) == 152);
static_assert(offsetof(ZNMBLOCK, module) == 160 && sizeof(ZNMBLOCK) == 192);
