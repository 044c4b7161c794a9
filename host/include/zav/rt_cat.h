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
    uint8_t pad50_[70];
    int32_t one;           // 120: 1
    uint16_t desclen;      // 124: description length (0: none)
    char desc[130];        // 126: description ("Class Levels")
};
static_assert(offsetof(ZCATENT, typelen) == 8 && offsetof(ZCATENT, type) == 10);
static_assert(offsetof(ZCATENT, name) == 42 && offsetof(ZCATENT, one) == 120);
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
};
