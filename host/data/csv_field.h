// The values of CSV fields: numbers and missing values as the reader takes them, and the
// checks of text (UTF-8) and of a separator.
#pragma once

#include <cstddef>
#include <string_view>

namespace zavh::data {

// How a field reads as a number.
enum class CsvValue {
    Text,         // not a number nor a missing value
    Number,       // a number or a missing value
    OutOfRange,   // a number beyond the range of doubles, read as the nearest (infinity or zero)
};

// Read a field as a number: blanks and tabs around it are ignored; the empty field, "." and the
// missing markers (NA, N/A, NaN, NULL, #N/A, <NA>, any case) are the ordinary missing value,
// ".A"-".Z" and "._" the special ones. On exit *v holds the value unless the field is Text.
CsvValue readCsvValue(const char* p, size_t n, double* v);

// How a field reads, as readCsvValue says, without making its value where that can be seen from
// its characters alone (a sign, then digits and at most one point, not long): the cheaper test
// of a column's type.
CsvValue csvValueKind(const char* p, size_t n);

// True when a field is a sign ('+' or '-'), then digits with at most one point among them and at
// least one digit, below 300 characters: a number within the range of doubles that from_chars
// reads whole (a number beyond it needs over 300 digits). Inline: the first pass of a CSV read
// asks it of every field.
inline bool plainDecimal(const char* p, size_t n) {
    if (n == 0 || n >= 300) return false;
    size_t i = p[0] == '-' || p[0] == '+' ? 1 : 0;
    int digits = 0, points = 0;
    for (; i < n; ++i) {
        const unsigned d = (unsigned char)p[i] - '0';
        if (d < 10) ++digits;
        else if (p[i] == '.') ++points;
        else return false;
    }
    return digits > 0 && points <= 1;
}

// True when [p, p+n) is UTF-8; otherwise false with the offset of the first bad byte in *bad.
bool validUtf8(const char* p, size_t n, size_t* bad);

// The printable name of a separator for messages ("a semicolon (;)", "a tab").
std::string_view delimiterName(char d);

}  // namespace zavh::data
