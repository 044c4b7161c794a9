// The CSV writer: rows of a data set as CSV text that reads back to the same values.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "host/data/csv.h"
#include "host/data/csv_field.h"
#include "zav/missing.h"

namespace zavh::data {

// The CSV text of a number or missing value.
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

// True when a text must be quoted to read back as the same text.
bool needsQuotes(std::string_view s, char delim) {
    if (s.empty()) return true;
    if (s[0] == ' ' || s[0] == '\t') return true;
    for (char c : s)
        if (c == delim || c == '"' || c == '\n' || c == '\r') return true;
    double d;
    return readCsvValue(s.data(), s.size(), &d) != CsvValue::Text;
}

// Write a layout's rows as CSV (see writeCsv); allocation failures are thrown.
bool writeRows(int fd, const StoredLayout& l,
               const std::function<bool(const std::function<bool(const uint8_t*)>&)>& rows,
               std::string* error, char delim) {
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
        if (!needsQuotes(s, delim)) {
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
        if (c) out.push_back(delim);
        text(l.vars[c].name);
    }
    out.push_back('\n');
    char buf[40];
    int64_t obs = 0;
    bool r = rows([&](const uint8_t* rec) {
        ++obs;
        for (size_t c = 0; c < l.vars.size(); ++c) {
            const StoredVar& v = l.vars[c];
            if (c) out.push_back(delim);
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
                // The file must read back as it was written, and the reader takes UTF-8 text
                // only: a value that is not (a character cut by SUBSTR, or by a length too short
                // for it) is refused rather than written as a file that cannot be read.
                size_t bad = 0;
                const bool nul = std::memchr(s.data(), 0, s.size()) != nullptr;
                if (nul || !validUtf8(s.data(), s.size(), &bad)) {
                    *error = "The CSV file cannot be written: the value of variable " + v.name + " in observation " +
                             std::to_string(obs) +
                             (nul ? std::string(" holds a NUL byte")
                                  : " is not UTF-8 text (its byte " + std::to_string(bad + 1) +
                                        " begins no whole character, as where SUBSTR or a short length cut one)") +
                             ", and a CSV file holds UTF-8 text only.";
                    ok = false;
                    return false;
                }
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

}  // namespace

// Write a layout's rows as CSV (see csv.h).
bool writeCsv(int fd, const StoredLayout& l,
              const std::function<bool(const std::function<bool(const uint8_t*)>&)>& rows,
              std::string* error, char delim) {
    try {
        return writeRows(fd, l, rows, error, delim);
    } catch (const std::bad_alloc&) {
        *error = "The CSV file cannot be written: out of memory.";
        return false;
    }
}

}  // namespace zavh::data
