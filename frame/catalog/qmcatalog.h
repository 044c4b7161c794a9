// The summary-database catalog in memory (ZQMARENA) and the class-level hash table.
//
// zcatinfo, zcatclas and zcatlevl read the entries QM_INFO, QM_CLASS and QM_LEVEL that PROC TIRN
// wrote (layouts in zav/rt_cat.h) into one arena that lives in a pool of its own for the step;
// zqmfind looks variables up in it. zlvhash builds, in the arena, a hash table over a class
// variable's normalised level texts; zlvfind answers one look-up.
#pragma once

#include <cstdint>

#include "zav/rt_cat.h"

struct ZALLOC;

// A class variable's entry: the stored record, then the three QM_LEVEL tables and the three
// per-level arrays of QM_CLASS.
struct ZQMCLSENT {
    QM_CLASSREC rec;       // the 416 stored bytes
    char* lev1;            // k raw values, w1 bytes each
    char* lev2;            // k normalised formatted texts, w2 bytes each (the keys)
    char* lev3;            // k formatted texts, w3 bytes each
    int32_t* words1;       // k level counts
    int32_t* words2;       // k level numbers (the values of the hash table)
    double* dbls;          // k weighted frequencies
};

// Whether a class entry's keys keep the case of the formatted values (an entry of the catalog a
// design without TIRNCAT= makes, frame/catalog/descat.h, marks so the first of the record's zero
// bytes; PROC TIRN's keys are upper case).
inline bool zqmkeepcase(const ZQMCLSENT& e) { return e.rec.f108[0] == 1; }

// The arena: the first block of its pool; everything else is carved behind it.
struct ZQMARENA {
    QM_INFOHDR info;       // the INFO header as stored (bytes 376-383: the QM_CLASS header)
    char* clsnames;        // nC names, 32 bytes each
    int32_t* clswords;     // nC class words
    char* intnames;        // nV names, 32 bytes each
    char* tgtnames;        // nT names (null when nT = 0)
    uint8_t* tgtmap;       // (nC + nV) x nT bytes (null when nT = 0)
    char* idnames;         // nI names
    ZALLOC* pool;          // the arena's pool
    char* nextfree;        // the bump allocator's next free byte
    char* blockend;        // end of its current block
    double obtained;       // bytes obtained from the pool
    void* cathandle;       // the open catalog
    void* enthandle;       // the entry being read (null between entries)
    int64_t entleft;       // bytes of that entry not read yet
    ZQMCLSENT* clstab;     // nC class entries
    QM_INTREC* inttab;     // nV interval entries
    double* means;         // per interval variable
    double* mins;          // per interval variable
    double* scales;        // per interval variable
};

// The counted second level of a catalog name.
struct ZQMNAME {
    uint16_t len;          // length
    char text[32];         // the catalog name
};

constexpr int ZQM_NOMEM = -10000;       // memory ran out
constexpr int ZQM_BLOCK = 511994;       // arena block size
constexpr int ZQM_POOLSIZE = 512000;    // pool initial size and increment

// Read QM_INFO into a new arena (through *arena). lib: 32 characters, blank-padded (the first 8
// are the library). 0, 1008 (a catalog call failed or an entry is damaged) or -10000.
int zcatinfo(const char* lib, const ZQMNAME* cat, ZQMARENA** arena, int access);
// Read QM_CLASS and derive the interval statistics. 0, 1008 or -10000.
int zcatclas(ZQMARENA* arena, int zero);
// Read QM_LEVEL. 0, 1008 or -10000.
int zcatlevl(ZQMARENA* arena);
// A variable's entry by name: kind 1 the class table (ZQMCLSENT*), 2 the interval table
// (QM_INTREC*); null when absent.
void* zqmfind(ZQMARENA* arena, const char* name, int len, int kind);
// n bytes from the arena (8-aligned); null after "Out of memory." (n negative or no block).
void* zqmalloc(ZQMARENA* arena, int64_t n);

// The class-level hash table: B chain heads behind the bucket count.
struct ZLVHENT {
    int32_t value;         // the level's value (its word of the second per-level array)
    int32_t pad_;
    const char* key;       // the level's text inside the catalog's level table (not copied)
    ZLVHENT* next;         // next entry of the same chain
};
static_assert(sizeof(ZLVHENT) == 24);
struct ZLVHTAB {
    int64_t nbuckets;      // B (its low 32 bits; the cell is 8 bytes); B chain heads follow,
                           // the block being 8 x B + 8 bytes
};
inline ZLVHENT** zlvheads(const ZLVHTAB* t) {
    return reinterpret_cast<ZLVHENT**>(reinterpret_cast<char*>(const_cast<ZLVHTAB*>(t)) + 8);
}

// Build the table of a class entry into *table: 0, or 2 when memory ran out.
int zlvhash(ZQMARENA* arena, ZQMCLSENT* cls, ZLVHTAB** table);
// The value of the level whose text equals key over w bytes, or -1.
int zlvfind(const ZLVHTAB* table, const char* key, int w);
// The bucket count for k levels (exposed for tests).
int32_t zlvbuckets(int64_t k);
