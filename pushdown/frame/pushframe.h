// The frame every push-down extension builds in: the extension object and its exports, the
// life of a push-down object, the transported numbers, the pieces of SQL every extension
// writes (packed values, the class-level CASE expression), the upload of an information blob
// and the reading of result rows.
//
// Failures of the frame's routines leave their reason in the first journal of the instance's
// DBMS statement (the push-down driver writes it to the log) and answer 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pushdown/frame/pushrec.h"

struct ZSQLCONN;
struct ZVARNODE;
struct ZVARSTAT;

// ---- the extension ------------------------------------------------------------------------------
// The toolkit, kept by the library's vqextent export before any other entry.
extern VQTOOLKIT* push_toolkit;

// The factory's work: the extension's pool and slots, qrywright loaded, the create routine in
// its slot. Null when the pool or the slots cannot be had, or when qrywright cannot be loaded
// (nolib is then reported to the sink, when there is one).
void** pushextnew(VQJOURNAL* sink, int nslots, int createslot, void* create, int nolib);
// The host's destroy call: report alive (to the sink, when objects are still alive) and
// destroy the extension's pool. pushextfree reports PUSH_ALIVE.
int pushextrelease(void** ext, int alive);
int pushextfree(void** ext);
// The host's information and version queries (4, 1, 1 and version 1.0.0).
int pushinfo(void** ext, int64_t* a, int64_t* b, int64_t* c);
int pushver(void** ext, int64_t* a, int64_t* b, int64_t* c);

// ---- push-down objects ----------------------------------------------------------------------
// A "WORKPOOL" pool of an object's own; null when none can be had.
VQPOOL* pushpool();
// The object's qrywright instance, made by the extension's loaded qrywright; null when none.
QWINST* pushqwnew(void** ext, ZSQLCONN* conn);
// A zeroed object of type T in a pool of its own, its connection, extension, pool and qrywright
// instance set; null (and nothing kept) when one of them cannot be had.
template <class T>
T* pushobjnew(void** ext, ZSQLCONN* conn) {
    VQPOOL* pool = pushpool();
    if (!pool) return nullptr;
    auto* o = static_cast<T*>(poolAlloc(pool, sizeof(T), VQPOOL_ZERO));
    if (o) {
        o->conn = conn;
        o->ext = ext;
        o->pool = pool;
        o->inst = pushqwnew(ext, conn);
    }
    if (!o || !o->inst) {
        poolDestroy(pool);
        return nullptr;
    }
    return o;
}
// Count one more live object of the extension.
void pushobjborn(void** ext);
// The end of an object: one live object less, its instance freed, its pool destroyed (which
// frees the object).
void pushobjend(void** ext, QWINST** inst, VQPOOL* pool);
// Set the instance's flag byte from an object's note level (its bit of value 4 shows the SQL).
void pushquiet(QWINST* q, int32_t notelevel);
// A failure with its reason in the instance's journal: answers 1.
int pushfail(QWINST* q, std::string_view reason);

// ---- transported numbers --------------------------------------------------------------------
// Reverse n bytes in place; 0.
int pushswap(void* bytes, int n);
// The transported double at bytes (8 bytes in this machine's order): a special missing value
// (top two bytes FF FF) becomes the host's missing value of its kind.
double pushgetd(const void* bytes);
// The host's missing value for a character: '.', '_' or '-', 'A'-'Z', 'a'-'z'; else '.'.
double pushmiss(char16_t c);
// r[i] = a[i] + b[i] for i < n (in place through BLAS daxpy when r is a and n > 2). 0, or the
// floating-point exception the sums raised (ZFP_OVERFLOW, ZFP_DIVZERO, ZFP_INVALID, in that
// order of precedence); the caller's floating-point state is kept.
int pushvadd(double* r, const double* a, const double* b, int64_t n);

// ---- SQL pieces -----------------------------------------------------------------------------
// The class of a session-encoding id: 0 for single-byte encodings (and ids outside 0-229),
// 1-5 for the multi-byte ones.
int pushencclass(int32_t encid);

// Values packed into zav_tovb or zav_tovbs calls, at most QW_GROUP to a call.
struct PUSHPACK {
    QWINST* q;                 // the instance
    int32_t total;             // values to be sent
    int32_t count;             // values begun so far
    const char16_t* call;      // "zav_tovb( " or "zav_tovbs( "
};
// Open the list for total values (joined when there are more than QW_GROUP); more values than
// PUSH_ROWVALUES fail.
int pushpackbegin(PUSHPACK* p, QWINST* q, int32_t total, bool s);
// Before each value: a new call when the values so far fill whole calls, else ", " after the
// first. Fails when more values come than were announced.
int pushpacknext(PUSHPACK* p);
// Close the list: ", " after a last value that does not fill its call, qwListEnd, and the
// closing ")" of a join.
int pushpackend(PUSHPACK* p);

// The header of the class-level CASE expression of a variable (one- or two-argument
// zav_qmnorm after the connection's session encoding). The name, the format and the level
// texts are quoted.
int pushcase(QWINST* q, const ZVARNODE* v);
// A class variable's level index in one call, " syslib.zav_level(name, 'format', width,
// zav_tovc('level', ...)) ": the index the CASE expression of pushcase with one "when" per level
// (level j then j) and "else -1.0" gives, the server formatting the format and comparing the
// levels once per query rather than once per row.
int pushlevelcode(QWINST* q, const ZVARNODE* v);
// A numeric column's value as a double, " syslib.zav_float(column)": the double its cast to float
// gives, without the cast's detour through text on the server.
int pushnumber(QWINST* q, const ZVARNODE* v);
// Level j of a statistics record as an SQL string literal (quoted, trailing blanks kept).
std::u16string pushlevel(const ZVARSTAT* s, int32_t j);
// Append a piece of 16-bit text to the statement.
int pushappend(QWINST* q, std::u16string_view text);

// ---- blob upload ----------------------------------------------------------------------------
struct PUSHUPLOAD {
    const char16_t* create;    // the create statement of the information table
    const char16_t* insert;    // its insert statement (two parameters)
    const char16_t* read;      // the read statement (zav_buildvars)
    const char16_t* table;     // the table's name, for dbsVolatile after the read (null: kept)
    uint8_t keyfirst;          // 1 when the key is the first parameter
    int64_t capacity;          // the most bytes the table's blob column holds
};
// Create the table, insert the blob (fed in one piece by feed) with key 1, read it into the
// database's functions, and let the table go when u.table is set. A blob larger than the
// capacity fails before anything runs.
int pushupload(QWINST* q, const PUSHUPLOAD& u, const void* blob, int64_t size, QWFEEDFN feed);
// The frame's feed callback: the whole remainder of the blob at once, then 2.
int pushfeed(int64_t token, void* ctx, const void** data, int64_t* length);

// ---- result rows ----------------------------------------------------------------------------
// Bind the result columns of a query run with mode 5: columns 1-4 to the four int32 cells,
// column 5 to the result buffer; set the row callback and its context.
void pushbindrows(QWSTMT* s, int32_t* ampnum, int32_t* vtype, int32_t* offset, int32_t* fragnum, void* buffer,
                  int64_t size, QWROWFN rowfn, void* ctx);
// Check the row the statement fetched into the buffer: 0 with the row described, or 1 (the
// reason in the journal) when the statement has fewer than 5 columns, a cell is NULL, res is
// longer than the buffer or not 64 + 8n bytes for the n of its header.
int pushrowread(QWINST* q, const uint8_t* buffer, int64_t size, uint8_t swapped, PUSHROW* row);
// Double i of a checked row.
double pushrowd(const PUSHROW& r, int32_t i);
// Add a checked row's doubles into a target array of size doubles from the row's offset on.
// Fails (reason in the journal) when they do not lie inside the array or their sum raises.
int pushrowadd(QWINST* q, const PUSHROW& r, double* target, int64_t size);
