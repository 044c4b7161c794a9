// CSV files as data sets: a quote-aware row scan, a parallel parse of the rows, and the writer.
#include "host/data/csv.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>

#include "host/data/dsutil.h"
#include "zav/missing.h"

namespace zavh::data {

namespace {

struct Field {
    const char* p = nullptr;   // raw bytes (inside the quotes for a quoted field)
    size_t n = 0;
    bool quoted = false;
    size_t escapes = 0;        // doubled quotes inside a quoted field
};

// The position of a byte of the file as line and column (1-based).
void position(const char* base, size_t off, int64_t* line, int64_t* col) {
    int64_t l = 1;
    size_t last = 0;
    for (size_t i = 0; i < off; ++i)
        if (base[i] == '\n') {
            ++l;
            last = i + 1;
        }
    *line = l;
    *col = (int64_t)(off - last) + 1;
}

// Split one row [b, e) into fields; false with the offset and text of a problem.
bool splitRow(const char* b, const char* e, std::vector<Field>* out, size_t* badoff, std::string* why) {
    out->clear();
    if (e > b && e[-1] == '\r') --e;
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
            if (p < e && *p != ',') {
                *badoff = (size_t)(p - b);
                *why = "a closing quote is followed by a character other than a comma";
                return false;
            }
        } else {
            const char* k = (const char*)std::memchr(p, ',', (size_t)(e - p));
            const char* end = k ? k : e;
            f.p = p;
            f.n = (size_t)(end - p);
            p = end;
        }
        out->push_back(f);
        if (p >= e) break;
        ++p;   // the comma
        if (p == e) {
            out->push_back(Field{p, 0, false, 0});
            break;
        }
    }
    return true;
}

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

// A number or a missing value of a CSV field.
bool parseNumber(const char* p, size_t n, double* v) {
    while (n && (*p == ' ' || *p == '\t')) {
        ++p;
        --n;
    }
    while (n && (p[n - 1] == ' ' || p[n - 1] == '\t')) --n;
    if (n == 0 || (n == 1 && p[0] == '.')) {
        *v = zavmiss::value('.');
        return true;
    }
    if (n == 2 && p[0] == '.' && (p[1] == '_' || std::isalpha((unsigned char)p[1]))) {
        *v = zavmiss::value(p[1]);
        return true;
    }
    if (*p == '+' && n > 1 && p[1] != '-' && p[1] != '+') {
        ++p;
        --n;
    }
    auto r = std::from_chars(p, p + n, *v, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == p + n && !std::isnan(*v);
}

std::string repairName(const std::string& raw, int index) {
    std::string s;
    for (char c : raw) s.push_back(std::isalnum((unsigned char)c) || c == '_' ? c : '_');
    if (s.empty()) s = "VAR" + std::to_string(index);
    if (std::isdigit((unsigned char)s[0])) s.insert(0, "_");
    if (s.size() > 32) s.resize(32);
    return s;
}

struct ColInfo {
    bool numeric = true;    // every field read as a number or a missing value
    bool quoted = false;    // some field was quoted
    size_t maxlen = 0;      // longest field (unescaped)
    int64_t badrow = -1;    // first row whose field is not a number
    size_t badoff = 0;      // its offset in the file
};

struct RowError {
    int64_t row = -1;
    size_t off = 0;
    std::string why;
};

int threadCount(int asked, int64_t rows) {
    int t = asked > 0 ? asked : (int)std::max(1u, std::thread::hardware_concurrency());
    if (t > 64) t = 64;
    if (rows < 20000) t = 1;
    return t;
}

template <class Fn>
void parallelRows(int nthreads, int64_t nrows, Fn fn) {
    if (nthreads <= 1) {
        fn(0, (int64_t)0, nrows);
        return;
    }
    std::vector<std::thread> th;
    int64_t per = (nrows + nthreads - 1) / nthreads;
    for (int t = 0; t < nthreads; ++t) {
        int64_t a = t * per, b = std::min(nrows, a + per);
        if (a >= b) break;
        th.emplace_back([&, t, a, b] { fn(t, a, b); });
    }
    for (auto& x : th) x.join();
}

}  // namespace

bool readCsv(const std::string& path, const CsvReadOptions& opt, StoredLayout* layout,
             std::vector<uint8_t>* records, int64_t* nobs, std::vector<std::string>* notes,
             std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "The file " + path + " cannot be opened: " + std::strerror(errno) + ".";
        return false;
    }
    struct stat sb{};
    fstat(fd, &sb);
    size_t size = (size_t)sb.st_size;
    const char* base = "";
    void* map = nullptr;
    if (size > 0) {
        map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) {
            ::close(fd);
            *error = "The file " + path + " cannot be read: " + std::strerror(errno) + ".";
            return false;
        }
        madvise(map, size, MADV_SEQUENTIAL);
        base = (const char*)map;
    }
    ::close(fd);
    struct Unmap {
        void* m;
        size_t n;
        ~Unmap() {
            if (m) munmap(m, n);
        }
    } unmap{map, size};

    auto failAt = [&](size_t off, const std::string& why) {
        int64_t line, col;
        position(base, off, &line, &col);
        *error = "File " + path + ", line " + std::to_string(line) + ", column " + std::to_string(col) + ": " + why + ".";
        return false;
    };

    size_t start = 0;
    if (size >= 3 && (unsigned char)base[0] == 0xEF && (unsigned char)base[1] == 0xBB && (unsigned char)base[2] == 0xBF)
        start = 3;

    // Row boundaries: a line end outside quotes ends a row.
    std::vector<uint64_t> rows;   // start offsets; the end of row r is rows[r+1] - 1
    {
        size_t i = start;
        rows.reserve(size / 64 + 2);
        while (i < size) {
            rows.push_back(i);
            const char* nl = (const char*)std::memchr(base + i, '\n', size - i);
            size_t e = nl ? (size_t)(nl - base) : size;
            if (std::memchr(base + i, '"', e - i)) {
                // Quotes on this line: walk it with the quote state until a line end outside.
                // Only a quote at the start of a field opens a quoted field.
                bool inq = false, fieldStart = true;
                size_t k = i, qopen = i;
                for (; k < size; ++k) {
                    char c = base[k];
                    if (inq) {
                        if (c == '"') {
                            if (k + 1 < size && base[k + 1] == '"') ++k;
                            else inq = false;
                        }
                        continue;
                    }
                    if (c == '\n') break;
                    if (c == '"' && fieldStart) {
                        inq = true;
                        qopen = k;
                        fieldStart = false;
                        continue;
                    }
                    fieldStart = c == ',';
                }
                if (inq) return failAt(qopen, "a quoted field is not closed");
                e = k;
            }
            i = e + 1;
        }
        rows.push_back(i);   // one past the line end of the last row (size + 1 without one)
    }
    if (rows.size() < 2) {
        *error = "File " + path + " is empty: a CSV file needs a header line.";
        return false;
    }
    auto rowEnd = [&](size_t r) { return base + std::min<uint64_t>(rows[r + 1] - 1, size); };

    // Header.
    std::vector<Field> fields;
    size_t badoff;
    std::string why;
    if (!splitRow(base + rows[0], rowEnd(0), &fields, &badoff, &why)) return failAt(rows[0] + badoff, why);
    const size_t ncol = fields.size();
    StoredLayout l;
    std::set<std::string> seen;
    for (size_t c = 0; c < ncol; ++c) {
        std::string raw = unescape(fields[c]);
        std::string name = repairName(std::string(trimBlanks(raw)), (int)c + 1);
        std::string base2 = name;
        for (int k = 1; seen.count(upperName(name)); ++k) {
            std::string suf = std::to_string(k);
            name = base2.substr(0, std::min(base2.size(), 32 - suf.size())) + suf;
        }
        seen.insert(upperName(name));
        if (name != raw)
            notes->push_back("Column " + std::to_string(c + 1) + " of " + path + " (\"" + raw + "\") is named " + name + ".");
        StoredVar v;
        v.name = name;
        l.vars.push_back(v);
    }
    // Data rows (a row of one empty field is a blank line: skipped unless there is one column).
    std::vector<size_t> datarows;
    datarows.reserve(rows.size());
    for (size_t r = 1; r + 1 < rows.size(); ++r) {
        const char* b = base + rows[r];
        const char* e = rowEnd(r);
        if (e > b && e[-1] == '\r') --e;
        if (e == b && ncol > 1) continue;
        if (e == b && r + 2 == rows.size()) continue;   // an empty last line
        datarows.push_back(r);
    }
    const int64_t n = (int64_t)datarows.size();
    const int nth = threadCount(opt.threads, n);

    std::vector<int> declared(ncol, 0);
    for (size_t c = 0; c < ncol; ++c) {
        auto it = opt.types.find(upperName(l.vars[c].name));
        if (it != opt.types.end()) declared[c] = it->second;
    }

    // Pass 1: split every row, read the numbers, measure the texts.
    std::vector<double> nums((size_t)n * ncol);
    std::vector<std::vector<ColInfo>> info((size_t)nth, std::vector<ColInfo>(ncol));
    std::vector<RowError> errs((size_t)nth);
    parallelRows(nth, n, [&](int t, int64_t a, int64_t b) {
        std::vector<Field> fs;
        std::vector<ColInfo>& ci = info[(size_t)t];
        RowError& er = errs[(size_t)t];
        for (int64_t i = a; i < b; ++i) {
            size_t r = datarows[(size_t)i];
            size_t bo;
            std::string w;
            if (!splitRow(base + rows[r], rowEnd(r), &fs, &bo, &w)) {
                er = RowError{i, rows[r] + bo, w};
                return;
            }
            if (fs.size() != ncol) {
                er = RowError{i, rows[r], "the row has " + std::to_string(fs.size()) + " fields, the header " + std::to_string(ncol)};
                return;
            }
            double* out = nums.data() + (size_t)i * ncol;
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
                if (!parseNumber(f.p, f.n, &out[c])) {
                    if (k.numeric) {
                        k.badrow = i;
                        k.badoff = (size_t)(f.p - base);
                    }
                    k.numeric = false;
                }
            }
        }
    });
    RowError first;
    for (const RowError& e : errs)
        if (e.row >= 0 && (first.row < 0 || e.row < first.row)) first = e;
    if (first.row >= 0) return failAt(first.off, first.why);

    // Types and lengths.
    std::vector<int> type(ncol);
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
        }
        if (declared[c] == 1 && !m.numeric)
            return failAt(m.badoff, "the field of numeric column " + l.vars[c].name + " is not a number");
        type[c] = declared[c] ? declared[c] : (m.numeric && !m.quoted) ? 1 : 2;
        if (type[c] == 2 && m.maxlen > 32767) {
            *error = "File " + path + ": column " + l.vars[c].name + " has a field longer than 32767 bytes.";
            return false;
        }
        l.vars[c].type = (uint8_t)type[c];
        l.vars[c].length = type[c] == 1 ? 8 : (int32_t)std::max<size_t>(1, m.maxlen);
        if (type[c] == 2) allnum = false;
    }
    assignOffsets(&l);
    if (allnum && l.reclen == (int32_t)(8 * ncol) && ncol > 0) {
        records->resize(nums.size() * 8);
        std::memcpy(records->data(), nums.data(), records->size());
    } else {
        // Pass 2: build the records; character fields are split out again.
        records->assign((size_t)n * (size_t)l.reclen, ' ');
        parallelRows(nth, n, [&](int, int64_t a, int64_t b) {
            std::vector<Field> fs;
            for (int64_t i = a; i < b; ++i) {
                uint8_t* rec = records->data() + (size_t)i * (size_t)l.reclen;
                size_t r = datarows[(size_t)i];
                size_t bo;
                std::string w;
                splitRow(base + rows[r], rowEnd(r), &fs, &bo, &w);
                for (size_t c = 0; c < ncol; ++c) {
                    const StoredVar& v = l.vars[c];
                    if (v.type == 1) {
                        std::memcpy(rec + v.offset, &nums[(size_t)i * ncol + c], 8);
                    } else if (fs[c].escapes) {
                        std::string s = unescape(fs[c]);
                        std::memcpy(rec + v.offset, s.data(), s.size());
                    } else {
                        std::memcpy(rec + v.offset, fs[c].p, fs[c].n);
                    }
                }
            }
        });
    }
    *layout = std::move(l);
    *nobs = n;
    return true;
}

std::string csvNumber(double v) {
    if (std::isnan(v)) {
        int k = zavmiss::kind(v);
        if (k == 0) return ".";
        return std::string(".") + (char)k;
    }
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

namespace {

bool needsQuotes(std::string_view s) {
    if (s.empty()) return true;
    if (s[0] == ' ' || s[0] == '\t') return true;
    for (char c : s)
        if (c == ',' || c == '"' || c == '\n' || c == '\r') return true;
    double d;
    return parseNumber(s.data(), s.size(), &d);
}

}  // namespace

bool writeCsv(int fd, const StoredLayout& l,
              const std::function<bool(const std::function<bool(const uint8_t*)>&)>& rows,
              std::string* error) {
    std::string out;
    out.reserve(1 << 20);
    bool ok = true;
    auto flush = [&]() {
        size_t i = 0;
        while (i < out.size()) {
            ssize_t w = ::write(fd, out.data() + i, out.size() - i);
            if (w < 0) {
                if (errno == EINTR) continue;
                *error = std::string("The CSV file cannot be written: ") + std::strerror(errno) + ".";
                return ok = false;
            }
            i += (size_t)w;
        }
        out.clear();
        return true;
    };
    auto text = [&](std::string_view s) {
        if (!needsQuotes(s)) {
            out.append(s);
            return;
        }
        out.push_back('"');
        for (char c : s) {
            if (c == '"') out.push_back('"');
            out.push_back(c);
        }
        out.push_back('"');
    };
    for (size_t c = 0; c < l.vars.size(); ++c) {
        if (c) out.push_back(',');
        text(l.vars[c].name);
    }
    out.push_back('\n');
    char buf[40];
    bool r = rows([&](const uint8_t* rec) {
        for (size_t c = 0; c < l.vars.size(); ++c) {
            const StoredVar& v = l.vars[c];
            if (c) out.push_back(',');
            if (v.type == 1) {
                double d;
                std::memcpy(&d, rec + v.offset, 8);
                if (std::isnan(d)) {
                    out += csvNumber(d);
                } else {
                    auto res = std::to_chars(buf, buf + sizeof buf, d);
                    out.append(buf, res.ptr);
                }
            } else {
                std::string_view s((const char*)rec + v.offset, (size_t)v.length);
                while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
                text(s);
            }
        }
        out.push_back('\n');
        if (out.size() >= (1u << 20)) return flush();
        return true;
    });
    if (!r && ok) {
        if (error->empty()) *error = "The rows of the data set cannot be read.";
        return false;
    }
    return ok && flush();
}

}  // namespace zavh::data
