// Records of the levelization of a design without a summary catalog: the levelize context and
// its level nodes, the thread block of the threaded levelize pass and cell count with its
// per-thread records, record buffers and tree nodes, and the format pool of the threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/avltree.h"
#include "zav/toolkit.h"

struct ZALLOC;
struct ZDATASET;
struct ZDESCTX;
struct ZDESREC;
struct ZFORMATTER;
struct VQAVL;
struct VQEAA;
struct ZLVTHRB;
struct ZLVCACHE;
struct ZCELLNODE;
struct ZFMTPOOL;
struct ZLVRAWIX;

// A character value handed through the fetch routine (letter b): its buffer first.
struct ZLVCHR {
    char* buf;              // 0: buffer of the variable's storage length
    int32_t len;            // 8: the storage length
    int32_t pad12_;
};
static_assert(sizeof(ZLVCHR) == 16);

// One level of a class variable, from the levelize context's pool.
struct ZLVNODE {
    ZTRENODE head;          // 0: tree links (the level tree, keyed by the formatted value)
    union {
        double num;         // 24: numeric: the smallest unformatted value that gave the level
        char* text;         // 24: character: a pooled copy of the smallest unformatted text
    } raw;
    int32_t rawlen;         // 32: length of the unformatted text (character variables)
    int32_t level;          // 36: the level's index once ordered (set by zlvorder for the threads'
                            //     raw-value caches)
    int64_t freq;           // 40: sum of the observation weights
    int64_t first;          // 48: order of first appearance (calling thread: the level count at
                            //     creation; threads: the smallest observation number)
    char key[8];            // 56: the formatted value, left-justified, key width bytes (the node
                            //     runs on to the design's largest key width)
};
static_assert(offsetof(ZLVNODE, raw) == 24 && offsetof(ZLVNODE, freq) == 40);
static_assert(offsetof(ZLVNODE, key) == 56);

// The levelize context: one pass over the training data, its level trees and ranges. Every
// array and node comes from its own pool.
struct ZLVTCTX {
    ZALLOC* pool;           // the context's pool (xpoolnew)
    int32_t keypos;         // byte position of the formatted value in a level node
    int32_t nodesize;       // bytes of a level node: the fixed fields and the largest key width
    int64_t* nlev;          // levels found per class variable
    ZTRENODE** roots;       // root word of each class variable's level tree
    ZLVTHRB* thr;           // the thread block, null when the pass runs in the calling thread
    double* minv;           // per continuous variable the smallest value seen (DBL_MAX at first)
    double* maxv;           // per continuous variable the largest value seen (-DBL_MAX at first)
    int32_t nnum;           // numeric class variables
    int32_t nchr;           // character class variables
    int32_t* numlist;       // class-table indexes of the numeric class variables, table order
    int32_t* chrlist;       // class-table indexes of the character class variables
    double* contvals;       // the current observation's continuous values
    char** fmtvals;         // per class variable a buffer of its key width: the formatted value
    double* numvals;        // unformatted values of the numeric class variables
    ZLVCHR* chrvals;        // unformatted values of the character class variables
    ZDESCTX* desctx;        // the design context (set by the driver)
    int32_t fetchfmt;       // 1: the value routine also gives the formatted values (the
                            //     calling-thread pass asks for them at its first observation and
                            //     for an observation with a raw value not seen before)
    int32_t pad_;
    void* start;            // start routine (zlvtbeg), host-callable
    void* next;             // next routine (zlvtnext): nonzero while there is an observation
    void* value;            // value routine (zlvtget): the current observation's values
    ZLVNODE* pending;       // a node left over from an insertion that found its level
    int32_t* kindpos;       // per class variable its position in the numeric or character list
    ZLVRAWIX* rawix;        // per class variable its raw-value index: raw value to level node
    int64_t* slotof;        // per class variable the current observation's slot in its index,
                            // -1 when the raw value is new
};

// Routines of the levelize context's slots.
using ZLVTSTART = int (*)(ZLVTCTX* c);
using ZLVTNEXT = int (*)(ZLVTCTX* c);
using ZLVTVALUE = int (*)(ZLVTCTX* c, ZDESREC* d);

// Calls through the levelize context's slots: start, next observation (nonzero while there is
// one), the current observation's values.
inline int zlvtcstart(ZLVTCTX* c) { return reinterpret_cast<ZLVTSTART>(c->start)(c); }
inline int zlvtcnext(ZLVTCTX* c) { return reinterpret_cast<ZLVTNEXT>(c->next)(c); }
inline int zlvtcvalue(ZLVTCTX* c, ZDESREC* d) { return reinterpret_cast<ZLVTVALUE>(c->value)(c, d); }

// ---------------------------------------------------------------------------------------------
// The threaded levelize pass and cell count.

// A node of thread 0's raw-value cache, made by the merge for each distinct raw value (found
// through thread 0's raw-value index; the tree links are unused).
struct ZLVCACHE {
    ZTRENODE head;          // 0: the tree's links
    double raw;             // 24: numeric: the raw value (the key)
    int32_t level;          // 32: the level index of the value (filled by the level ordering)
    int32_t pad36_;
    ZLVNODE* lvnode;        // 40: the context's level node of the value (set by the merge)
    char* fmt;              // 48: the formatted value, left-justified, key width bytes
    char text[8];           // 56: character: the raw text (the key), then the formatted value;
                            //     numeric: the formatted value
};
static_assert(offsetof(ZLVCACHE, raw) == 24 && offsetof(ZLVCACHE, text) == 56);

// A node of a thread's cell tree: the effect's level indexes (nested, then crossed).
struct ZCELLNODE {
    ZTRENODE head;          // 0: the tree's links
    int32_t* key;           // 24: the key (keyv)
    int32_t keyv[2];        // 32: the level indexes (the node runs on)
};
static_assert(offsetof(ZCELLNODE, keyv) == 32);

// The record buffer of one thread.
struct ZLVTBUF {
    int64_t count;          // records in the buffer; the thread sets it to 0 when done
    int64_t capacity;       // the block's buffer capacity
    int64_t handovers;      // times the buffer was handed to its thread
    int32_t thread;         // thread index
    int32_t recsize;        // bytes of a record
    int32_t* valoff;        // the block's value offsets
    int32_t* vallen;        // the block's value lengths
    char* data;             // recsize x capacity bytes (not zero-filled)
    char* cursor;           // next record to write (calling thread) or read (thread)
    ZDESREC* design;        // the design record
    void* ctx;              // the levelize context (levelize pass) or design context (cells)
};

struct ZLVTTREC;
using ZLVTWORK = int32_t (*)(ZLVTTREC* r);

// One thread's record.
struct ZLVTTREC {
    ZLVTBUF* buf;           // the thread's buffer
    void* fmtrec;           // the thread's format record in the format pool
    ZCELLNODE** cellblocks; // per effect with class variables the current block of cell nodes
    VQEVENT* work;          // set by the calling thread when the buffer is ready; reset by the
                            // thread when done with it
    VQEVENT* post;          // set by the thread with a status when it stops on its own
    VQEVENT* ended;         // set by the host when the thread has ended
    VQEVENT* stop;          // set by the calling thread to make the thread stop
    VQEVENT* done;          // set by the thread when its buffer is free again (the calling
                            // thread waits on it instead of polling the work event)
    VQTHREAD* thread;       // the host thread
    ZLVRAWIX* rawix;        // per class variable the raw-value index: in the pass each raw value's
                            // weight and first observation; after the merge (thread 0) its cache
                            // node (its memory from the cache's node pool)
    VQPOOL** cachepools;    // per class variable the node pool of the index and the cache
    VQAVL** celltrees;      // per effect with class variables the cell tree
    VQPOOL** cellpools;     // per effect with class variables the cell node pool
    int32_t* levrow;        // the level indexes of the record being counted (class count)
    int32_t failcode;       // 0 while working; notification number + 1 after a notification
    int32_t cancel;         // set (atomically) by a notification: abandon the buffer
    int32_t* cellused;      // per effect nodes used of the current cell block (of 50)
    ZLVTHRB* block;         // the thread block
    ZLVTWORK worker;        // zlvtrow or zcelladd
    int32_t index;          // thread index
    int32_t pad_;
};

// One raw value of thread 0's raw-value index in the merge's order of first appearance.
struct ZLVFIRST {
    int64_t first;          // the observation where it was first seen
    int64_t slot;           // its slot
};

// The thread block (one per design context, from the general allocator).
struct ZLVTHRB {
    int64_t nrec;           // observations read so far in the threaded pass
    uint8_t running;        // threads exist that the pass has started feeding
    uint8_t cacheon;        // the threads also build raw-value caches
    uint8_t setup;          // zlvtstart completed
    uint8_t cellsetup;      // the cell-count set-up completed
    uint8_t threadsmade;    // the threads and their events exist
    uint8_t cachekept;      // thread 0's caches survived the release for the cell count
    uint8_t blockread;      // the last threaded pass's records (levelize or cell count) were read by
                            // the host's threads
    uint8_t pad15_;
    int32_t recsize;        // bytes of one buffer record
    int32_t failmsg;        // message of set 174 to report at release (55, 56, 43-54); 1 after
                            // a failed set-up
    int32_t nent;           // class variables (levelize), effects with class variables (cells)
    int32_t nthr;           // thread count; 0 turns the threaded pass off
    int32_t maxtext;        // largest storage length of a character class variable
    int32_t mergenext;      // the merge: the next entry of mergeorder a thread takes (atomic)
    int64_t capacity;       // records per buffer
    int32_t* valoff;        // per class variable the value's byte offset in a record
    int32_t* cachenodesz;   // per class variable the size of a cache node
    int32_t* vallen;        // per class variable 8 (numeric) or the storage length
    int32_t* mergeorder;    // the class variables in the order the merge takes them
    int64_t* ixslots;       // per class variable the most slots a thread's raw-value index has
                            // reached in the pass (threads raise it atomically)
    ZLVFIRST** morder;      // merge: per class variable its raw values in the order of first
                            // appearance (in thread 0's cache pool), null when none
    char** mnodes;          // merge: per class variable the block of its cache nodes (one per raw
                            // value, in that order)
    int64_t* mrunfrom;      // merge: per position of mergeorder the first of its runs of values
                            // to format (class count + 1 entries)
    int64_t mrunnext;       // merge: the next run a thread formats (atomic)
    double* numvals;        // cell count: per numeric class variable an 8-byte slot
    ZLVCHR* chrvals;        // cell count: per character class variable {buffer, length}
    int32_t* ints1;         // cell count: class count + 1 integers for the driver
    int32_t* ints2;         // cell count: class count + 1 integers for the driver
    VQPOOL* pool;           // the pool "Levelize pool"
    VQTHREAD** handles;     // the host thread objects
    void** avlext;          // the loaded vqeavl
    ZLVTBUF* bufs;          // one record buffer per thread
    ZLVTTREC* recs;         // one record per thread
    ZFMTPOOL* fmtpool;      // the format pool of the threads
    int32_t ncelleff;       // cell count: effects with class variables
    int32_t freqoff;        // byte offset of the frequency in a record (-1: none)
    int32_t* celleff;       // cell count: the model-effect indexes of those effects
    VQEVENT** waitev;       // 2 x threads + 1 event slots for the calling thread's waits
};

// ---------------------------------------------------------------------------------------------
// The format pool: one formatter per thread and class variable.

// One thread's formatting record.
struct ZFMTREC {
    char* out;              // the formatted text (session encoding), in buf after the raw area
    int64_t outlen;         // its length
    double rawnum;          // the numeric value to format (set by the caller)
    const char* rawtext;    // the character value to format (set by the caller)
    int32_t rawlen;         // its length
    int32_t pad_;
    char16_t* wout;         // the formatter's 16-bit output (widest formatted width)
    char16_t* win;          // 16-bit input of character values (when some variable is character)
    ZFORMATTER** fmts;      // this thread's formatter per variable
    ZFMTPOOL* hdr;          // the pool header
    VQCONV* outconv;        // 16-bit to the session encoding, made on first need
    VQCONV* inconv;         // the session encoding to 16-bit, made on first need
    char* buf;              // the raw area (largest raw length) then the output area
};

// The pool header, in a pool of its own named "Format pool".
struct ZFMTPOOL {
    int64_t sesenc;         // the session encoding id (host value "VQNLS.OXA_SESSION_CEI")
    int32_t nthr;           // threads
    int32_t nvar;           // variables
    int32_t maxdisp;        // largest display width
    int32_t maxraw;         // largest storage length
    int32_t maxfmtw;        // largest formatted width (the output buffers hold it)
    int32_t pad_;
    int32_t* types;         // per variable 1 numeric, 2 character
    int32_t* dispw;         // per variable the width of the text handed back: 16
    int32_t* fmtw;          // per variable the width of its format
    int32_t* decs;          // per variable the format's decimals
    int32_t* varnums;       // per variable its host variable number
    ZDATASET* reader;       // the data set whose variables are formatted
    VQPOOL* pool;           // the header's own pool
    void** fmtext;          // the loaded vqefmt
    VQNLS* nls;             // the toolkit's national-language services
    ZFMTREC* recs;          // one per thread
    void* fmtobj;           // the formatter object made by fmtObjNew
};
