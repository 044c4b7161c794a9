// Catalog routine sub-table (ZRT_CAT): host catalogs, record stores and utility blocks.
//
// A catalog is a directory "<library>/<name>.zcat" whose entries are files "<entry>.<type>"
// (names upper-case, checked like member names). Record stores and utility files are temporary
// files of mode 0600 that the host removes when the step ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/host.h"
#include "zav/rt_core.h"

constexpr int ZST_CATNOTFOUND = (int)0x80008020;   // no such catalog or entry
constexpr int ZST_CATREAD = (int)0x80008021;       // an entry could not be read (or read past its end)
constexpr int ZST_CATWRITE = (int)0x80008022;      // an entry could not be written
constexpr int ZST_UTILIO = (int)0x80008023;        // a record store or utility file failed
constexpr int ZST_UTILPARM = (int)0x80008024;      // utility-file parameters out of range

// The catalog-name record of xcatopen.
struct ZCATNAME {
    char libref[8];        // 0: library, blank-padded (blanks: WORK)
    uint16_t namelen;      // 8: catalog name length
    char name[32];         // 10: catalog name
    uint8_t pad42_[270];
    int32_t access;        // 312: 1 read; 8 read and write (any other value is taken as 8)
    uint8_t reserved[4];   // 316: zero
};
static_assert(offsetof(ZCATNAME, name) == 10 && offsetof(ZCATNAME, access) == 312);
static_assert(sizeof(ZCATNAME) == 320);

// The entry descriptor of xcatent.
struct ZCATENT {
    void* catalog;         // 0: the catalog handle (xcatopen)
    uint16_t typelen;      // 8: entry type length
    char type[32];         // 10: entry type ("INFO", "CLASSES")
    char name[8];          // 42: entry name, blank-padded ("QM_INFO ")
    uint8_t pad50_[6];
    int64_t length;        // 56: out: the entry's length in bytes (0 for an entry being written)
    uint8_t pad64_[56];
    int32_t one;           // 120: 1
    uint16_t desclen;      // 124: description length (0: none)
    char desc[130];        // 126: description ("Class Levels")
};
static_assert(offsetof(ZCATENT, typelen) == 8 && offsetof(ZCATENT, type) == 10);
static_assert(offsetof(ZCATENT, name) == 42 && offsetof(ZCATENT, length) == 56);
static_assert(offsetof(ZCATENT, one) == 120);
static_assert(offsetof(ZCATENT, desclen) == 124 && offsetof(ZCATENT, desc) == 126);
static_assert(sizeof(ZCATENT) == 256);

// The transfer record of xcatread: on entry the buffer and the bytes wanted, on exit the bytes
// read. A read at the end of the entry reads 0 bytes and answers ZST_CATREAD.
struct ZCATIO {
    void* buffer;          // 0: destination
    int64_t length;        // 8: in: bytes wanted; out: bytes read
};
static_assert(sizeof(ZCATIO) == 16);

// The record-store descriptor of xrsopen (240 bytes; only the type and flags are read).
struct ZRSDESC {
    char name[8];          // 0: blanks
    uint8_t pad8_[24];
    uint16_t zero32;       // 32: 0
    char desc[32];         // 34: blanks
    char type[8];          // 66: "UTILITY "
    uint8_t pad74_[6];
    uint32_t flags;        // 80: 0x80000008
    uint8_t reserved[156]; // 84: zero
};
static_assert(offsetof(ZRSDESC, type) == 66 && offsetof(ZRSDESC, flags) == 80);
static_assert(sizeof(ZRSDESC) == 240);

constexpr int64_t ZRS_END = -1;   // xrsseek: the end of the store

// Utility-file buffer limits (xcblimits fills them in this order), in bytes.
struct ZCBLIMITS {
    int64_t minsup;        // minimum supported buffer size
    int64_t maxsup;        // maximum supported buffer size
    int64_t minopt;        // minimum optimal
    int64_t maxopt;        // maximum optimal
    int64_t superopt;      // super optimal
};
static_assert(sizeof(ZCBLIMITS) == 40);

// The utility-file parameter block (xcbparm, xcbopn2).
struct ZCBPARM {
    uint32_t flags;        // 0: 0x1000000
    int32_t mode;          // 4: 3; the caller adds 4 once the host accepted the block
    int32_t nbuf;          // 8: number of buffers (the host may lower or raise it)
    int32_t bufsize;       // 12: buffer size in bytes (the host may change it)
};
static_assert(sizeof(ZCBPARM) == 16);

constexpr int ZCB_READ = 0;     // xcbget: read block b into a buffer
constexpr int ZCB_NEW = 16;     // xcbget: a zero-filled buffer for block b (written by xcbput)

struct ZRTCAT {
    // Catalogs ---------------------------------------------------------------------------------
    int (*xcatopen)(ZCATNAME* name, void** catalog);            // 0 or ZST_CATNOTFOUND/ZST_BADNAME
    int (*xcatent)(ZCATENT* desc, void** entry);                // open an entry (read, or write
                                                                // when the catalog allows it and
                                                                // the entry does not exist)
    int (*xcatread)(void* entry, ZCATIO* io);                   // read the next bytes
    int (*xcatwrite)(void* entry, const void* data, int64_t n); // append bytes
    int (*xcatclose)(void* entry, int zero);                    // close an entry
    int (*xcatfree)(void* catalog);                             // close a catalog

    // Record stores ----------------------------------------------------------------------------
    int (*xrsopen)(const ZRSDESC* desc, void** store);
    int (*xrsseek)(void* store, int64_t position);              // ZRS_END: the end
    int64_t (*xrsread)(void* store, void* buffer, int64_t n);   // bytes read, or a status
    int (*xrswrite)(void* store, const void* data, int64_t n);  // 0 or a status
    int (*xrstell)(void* store, int64_t* position);
    int (*xrsclose)(void* store);

    // Utility files (blocks numbered from 1) -----------------------------------------------------
    int (*xcblimits)(ZCBLIMITS* limits);
    int (*xcbparm)(ZCBPARM* parm);                              // 0 accepted (values adjusted)
    int (*xcbopn2)(void** file, ZCBPARM* parm);
    int (*xcbopen)(int* bufsize, int nbuf, void** file);
    int (*xcbget)(void* file, int64_t block, int mode, void** buffer);
    int (*xcbput)(void* file, int64_t block);                   // write the block's buffer
    int (*xcbrel)(void* file, int64_t block);                   // release the block's buffer
    int (*xcbclose)(void* file);
    int (*xmemavail)(int64_t* kilobytes);                       // memory available for buffers

    // Page files (vqiop) ---------------------------------------------------------------------------
    // Give a page-file object the host's default directory (the WORK library) and fill its
    // limits (its vqPSetPath and vqPInfo). 0 or the object's status.
    int (*xpinfo)(int zero, void* pagefile);
};

// ---------------------------------------------------------------------------------------------
// The summary-database catalog: entries QM_INFO (types INFO and TARGET), QM_CLASS (type
// CLASSES) and QM_LEVEL (type LEVELS), written by PROC TIRN of the host and read by korvamod.
// All integers 32-bit, doubles 8 bytes, texts blank-padded. Fields the reader only carries are
// named fNNN by their offset; what PROC TIRN stores in them is said at each.
//
// QM_INFO.INFO: the header, then nV interval names (32 bytes each), when nC > 0 nC class names
// and nC class words, then nI id names.
// QM_INFO.TARGET (only when nT > 0): nT target names, then the target map: for every class
// variable and then every interval variable, nT bytes, 1 where the variable is that target.
// QM_CLASS.CLASSES: two header words, nV interval records, then per class variable its record
// followed by k level counts (i32), k level numbers (i32) and k weighted frequencies (double).
// QM_LEVEL.LEVELS: per class variable, in QM_CLASS order: k raw values (w1 bytes each: a double
// for a numeric variable, the stored text for a character one), k normalised formatted texts (w2
// bytes: left-justified, upper case, the keys of the class-level hash table), k formatted texts
// (w3 bytes: left-justified, as the format writes them).
// From layout version 2 on, the entries of one catalog carry the identity of the PROC TIRN run
// that wrote them: QM_INFO.INFO in its header, and QM_INFO.TARGET, QM_CLASS.CLASSES and
// QM_LEVEL.LEVELS as their last QM_IDENTLEN bytes, behind the parts above. A reader refuses
// entries whose identities differ (entries of two runs put together). Version 1 carries none.
constexpr int QM_IDENTLEN = 16;
struct QM_INFOHDR {
    int32_t nclass;        // 0: nC, class variables
    int32_t ninterval;     // 4: nV, interval variables
    int32_t ntarget;       // 8: nT, targets
    int32_t nid;           // 12: nI, id variables
    int32_t version;       // 16: layout version written by PROC TIRN (2; 1 without identity)
    uint8_t ident[QM_IDENTLEN];   // 20: the identity of the writing run (random; zero in version 1)
    uint8_t f36[226];      // 36: zero
    char library[8];       // 262: library of the summarized data set
    int16_t memlen;        // 270: length of its member name
    char member[32];       // 272: its member name
    uint8_t f304[72];      // 304: zero
    int32_t clshdr[2];     // 376: the two header words of QM_CLASS (the reader copies them here)
    uint8_t f384[8];       // 384: zero
    int32_t hasfreq;       // 392: nonzero when the data has a frequency variable
    uint8_t f396[4];       // 396: zero
    char freqname[32];     // 400: the frequency variable's name
    uint8_t f432[128];     // 432: zero
};
static_assert(offsetof(QM_INFOHDR, ident) == 20 && offsetof(QM_INFOHDR, library) == 262);
static_assert(offsetof(QM_INFOHDR, memlen) == 270);
static_assert(offsetof(QM_INFOHDR, member) == 272 && offsetof(QM_INFOHDR, clshdr) == 376);
static_assert(offsetof(QM_INFOHDR, hasfreq) == 392 && offsetof(QM_INFOHDR, freqname) == 400);
static_assert(sizeof(QM_INFOHDR) == 560);

// Class words (nC of them): 1 an input, 2 a target.
constexpr int32_t QM_ROLE_INPUT = 1;
constexpr int32_t QM_ROLE_TARGET = 2;

// The excluded-level index of a class record that names no level (PROC TIRN stores no level that
// the design leaves out: missing values are counted, not stored as a level).
constexpr int32_t QM_NOEXCL = 2147000000;

// Header words of QM_CLASS: observations read, and observations skipped for a missing or
// non-positive frequency.
struct QM_CLASSHDR {
    int32_t nread;         // 0: observations read
    int32_t nskipped;      // 4: observations not used (frequency missing or not positive)
};
static_assert(sizeof(QM_CLASSHDR) == 8);

// An interval variable's record (448 bytes). Counts and sums are weighted by the frequency.
struct QM_INTREC {
    char name[32];         // 0: name
    int32_t type;          // 32: 1 (numeric)
    uint8_t f36[292];      // 36: zero
    double min;            // 328: smallest value
    double max;            // 336: largest value
    double n;              // 344: first count: frequency sum of the non-missing values
    double nmiss;          // 352: second count: frequency sum of the missing values
    double mean;           // 360: mean
    double sum;            // 368: frequency-weighted sum
    double uss;            // 376: uncorrected sum of squares
    double css;            // 384: corrected sum of squares
    double var;            // 392: variance (divisor n - 1; missing when n <= 1)
    double spread;         // 400: standard deviation
    uint8_t f408[40];      // 408: zero
};
static_assert(offsetof(QM_INTREC, min) == 328 && offsetof(QM_INTREC, max) == 336);
static_assert(offsetof(QM_INTREC, n) == 344 && offsetof(QM_INTREC, nmiss) == 352);
static_assert(offsetof(QM_INTREC, sum) == 368 && offsetof(QM_INTREC, spread) == 400);
static_assert(sizeof(QM_INTREC) == 448);

// A class variable's record (416 bytes).
struct QM_CLASSREC {
    char name[32];         // 0: name
    int32_t type;          // 32: 1 numeric, 2 character
    int32_t length;        // 36: storage length of the variable
    int32_t nlevels;       // 40: k, levels
    int32_t w1;            // 44: width of the raw values (8 numeric, the length for character)
    int32_t nmiss;         // 48: observations with a missing value (not a level)
    int32_t w3;            // 52: width of the formatted texts
    int32_t w2;            // 56: width of the normalised formatted texts (the keys)
    char fmtname[32];      // 60: format name without width ("BEST", "COMMA", "$")
    int32_t fmtw;          // 92: format width
    int32_t fmtd;          // 96: format decimals
    int32_t exclevel;      // 100: index of a stored level that is not a level of the design
                           //      (readers skip it); QM_NOEXCL when there is none
    int32_t order;         // 104: level order: 1 by unformatted value
    uint8_t f108[308];     // 108: zero
};
static_assert(offsetof(QM_CLASSREC, nlevels) == 40 && offsetof(QM_CLASSREC, w1) == 44);
static_assert(offsetof(QM_CLASSREC, w3) == 52 && offsetof(QM_CLASSREC, w2) == 56);
static_assert(offsetof(QM_CLASSREC, fmtname) == 60 && offsetof(QM_CLASSREC, exclevel) == 100);
static_assert(sizeof(QM_CLASSREC) == 416);
