// Result rows of the per-unit table functions: binding, the checks every row passes, and the
// sum of a row's doubles into its target array.
#include <cstring>
#include <string>

#include "pushdown/frame/pushframe.h"

// Moves result rows from the statement into arrays of doubles. pushbindrows ties the cells and the
// byte buffer to the columns; for a fetched row, pushrowread checks lengths and header and fills a
// PUSHROW, which pushrowadd decodes through pushrowd and sums into the target. The PUSHROW points
// into the buffer and copies no values, so it must be used up before the next row overwrites them.
void pushbindrows(QWSTMT* s, int32_t* ampnum, int32_t* vtype, int32_t* offset, int32_t* fragnum, void* buffer,
                  int64_t size, QWROWFN rowfn, void* ctx) {
    int32_t* cells[4] = {ampnum, vtype, offset, fragnum};
    for (int i = 1; i <= 4; ++i) {
        QWBIND& b = s->bind[i];
        b = QWBIND{};
        b.number = i;
        b.buftype = QWB_INTRESULT;
        b.sqltype = QWS_INTEGER;
        b.buffer = cells[i - 1];
        b.length = 4;
    }
    QWBIND& r = s->bind[5];
    r = QWBIND{};
    r.number = 5;
    r.buftype = QWB_BINARY;
    r.sqltype = QWS_VARBINARY;
    r.buffer = buffer;
    r.length = size;
    s->rowfn = rowfn;
    s->ctx = ctx;
}

int pushrowread(QWINST* q, const uint8_t* buffer, int64_t size, uint8_t swapped, PUSHROW* row) {
    const QWSTMT* s = q->stmt;
    if (s->ncols < 5) return pushfail(q, "The result of the function has fewer than 5 columns.");
    for (int i = 1; i <= 4; ++i)
        if (s->collen[i] < 0) return pushfail(q, "A result row has a NULL in column " + std::to_string(i) + ".");
    const int64_t len = s->collen[5];
    if (len > size)
        return pushfail(q, "A result row is " + std::to_string(len) + " bytes; its buffer holds " + std::to_string(size) + ".");
    // A NULL in column 5 has a negative length and so fails here too, before the header is copied.
    if (len < (int64_t)sizeof(PUSHRES)) return pushfail(q, "A result row is shorter than its 64-byte header.");
    PUSHRES h;
    std::memcpy(&h, buffer, sizeof h);
    if (swapped)
        for (int32_t& w : h.word) pushswap(&w, 4);
    const int32_t n = h.word[PUSHRES_COUNT];
    // For n = 3 the length must be 64 + 24 = 88. The product is taken in 64 bits so that a huge n
    // cannot wrap to a matching length.
    if (n < 0 || len != 64 + 8 * (int64_t)n)
        return pushfail(q, "A result row of " + std::to_string(len) + " bytes announces " + std::to_string(n) + " values.");
    row->kind = h.word[PUSHRES_KIND];
    row->offset = h.word[PUSHRES_OFFSET];
    row->n = n;
    row->swapped = swapped;
    row->values = buffer + sizeof h;
    return 0;
}

// With the byte order reversed, each double arrives reversed as well.
double pushrowd(const PUSHROW& r, int32_t i) {
    uint8_t b[8];
    std::memcpy(b, r.values + 8 * (size_t)i, 8);
    if (r.swapped) pushswap(b, 8);
    return pushgetd(b);
}

int pushrowadd(QWINST* q, const PUSHROW& r, double* target, int64_t size) {
    // Offset 10 with 5 values fits an array of 15, but not one of 14.
    if (r.offset < 0 || (int64_t)r.offset + r.n > size)
        return pushfail(q, "A result row places " + std::to_string(r.n) + " values at offset " + std::to_string(r.offset) +
                               " of an array of " + std::to_string(size) + ".");
    double part[256];
    for (int32_t done = 0; done < r.n;) {
        const int32_t m = std::min<int32_t>(r.n - done, 256);
        for (int32_t i = 0; i < m; ++i) part[i] = pushrowd(r, done + i);
        // Passing the target as result and first operand picks pushvadd's in-place path. When a
        // block fails, the sums of earlier blocks stay in the target.
        if (pushvadd(target + r.offset + done, target + r.offset + done, part, m) != 0)
            return pushfail(q, "The sum of the database's partial results is not a finite number.");
        done += m;
    }
    return 0;
}
