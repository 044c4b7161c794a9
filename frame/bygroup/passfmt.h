// The class levels of a data set not coded by PROC TIRN, found on the threads of the block read:
// each thread formats a stored class value with its own formatter of the variable, as the line
// read's reader formats it, makes the level key of the formatted text and finds it as the line
// read does: among the design's sorted levels without a summary catalog, in the catalog's hash
// table of the variable's levels with one. Each thread keeps what it found for every raw value
// it met in an index of its own, so a value is formatted once per thread.
#pragma once

#include <cstdint>

struct VQPOOL;
struct ZDESVAR;
struct ZFMTPOOL;
struct ZLVRAWIX;
struct ZSTATE;

// The formatters and raw-value indexes of the T threads.
struct ZPASSFMT {
    ZFMTPOOL* fmt;         // per thread a formatter of every class variable
    VQPOOL** mem;          // per thread the pool of its indexes
    ZLVRAWIX* ix;          // per thread and class variable (thread-major) the raw values met
    char** key;            // per thread a key buffer of the widest key width
    void* const* clshash;  // with a catalog: per class variable the hash table of its level keys
    const int32_t* clskeyw;   // with a catalog: per class variable the width of its keys
    int32_t* const* clsmap;   // with a catalog: per class variable, catalog level -> design level
    int32_t nthr;          // threads T
    int32_t nclass;        // class variables of the design
    char missch;           // the MISSING option's character (a missing value's formatted text)
    uint8_t failed;        // some value could not be formatted (set by the threads)
    uint8_t testfail;      // the test switch: every value fails to be formatted
    uint8_t pad_[5];
};

// Level codes of zpassfmtlevel besides the design levels 0, 1, ...
constexpr int32_t ZPF_NONE = -1;     // a blank or missing value: no level
constexpr int32_t ZPF_UNSEEN = -2;   // a value the training data's levels do not hold
constexpr int32_t ZPF_FAILED = -3;   // the value could not be formatted

// The design level of a class value's non-blank text (n >= 1 bytes) in the summary catalog, as
// the catalog's line read finds it: its key (the text cut to the key width kw, upper-cased,
// blank-padded in key, of kw bytes) looked up in the variable's hash table; ZPF_UNSEEN when the
// catalog does not hold it, ZPF_NONE for a catalog level the design does not have (nraw: the
// catalog's levels; map: catalog level -> design level).
int32_t zpasscatlevel(const void* hash, int32_t kw, const int32_t* map, int32_t nraw, const char* text, int32_t n,
                      char* key);

// Whether class variable v, of level keys keyw wide (the design's, or the catalog's with one),
// can be read from the stored records of the block read: present in the data set, a number of 1
// to 8 bytes or a text.
bool zpassfmtreadable(const ZDESVAR* v, int32_t keyw);

// Make the formatters and indexes of T threads for the class variables of the state's design
// (the data set st->train; the levels found in st's catalog when it has one): false when a
// block, the formatters or the MISSING option cannot be had (nothing is left made).
bool zpassfmtopen(ZSTATE* st, int32_t T, ZPASSFMT* f);

// Release what zpassfmtopen made (the variables' ordinary formats restored); safe when nothing
// is made or after a release.
void zpassfmtclose(ZPASSFMT* f);

// The design level of the stored value raw (len bytes: a number widened to 8 bytes, or a text of
// its stored length) of class variable i, v, on thread t: a level, ZPF_NONE, ZPF_UNSEEN (also
// added to *unseen, once for each value so found) or ZPF_FAILED (failed set).
int32_t zpassfmtlevel(ZPASSFMT* f, int32_t t, int32_t i, const ZDESVAR* v, const char* raw, int32_t len,
                      int64_t* unseen);
