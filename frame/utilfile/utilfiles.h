// The per-thread page files of a threaded likelihood fit: the rows of the current model written
// once, a page at a time, over one host page file per thread (the page-file extension vqiop) in
// the directory that the named path UTILPATH gives (the utility extension vqeutil) or else the
// WORK library, so that each thread of the passes reads its own file by page. The files are
// unnamed temporary files of mode 0600: nothing of them outlives the step, clean or failed.
//
// Page format (one page = one buffer of the file's page size; a row never crosses pages):
// - dense: bytes 0-3 the number of rows; from byte 8 the rows, each n doubles (the row) then
//   the target level index, the weight and two doubles the passes may use;
// - sparse: bytes 0-3 the number of rows; from byte 4 per row a 32-bit count k and k 32-bit
//   column indexes (increasing); from byte 3 x (page size / 8) per row the k nonzero values,
//   then the target level index, the weight and the two doubles.
// n is the intercept 1.0 (absent under NOINT) and the active design columns, scaled.
#pragma once

#include <cstdint>

struct VQPPAGE;
struct ZMLROWS;
struct ZSTATE;

// The rows to write.
struct ZUFSRC {
    const ZMLROWS* rows;   // the BY group's cached rows
    const int32_t* act;    // per active column its design column (0-based)
    int32_t m;             // active columns
    uint8_t intercept;     // a leading 1.0 in every row
    uint8_t pad_[3];
    const double* scale;   // null, or m pairs {a, b}: the column's value is (x - a) x b
};

// Write the rows of src into the per-thread files (st->ufnfiles of them; made on the first call
// of the step, rewritten from the start by every later one) and open the files that received
// rows for input. 0; 1 after a failure, reported, with every file and extension released.
int zutilfiles(ZSTATE* st, const ZUFSRC* src);

// A writer of rows into the files as they come: pages in rotation over the files, starting with
// file 0, so that page g of the writing is page g / F + 1 of file g % F.
struct ZUFWRITER {
    ZSTATE* st;            // the state whose files are written
    int32_t n;             // values of a row
    uint8_t sparse;        // the sparse layout
    uint8_t pad_[3];
    int32_t file;          // the file whose page is open (-1 none)
    int32_t next;          // the file of the next page
    int32_t rows;          // rows in the open page
    int32_t ixat;          // sparse: next free 32-bit word of the index area
    int64_t valat;         // doubles used of the value area
    uint8_t* page;         // the open page
    int64_t written;       // rows written
    void (*onpage)(void* ctx, int64_t first);   // when given: called as a page is begun, with
                                                //   the number of rows written before it
    void* ctx;             // onpage's argument
};

// Begin writing rows of n values into the files (made on the first call of the step, emptied by
// every later one; the onpage hook and its argument are kept). false after a failure, reported,
// with every file and extension released.
bool zufwbegin(ZSTATE* st, ZUFWRITER* w, int32_t n);

// Append one row of n values x, its target level and weight; false after a failure, as above.
bool zufwrow(ZUFWRITER* w, const double* x, int32_t level, double weight);

// Write the last page and open the files that received rows for input; false after a failure,
// as above.
bool zufwend(ZUFWRITER* w);

// One page read back.
struct ZUFPAGEVIEW {
    int32_t nrows;          // rows in the page
    int32_t sparse;         // 1: the sparse layout
    const uint8_t* page;    // the page (its size st->ufpagesz[file])
    const int32_t* index;   // sparse: the index area (per row k, then k indexes)
    const double* values;   // dense: the rows (n + 4 doubles each); sparse: the value area
};

// Page p (1 to st->ufpages[file]) of a file into *view, lent until zufpagedone; false when it
// cannot be read (reported). One page of a file is lent at a time.
bool zufpage(ZSTATE* st, int32_t file, int64_t p, ZUFPAGEVIEW* view);
void zufpagedone(ZSTATE* st, int32_t file);

// The same through the reader's own page record rec, so that several readers (one per thread)
// may each hold a page of any file at once.
bool zufpageat(ZSTATE* st, int32_t file, int64_t p, VQPPAGE* rec, ZUFPAGEVIEW* view);
void zufpageback(ZSTATE* st, int32_t file, VQPPAGE* rec);

// The pages that one of T readers (T at least 1; T below 1 counts as 1) reads: reader t the files
// t, t + T, t + 2T, ... (so that no file is left unread whatever T is), each from its first page
// to its last.
struct ZUFCURSOR {
    int32_t reader;         // t
    int32_t readers;        // T
    int32_t file;           // the file being read (-1 before the first)
    int32_t held;           // 1: a page of file is lent
    int64_t page;           // the page of file read last
};
void zufcursor(ZUFCURSOR* c, int32_t t, int32_t T);

// The cursor's next page into *view (the page before it given back): false at the end or when
// a page cannot be read (reported; the reader's pages are then not all read).
bool zufnext(ZSTATE* st, ZUFCURSOR* c, ZUFPAGEVIEW* view);

// Release every file, the paths and both extensions (the end of the step or a failure).
void zufrelease(ZSTATE* st);
