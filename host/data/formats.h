// Formats of the host and the one routine that formats a value.
//
// Numeric formats: BESTw. (1-32, default 12), w.d (plain; 1-32), COMMAw.d (2-32, default 6),
// DOLLARw.d (2-32, default 6). Character: $w. (1-32767, default: the value's length).
// A formatted value is exactly w characters: numbers right-justified, text left-justified.
// Every path that formats a value (get requests, formatters, xfmtvalue, PROC TIRN, the CSV and
// listing writers) calls formatValue, so the same value gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zavh::data {

enum class FormatKind { None, Best, Plain, Comma, Dollar, Char };

struct FormatSpec {
    FormatKind kind = FormatKind::None;
    int width = 0;         // 0: the format's default
    int decimals = 0;
    std::string name;      // upper case, without width: "BEST", "", "COMMA", "DOLLAR", "$"
};

// Parse a format text ("COMMA12.2", "8.3", "$10.", "BEST."); false with an error text.
bool parseFormat(std::string_view text, FormatSpec* out, std::string* error);
// Make a spec from a name (without width), a width and decimals (0: defaults).
bool makeFormat(std::string_view name, int width, int decimals, FormatSpec* out, std::string* error);
// Is the name (without width, trailing blanks ignored) a format of this host?
bool knownFormat(std::string_view name);
// The text of a spec ("COMMA12.2", "$8.", "BEST12.").
std::string formatText(const FormatSpec& f);
// The default spec of a variable: BEST12. for numbers, $length. for text.
FormatSpec defaultFormat(int type, int length);
// The width a spec gives (its width, else its default for a variable of that length).
int formatWidth(const FormatSpec& f, int length);

// The digits of |v| with d decimals (d from 0 to 340), a value exactly halfway between two such
// texts rounded away from zero, as ROUND rounds (the C library rounds such a tie to even): the
// rounding of every fixed-point number the host prints.
std::string fixedDigits(double v, int d);
// printf's "%.*E" of v with the given decimals, and "%.*G" with p significant digits (1 to 15),
// rounded the same way.
std::string scientificText(double v, int decimals);
std::string generalText(double v, int p);

// Format a number (host missing values included). Returns false when the value did not fit and
// stars (or a shorter form) were written.
bool formatNumber(const FormatSpec& f, double v, std::string* out);
// Format text of len bytes with a character format (or $len. for FormatKind::None).
void formatText(const FormatSpec& f, const char* text, size_t len, std::string* out);

// Format ids (xfmtres, xfmtname): one per distinct spec, from 1.
int formatId(const FormatSpec& f);
bool formatById(int id, FormatSpec* out);

}  // namespace zavh::data
