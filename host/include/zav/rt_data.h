// Data routine sub-table (ZRT_DATA): data sets, variables, get and put requests, the
// observation read and add steps, BY groups and the threaded block read.
//
// A data set reaches a module as a host data-set record (ZDATASET), opened by the host (the
// statement parser for DATA= and the output options, or xoopenrec) and closed by the host when
// the step ends. Output data sets are written to a temporary file and take the place of the
// member only when the step ends below 1008.
//
// Reading. A module reads observations with the observation read step (xoreadstep of
// zav/calls_data.h, the same steps that xonext takes) and moves the values of the current
// observation into its own buffers with a get request (xvgeti, one xvgetd per slot, xvgete; then
// XVGET per observation).
// BY groups: while xobygrp(ds) answers nonzero a group is current, and every read of the data
// set (xomode, xorewind, xonext, the block read) covers that group only.
//
// Writing. A put request binds each column to storage of the module (xvputi, xvnamei and one
// xvputd per column, xvpute); XVPUT moves the bound values into the data set's pending row and
// XOADD appends that row. A later put request on the same data set (the next BY group) binds
// its columns to the columns of the same names, so its rows go on in the same columns.
//
// Statuses: 0 success; negative statuses are failures (ZST_* below and in rt_core.h), the text
// of each is in the host's code catalog (xrcmsg reports it); a few positive answers are notes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/host.h"
#include "zav/rt_core.h"

// ---------------------------------------------------------------------------------------------
// Status codes of the data services (ZST_NOTFOUND, ZST_BADARG and ZST_BADNAME are in rt_core.h).
constexpr int ZST_EOF = (int)0x80008010;        // no further observation (end of data or group)
constexpr int ZST_NOOBS = (int)0x80008011;      // no current observation to transfer
constexpr int ZST_READERR = (int)0x80008012;    // a data set could not be read (damaged, I/O)
constexpr int ZST_WRITEERR = (int)0x80008013;   // a data set could not be written
constexpr int ZST_NOTOPEN = (int)0x80008014;    // the data set is not open for this use
constexpr int ZST_TYPEMISMATCH = (int)0x80008015;  // a column of the same name has another type
constexpr int ZST_NOBLOCK = (int)0x80008016;    // the data set cannot be read in blocks
constexpr int ZST_BADLIST = (int)0x80008017;    // a variable list that cannot be resolved
constexpr int ZST_NOTSORTED = (int)0x80008018;  // BY variables out of order
constexpr int ZST_DUPVAR = 0x0001F813;          // note: a carried variable of that name was
                                                 // already in the output (xvflags)

// Data-set information codes of xoinfo. The value's type is given for each.
enum ZOINFO : int {
    ZOI_NAME = 1,         // ZCOUNTED64: the two-level name "LIB.MEMBER"
    ZOI_NOBS = 3,         // int64_t: observations the data set delivers (after FIRSTOBS=/OBS= and
                          //   WHERE=): of the current BY group while one is current
    ZOI_LIBREF = 11,      // char[8]: the libref, blank-padded
    ZOI_MEMBER = 12,      // ZCOUNTED32: the member name
    ZOI_TYPE = 13,        // char[8]: the TYPE attribute ("TIRN    ", "EST     ", blanks)
    ZOI_ENGINE = 16,      // char[8]: "BASE    ", "CSV     " or "TERADATA"
    ZOI_SETTYPE = 21,     // in, char[8]: set the TYPE attribute of an output data set
    ZOI_SETLABEL = 22,    // in, ZCOUNTED* (length, then the text): set an output data set's label
    ZOI_NROWS = 24,       // int64_t: as ZOI_NOBS
    ZOI_OBSOPT = 41,      // int64_t: OBS= (-1 when not given)
    ZOI_FIRSTOBS = 42,    // int64_t: FIRSTOBS= (1 when not given)
    ZOI_SHORTNAME = 46,   // char[8]: the first 8 characters of the member name, blank-padded
    ZOI_DSFLAGS = 52,     // int32_t: 0x1000 encrypted, 0x2000 and 0x4000 compressed (this host
                          //   stores neither: always 0)
    ZOI_WHERE = 53,       // void*: the WHERE= clause object (null when none), for xtrans
    ZOI_GENMAX = 76,      // int32_t: generations kept of the member (this host keeps none: 0)
    ZOI_GENNUM = 77,      // int32_t: the member's generation number (0: none)
    ZOI_DSNAME = 81,      // ZCOUNTED64: as ZOI_NAME
    ZOI_BLOCKOK = 92,     // int32_t: 1 when the data set can be read in blocks (xoblkopen)
    ZOI_BLKTHREADS = 93,  // int32_t: threads a block read may use
    ZOI_NVARS = 95,       // int32_t: number of variables
    ZOI_DBMS = 128,       // int32_t: nonzero for a database library (a TERADATA library)
    ZOI_OPENKIND = 134,   // int32_t: nonzero when the member is opened through another access
                          //   method than its engine's own (never on this host: 0)
    ZOI_SQLGEN = 136,     // int32_t: SQLGENERATION= of the library: 32768 NONE, 4096 DBMS, 8192
                          //   DBMUST, 16384 ALL, 0 when not given
    ZOI_LABEL = 129,      // ZCOUNTED256: the data set's label
    // A TERADATA library's facts for the in-database client (ZST_BADARG for other libraries):
    ZOI_DBCONNSTR = 140,  // ZDBTEXT: the connection string of the table-services driver (it holds
                          //   the password: never to be written anywhere)
    ZOI_DBCONNOPT = 141,  // ZDBTEXT: the options of CONNECT TO TERADATA(...) (holds the password)
    ZOI_DBSCHEMA = 142,   // ZDBTEXT: the schema that holds the library's tables (lower case)
    ZOI_DBOPTION = 143,   // ZDBOPT (in: name): a LIBNAME option of the library
    ZOI_DBCONNOPTMASK = 144, // ZDBTEXT: ZOI_DBCONNOPT with the password masked (for traces)
    ZOI_WHERESQL = 145,   // ZWHERESQL: the WHERE= clause as SQL text (len 0: no clause)
    ZOI_DBCOLUMNS = 146,  // ZWHERESQL: a TERADATA table's columns as the program sees them (RENAME=,
                          //   KEEP=, DROP= applied), a select list "col" AS "name", ...; len 0
                          //   when every variable has its column's name exactly
    ZOI_MEMTYPE = 147,    // char[8]: the member type, "DATA    ", or "VIEW    " for a view of a
                          //   database server
    ZOI_LIBCOUNT = 148,   // int32_t: the libraries the data set's library stands for (1: a
                          //   LIBNAME names one folder or one server)
    ZOI_DBIXOE = 149,     // ZDBIXOE*: the access engine's block of a TERADATA data set (null for
                          //   the data sets of other libraries)
    ZOI_DBTABLE = 150     // ZDBTEXT: a TERADATA table read as input: its name as the server holds
                          //   it ("MixedT" for the member MIXEDT), len 0 when not known; lives
                          //   while the data set is open
};

// The options of a database data set as its access engine keeps them: the access-engine block
// (ZOI_DBIXOE) leads to the LIBNAME option block of the library and the data set option block of
// the data set; each holds a record of two arrays of 256-byte entries indexed by option number,
// the engine's own array first and the portable array second. Everything lives while the data
// set is open.
struct ZDBOPTVAL {
    int32_t len;             // the text's length in bytes (an integer option: its value)
    int32_t pad_;
    const char* text;        // the text (not NUL-terminated; null for an integer option)
};
struct ZDBOPTENT {
    int16_t naliases;        // 0: number of alias names
    uint8_t pad2_[6];
    char aliases[6][8];      // 8: the alias names, blank-padded (the first is the option's name)
    uint8_t pad56_[4];
    int32_t category;        // 60: bits: 1 single valued, 0x40 the value is validated
    int32_t type;            // 64: -2 and 4 integer, -1 yes/no, 2 and 3 text
    uint8_t set;             // 68: set (by the user or by default)
    uint8_t userset;         // 69: set by the user
    uint8_t pad70_[2];
    ZDBOPTVAL* value;        // 72: the value (null: the option has none)
    uint8_t pad80_[176];
};
static_assert(sizeof(ZDBOPTENT) == 256 && offsetof(ZDBOPTENT, aliases) == 8 && offsetof(ZDBOPTENT, category) == 60 &&
              offsetof(ZDBOPTENT, type) == 64 && offsetof(ZDBOPTENT, set) == 68 && offsetof(ZDBOPTENT, userset) == 69 &&
              offsetof(ZDBOPTENT, value) == 72);
struct ZDBOPTREC {
    ZDBOPTENT* engine;       // the engine's own options (the engine's count of entries)
    ZDBOPTENT* portable;     // the options every database engine has (33 LIBNAME, 29 data set)
};
struct ZDBOPTBLK {
    ZDBOPTREC* options;      // the options record (null: none)
};
struct ZDBIXOE {
    void* pool_id;           // the engine's pool for the data set (never null while it is open)
    ZDBOPTBLK* libstr;       // the LIBNAME option block of the library
    ZDBOPTBLK* openstr;      // the data set option block
};

// The WHERE= clause as SQL text (names and texts quoted), copied into the caller's buffer.
struct ZWHERESQL {
    char* buf;             // in: the buffer (may be null when cap is 0)
    int64_t cap;           // in: its capacity in bytes
    int64_t len;           // out: the whole text's length (copied: min(len, cap) bytes)
};

// A text that the host keeps (valid while the data set is open), for ZOI_DBCONNSTR and the like.
struct ZDBTEXT {
    const char* text;      // the text (UTF-8, not NUL-terminated)
    int64_t len;           // its length in bytes
};
// One LIBNAME option of a TERADATA library, for ZOI_DBOPTION.
struct ZDBOPT {
    const char* name;      // in: the option's name, upper case, without "=" ("DBMSTEMP")
    const char* value;     // out: its value as given (null when not given)
    int32_t len;           // out: the value's length in bytes
    int32_t result;        // out: 0 not given, 2 given by the user
};

// Counted texts used by xoinfo: a 16-bit length, then the text (not NUL-terminated).
struct ZCOUNTED32 {
    uint16_t len;          // length in bytes
    char text[32];         // the text
};
struct ZCOUNTED64 {
    uint16_t len;          // length in bytes
    char text[64];         // the text
};
struct ZCOUNTED256 {
    uint16_t len;          // length in bytes
    char text[256];        // the text
};
static_assert(offsetof(ZCOUNTED32, text) == 2 && offsetof(ZCOUNTED64, text) == 2);

// ---------------------------------------------------------------------------------------------
// The variable descriptor (192 bytes). xvname hands out the host's own descriptor of a variable
// (valid while the data set is open); xvnamei initialises a module's descriptor for xvputd, on
// which the module sets name, type, length, label and format.
struct ZVARDESC {
    char fmtname[32];      // 0: format name without width, blank-padded ("COMMA", "$"); blanks: none
    int16_t fmtw;          // 32: format width (0: the format's default)
    int16_t fmtd;          // 34: format decimals
    int32_t fmtid;         // 36: resolved format id (>= 1 after xfmtres), 0 when unresolved
    int32_t length;        // 40: storage length in bytes (8 for numeric variables)
    uint16_t namelen;      // 44: length of the name
    uint16_t flags;        // 46: flag word (ZVF_*)
    uint8_t type;          // 48: 1 numeric, 2 character
    uint8_t fmtlen;        // 49: length of the format name (0: none)
    uint8_t infmtlen;      // 50: length of the informat name (0: none)
    uint8_t pad51_;
    int32_t fwidth;        // 52: formatted width: the format's width, else the default width
    const char* label;     // 56: label text (null: none)
    uint16_t labellen;     // 64: label length in bytes
    uint8_t pad66_[6];
    const char* name;      // 72: name text (namelen bytes, not NUL-terminated)
    void* formatter;       // 80: the variable's formatter (ZFORMATTER*, xfmtnew), null when none
    int32_t number;        // 88: variable number, 1-based (0: a column descriptor not yet stored)
    int32_t dwidth;        // 92: default display width (12 numeric, the length for character)
    char infmtname[32];    // 96: informat name without width, blank-padded
    int16_t infmtw;        // 128: informat width
    int16_t infmtd;        // 130: informat decimals
    int32_t offset;        // 132: byte offset of the value in a stored record (host)
    void* host;            // 136: host-private
    char namebuf[32];      // 144: the host keeps the name text of its own descriptors here
    uint8_t reserved[16];  // 176: zero
};
static_assert(offsetof(ZVARDESC, fmtid) == 36 && offsetof(ZVARDESC, length) == 40);
static_assert(offsetof(ZVARDESC, namelen) == 44 && offsetof(ZVARDESC, flags) == 46);
static_assert(offsetof(ZVARDESC, type) == 48 && offsetof(ZVARDESC, fwidth) == 52);
static_assert(offsetof(ZVARDESC, label) == 56 && offsetof(ZVARDESC, labellen) == 64);
static_assert(offsetof(ZVARDESC, name) == 72 && offsetof(ZVARDESC, formatter) == 80);
static_assert(offsetof(ZVARDESC, number) == 88 && offsetof(ZVARDESC, dwidth) == 92);
static_assert(offsetof(ZVARDESC, infmtname) == 96 && offsetof(ZVARDESC, offset) == 132);
static_assert(offsetof(ZVARDESC, namebuf) == 144 && sizeof(ZVARDESC) == 192);

constexpr uint8_t ZVT_NUM = 1;           // numeric variable (8-byte double)
constexpr uint8_t ZVT_CHAR = 2;          // character variable (blank-padded bytes)
constexpr uint16_t ZVF_CARRY = 0x0400;   // marked for carrying by xvflags
constexpr uint16_t ZVF_PHASE = 0x2000;   // free for a module's own marking

// ---------------------------------------------------------------------------------------------
// The data-set record: what modules read of an open data set. The observation read step uses
// its method object and its cursor words; the rest is the host's.
struct ZIOREC;
struct ZDSMETHODS {
    // Slot 0: read the next observation for the I/O record; 0 with io->obs set, ZST_EOF at the
    // end of the data (or of the BY group), another negative status on failure.
    int (*read)(ZIOREC* io);
};
struct ZDATASET {
    const ZDSMETHODS* methods;  // 0: the method object (slot 0: the read routine)
    uint32_t flags;             // 8: ZDS_* bits
    int32_t status;             // 12: status of the last read step
    int64_t nread;              // 16: observations counted by read steps since the last rewind
    const void* curobs;         // 24: the current observation, null when none
    int32_t nvars;              // 32: number of variables
    int32_t reclen;             // 36: length of a stored record in bytes
    int64_t nobs;               // 40: observations stored (output: rows added so far)
    char libref[8];             // 48: libref, blank-padded
    char type[8];               // 56: TYPE attribute, blank-padded
    char engine[8];             // 64: "BASE    " or "CSV     "
    uint8_t pad72_[46];
    uint16_t memlen;            // 118: length of the member name
    char memname[33];           // 120: the member name, NUL-terminated (messages name the data
                                //      set by this text)
    uint8_t pad153_[7];
    void* host;                 // 160: host-private
    uint8_t reserved[88];       // 168: zero
};
static_assert(offsetof(ZDATASET, flags) == 8 && offsetof(ZDATASET, status) == 12);
static_assert(offsetof(ZDATASET, nread) == 16 && offsetof(ZDATASET, curobs) == 24);
static_assert(offsetof(ZDATASET, libref) == 48 && offsetof(ZDATASET, memlen) == 118);
static_assert(offsetof(ZDATASET, memname) == 120 && offsetof(ZDATASET, host) == 160);
static_assert(sizeof(ZDATASET) == 256);

constexpr uint32_t ZDS_OUTOFLINE = 0x01;   // reads must go through xoread
constexpr uint32_t ZDS_NOCURRENT = 0x02;   // a successful read does not make a current observation
constexpr uint32_t ZDS_ERROR = 0x04;       // an add or a read failed; xoiostat reported it
constexpr uint32_t ZDS_INPUT = 0x10;       // open for reading
constexpr uint32_t ZDS_OUTPUT = 0x20;      // open for writing

// The I/O record of the observation read and add steps (zero it, then set ds and mode).
struct ZIOREC {
    ZDATASET* ds;          // 0: the data set (the reader)
    int32_t mode;          // 8: 1 rewind, 11 read next, 4 add
    uint32_t flags;        // 12: ZIO_COUNT: count the observation in ds->nread
    const void* obs;       // 16: the observation the read routine delivered
    int32_t status;        // 24: status of the last operation
    int32_t pad28_;
};
static_assert(offsetof(ZIOREC, mode) == 8 && offsetof(ZIOREC, obs) == 16 && sizeof(ZIOREC) == 32);
constexpr uint32_t ZIO_COUNT = 0x40;

// xomode modes.
constexpr int ZOM_READ = 66;     // sequential read from the first observation (of the BY group)

// xoiostat modes: 1 a read, 4 an add.
constexpr int ZIOS_READ = 1;
constexpr int ZIOS_ADD = 4;

// ---------------------------------------------------------------------------------------------
// Get requests. A slot moves one variable of the current observation into a buffer:
//   destination = (buffer given to xvgetd, else the record buffer of the request) + offset.
// The record buffer is the buffer last given to XVGET (a null buffer keeps the previous one).
// Kinds: 1, 2 or 8 the stored value (numeric: an 8-byte double, length 8; character: the raw
// text, blank-padded or cut to the length); 4 the formatted value: the variable's format applied
// (BEST12. for a numeric variable without one, $w. for character), cut or blank-padded to the
// length (leading blanks are dropped first when the text is longer than the length).
struct ZGETREQ;
struct ZGETREADER {
    int (*read)(ZGETREQ* req);   // the inline get step: transfer into the request's record buffer
};
struct ZGETREQ {
    uint32_t flags;               // 0: ZGR_DIRECT when reader may be called directly
    int32_t nslots;               // 4: slots defined
    const ZGETREADER* reader;     // 8: the direct reader
    void* recbuf;                 // 16: the record buffer (see above)
    ZDATASET* ds;                 // 24: the data set
    void* host;                   // 32: host-private
};
static_assert(offsetof(ZGETREQ, reader) == 8 && offsetof(ZGETREQ, recbuf) == 16 && sizeof(ZGETREQ) == 40);
constexpr uint32_t ZGR_DIRECT = 0x01;

constexpr int ZGK_NUM = 1;        // stored value (numeric)
constexpr int ZGK_CHAR = 2;       // stored value (character)
constexpr int ZGK_FMT = 4;        // formatted value
constexpr int ZGK_RAW = 8;        // stored value, either type

// Put requests. A column takes its value from (storage given to xvputd, else the buffer given to
// XVPUT) + offset when XVPUT runs: a numeric column 8 bytes (a double), a character column its
// length in bytes.
struct ZPUTREQ {
    uint32_t flags;               // 0: the xvputi flags
    int32_t ncols;                // 4: columns declared
    ZDATASET* ds;                 // 8: the output data set
    void* host;                   // 16: host-private
};
static_assert(offsetof(ZPUTREQ, ds) == 8 && sizeof(ZPUTREQ) == 24);

// Variable lists (xvlcount, xvlget): the module's zero-filled 24-byte record; the host fills
// count, capacity and items (variable numbers, allocated from the general allocator of host
// word 19; the module frees them and the record).
struct ZVLIST {
    int32_t count;         // 0: variables in the list
    int32_t capacity;      // 4: entries allocated in items
    int32_t* items;        // 8: variable numbers, in list order
    int64_t reserved;      // 16: zero
};
static_assert(offsetof(ZVLIST, items) == 8 && sizeof(ZVLIST) == 24);

// Host list kinds of xvlcount/xvlget (first and second name as given):
enum ZVLKIND : int {
    ZVL_ONE = 1,          // the one variable named first
    ZVL_NUMBERED = 2,     // first-second: x1-x5, names of one prefix and numbered suffixes
    ZVL_POSITION = 3,     // first--second: every variable from first to second in data-set order
    ZVL_NUMRANGE = 4,     // first-NUMERIC-second: the numeric ones of that range
    ZVL_CHARRANGE = 5,    // first-CHARACTER-second: the character ones of that range
    ZVL_PREFIX = 6,       // first: every variable whose name begins with first (case-blind)
    ZVL_NUMERIC = 7,      // _NUMERIC_
    ZVL_CHARACTER = 8,    // _CHARACTER_
    ZVL_ALL = 9           // _ALL_
};

// ---------------------------------------------------------------------------------------------
// The threaded block read. The module zeroes a request, sets flags and wanted, and opens it;
// the host fills granted, reclen, offsets and nrecs. xoblkrun hands the records of the data set
// (of the BY group) to the worker in blocks, on granted threads: thread t always works on
// items[t], and the blocks of a thread and their order depend only on the record count and the
// granted threads. The worker runs on a host thread: it may call xsteprc, which only records the code;
// the host acts on it after the join, on the step's thread.
struct ZBLKREQ {
    uint32_t flags;          // 0: 0x20 as the module asks for it, with ZBLK_RELEASE when it
                             //    keeps nothing of a block's records once its worker returns
    int32_t wanted;          // 4: threads wanted
    int32_t granted;         // 8: threads granted (host; 1 <= granted <= wanted, at least 1)
    int32_t reclen;          // 12: record length in bytes (host)
    const int32_t* offsets;  // 16: record offset of every variable, indexed by variable number
                             //     (entry 0 unused) (host)
    int64_t nrecs;           // 24: records the read will deliver (host)
    void* host;              // 32: host-private
    const void* records;     // 40: the read's first record in memory, the others reclen bytes
                             //     apart, in place while the data set is open (host; null when
                             //     the records are to be had only through the blocks)
};
// The worker keeps no pointer into a block's records once it returns (a copy of what it needs is
// its own): the host may give the memory of the records read back as the read goes on (the
// pages of a mapped data-set file leave the process's resident memory; read again, they come
// back from the file). Set before xoblkrun.
constexpr uint32_t ZBLK_RELEASE = 0x40;
static_assert(offsetof(ZBLKREQ, granted) == 8 && offsetof(ZBLKREQ, offsets) == 16);
static_assert(offsetof(ZBLKREQ, nrecs) == 24 && offsetof(ZBLKREQ, records) == 40 && sizeof(ZBLKREQ) == 48);

struct ZBLKSPAN {
    const void* first;       // the first record of the block
    int64_t count;           // records in the block (consecutive, reclen bytes apart)
    int64_t index;           // the number of its first record within the read (0 the first)
};
// The pass context handed to xoblkrun begins with these two words; the rest is the module's.
struct ZBLKCTX {
    int (*worker)(void* item, ZBLKSPAN* blk);   // called for every block on its thread
    void** items;                               // one item per granted thread
};

// The name record of xoopenrec.
struct ZDSNAMEREC {
    char libref[8];          // 0: libref, blank-padded ("WORK    ")
    uint16_t memlen;         // 8: member name length
    char member[32];         // 10: member name
    char memtype[8];         // 42: "DATA    "
    uint8_t pad50_[6];
    void* task;              // 56: the task handle
    int32_t mode;            // 64: 1 input, 2 output
    uint8_t reserved[60];    // 68: zero
};
static_assert(offsetof(ZDSNAMEREC, member) == 10 && offsetof(ZDSNAMEREC, task) == 56);
static_assert(sizeof(ZDSNAMEREC) == 128);

// ---------------------------------------------------------------------------------------------
struct ZRTDATA {
    // Variables ------------------------------------------------------------------------------
    // Prepare every variable for reading; their number through count.
    int (*xvallvr)(ZDATASET* ds, int* count);
    // Select the prepared variables (kept for the calling convention; always 0).
    int (*xvsele)(ZDATASET* ds);
    // Look a variable up by name (case-blind, trailing blanks ignored): 0 and its number, or
    // ZST_NOTFOUND and number 0.
    int (*xvfind)(ZDATASET* ds, const char* name, int len, int* number, int zero);
    // The host's descriptor of variable number (1-based): 0, or ZST_NOTFOUND with null.
    int (*xvname)(ZDATASET* ds, int number, ZVARDESC** desc);
    // Initialise a column descriptor: zero, numeric, length 8, formatted width 12.
    int (*xvnamei)(ZVARDESC* desc);
    // Carry variables of the input data set into the put request's output: the listed numbers
    // (their absolute values; all variables when list is null) become columns whose values come
    // from the input's current observation at XVPUT. 0, ZST_DUPVAR when a name was already a
    // column (that variable is not carried), or a negative status.
    int (*xvflags)(ZPUTREQ* put, ZDATASET* in, const int* list, int count, int flags);
    // Variable lists (kinds ZVL_*). xvlcount answers the number of variables (negative status
    // after an ERROR naming the problem); xvlget fills the list record with them.
    int (*xvlcount)(ZDATASET* ds, ZVLIST* list, int three, int zero, const char* first, int flen,
                    const char* second, int slen, int kind);
    int (*xvlget)(void* procenv, ZDATASET* ds, int zero, const char* first, int flen,
                  const char* second, int slen, ZVLIST* list, int zero2, int kind, int count);
    // Variables that have a format: count, and a list of their numbers (general allocator);
    // other gets 0.
    int (*xvfmtlist)(ZDATASET* ds, int* count, int32_t** list, int* other, int a, int b, int c,
                     int kind);

    // Get requests -----------------------------------------------------------------------------
    int (*xvgeti)(ZDATASET* ds, int count, ZGETREQ** req);          // begin (count: most slots)
    int (*xvgetd)(ZGETREQ* req, int number, int64_t offset, void* buffer, int length, int kind,
                  int zero1, int zero2);                              // define one slot
    int (*xvgete)(ZGETREQ* req);                                      // end the definition
    int (*XVGET)(ZGETREQ* req, void* buffer);                         // transfer the current obs
    int (*xvgett)(ZGETREQ* req);                                      // release the request

    // Put requests -----------------------------------------------------------------------------
    // Begin (count: most columns; flags are kept). The data set must be open for output.
    int (*xvputi)(ZDATASET* ds, int count, int flags, ZPUTREQ** put);
    // Declare a column from desc (name, type, length (0: the descriptor's), label, format).
    // A name this request already declared is stored under a new name (a number appended) and
    // that column's number goes through number (0 when the name was kept); a column of the
    // same name from an earlier request is bound again (ZST_TYPEMISMATCH when its type differs).
    int (*xvputd)(ZPUTREQ* put, ZVARDESC* desc, int64_t offset, void* storage, int length,
                  int* number, int zero);
    int (*xvpute)(ZPUTREQ* put);                                      // end the definition
    int (*XVPUT)(ZPUTREQ* put, void* buffer);                         // move values to the row
    int (*xvputt)(ZPUTREQ* put);                                      // release the request

    // Observations ----------------------------------------------------------------------------
    int (*xorewind)(ZIOREC* io);            // before the first observation (of the BY group)
    int (*xonext)(ZIOREC* io);              // 0 when an observation was read and made current
    int (*xoread)(ZIOREC* io);              // the out-of-line read step (as xonext)
    // Handle a read or add status (mode ZIOS_READ or ZIOS_ADD): 0 for status 0; otherwise the
    // current observation is cleared, a failure is reported (ZDS_ERROR set) and the answer is
    // nonzero (ZST_EOF is not reported).
    int (*xoiostat)(ZIOREC* io, int status, int mode);
    int (*xomode)(ZDATASET* ds, int mode);  // ZOM_READ: rewind for a sequential read; 0
    int (*XOADD)(ZDATASET* ds);             // append the pending row; 0 or a negative status
    int (*xoinfo)(ZDATASET* ds, int code, void* value);   // information by code (ZOINFO)
    int (*xoattr)(ZDATASET* ds, int code);  // an attribute's answer; 0 for every code known
    // Compare a data set with the training data: 0 alike, 1 incompatible (a variable of both has
    // different types), 2 worth a note (a variable of both has a different length or format).
    int (*xodscmp)(ZDATASET* ds, ZDATASET* train);
    // BY groups: nonzero when the next group is current (the first call: the first group; a data
    // set without BY variables is one group). 0 at the end, or after an ERROR when the data are
    // not sorted by the BY variables (completion code 1012 is then raised).
    int (*xobygrp)(ZDATASET* ds);
    // Match an input data set to the training data set's current BY group: 0 and the input
    // positioned to that group's rows; 1 a BY variable missing from the input; 2 a BY variable
    // of another type; 3 no rows of the group in the input.
    int (*xoreqnew)(ZDATASET* train, ZDATASET* in, void* record);

    // Threaded block read ---------------------------------------------------------------------
    int (*xoblkopen)(ZDATASET* ds, ZBLKREQ* req);   // 0, or ZST_NOBLOCK
    int (*xoblkrun)(ZBLKREQ* req, void* ctx);       // ctx begins with ZBLKCTX; 0 or a status
    int (*xoblkend)(ZBLKREQ* req);

    // WHERE clause as text (from xoinfo ZOI_WHERE): the text in the allocator's block, its
    // length; 0, or a negative status.
    int (*xtrans)(ZDATASET* ds, void* where, ZALLOC* a, char** text, int* len);
    // Open a data set by name record (mode 1 input, 2 output); released by xorel or at step end.
    int (*xoopenrec)(ZDSNAMEREC* rec, ZDATASET** out);
    int (*xorel)(ZDATASET* ds);
};
