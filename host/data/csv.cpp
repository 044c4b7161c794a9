// The CSV reader: a quote-aware row scan, a parallel parse of the rows into records.
#include "host/data/csv.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "host/core/memory.h"
#include "host/data/csv_digits.h"
#include "host/data/csv_field.h"
#include "host/data/dsutil.h"
#include "host/data/name_table.h"
#include "zav/missing.h"

namespace zavh::data {

namespace {

constexpr size_t kMaxText = 32767;   // longest character value, and longest header text

struct Field {
    const char* p = nullptr;   // raw bytes (inside the quotes for a quoted field)
    size_t n = 0;              // raw length
    bool quoted = false;       // the field was quoted
    size_t escapes = 0;        // doubled quotes inside a quoted field
    bool plain = false;        // a plain decimal (sign, digits, one point at most): a number
    double value = 0;          // its value, when the walk that cut the row read it
};

// How the rows of a file are cut: the separator and the line end.
struct Dialect {
    char delim = ',';          // between fields
    char eol = '\n';           // ends a row ('\n' also ends CRLF rows; '\r' for CR-only files)
};

// The position of a byte of the file as line and column (1-based).
void position(const char* base, size_t off, char eol, int64_t* line, int64_t* col) {
    int64_t l = 1;
    size_t last = 0;
    for (size_t i = 0; i < off; ++i)
        if (base[i] == eol) {
            ++l;
            last = i + 1;
        }
    *line = l;
    *col = (int64_t)(off - last) + 1;
}

// Split one row [b, e) into fields; false with the offset and text of a problem.
bool splitRow(const char* b, const char* e, const Dialect& d, std::vector<Field>* out, size_t* badoff,
              std::string* why) {
    out->clear();
    if (d.eol == '\n' && e > b && e[-1] == '\r') --e;
    const char* p = b;
    for (;;) {
        Field f;
        if (p < e && *p == '"') {
            const char* q = p + 1;
            f.p = q;
            f.quoted = true;
            for (;;) {
                const char* k = (const char*)std::memchr(q, '"', (size_t)(e - q));
                if (!k) {
                    *badoff = (size_t)(p - b);
                    *why = "a quoted field is not closed";
                    return false;
                }
                if (k + 1 < e && k[1] == '"') {
                    ++f.escapes;
                    q = k + 2;
                    continue;
                }
                f.n = (size_t)(k - f.p);
                p = k + 1;
                break;
            }
            if (p < e && *p != d.delim) {
                *badoff = (size_t)(p - b);
                *why = d.delim == ',' ? std::string("a closing quote is followed by a character other than a comma")
                                      : "a closing quote is followed by a character other than the separator";
                return false;
            }
        } else {
            const char* k = (const char*)std::memchr(p, d.delim, (size_t)(e - p));
            const char* end = k ? k : e;
            f.p = p;
            f.n = (size_t)(end - p);
            p = end;
        }
        out->push_back(f);
        if (p >= e) break;
        ++p;   // the separator
        if (p == e) {
            out->push_back(Field{p, 0, false, 0});
            break;
        }
    }
    return true;
}

// The high bit of each byte of w that equals the byte pattern repeats (exactly: no byte is
// marked for a neighbour's sake).
inline uint64_t bytesEqual(uint64_t w, uint64_t pattern) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t x = w ^ pattern;
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// Split a row [b, e) as splitRow does, when it has `want` fields, no NUL byte and no fault of its
// quotes: one walk over its bytes, eight at a time, with no call per unquoted field. False (the
// fields undefined) otherwise: the row then takes splitRow and the checks with their messages.
bool splitPlain(const char* b, const char* e, const Dialect& d, size_t want, std::vector<Field>* out) {
    if (d.eol == '\n' && e > b && e[-1] == '\r') --e;
    if (out->size() != want) out->resize(want);
    Field* f = out->data();
    size_t k = 0;
    const char* s = b;   // the start of the field being walked
    const char delim = d.delim;
    const char* p = b;   // where the walk goes on
    enum { Next, Jumped, Refused };
    // A separator, quote or NUL at q: a field ends, a quoted field is read whole (the walk then
    // goes on after it, from p), a quote inside a field is a character, or the row is refused.
    auto mark = [&](const char* q) {
        if (*q == delim) {
            if (k == want) return Refused;
            f[k++] = Field{s, (size_t)(q - s), false, 0};
            s = q + 1;
            return Next;
        }
        if (*q != '"') return Refused;   // a NUL
        if (q != s) return Next;         // a quote inside an unquoted field
        size_t escapes = 0;
        const char* z = q + 1;
        for (;;) {
            z = (const char*)std::memchr(z, '"', (size_t)(e - z));
            if (!z) return Refused;   // not closed
            if (z + 1 < e && z[1] == '"') {
                ++escapes;
                z += 2;
                continue;
            }
            break;
        }
        if ((z + 1 < e && z[1] != delim) || k == want || std::memchr(q + 1, 0, (size_t)(z - q - 1))) return Refused;
        f[k++] = Field{q + 1, (size_t)(z - q - 1), true, escapes};
        if (z + 1 == e) {   // the last field
            s = nullptr;
            p = e;
            return Jumped;
        }
        s = p = z + 2;
        return Jumped;
    };
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    const uint64_t delims = kOnes * (uint8_t)delim, quotes = kOnes * (uint8_t)'"';
    while (e - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        static_assert(std::endian::native == std::endian::little, "the first byte is the word's lowest");
        uint64_t marks = bytesEqual(w, delims) | bytesEqual(w, quotes) | bytesEqual(w, 0);
        const char* word = p;
        p += 8;
        for (; marks; marks &= marks - 1) {
            const int got = mark(word + (std::countr_zero(marks) >> 3));
            if (got == Refused) return false;
            if (got == Jumped) break;
        }
    }
    while (p < e) {
        const char* q = p++;
        if (*q != delim && *q != '"' && *q != '\0') continue;
        const int got = mark(q);
        if (got == Refused) return false;
    }
    if (!s) return k == want;   // a quoted field ended the row
    if (k == want) return false;
    f[k++] = Field{s, (size_t)(e - s), false, 0};
    return k == want;
}

// Split a row [b, e) as splitPlain does when none of its bytes is a quote or a NUL and it has
// `want` fields, telling the plain decimals among its fields (see plainDecimal) in the same walk:
// a field's number is read where it starts, and the walk goes on past it, so that a row of
// numbers is looked at once. With Values each plain decimal's value is read too (as
// readCsvValue reads it). lim (at least e) bounds the bytes that may be read in words. False
// (the fields undefined) for any other row: it then takes splitPlain.
template <bool Values>
bool splitNumbers(const char* b, const char* e, const char* lim, const Dialect& d, size_t want, std::vector<Field>* out) {
    if (d.delim == '.' || d.delim == '-' || d.delim == '+' || (unsigned)(d.delim - '0') < 10) return false;
    if (d.eol == '\n' && e > b && e[-1] == '\r') --e;
    if (out->size() != want) out->resize(want);
    Field* f = out->data();
    const char delim = d.delim;
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    const uint64_t delims = kOnes * (uint8_t)delim, quotes = kOnes * (uint8_t)'"';
    size_t k = 0;
    const char* p = b;
    for (;;) {
        const char* s = p;   // the field's start
        // The sign without a branch: signs come in no order a branch could learn.
        const char c0 = s < e ? *s : '\0';
        const bool negative = c0 == '-';
        const char* q = s + (negative | (c0 == '+'));
        DecimalDigits dg;
        q = digitRun<Values>(q, e, lim, &dg);
        int scale = 0;
        if (q < e && *q == '.') {
            const char* frac = ++q;
            q = digitRun<Values>(q, e, lim, &dg);
            scale = (int)(q - frac);
        }
        if (k == want) return false;
        Field& fk = f[k++];
        if (dg.nd > 0 && (q == e || *q == delim) && q - s < 300) {
            fk = Field{s, (size_t)(q - s), false, 0, true, 0};
            if (Values && !decimalValue(dg, scale, negative, &fk.value)) readCsvValue(s, fk.n, &fk.value);
            p = q;
        } else {
            // Not a plain decimal: the field goes on to the next separator. Signs, digits and a
            // point are none of the separators a reader takes.
            p = q;
            for (;;) {
                if (e - p >= 8) {
                    uint64_t w;
                    std::memcpy(&w, p, 8);
                    const uint64_t marks = bytesEqual(w, delims) | bytesEqual(w, quotes) | bytesEqual(w, 0);
                    if (!marks) {
                        p += 8;
                        continue;
                    }
                    p += std::countr_zero(marks) >> 3;
                } else {
                    while (p < e && *p != delim && *p != '"' && *p != '\0') ++p;
                }
                break;
            }
            if (p < e && *p != delim) return false;   // a quote or a NUL: splitPlain decides
            fk = Field{s, (size_t)(p - s), false, 0, false, 0};
        }
        if (p == e) break;
        ++p;   // the separator
    }
    return k == want;
}

// A quoted field's text with doubled quotes made single.
std::string unescape(const Field& f) {
    if (!f.escapes) return std::string(f.p, f.n);
    std::string s;
    s.reserve(f.n);
    for (size_t i = 0; i < f.n; ++i) {
        s.push_back(f.p[i]);
        if (f.p[i] == '"' && i + 1 < f.n && f.p[i + 1] == '"') ++i;
    }
    return s;
}

// A valid variable name for a CSV header text.
std::string repairName(std::string_view raw, int index) {
    std::string s;
    for (char c : raw.substr(0, 64)) s.push_back(std::isalnum((unsigned char)c) || c == '_' ? c : '_');
    if (s.empty()) s = "VAR" + std::to_string(index);
    if (std::isdigit((unsigned char)s[0])) s.insert(0, "_");
    if (s.size() > 32) s.resize(32);
    return s;
}

// A header text as a note quotes it: at most 64 bytes (cut at a character's start), control
// characters as blanks, and its length when it was cut.
std::string quotedForNote(const std::string& raw) {
    size_t n = raw.size();
    if (n > 64) {
        n = 64;
        while (n > 0 && ((unsigned char)raw[n] & 0xC0) == 0x80) --n;
    }
    std::string s = raw.substr(0, n);
    for (char& c : s)
        if ((unsigned char)c < 0x20 || c == 0x7F) c = ' ';
    if (n < raw.size()) s += "...\" of " + std::to_string(raw.size()) + " bytes";
    else s += "\"";
    return "\"" + s;
}

struct ColInfo {
    bool numeric = true;      // every field read as a number or a missing value
    bool quoted = false;      // some field was quoted
    size_t maxlen = 0;        // longest field (unescaped)
    int64_t badrow = -1;      // first row whose field is not a number
    size_t badoff = 0;        // its offset in the file
    int64_t ranged = 0;       // numbers beyond the range of doubles
    int64_t rangedRow = -1;   // the first of them: its row
    size_t rangedOff = 0;     // and its offset in the file
};

// The rows of the file that hold data, by their index among them: all rows after the header but
// the blank lines of a file of several columns. Listed only when some row is left out: a file
// of a million rows otherwise spends 8 MB on the list.
struct DataRows {
    std::vector<size_t> list;   // the rows (indexes into the file's rows); empty: every row after the header
    int64_t n = 0;              // how many

    size_t operator[](int64_t k) const { return list.empty() ? (size_t)k + 1 : list[(size_t)k]; }
};

constexpr size_t kNoPlace = ~(size_t)0;   // a RowError of the file as a whole (a failed read)

struct RowError {
    int64_t row = -1;         // data row (index), -1: none
    size_t off = 0;           // offset in the file; kNoPlace: none
    std::string why;          // what is wrong there
};

// The rows a walk with the quote state finds in a stretch of the text that begins at a row's start.
struct RowWalk {
    std::vector<uint64_t> rows;     // the starts of its rows
    std::vector<size_t> blanks;     // which of them are blank lines (indexes into rows)
    size_t next = 0;                // one past the line end of its last row (one past its end without one)
    bool open = false;              // it ends inside a quoted field (its last row goes on after it)
    size_t qopen = 0;               // where that field opens
};

// Bytes [at, at + n) of the text in memory: in place when the text is in memory, else read from
// the file into a buffer of the chunk's own.
struct TextChunk {
    const char* p = nullptr;          // the bytes
    const char* lim = nullptr;        // the end of the bytes that may be read (of the text loaded)
    size_t at = 0;                    // the offset in the text of p[0]
    std::unique_ptr<char[]> buffer;   // where a read puts them
    size_t capacity = 0;              // its length

    size_t offsetOf(const char* q) const { return at + (size_t)(q - p); }
    const char* ptr(size_t off) const { return p + (off - at); }
};

constexpr size_t kChunkBytes = 1u << 20;   // text read at a time by a thread (whole rows)

constexpr size_t kReleaseStep = 8u << 20;   // bytes walked between releases of a mapped file
constexpr size_t kBlockBytes = 16u << 20;   // records handed to a sink at a time (about)

// Threads for a CSV read: the processors, one for a small file.
int threadCount(int asked, int64_t rows) {
    int t = asked > 0 ? asked : (int)std::max(1u, std::thread::hardware_concurrency());
    if (t > 64) t = 64;
    if (rows < 20000) t = 1;
    return t;
}

// Run fn(t, a, b) over nthreads slices of [0, nrows): the first on the calling thread, the others
// on threads of their own. A slice whose thread cannot be started runs on the calling thread; an
// exception of any slice (out of memory) is thrown again here once every thread has ended.
template <class Fn>
void parallelRows(int nthreads, int64_t nrows, Fn fn) {
    if (nthreads <= 1 || nrows <= 1) {
        fn(0, (int64_t)0, nrows);
        return;
    }
    std::exception_ptr failure;
    std::mutex mu;
    auto guarded = [&](int t, int64_t a, int64_t b) {
        try {
            fn(t, a, b);
        } catch (...) {
            std::lock_guard<std::mutex> g(mu);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> th;
    th.reserve((size_t)nthreads);
    const int64_t per = (nrows + nthreads - 1) / nthreads;
    int started = 1;
    for (; started < nthreads; ++started) {
        int64_t a = started * per, b = std::min(nrows, a + per);
        if (a >= b) break;
        try {
            th.emplace_back(guarded, started, a, b);
        } catch (const std::exception&) {
            break;   // no thread (or no memory for one): the rest runs here
        }
    }
    guarded(0, 0, std::min(nrows, per));
    for (int t = started; t < nthreads; ++t) {
        int64_t a = t * per, b = std::min(nrows, a + per);
        if (a >= b) break;
        guarded(t, a, b);
    }
    for (auto& x : th) x.join();
    if (failure) std::rethrow_exception(failure);
}

// The line end of a file: CR when its first line end (outside quotes) is a CR not followed by
// an LF, else LF.
char lineEnd(const char* base, size_t start, size_t size) {
    bool inq = false;
    for (size_t i = start; i < size; ++i) {
        char c = base[i];
        if (c == '"') inq = !inq;
        else if (!inq && c == '\n') return '\n';
        else if (!inq && c == '\r') return i + 1 < size && base[i + 1] == '\n' ? '\n' : '\r';
    }
    return '\n';
}

// Whether the row [i, e) of a text is a blank line: nothing, or a CR alone before an LF.
bool blankLine(const char* base, size_t i, size_t e, char eol) {
    return e == i || (eol == '\n' && e == i + 1 && base[i] == '\r');
}

// About how many rows n bytes of the text hold, from the line ends of its first 64 KB (a little
// more, so that a vector reserved for them seldom grows).
size_t expectedRows(const char* base, size_t start, size_t size, char eol, size_t n) {
    size_t probe = std::min<size_t>(size - start, 1 << 16);
    size_t ends = (size_t)std::count(base + start, base + start + probe, eol);
    if (ends == 0) return 16;
    return (size_t)((double)n * (double)ends / (double)probe * 1.1) + 16;
}

// A CSV text split into rows, and the reading of its rows into records.
class CsvReader {
public:
    // fd: the file mapped at base (read from it rather than through the mapping); -1 for text
    // in memory.
    CsvReader(const char* base, size_t size, const std::string& name, const CsvReadOptions& opt, int fd)
        : base_(base), size_(size), name_(name), opt_(opt), fd_(fd), mapped_(fd >= 0) {}

    // Read the text: the records into *records, or, with a sink, to the sink in blocks.
    bool read(StoredLayout* layout, RecordBytes* records, const CsvSink* sink, int64_t* nobs,
              std::vector<std::string>* notes, std::string* error, CsvFault* fault);

private:
    // An error of a kind: false.
    bool fail(CsvFault kind, const std::string& text) {
        *error_ = text;
        *fault_ = kind;
        return false;
    }
    // An error at a byte of the file: "File F, line L, column C: why."
    bool failAt(size_t off, const std::string& why) {
        if (off == kNoPlace) return fail(CsvFault::Input, "The file " + name_ + " cannot be read: " + why + ".");
        int64_t line, col;
        position(base_, off, d_.eol, &line, &col);
        return fail(CsvFault::Input, "File " + name_ + ", line " + std::to_string(line) + ", column " +
                                         std::to_string(col) + ": " + why + ".");
    }
    // The end of row r (its line end, or the end of the text).
    const char* rowEnd(size_t r) const { return base_ + rowEndAt(r); }
    size_t rowEndAt(size_t r) const { return (size_t)std::min<uint64_t>(rows_[r + 1] - 1, size_); }
    // Bytes [from, to) of the text into *c; false with errno set when the file cannot be read.
    bool load(size_t from, size_t to, TextChunk* c) const;
    // Data rows [a, b) of rows a chunk of text at a time: fn(k, row begin, row end, chunk) for
    // each until it returns false, or until a read fails (*er then says why).
    template <class Fn>
    void forRows(const DataRows& rows, int64_t a, int64_t b, TextChunk* c, RowError* er, Fn fn) const;
    bool scanRows(std::vector<TextChunk>* chunks);
    // Buffers for the chunks of n threads, made on this thread (see scanUnquoted).
    void readyChunks(std::vector<TextChunk>* chunks, int n) const {
        if (chunks->size() < (size_t)n) chunks->resize((size_t)n);
        for (int t = 0; t < n && fd_ >= 0; ++t) {
            TextChunk& c = (*chunks)[(size_t)t];
            if (c.capacity < kChunkBytes) {
                c.buffer.reset(new char[kChunkBytes]);
                c.capacity = kChunkBytes;
            }
        }
    }
    int scanUnquoted(int nthreads, std::vector<TextChunk>* chunks);
    std::vector<size_t> pieceCuts(int n) const;
    void walkRows(size_t from, size_t to, RowWalk* w) const;
    int walkPieces(int nthreads);
    std::vector<RowWalk> pieceWalks(const std::vector<size_t>& cut) const;
    void keepRows(std::vector<RowWalk>* part);
    bool readHeader(std::vector<std::string>* notes);
    // Let the pages of a mapped file between two offsets go (they are read again from the page
    // cache when touched again): the read holds no more of the file than it is working on.
    void release(size_t from, size_t to) const;
    // Release behind a walk: once the walk at `at` is kReleaseStep past *done, the pages from
    // *done to `at` go and *done moves up.
    void releaseBehind(size_t at, size_t* done) const {
        if (mapped_ && at > *done + kReleaseStep) {
            release(*done, at);
            *done = at;
        }
    }
    // The record of data row i (row index r of the file) built from its split fields fs into rec;
    // numeric fields are read again when nums is null. False with the error of the row in *er.
    // tc holds the row's text.
    bool buildRecord(int64_t i, const std::vector<Field>& fs, const TextChunk& tc, const double* nums, uint8_t* rec,
                     RowError* er) const;
    bool checkRow(const char* b, const char* e, const TextChunk& c, size_t* off, std::string* why) const;
    // The records of the data rows to a sink, a block at a time.
    // With gaveUp, every column is taken for numeric and the records go out before the rest of
    // the file is seen: a row that is not all numbers (or is malformed) stops the read, true
    // with *gaveUp set (see numberRecord).
    bool streamBlocks(const CsvSink& sink, const DataRows& datarows, std::vector<std::vector<Field>>* scratch,
                      std::vector<TextChunk>* chunks, std::atomic<bool>* gaveUp = nullptr);
    // The record of data row [b, e) of numbers only, read in one walk: false (rec undefined) when
    // the row is not a plain split into its columns or a field of it is not a number or a missing
    // value within the range of doubles, which the read that checks the whole file first handles.
    bool numberRecord(const char* b, const char* e, const TextChunk& tc, std::vector<Field>* fs, uint8_t* rec) const;

    const char* base_;               // the text
    size_t size_;                    // its length
    const std::string& name_;        // the file, as messages name it
    const CsvReadOptions& opt_;      // separator, declared types, threads
    Dialect d_;                      // separator and line end in use
    size_t start_ = 0;               // after a byte-order mark
    std::vector<uint64_t> rows_;     // row starts; the end of row r is rows_[r+1] - 1
    std::vector<size_t> blank_;      // the rows that are blank lines, in order
    StoredLayout l_;                 // the variables, from the header
    std::vector<int> declared_;      // per column: 0 inferred, 1 numeric, 2 character
    std::string* error_ = nullptr;   // where a failure is described
    CsvFault* fault_ = nullptr;      // and its kind
    int fd_ = -1;                    // the file, when mapped
    bool mapped_ = false;            // the text is a read-only mapping of the file
    bool numericOnly_ = false;       // every column numeric: a record is its numbers, nothing between
};

void CsvReader::release(size_t from, size_t to) const {
    if (!mapped_) return;
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    const uintptr_t b = (uintptr_t)base_;
    uintptr_t lo = (b + from + page - 1) / page * page, hi = (b + std::min(to, size_)) / page * page;
    if (hi > lo) madvise((void*)lo, hi - lo, MADV_DONTNEED);
}

bool CsvReader::load(size_t from, size_t to, TextChunk* c) const {
    if (fd_ < 0) {
        c->p = base_ + from;
        c->lim = base_ + size_;
        c->at = from;
        return true;
    }
    const size_t n = to - from;
    if (c->capacity < n) {
        c->buffer.reset(new char[std::max(n, kChunkBytes)]);
        c->capacity = std::max(n, kChunkBytes);
    }
    for (size_t got = 0; got < n;) {
        const ssize_t k = pread(fd_, c->buffer.get() + got, n - got, (off_t)(from + got));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            if (k == 0) errno = EIO;   // the file became shorter while it was read
            return false;
        }
        got += (size_t)k;
    }
    c->p = c->buffer.get();
    c->lim = c->p + n;
    c->at = from;
    return true;
}

template <class Fn>
void CsvReader::forRows(const DataRows& rows, int64_t a, int64_t b, TextChunk* c, RowError* er, Fn fn) const {
    for (int64_t k = a; k < b;) {
        // Whole rows, as many as fit in a chunk (one at least).
        const size_t from = rows_[rows[k]];
        int64_t k1 = k + 1;
        while (k1 < b && rowEndAt(rows[k1]) - from <= kChunkBytes) ++k1;
        if (!load(from, rowEndAt(rows[k1 - 1]), c)) {
            *er = RowError{k, kNoPlace, std::strerror(errno)};
            return;
        }
        for (; k < k1; ++k) {
            const size_t r = rows[k];
            if (!fn(k, c->ptr(rows_[r]), c->ptr(rowEndAt(r)), *c)) return;
        }
    }
}

// The text after the byte-order mark cut into n pieces of about the same size, each (but the
// last) ending with a line end: the pieces start at cut[t] and end at cut[t + 1].
std::vector<size_t> CsvReader::pieceCuts(int n) const {
    std::vector<size_t> cut((size_t)n + 1, size_);
    cut[0] = start_;
    for (int t = 1; t < n; ++t) {
        const size_t p = start_ + (size_ - start_) / (size_t)n * (size_t)t;
        const char* nl = (const char*)std::memchr(base_ + p, d_.eol, size_ - p);
        cut[(size_t)t] = nl ? (size_t)(nl - base_) + 1 : size_;
        if (cut[(size_t)t] < cut[(size_t)t - 1]) cut[(size_t)t] = cut[(size_t)t - 1];
    }
    return cut;
}

// Row boundaries of a text without quotes, found on threads: every line end ends a row, and the
// text is cut into pieces at line ends. Each piece is read a stretch at a time and looked over
// for a quote before its rows are cut. 1: done; 0: some piece holds a quote (nothing is kept),
// and the rows must be found by the quote-aware walk; -1: the file cannot be read (the error
// is set).
int CsvReader::scanUnquoted(int nthreads, std::vector<TextChunk>* chunks) {
    const char eol = d_.eol;
    constexpr size_t kStretch = 256u << 10;   // bytes looked over for a quote at a time
    const std::vector<size_t> cut = pieceCuts(nthreads);
    std::vector<RowWalk> part = pieceWalks(cut);
    std::atomic<bool> quoted{false};
    std::atomic<int> readError{0};
    parallelRows(nthreads, nthreads, [&](int, int64_t a, int64_t b) {
        for (int64_t t = a; t < b; ++t) {
            std::vector<uint64_t>& v = part[(size_t)t].rows;
            std::vector<size_t>& bl = part[(size_t)t].blanks;
            TextChunk& c = (*chunks)[(size_t)t];
            const size_t e = cut[(size_t)t + 1];
            size_t row = cut[(size_t)t];   // the start of the row being cut
            char before = 0;               // the byte before the stretch
            for (size_t s = row; s < e && !quoted.load(std::memory_order_relaxed); s += kStretch) {
                const size_t to = std::min(e, s + kStretch);
                if (!load(s, to, &c)) {
                    readError.store(errno ? errno : EIO);
                    quoted.store(true);   // stops the other pieces
                    break;
                }
                if (std::memchr(c.p, '"', to - s)) {
                    quoted.store(true, std::memory_order_relaxed);
                    break;
                }
                const char* q = c.p;
                const char* end = c.p + (to - s);
                while (const char* nl = (const char*)std::memchr(q, eol, (size_t)(end - q))) {
                    const size_t at = c.offsetOf(nl);
                    // A blank line: nothing, or a CR alone before an LF.
                    if (at == row || (eol == '\n' && at == row + 1 && (nl > c.p ? nl[-1] : before) == '\r'))
                        bl.push_back(v.size());
                    v.push_back(row);
                    row = at + 1;
                    q = nl + 1;
                }
                before = end[-1];
            }
            if (row < e && !quoted.load()) {   // the last row of the text, with no line end
                if (eol == '\n' && e == row + 1 && before == '\r') bl.push_back(v.size());
                v.push_back(row);
            }
        }
    });
    if (readError.load()) {
        fail(CsvFault::Input, "The file " + name_ + " cannot be read: " + std::strerror(readError.load()) + ".");
        return -1;
    }
    if (quoted.load()) return 0;
    keepRows(&part);
    return 1;
}

// Row boundaries: a line end outside quotes ends a row. Rows that are blank lines are listed
// in blank_ as they are found, so that nothing reads the text again to skip them.
bool CsvReader::scanRows(std::vector<TextChunk>* chunks) {
    const int scanThreads = threadCount(opt_.threads, (int64_t)(size_ / 64));
    // A file is looked over through reads even on one thread: a read into a buffer costs far less
    // than the walk's first touch of each page of the mapping.
    if (scanThreads > 1 || fd_ >= 0) {
        readyChunks(chunks, scanThreads);
        const int done = scanUnquoted(scanThreads, chunks);
        if (done != 0) return done > 0;
        if (scanThreads > 1) {
            const int walked = walkPieces(scanThreads);
            if (walked != 0) return walked > 0;
        }
    }
    RowWalk w;
    w.rows.reserve(expectedRows(base_, start_, size_, d_.eol, size_ - start_) + 2);
    walkRows(start_, size_, &w);
    if (w.open) return failAt(w.qopen, "a quoted field is not closed");
    rows_ = std::move(w.rows);
    blank_ = std::move(w.blanks);
    rows_.push_back(w.next);
    return true;
}

// The rows of [from, to), which begins at a row's start (see RowWalk).
void CsvReader::walkRows(size_t from, size_t to, RowWalk* w) const {
    const char* base = base_;
    const char eol = d_.eol;
    size_t i = from, done = from;
    while (i < to) {
        releaseBehind(i, &done);
        w->rows.push_back(i);
        const char* nl = (const char*)std::memchr(base + i, eol, to - i);
        size_t e = nl ? (size_t)(nl - base) : to;
        if (std::memchr(base + i, '"', e - i)) {
            // Quotes on this line: walk it with the quote state until a line end outside.
            // Only a quote at the start of a field opens a quoted field.
            bool inq = false, fieldStart = true;
            size_t k = i, qopen = i;
            for (; k < to; ++k) {
                char c = base[k];
                if (inq) {
                    if (c == '"') {
                        if (k + 1 < to && base[k + 1] == '"') ++k;
                        else inq = false;
                    }
                    continue;
                }
                if (c == eol) break;
                if (c == '"' && fieldStart) {
                    inq = true;
                    qopen = k;
                    fieldStart = false;
                    continue;
                }
                fieldStart = c == d_.delim;
            }
            if (inq) {
                w->open = true;
                w->qopen = qopen;
                break;
            }
            e = k;
        } else if (blankLine(base, i, e, eol)) {
            w->blanks.push_back(w->rows.size() - 1);
        }
        i = e + 1;
    }
    w->next = i;
    release(done, to);
}

// Rows of a text with quotes, on threads: each piece (cut at a line end) is walked as if it began
// at a row's start, which it does when the piece before ends outside a quoted field. 1: done; 0
// (nothing kept) when some piece but the last ends inside one: a quoted field holds that line end,
// and the text must be walked from its start; -1: the last piece ends inside one, the error of the
// walk from the start, found here as there (the error is set).
int CsvReader::walkPieces(int nthreads) {
    const std::vector<size_t> cut = pieceCuts(nthreads);
    std::vector<RowWalk> part = pieceWalks(cut);
    parallelRows(nthreads, nthreads, [&](int, int64_t a, int64_t b) {
        for (int64_t t = a; t < b; ++t) walkRows(cut[(size_t)t], cut[(size_t)t + 1], &part[(size_t)t]);
    });
    for (int t = 0; t + 1 < nthreads; ++t)
        if (part[(size_t)t].open) return 0;
    const RowWalk& last = part[(size_t)nthreads - 1];
    if (last.open) {
        failAt(last.qopen, "a quoted field is not closed");
        return -1;
    }
    keepRows(&part);
    return 1;
}

// The walks of the pieces between cuts, their vectors reserved here: a thread that allocates gets
// an arena of its own from the C library, 64 MB of address space that stays after it ends
// (blank lines are rare).
std::vector<RowWalk> CsvReader::pieceWalks(const std::vector<size_t>& cut) const {
    std::vector<RowWalk> part(cut.size() - 1);
    for (size_t t = 0; t < part.size(); ++t) {
        part[t].rows.reserve(expectedRows(base_, start_, size_, d_.eol, cut[t + 1] - cut[t]));
        part[t].blanks.reserve(64);
    }
    return part;
}

// The rows of the pieces' walks, in order, as the text's rows (the walk from the start ended
// outside quotes: a line end at the text's end ends its last row; a last piece can be empty).
void CsvReader::keepRows(std::vector<RowWalk>* part) {
    size_t total = 0;
    for (const RowWalk& w : *part) total += w.rows.size();
    rows_.reserve(total + 1);
    for (RowWalk& w : *part) {
        for (size_t k : w.blanks) blank_.push_back(rows_.size() + k);
        rows_.insert(rows_.end(), w.rows.begin(), w.rows.end());
        std::vector<uint64_t>().swap(w.rows);
    }
    rows_.push_back(size_ > start_ && base_[size_ - 1] == d_.eol ? size_ : size_ + 1);
}

// A row's bytes hold no NUL (a CSV file is text); false with the offset and why.
bool CsvReader::checkRow(const char* b, const char* e, const TextChunk& c, size_t* off, std::string* why) const {
    if (const char* z = (const char*)std::memchr(b, 0, (size_t)(e - b))) {
        *off = c.offsetOf(z);
        *why = "the file holds a NUL byte, which a CSV file (text) does not; a UTF-16 file must be converted to UTF-8";
        return false;
    }
    return true;
}

// The header line: the separator, the names, the declared types.
bool CsvReader::readHeader(std::vector<std::string>* notes) {
    const char* hb = base_ + rows_[0];
    const char* he = rowEnd(0);
    size_t off;
    std::string why;
    TextChunk text;   // the header is read in place
    text.p = base_;
    if (!checkRow(hb, he, text, &off, &why)) return failAt(off, why);
    std::vector<Field> fields;
    const bool split = splitRow(hb, he, d_, &fields, &off, &why);
    if (opt_.delimiter == 0 && (!split || (fields.size() == 1 && !fields[0].quoted))) {
        // One column with the comma, or quoted names that the comma cannot cut ("a";"b", as
        // R's write.csv2 writes): a header of several names cut by another separator is more
        // likely than a name holding it.
        for (char other : {';', '\t', '|'}) {
            if (!std::memchr(hb, other, (size_t)(he - hb))) continue;
            if (!split) {
                Dialect d = d_;
                d.delim = other;
                std::vector<Field> cut;
                size_t o2;
                std::string w2;
                if (!splitRow(hb, he, d, &cut, &o2, &w2) || cut.size() < 2) continue;
            }
            std::string opt = other == '\t' ? "tab" : std::string("'") + other + "'";
            return fail(CsvFault::Input, "File " + name_ + ": the header line holds no comma but " +
                                             std::string(delimiterName(other)) +
                                             ": the fields seem to be separated by them. Give the separator to zav import "
                                             "with --delimiter " + opt + ".");
        }
    }
    if (!split) return failAt(rows_[0] + off, why);
    const size_t ncol = fields.size();
    constexpr int kRepairNotes = 20;   // notes of repaired names; the rest are counted
    int repaired = 0;
    NameTable seen;   // the names given so far (numbers in l_.vars)
    auto nameOf = [this](int k) -> std::string_view { return l_.vars[(size_t)k].name; };
    seen.reserve(ncol);
    reserveMapped(l_.vars, ncol);
    for (size_t c = 0; c < ncol; ++c) {
        if (fields[c].n > kMaxText)
            return fail(CsvFault::Input, "File " + name_ + ": the name of column " + std::to_string(c + 1) + " is " +
                                             std::to_string(fields[c].n - fields[c].escapes) +
                                             " bytes long; a column name may have at most 32767 bytes.");
        if (!validUtf8(fields[c].p, fields[c].n, &off))
            return failAt((size_t)(fields[c].p - base_) + off, "the bytes are not UTF-8 text (convert the file to UTF-8)");
        std::string raw = unescape(fields[c]);
        std::string name = repairName(trimBlanks(raw), (int)c + 1);
        std::string base2 = name;
        for (int k = 1; seen.find(name, nameOf) >= 0; ++k) {
            std::string suf = std::to_string(k);
            name = base2.substr(0, std::min(base2.size(), 32 - suf.size())) + suf;
        }
        if (name != raw && ++repaired <= kRepairNotes)
            notes->push_back("Column " + std::to_string(c + 1) + " of " + name_ + " (" + quotedForNote(raw) + ") is named " + name + ".");
        l_.vars.emplace_back().name = std::move(name);
        seen.insert(l_.vars.back().name, (int)c, nameOf);
    }
    if (repaired > kRepairNotes)
        notes->push_back(std::to_string(repaired - kRepairNotes) + " more column names of " + name_ + " are repaired likewise.");
    // Declared types: by variable name, or by the header text as written.
    declared_.assign(ncol, 0);
    std::set<std::string> used;
    for (size_t c = 0; c < ncol; ++c) {
        std::string raw = upperName(trimBlanks(unescape(fields[c])));
        for (const std::string& key : {upperName(l_.vars[c].name), raw}) {
            auto it = opt_.types.find(key);
            if (it == opt_.types.end()) continue;
            declared_[c] = it->second;
            used.insert(key);
            break;
        }
    }
    for (const auto& [key, type] : opt_.types) {
        if (used.count(key)) continue;
        std::string list;
        for (size_t c = 0; c < ncol && c < 20; ++c) list += (c ? ", " : "") + l_.vars[c].name;
        if (ncol > 20) list += ", ...";
        return fail(CsvFault::Usage, "File " + name_ + " has no column " + key + " to read as " +
                                         (type == 1 ? "numeric" : "character") + "; its columns are " + list + ".");
    }
    return true;
}

// One record from the split fields of data row i (see the class).
bool CsvReader::buildRecord(int64_t i, const std::vector<Field>& fs, const TextChunk& tc, const double* nums,
                            uint8_t* rec, RowError* er) const {
    if (!numericOnly_) std::memset(rec, ' ', (size_t)l_.reclen);   // blanks after each text
    for (size_t c = 0; c < l_.vars.size(); ++c) {
        const StoredVar& v = l_.vars[c];
        if (v.type == 1) {
            double x;
            if (nums) x = nums[c];
            else if (fs[c].plain) x = fs[c].value;   // read by the walk that cut the row
            else readCsvValue(fs[c].p, fs[c].n, &x);   // read in the first pass: a number, a missing value or one out of range
            std::memcpy(rec + v.offset, &x, 8);
            continue;
        }
        size_t bo;
        if (!validUtf8(fs[c].p, fs[c].n, &bo)) {
            *er = RowError{i, tc.offsetOf(fs[c].p) + bo, "the bytes are not UTF-8 text (convert the file to UTF-8)"};
            return false;
        }
        if (fs[c].escapes) {
            std::string s = unescape(fs[c]);
            std::memcpy(rec + v.offset, s.data(), s.size());
        } else {
            std::memcpy(rec + v.offset, fs[c].p, fs[c].n);
        }
    }
    return true;
}

// A record of numbers from one walk over its row (see the class).
bool CsvReader::numberRecord(const char* b, const char* e, const TextChunk& tc, std::vector<Field>* fs, uint8_t* rec) const {
    const size_t ncol = l_.vars.size();
    if (!splitNumbers<true>(b, e, tc.lim, d_, ncol, fs)) return false;
    for (size_t c = 0; c < ncol; ++c) {
        const Field& f = (*fs)[c];
        double x = f.value;
        if (!f.plain && readCsvValue(f.p, f.n, &x) != CsvValue::Number) return false;
        std::memcpy(rec + 8 * c, &x, 8);
    }
    return true;
}

// Pass 2 to a sink (see the class): the records of a block are built on threads while the block
// before goes to the sink on the calling thread, so that the parse and the sink's writes overlap
// (a read on one thread does one after the other); two blocks are held.
bool CsvReader::streamBlocks(const CsvSink& sink, const DataRows& datarows,
                             std::vector<std::vector<Field>>* scratch, std::vector<TextChunk>* chunks,
                             std::atomic<bool>* gaveUp) {
    const int64_t n = datarows.n;
    const size_t ncol = l_.vars.size(), reclen = (size_t)l_.reclen;
    const int64_t per = opt_.blockRows > 0 ? opt_.blockRows : std::max<int64_t>(1, (int64_t)(kBlockBytes / reclen));
    const int64_t nblocks = (n + per - 1) / per;
    RecordBytes buf[2];
    buf[0].allocate((size_t)std::min(per, n) * reclen);
    if (nblocks > 1) buf[1].allocate((size_t)per * reclen);
    std::vector<RowError> errs[2];
    // With threads to spare, the next block is built while the calling thread hands one to the
    // sink, on one thread fewer than the read may use; on one thread, block after block.
    const int allowed = threadCount(opt_.threads, n);
    const bool overlap = allowed > 1;
    const int builders = overlap ? allowed - 1 : 1;
    // Build block j into its buffer; the errors of its rows go to its errs.
    auto build = [&](int64_t j) {
        const int64_t s0 = j * per, m = std::min(per, n - s0);
        uint8_t* out = buf[j & 1].data();
        std::vector<RowError>& er = errs[j & 1];
        er.assign(scratch->size(), RowError{});
        parallelRows(std::min(threadCount(opt_.threads, m), builders), m, [&](int t, int64_t a, int64_t b) {
            std::vector<Field>& fs = (*scratch)[(size_t)t];
            RowError& e = er[(size_t)t];
            forRows(datarows, s0 + a, s0 + b, &(*chunks)[(size_t)t], &e,
                    [&](int64_t i, const char* rb, const char* re, const TextChunk& tc) {
                        if (gaveUp) {
                            if (numberRecord(rb, re, tc, &fs, out + (size_t)(i - s0) * reclen)) return true;
                            gaveUp->store(true, std::memory_order_relaxed);
                            return false;
                        }
                        if (!splitNumbers<true>(rb, re, tc.lim, d_, ncol, &fs) && !splitPlain(rb, re, d_, ncol, &fs)) {
                            size_t bo;
                            std::string w;
                            splitRow(rb, re, d_, &fs, &bo, &w);
                        }
                        return buildRecord(i, fs, tc, nullptr, out + (size_t)(i - s0) * reclen, &e);
                    });
        });
    };
    if (nblocks > 0) build(0);
    for (int64_t j = 0; j < nblocks; ++j) {
        if (gaveUp && gaveUp->load()) return true;
        RowError first;
        for (const RowError& e : errs[j & 1])
            if (e.row >= 0 && (first.row < 0 || e.row < first.row)) first = e;
        if (first.row >= 0) return failAt(first.off, first.why);
        std::thread next;
        std::exception_ptr nextFailure;
        if (j + 1 < nblocks && overlap) {
            auto job = [&build, &nextFailure, j] {
                try {
                    build(j + 1);
                } catch (...) {
                    nextFailure = std::current_exception();
                }
            };
            try {
                next = std::thread(job);
            } catch (const std::exception&) {
                job();   // no thread (or no memory for one) to spare: the next block is built first
            }
        }
        const int64_t m = std::min(per, n - j * per);
        bool delivered;
        try {
            delivered = sink.records(buf[j & 1].data(), m, error_);
        } catch (...) {   // out of memory in the sink: the next block's thread ends first
            if (next.joinable()) next.join();
            throw;
        }
        if (next.joinable()) next.join();
        if (nextFailure) std::rethrow_exception(nextFailure);
        if (!delivered) return fail(CsvFault::Sink, *error_);
        if (gaveUp && gaveUp->load()) return true;
        if (j + 1 < nblocks && !overlap) build(j + 1);
    }
    return true;
}

// Read the whole text (see csv.h).
bool CsvReader::read(StoredLayout* layout, RecordBytes* records, const CsvSink* sink, int64_t* nobs,
                     std::vector<std::string>* notes, std::string* error, CsvFault* fault) {
    error_ = error;
    fault_ = fault;
    const char* base = base_;
    const size_t size = size_;
    if (size >= 2 && (((unsigned char)base[0] == 0xFF && (unsigned char)base[1] == 0xFE) ||
                      ((unsigned char)base[0] == 0xFE && (unsigned char)base[1] == 0xFF)))
        return fail(CsvFault::Input, "File " + name_ + " is UTF-16 text (it starts with a UTF-16 byte-order mark); "
                                     "convert it to UTF-8, as with iconv -f UTF-16 -t UTF-8.");
    if (size >= 3 && (unsigned char)base[0] == 0xEF && (unsigned char)base[1] == 0xBB && (unsigned char)base[2] == 0xBF)
        start_ = 3;
    d_.delim = opt_.delimiter ? opt_.delimiter : ',';
    d_.eol = lineEnd(base, start_, size);
    std::vector<TextChunk> chunks;   // the text each thread works on
    if (!scanRows(&chunks)) return false;
    if (rows_.size() < 2) return fail(CsvFault::Input, "File " + name_ + " is empty: a CSV file needs a header line.");
    if (!readHeader(notes)) return false;
    const size_t ncol = l_.vars.size();

    // Data rows (a row of one empty field is a blank line: skipped unless there is one column,
    // where every line is a value).
    DataRows datarows;
    datarows.n = (int64_t)rows_.size() - 2;
    if (ncol > 1 && std::any_of(blank_.begin(), blank_.end(), [&](size_t r) { return r >= 1 && r + 1 < rows_.size(); })) {
        datarows.list.reserve(rows_.size());
        size_t nextBlank = 0;
        for (size_t r = 1; r + 1 < rows_.size(); ++r) {
            while (nextBlank < blank_.size() && blank_[nextBlank] < r) ++nextBlank;
            if (nextBlank < blank_.size() && blank_[nextBlank] == r) continue;
            datarows.list.push_back(r);
        }
        datarows.n = (int64_t)datarows.list.size();
    }
    const int64_t n = datarows.n;
    const int nth = threadCount(opt_.threads, n);

    // Pass 1: split every row, read the numbers, measure the texts.
    // Numbers of every field, row by row: the records themselves when every column is numeric.
    // A read to a sink keeps none of them: it only tells the numbers from the texts, and the
    // second pass reads them, block by block.
    RecordBytes numbuf;
    numbuf.allocate(sink ? 0 : (size_t)n * ncol * 8);
    double* nums = reinterpret_cast<double*>(numbuf.data());
    std::vector<std::vector<ColInfo>> info((size_t)nth, std::vector<ColInfo>(ncol));
    std::vector<RowError> errs((size_t)nth);
    // Fields of a row, per thread; made here, so that the threads do not allocate (see scanRows).
    std::vector<std::vector<Field>> scratch((size_t)nth);
    for (auto& v : scratch) v.reserve(ncol + 1);
    const std::vector<int>& declared = declared_;
    readyChunks(&chunks, nth);
    // A file of numbers (the common case) is read once: every column is taken for numeric and its
    // records go to the sink as they are read. The first row that is not all numbers ends that
    // read; the sink starts over, and the file is read as any other: checked, then streamed.
    if (sink && sink->restart && ncol <= 0x7FFFFFF8 / 8 &&
        std::find(declared.begin(), declared.end(), 2) == declared.end()) {
        for (StoredVar& v : l_.vars) {
            v.type = 1;
            v.length = 8;
        }
        assignOffsets(&l_);
        numericOnly_ = true;
        std::atomic<bool> gaveUp{false};
        if (!sink->layout(l_, error)) return fail(CsvFault::Sink, *error);
        if (!streamBlocks(*sink, datarows, &scratch, &chunks, &gaveUp)) return false;
        if (!gaveUp.load()) {
            *layout = std::move(l_);
            *nobs = n;
            return true;
        }
        if (!sink->restart(error)) return fail(CsvFault::Sink, *error);
        numericOnly_ = false;
    }
    parallelRows(nth, n, [&](int t, int64_t a, int64_t b) {
        std::vector<Field>& fs = scratch[(size_t)t];
        std::vector<ColInfo>& ci = info[(size_t)t];
        RowError& er = errs[(size_t)t];
        forRows(datarows, a, b, &chunks[(size_t)t], &er, [&](int64_t i, const char* rb, const char* re, const TextChunk& tc) {
            const bool cut = sink ? splitNumbers<false>(rb, re, tc.lim, d_, ncol, &fs)
                                  : splitNumbers<true>(rb, re, tc.lim, d_, ncol, &fs);
            if (!cut && !splitPlain(rb, re, d_, ncol, &fs)) {
                size_t bo;
                std::string w;
                if (!checkRow(rb, re, tc, &bo, &w)) {
                    er = RowError{i, bo, w};
                    return false;
                }
                if (!splitRow(rb, re, d_, &fs, &bo, &w)) {
                    er = RowError{i, tc.offsetOf(rb) + bo, w};
                    return false;
                }
                if (fs.size() != ncol) {
                    er = RowError{i, tc.offsetOf(rb), "the row has " + std::to_string(fs.size()) + " fields, the header " + std::to_string(ncol)};
                    return false;
                }
            }
            double* out = sink ? nullptr : nums + (size_t)i * ncol;
            for (size_t c = 0; c < ncol; ++c) {
                const Field& f = fs[c];
                ColInfo& k = ci[c];
                size_t len = f.n - f.escapes;
                if (len > k.maxlen) k.maxlen = len;
                if (f.quoted) k.quoted = true;
                if (declared[c] == 2) continue;
                if (!(k.numeric || declared[c] == 1) || (f.quoted && declared[c] != 1)) {
                    k.numeric = false;
                    continue;
                }
                if (f.plain) {   // a number, read by the walk that cut the row
                    if (out) out[c] = f.value;
                    continue;
                }
                CsvValue got = out ? readCsvValue(f.p, f.n, &out[c]) : csvValueKind(f.p, f.n);
                if (got == CsvValue::Number) continue;
                if (got == CsvValue::OutOfRange) {
                    if (k.ranged++ == 0) {
                        k.rangedRow = i;
                        k.rangedOff = tc.offsetOf(f.p);
                    }
                    continue;
                }
                if (k.numeric) {
                    k.badrow = i;
                    k.badoff = tc.offsetOf(f.p) - (f.quoted ? 1 : 0);   // where the field starts: its quote
                }
                k.numeric = false;
            }
            return true;
        });
    });
    RowError first;
    for (const RowError& e : errs)
        if (e.row >= 0 && (first.row < 0 || e.row < first.row)) first = e;
    if (first.row >= 0) return failAt(first.off, first.why);

    // Types and lengths.
    int64_t reclen = 0;
    bool allnum = true;
    for (size_t c = 0; c < ncol; ++c) {
        ColInfo m;
        for (int t = 0; t < nth; ++t) {
            const ColInfo& k = info[(size_t)t][c];
            m.numeric = m.numeric && k.numeric;
            m.quoted = m.quoted || k.quoted;
            m.maxlen = std::max(m.maxlen, k.maxlen);
            if (k.badrow >= 0 && (m.badrow < 0 || k.badrow < m.badrow)) {
                m.badrow = k.badrow;
                m.badoff = k.badoff;
            }
            if (k.ranged && (m.rangedRow < 0 || k.rangedRow < m.rangedRow)) {
                m.rangedRow = k.rangedRow;
                m.rangedOff = k.rangedOff;
            }
            m.ranged += k.ranged;
        }
        StoredVar& v = l_.vars[c];
        if (declared[c] == 1 && !m.numeric)
            return failAt(m.badoff, "the field of numeric column " + v.name + " is not a number");
        const int type = declared[c] ? declared[c] : (m.numeric && !m.quoted) ? 1 : 2;
        if (type == 2 && m.maxlen > kMaxText)
            return fail(CsvFault::Input, "File " + name_ + ": column " + v.name + " has a field longer than 32767 bytes.");
        if (type == 1 && m.ranged) {
            int64_t line, col;
            position(base, m.rangedOff, d_.eol, &line, &col);
            notes->push_back("Column " + v.name + " of " + name_ + ": " + std::to_string(m.ranged) +
                             (m.ranged == 1 ? " number is" : " numbers are") +
                             " beyond the range of doubles and read as the nearest (an infinity or zero), the first at line " +
                             std::to_string(line) + ".");
        }
        if (type == 2 && !declared[c] && !m.quoted && m.badrow >= 0) {
            // A number written with a decimal comma ("30,2", as write.csv2 and spreadsheets of
            // many countries write them) makes its column text: say so, at the first of them.
            const char* f = base + m.badoff;
            size_t len = 0;
            while (f + len < base + size_ && f[len] != d_.delim && f[len] != d_.eol && f[len] != '\r') ++len;
            std::string pointed(f, len);
            const size_t comma = pointed.find(',');
            double ignored;
            if (len <= 40 && comma != std::string::npos && pointed.find(',', comma + 1) == std::string::npos) {
                pointed[comma] = '.';
                if (readCsvValue(pointed.data(), pointed.size(), &ignored) == CsvValue::Number) {
                    int64_t line, col;
                    position(base, m.badoff, d_.eol, &line, &col);
                    notes->push_back("Column " + v.name + " of " + name_ + " is read as text: its field \"" +
                                     std::string(f, len) + "\" at line " + std::to_string(line) +
                                     " is a number with a decimal comma, and numbers take the decimal point.");
                }
            }
        }
        v.type = (uint8_t)type;
        v.length = type == 1 ? 8 : (int32_t)std::max<size_t>(1, m.maxlen);
        reclen += v.length;
        if (type == 2) allnum = false;
    }
    if (reclen > 0x7FFFFFF8)
        return fail(CsvFault::Input, "File " + name_ + ": a record of its " + std::to_string(ncol) + " columns would have " +
                                         std::to_string(reclen) + " bytes, more than a data set holds (2147483640).");
    info.clear();
    assignOffsets(&l_);
    numericOnly_ = allnum && l_.reclen == (int32_t)(8 * ncol);
    if (sink) {
        // Pass 2, block by block.
        if (!sink->layout(l_, error)) return fail(CsvFault::Sink, *error);
        if (!streamBlocks(*sink, datarows, &scratch, &chunks)) return false;
    } else if (allnum && l_.reclen == (int32_t)(8 * ncol) && ncol > 0) {
        *records = std::move(numbuf);
    } else {
        // Pass 2: build the records; character fields are split out again and checked as UTF-8.
        records->allocate((size_t)n * (size_t)l_.reclen);
        std::vector<RowError> errs2((size_t)nth);
        parallelRows(nth, n, [&](int t, int64_t a, int64_t b) {
            std::vector<Field>& fs = scratch[(size_t)t];
            RowError& er = errs2[(size_t)t];
            forRows(datarows, a, b, &chunks[(size_t)t], &er, [&](int64_t i, const char* rb, const char* re, const TextChunk& tc) {
                size_t bo;
                std::string w;
                if (!splitPlain(rb, re, d_, ncol, &fs)) splitRow(rb, re, d_, &fs, &bo, &w);
                return buildRecord(i, fs, tc, nums + (size_t)i * ncol, records->data() + (size_t)i * (size_t)l_.reclen, &er);
            });
        });
        for (const RowError& e : errs2)
            if (e.row >= 0 && (first.row < 0 || e.row < first.row)) first = e;
        if (first.row >= 0) return failAt(first.off, first.why);
    }
    *layout = std::move(l_);
    *nobs = n;
    return true;
}

// Read CSV text (a mapping of the file when mapped) into a layout and its records, or to a sink.
bool readText(std::string_view bytes, int fd, const std::string& name, const CsvReadOptions& opt,
              StoredLayout* layout, RecordBytes* records, const CsvSink* sink, int64_t* nobs,
              std::vector<std::string>* notes, std::string* error, CsvFault* fault) {
    CsvFault f = CsvFault::None;
    bool ok = false;
    try {
        CsvReader reader(bytes.data(), bytes.size(), name, opt, fd);
        ok = reader.read(layout, records, sink, nobs, notes, error, &f);
    } catch (const std::bad_alloc&) {
        f = CsvFault::Memory;
    } catch (const std::length_error&) {
        f = CsvFault::Memory;
    }
    if (f == CsvFault::Memory) {
        *error = "File " + name + " cannot be read: out of memory.";
        ok = false;
    }
    if (fault) *fault = ok ? CsvFault::None : f;
    return ok;
}

// Read a CSV file into a layout and its records, or to a sink. A regular file is mapped (for the
// header and the quote-aware walk; the threads read their rows with pread, which costs less than
// mapping them page by page); a pipe or a device ("-": standard input) is read into memory first.
bool readFile(const std::string& path, const CsvReadOptions& opt, StoredLayout* layout, RecordBytes* records,
              const CsvSink* sink, int64_t* nobs, std::vector<std::string>* notes, std::string* error,
              CsvFault* fault) {
    if (fault) *fault = CsvFault::Input;
    const bool stdinput = path == "-";
    const std::string name = stdinput ? "(standard input)" : path;
    int fd = stdinput ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "The file " + path + " cannot be opened: " + std::strerror(errno) + ".";
        return false;
    }
    struct Close {
        int fd;   // closed at the end (not standard input)
        ~Close() {
            if (fd > 0) ::close(fd);
        }
    } closer{stdinput ? -1 : fd};
    struct stat sb{};
    if (fstat(fd, &sb) != 0 || S_ISDIR(sb.st_mode)) {
        *error = "The file " + name + " cannot be read: " + (S_ISDIR(sb.st_mode) ? "it is a directory." : std::string(std::strerror(errno)) + ".");
        return false;
    }
    auto outOfMemory = [&]() {
        if (fault) *fault = CsvFault::Memory;
        *error = "File " + name + " cannot be read: out of memory.";
        return false;
    };
    if (!S_ISREG(sb.st_mode)) {
        std::string bytes;
        try {
            char buf[1 << 16];
            for (;;) {
                ssize_t k = ::read(fd, buf, sizeof buf);
                if (k == 0) break;
                if (k < 0) {
                    if (errno == EINTR) continue;
                    *error = "The file " + name + " cannot be read: " + std::strerror(errno) + ".";
                    return false;
                }
                bytes.append(buf, (size_t)k);
            }
        } catch (const std::bad_alloc&) {
            return outOfMemory();
        } catch (const std::length_error&) {
            return outOfMemory();
        }
        return readText(bytes, -1, name, opt, layout, records, sink, nobs, notes, error, fault);
    }
    size_t size = (size_t)sb.st_size;
    void* map = nullptr;
    if (size > 0) {
        map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) {
            if (errno == ENOMEM) return outOfMemory();
            *error = "The file " + name + " cannot be read: " + std::strerror(errno) + ".";
            return false;
        }
        madvise(map, size, MADV_SEQUENTIAL);
    }
    struct Unmap {
        void* m;    // the mapping, unmapped at the end
        size_t n;   // its length
        ~Unmap() {
            if (m) munmap(m, n);
        }
    } unmap{map, size};
    return readText(std::string_view(map ? (const char*)map : "", size), map ? fd : -1, name, opt, layout, records,
                    sink, nobs, notes, error, fault);
}

}  // namespace

// Read CSV bytes into a layout and its records (see csv.h).
bool readCsvBytes(std::string_view bytes, const std::string& name, const CsvReadOptions& opt, StoredLayout* layout,
                  RecordBytes* records, int64_t* nobs, std::vector<std::string>* notes, std::string* error,
                  CsvFault* fault) {
    return readText(bytes, -1, name, opt, layout, records, nullptr, nobs, notes, error, fault);
}

// Read a CSV file into a layout and its records (see csv.h).
bool readCsv(const std::string& path, const CsvReadOptions& opt, StoredLayout* layout, RecordBytes* records,
             int64_t* nobs, std::vector<std::string>* notes, std::string* error, CsvFault* fault) {
    return readFile(path, opt, layout, records, nullptr, nobs, notes, error, fault);
}

// Read a CSV file to a sink in blocks (see csv.h).
bool streamCsv(const std::string& path, const CsvReadOptions& opt, const CsvSink& sink, int64_t* nobs,
               std::vector<std::string>* notes, std::string* error, CsvFault* fault) {
    StoredLayout layout;
    return readFile(path, opt, &layout, nullptr, &sink, nobs, notes, error, fault);
}

}  // namespace zavh::data
