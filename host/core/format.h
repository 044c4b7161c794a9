// The host format language: printf-like directives with the host's own additions.
//
//   %%            a percent sign
//   %d %i %u %x %o %c %p    integers, a character, a pointer (flags - + blank 0 #, width and
//                 precision with digits or *, length modifiers h l ll)
//   %f %e %g      doubles; a host missing value prints as "." (ordinary), "_" or its letter.
//                 %g without a precision prints up to 15 significant digits.
//   %s            8-bit zero-terminated text (%.*s: at most that many bytes; %W.Ps as printf)
//   %*s           counted 8-bit text: (int length, const char* text)
//   %*v           a variable name: (int length, const char* text); a name that is not a plain
//                 name (letters, digits, underscores, not starting with a digit) is written as a
//                 name literal 'name'n
//   %S %.*S %.*hS 16-bit text (char16_t*), zero-terminated or counted
//   %1z %2z %3z   level code (ERROR, WARNING, NOTE); kept in the output as the three
//                 characters, which the log writer turns into the line's prefix; %-2z marks a
//                 continuation line of a message; %*z takes the level from an int argument
//   %n  %-Nn      a new line, indented to the margin
//   %m            set the margin to the current column
//   %+Nt %-Nt %Nt N blanks / back N columns / to column N
//   %w            a place where the line writer may break a long line (kept as '\x01' when
//                 the caller asks for break marks, else dropped)
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

namespace zavh {

struct FormatOptions {
    bool keepBreaks = false;     // keep %w as '\x01'
    char missing = '.';          // the MISSING option: how an ordinary missing value prints
};

// Format with a va_list (consumed). The result is UTF-8.
std::string vformat(const char* fmt, va_list ap, const FormatOptions& opt = {});
std::string format(const char* fmt, ...);

// The printed form of a double, host missing values included ("%g" rules).
std::string formatNumber(double v, const FormatOptions& opt = {});

// 16-bit text conversions (UTF-16LE <-> UTF-8). Unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view s);
std::u16string toUtf16(std::string_view s);
size_t u16len(const char16_t* s);

// Width in columns of the prefix that a level code stands for ("ERROR: " is 7).
int levelPrefixWidth(int level);
const char* levelPrefix(int level);

// A plain name: letters, digits and underscores, not starting with a digit.
bool isPlainName(std::string_view name);

}  // namespace zavh
