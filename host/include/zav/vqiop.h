// vqiop, the host's page-file extension: temporary files of fixed-size pages, written and read
// whole pages at a time through page buffers that the file object lends out.
//
// A user loads it with vqExtensionLoad(toolkit, u"vqiop", 5, journal) and makes a page-file
// object with vqPGetMemHandle (slot 28 of the extension). The object is a record whose first
// word is its method table; the caller sets some of its fields directly (disposition, access,
// the fresh-start word, the buffer limit, flags) and calls its methods, all of which take the
// object first and the caller's task handle last (which may be null; it is not used).
//
// Life of a page file:
//   vqPSetPath (36)     the directory of the file; an empty path means the host's WORK library
//                       (xpinfo sets the WORK directory explicitly).
//   vqPInfo (29)        checks the directory (it must exist and be a directory the run may
//                       write to) and fills the page-size limits and the transfer size.
//   vqPSetPageSize (31) the page size from a request {minimum, maximum, multiple}.
//   vqPOpen (30)        opens for output (disposition 2) or input (1). The file itself is made
//                       on the first open for output: mode 0600, with no name in the directory
//                       (or unlinked at once where the file system cannot make unnamed files),
//                       so nothing is left behind, whatever happens to the run.
//   vqPGetPage (22)     lends a page buffer: for input, holding the page named in the page
//                       record (pages are numbered from 1); for output, an empty buffer that
//                       the caller fills (it is not cleared).
//   vqPWritePage (33)   writes the buffer as the page named in the record and takes it back.
//   vqPRelPage (23)     takes a buffer back without writing it.
//   vqPClose (26)       0: the pages stay for a later open; 1: the pages are discarded.
//   vqPDestroy (27)     discards the pages and frees the object.
// A page file still alive when the step that made it ends is discarded and freed by the host,
// after a failed step as after a clean one.
//
// Each object is used by one thread at a time; different objects may be used by different
// threads at once (each thread of a pass reads its own file).
//
// Test switch (not for production use): the fault points "vqiop.create" (no object, as when
// out of memory), "vqiop.info" and "vqiop.open" (the directory cannot be written),
// "vqiop.write" (the disk is full) and "vqiop.read" (a page cannot be read) are set through
// slot 10 (vqPTestFaults) or the environment variable ZAV_TEST_FAULTS read when the extension is
// first loaded. Syntax: see host/ext/support/faults.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/toolkit.h"

struct VQPFILE;

// ---------------------------------------------------------------------------------------------
// Codes (besides 0 and the toolkit's VQ_NOMEM and VQ_BADARG).
constexpr int VQP_E_STATE = (int)0x803FC801;     // not open, already open, or never written
constexpr int VQP_E_NODIR = (int)0x803FC802;     // the directory does not exist or is not one
constexpr int VQP_E_NOACCESS = (int)0x803FC803;  // the file cannot be made in the directory
constexpr int VQP_E_NOPAGE = (int)0x803FC804;    // a page number outside the file
constexpr int VQP_E_NOBUFFER = (int)0x803FC805;  // every buffer the object may lend is lent
constexpr int VQP_E_IO = (int)0x803FC806;        // a page could not be read or written
constexpr int VQP_E_METHOD = (int)0x803FC807;    // a method slot that page files do not have
constexpr int VQP_W_SIZE = (int)0x803FC80A;      // the page size was adjusted (the size is set)
constexpr int VQP_E_FULL = (int)0x803FC80F;      // no space left: disk full or quota
constexpr int VQP_E_TOOBIG = (int)0x803FC810;    // the file would pass the process's file-size limit

// ---------------------------------------------------------------------------------------------
// The page record exchanged with vqPGetPage, vqPWritePage and vqPRelPage (112 bytes).
struct VQPPAGE {
    int64_t page;          // 0: page number, from 1 (set by the caller)
    void* buffer;          // 8: the lent buffer (set by vqPGetPage, cleared when taken back)
    uint8_t host16[8];     // 16: host-private
    int32_t size;          // 24: the buffer's size in bytes, the page size (set by vqPGetPage)
    uint8_t host28[84];    // 28: host-private
};
static_assert(offsetof(VQPPAGE, buffer) == 8 && offsetof(VQPPAGE, size) == 24);
static_assert(sizeof(VQPPAGE) == 112);

// The page-size request of vqPSetPageSize. The page size chosen is the smallest size from
// minimum up that is a multiple of the object's multiple (and of the request's, when not 0),
// within the object's minimum and maximum page size; VQP_W_SIZE when it is not within the
// request's minimum and maximum (it is still set).
struct VQPSIZE {
    int32_t minimum;       // 0: smallest acceptable page size in bytes
    int32_t maximum;       // 4: largest acceptable page size in bytes
    int32_t multiple;      // 8: the size must be a multiple of this; 0 any
};
static_assert(sizeof(VQPSIZE) == 12);

constexpr uint32_t VQP_DISP_INPUT = 1;    // disposition: pages are read
constexpr uint32_t VQP_DISP_OUTPUT = 2;   // disposition: pages are written

// ---------------------------------------------------------------------------------------------
// The page-file object (256 bytes). Fields marked "caller" are set by the caller before
// vqPOpen; the others are the object's and only read by the caller.
struct VQPFILEOPS;
struct VQPFILE {
    const VQPFILEOPS* ops;  // 0: the method table
    void* host8[2];         // 8: host-private
    int32_t namelen;        // 24: length of the file name in 16-bit characters
    int32_t pad28;
    const char16_t* name;   // 32: the file name: the directory, and once made, the file in it
    uint32_t disposition;   // 40: caller: VQP_DISP_INPUT or VQP_DISP_OUTPUT
    uint32_t readaccess;    // 44: caller: 1 pages may be read (input)
    uint32_t writeaccess;   // 48: caller: 1 pages may be written (output)
    uint8_t pad52[20];
    int32_t pagesize;       // 72: the page size in bytes (vqPSetPageSize)
    int32_t pad76;
    int64_t npages;         // 80: pages in the file (the highest page written)
    int64_t filesize;       // 88: bytes in the file
    uint8_t pad96[32];
    int64_t fresh;          // 128: caller: 1 an open for output starts an empty file; 0 it keeps
                            //      the pages written before
    int32_t minpage;        // 136: smallest page size (vqPInfo)
    int32_t maxpage;        // 140: largest page size (vqPInfo)
    int32_t minopt;         // 144: smallest page size that transfers well (vqPInfo)
    int32_t maxopt;         // 148: largest page size that transfers well (vqPInfo)
    int32_t multiple;       // 152: page sizes are multiples of this (vqPInfo): the directory's
                            //      file-system block size
    int32_t maxpages;       // 156: caller: pages lent at one time at most (buffers); below 1: 1
    uint32_t flags;         // 160: caller: kept for the caller, not used by the object
    uint32_t pad164;
    int64_t transfer;       // 168: bytes the file system moves best in one call (vqPInfo)
    uint8_t pad176[80];
};
static_assert(offsetof(VQPFILE, namelen) == 24 && offsetof(VQPFILE, name) == 32);
static_assert(offsetof(VQPFILE, disposition) == 40 && offsetof(VQPFILE, readaccess) == 44);
static_assert(offsetof(VQPFILE, writeaccess) == 48 && offsetof(VQPFILE, pagesize) == 72);
static_assert(offsetof(VQPFILE, npages) == 80 && offsetof(VQPFILE, filesize) == 88);
static_assert(offsetof(VQPFILE, fresh) == 128 && offsetof(VQPFILE, minpage) == 136);
static_assert(offsetof(VQPFILE, maxpage) == 140 && offsetof(VQPFILE, minopt) == 144);
static_assert(offsetof(VQPFILE, maxopt) == 148 && offsetof(VQPFILE, multiple) == 152);
static_assert(offsetof(VQPFILE, maxpages) == 156 && offsetof(VQPFILE, flags) == 160);
static_assert(offsetof(VQPFILE, transfer) == 168 && sizeof(VQPFILE) == 256);

// The method table, by slot. Slots not named here answer VQP_E_METHOD.
using VQPMETHOD = int (*)(VQPFILE* f, void* task);
struct VQPFILEOPS {
    VQPMETHOD unused0_21[22];                                              // 0-21
    int (*vqPGetPage)(VQPFILE* f, VQPPAGE* page, void* task);               // 22
    int (*vqPRelPage)(VQPFILE* f, VQPPAGE* page, void* task);               // 23
    VQPMETHOD unused24_25[2];                                              // 24-25
    int (*vqPClose)(VQPFILE* f, int discard, void* task);                   // 26: 0 keep, 1 discard
    int (*vqPDestroy)(VQPFILE* f, void* task);                              // 27
    VQPMETHOD unused28;                                                    // 28
    int (*vqPInfo)(VQPFILE* f, void* task);                                 // 29
    int (*vqPOpen)(VQPFILE* f, void* task);                                 // 30
    int (*vqPSetPageSize)(VQPFILE* f, const VQPSIZE* size, void* task);     // 31
    VQPMETHOD unused32;                                                    // 32
    int (*vqPWritePage)(VQPFILE* f, VQPPAGE* page, void* task);             // 33
    VQPMETHOD unused34_35[2];                                              // 34-35
    int (*vqPSetPath)(VQPFILE* f, const char16_t* path, int len, void* task);   // 36
    VQPMETHOD unused37_39[3];                                              // 37-39
};
static_assert(offsetof(VQPFILEOPS, vqPGetPage) == 22 * 8 && offsetof(VQPFILEOPS, vqPRelPage) == 23 * 8);
static_assert(offsetof(VQPFILEOPS, vqPClose) == 26 * 8 && offsetof(VQPFILEOPS, vqPDestroy) == 27 * 8);
static_assert(offsetof(VQPFILEOPS, vqPInfo) == 29 * 8 && offsetof(VQPFILEOPS, vqPOpen) == 30 * 8);
static_assert(offsetof(VQPFILEOPS, vqPSetPageSize) == 31 * 8);
static_assert(offsetof(VQPFILEOPS, vqPWritePage) == 33 * 8 && offsetof(VQPFILEOPS, vqPSetPath) == 36 * 8);
static_assert(sizeof(VQPFILEOPS) == 40 * 8);


// ---------------------------------------------------------------------------------------------
// Slots of the extension (after the loader's 0-2; 6 is its destroy routine, which the loader
// calls on release).
using VQPCREATE = VQPFILE* (*)(void** ext, void* task);
using VQPFAULTS = int (*)(void** ext, const char* spec);
constexpr int VQP_SLOT_INSTANCE = 9;  // the toolkit's instance slot: the same as slot 28
constexpr int VQP_SLOT_FAULTS = 10;   // test switch: vqPTestFaults(ext, "vqiop.write=3")
constexpr int VQP_SLOT_CREATE = 28;   // vqPGetMemHandle(ext, task): a new object, or null
constexpr int VQP_SLOT_COUNT = 32;

// ---------------------------------------------------------------------------------------------
// Calls by name.
inline VQPFILE* vqPGetMemHandle(void** ext, void* task) {
    return reinterpret_cast<VQPCREATE>(ext[VQP_SLOT_CREATE])(ext, task);
}
inline int vqPTestFaults(void** ext, const char* spec) {
    return reinterpret_cast<VQPFAULTS>(ext[VQP_SLOT_FAULTS])(ext, spec);
}
inline int vqPGetPage(VQPFILE* f, VQPPAGE* p, void* task = nullptr) { return f->ops->vqPGetPage(f, p, task); }
inline int vqPRelPage(VQPFILE* f, VQPPAGE* p, void* task = nullptr) { return f->ops->vqPRelPage(f, p, task); }
inline int vqPClose(VQPFILE* f, int discard, void* task = nullptr) { return f->ops->vqPClose(f, discard, task); }
inline int vqPDestroy(VQPFILE* f, void* task = nullptr) { return f->ops->vqPDestroy(f, task); }
inline int vqPInfo(VQPFILE* f, void* task = nullptr) { return f->ops->vqPInfo(f, task); }
inline int vqPOpen(VQPFILE* f, void* task = nullptr) { return f->ops->vqPOpen(f, task); }
inline int vqPSetPageSize(VQPFILE* f, const VQPSIZE* s, void* task = nullptr) {
    return f->ops->vqPSetPageSize(f, s, task);
}
inline int vqPWritePage(VQPFILE* f, VQPPAGE* p, void* task = nullptr) { return f->ops->vqPWritePage(f, p, task); }
inline int vqPSetPath(VQPFILE* f, const char16_t* path, int len, void* task = nullptr) {
    return f->ops->vqPSetPath(f, path, len, task);
}
