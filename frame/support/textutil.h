// Text utilities of the module frame (korvamod and morven).
//
// Small stateless routines for the host's text conventions:
//   - a field is a byte area of fixed width whose tail beyond the text holds blanks (0x20);
//     where a routine takes a negative width w, the field is instead zero-terminated with a
//     capacity of -w - 1 bytes (one byte is kept for the terminator);
//   - a counted text is a pointer and a length, with no terminator read or written; a null
//     pointer counts as an empty text;
//   - search routines return 0-based positions and -1 for "not found"; compare routines that
//     report a position return it 1-based and signed: -k when the first text orders below the
//     second at position k, +k when above, 0 when equal;
//   - 16-bit texts are UTF-16 code units (char16_t), whose blank is 0x0020;
//   - host missing values are doubles whose top 16 bits are all ones.
//
// The only host data read are the upper-case table (zav_host->upcase), the session locale
// (zav_host->locale: a case mapper there means a multi-byte session, whose case-blind work goes
// to the host routines xmbicmp and xmbcoll).
#pragma once

#include <cstdint>

// Status of zuitoar when the number does not fit its field.
constexpr int32_t ZU_NOFIT = static_cast<int32_t>(0x8000200D);

// ---- fixed-width fields and counted 8-bit texts -----------------------------------------------

// Moves min(srclen, capacity) bytes of src into the field dst (overlap-safe), then blank-pads
// (width >= 0) or zero-terminates (width < 0); a null src gives an empty field. Bytes moved.
int zumovpad(const char* src, uint32_t srclen, char* dst, int32_t width);

// Moves src into the blank-padded field dst of width >= 0 (overlap-safe); a length of 0 (or
// below) blanks the whole field without reading src. A negative width writes nothing.
void zumovpad2(const char* src, int32_t srclen, char* dst, int32_t width);

// Length of text without its trailing blanks; 0 for a null text or a length of 0 or below.
int64_t zulentrim(const char* text, int64_t len);

// Moves the non-blank part of a field: 'L'/'l' to the start, 'R'/'r' to the end, 'C'/'c' to
// the middle (an odd spare blank goes right); any other mode leaves it in place. On exit
// *nonblank holds its length and *start its offset (0 and 0 for an all-blank field); either
// pointer may be null.
void zujustify(char* field, int32_t width, int mode, int32_t* nonblank, int32_t* start);

// zujustify without the start offset: the non-blank length.
int32_t zutrimlen(char* field, int32_t width, int mode);

// Concatenates n counted texts, passed as n pairs (const char* text, int length), into the
// field dst, each cut to the space left, with the separator byte between consecutive pieces
// while space is left (sep < 0: none). Blank-pads (width >= 0) or zero-terminates (width < 0).
// Bytes written, separators included.
int32_t zucatx(char* dst, int32_t width, int sep, int n, ...);

// Collapses every run of byte c in text into one c, in place. len >= 1: the freed tail is
// blanked and the result is len; len < 0: the text is zero-terminated, and the result is its
// new length; len 0: 0.
int32_t zusqueeze(char* text, int32_t len, int c);

// Writes the decimal digits of v (with '-' when negative) to dst, no terminator (at most 11
// bytes). Their count.
int zuitoa(int32_t v, char* dst);

// Writes v right-justified into the blank-filled field of width bytes. 0, or ZU_NOFIT with the
// field all '*' when the digits and sign do not fit.
int32_t zuitoar(int32_t v, char* field, int32_t width);

// ---- case-blind and ordered comparison --------------------------------------------------------

// 1 when the texts are equal without regard to case (same length), else 0. Multi-byte
// sessions: the host's xmbicmp.
int zueqci(const char* a, int32_t la, const char* b, int32_t lb);

// Case-blind blank-padded comparison: signed 1-based position of the first difference, 0 when
// equal. Multi-byte sessions: the host's xmbcoll (x is handed to it).
int zucmpci(const char* a, int32_t la, const char* b, int32_t lb, void* x);

// Blank-padded comparison of raw unsigned bytes: signed 1-based position of the first
// difference, 0 when equal; a null text is empty.
int64_t zucmppad(const char* a, int64_t la, const char* b, int64_t lb);

// Compares the keys at byte offset off of two records: kind < 0 doubles (host missing values
// below every number, in the order ._ . .A ... .Z), kind 0 signed 32-bit integers, kind > 0
// that many unsigned bytes. -1, 0 or 1.
int32_t zucmpkey(const void* a, const void* b, int32_t kind, int32_t off);

// ---- searching 8-bit texts --------------------------------------------------------------------

// Position of the first byte equal to c; -1 when none, for a null text or a length <= 0.
int32_t zuindexc(const char* text, int32_t len, int c);

// Position of the first byte different from c; -1 when none, for a null text or a length <= 0.
int32_t zuspanc(const char* text, int32_t len, int c);

// Position of the first byte of text not in set; -1 when every byte is in it or the text is
// empty; 0 for an empty set and a text that is not.
int64_t zuindexs(const char* text, int64_t len, const char* set, int64_t setlen);

// Position of the first occurrence of pat (patlen < 0: zero-terminated); 0 for an empty
// pattern; -1 when absent, for an empty text or a pattern longer than the text.
int32_t zuindex(const char* text, int32_t len, const char* pat, int32_t patlen);

// 1 when every byte of text equals c (also for a length <= 0), else 0.
int zuallchr(int c, const char* text, int32_t len);

// ---- 16-bit texts -----------------------------------------------------------------------------

// Units before the zero unit; 0 for null.
int64_t zuwlen(const char16_t* text);

// Position of the first occurrence of pat; 0 for an empty pattern; -1 when absent, for an empty
// text or a pattern longer than the text.
int64_t zuwindex(const char16_t* text, int64_t len, const char16_t* pat, int64_t patlen);

// Position of the first unit different from u; 0 for a null or empty text; -1 when every unit
// is u.
int64_t zuwspanc(const char16_t* text, int64_t len, char16_t u);

// Length of text without its trailing 16-bit blanks; 0 for a null text or a length <= 0.
int64_t zuwlentrim(const char16_t* text, int64_t len);

// ---- arrays and numbers -----------------------------------------------------------------------

// 1 when any of the n doubles is a NaN (every host missing value is one); 0 for n < 1.
int zuanymiss(const double* x, int64_t n);

// 1 when any of the n doubles is a NaN or an infinity: a value no fit can use (an infinity read
// from a file is unusable as a missing value is); 0 for n < 1.
int zuanynotfinite(const double* x, int64_t n);

// 1 when any of the n doubles has its top 16 bits all ones (a host missing value); 0 for n < 1.
int zuendmark(const double* x, int64_t n);

// Writes n copies of the value of width bytes one after another at dst.
void zurepl(const void* value, int32_t width, void* dst, int64_t n);

// Widens a number stored in its n highest-order bytes (n at most 8): zeroes *dst and copies the
// n bytes into its n highest-order bytes (the last n in memory). 0.
int zuputcnt(const void* stored, int32_t n, double* dst);

// The larger of two integers.
int32_t zumax(int32_t a, int32_t b);

// The smaller of two integers.
int32_t zumin2(int32_t a, int32_t b);
