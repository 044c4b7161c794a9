// Format routine sub-table (ZRT_FMT): format resolution, format names, formatters.
//
// Formats of this host: BEST (BESTw.), plain w.d, COMMAw.d, DOLLARw.d for numbers and $w. for
// character values. One formatting routine makes every formatted value, so a value formatted by
// a get request, a formatter or a catalog writer has the same bytes. Numeric formatted values
// are right-justified in the format's width; character ones are left-justified.
// Missing values: "." (the MISSING option's character) for the ordinary missing value, the
// letter for .A-.Z, "_" for ._, each right-justified.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/host.h"
#include "zav/rt_core.h"

struct ZDATASET;

constexpr int ZST_FMTNOTFOUND = (int)0x8001D831;   // xfmtfind: the format is not known
constexpr int ZST_FMTWIDTH = (int)0x803FE80E;      // formatter: the value did not fit; stars
                                                   // (or a shorter form) were written

// The parameter block of a formatter: filled by the caller before the format routine runs.
struct ZFMTPARM {
    int32_t width;         // 0: the width to format in
    int32_t decimals;      // 4: decimals
    const void* in;        // 8: the input: a double (input kind 1) or text (kinds 2, 3)
    int64_t inlen;         // 16: input length: 8, or the text's length in units
    void* out;             // 24: the output buffer
    int64_t outcap;        // 32: its capacity in units (bytes, or 16-bit units for kind 2)
    int64_t outlen;        // 40: out: the output's length in units
};
static_assert(offsetof(ZFMTPARM, in) == 8 && offsetof(ZFMTPARM, outlen) == 40);
static_assert(sizeof(ZFMTPARM) == 48);

// A formatter (xfmtnew), held by the variable's descriptor (ZVARDESC::formatter).
struct ZFORMATTER {
    int (*format)(ZFORMATTER* f);    // 0: format parm.in into parm.out; 0, ZST_FMTWIDTH or a status
    int (*release)(ZFORMATTER* f);   // 8: release the attached object (object becomes null)
    int32_t inkind;                  // 16: 1 a double, 2 16-bit text, 3 session-encoded text
    int32_t outkind;                 // 20: 2 16-bit text, 3 session-encoded text
    ZFMTPARM parm;                   // 24: the parameter block
    void* object;                    // 72: the attached formatter object (vqefmt), or null
    char fmtname[32];                // 80: the format, blank-padded
    int32_t fmtw;                    // 112: its width
    int32_t fmtd;                    // 116: its decimals
    uint8_t type;                    // 120: 1 numeric, 2 character
    uint8_t pad121_[7];
    void* host;                      // 128: host-private
};
static_assert(offsetof(ZFORMATTER, inkind) == 16 && offsetof(ZFORMATTER, parm) == 24);
static_assert(offsetof(ZFORMATTER, object) == 72 && offsetof(ZFORMATTER, host) == 128);
static_assert(sizeof(ZFORMATTER) == 136);

// Format information (xfmtinfo).
struct ZFMTINFO {
    int32_t kind;          // 0: 1 numeric format, 2 character format
    int32_t minw;          // 4: smallest width
    int32_t maxw;          // 8: largest width
    int32_t defw;          // 12: default width
    int32_t maxd;          // 16: largest decimals
    int32_t defd;          // 20: default decimals
};
static_assert(sizeof(ZFMTINFO) == 24);

// Slots of the vqefmt extension (after the loader's slots 0-2):
//   slot 3  void* fmtObjNew(void** ext, ZLOCALE* locale): a formatter object for the locale
//   slot 4  int fmtObjFree(void* obj)
//   slot 5  int fmtObjFormat(void* obj, const char* fmt, int fmtlen, int w, int d, int type,
//                            const void* in, int64_t inlen, char16_t* out, int64_t cap,
//                            int64_t* outlen): format one value as 16-bit text
constexpr int VQEFMT_SLOT_OBJNEW = 3;
constexpr int VQEFMT_SLOT_OBJFREE = 4;
constexpr int VQEFMT_SLOT_FORMAT = 5;
constexpr int VQEFMT_SLOTS = 6;

struct ZRTFMT {
    // Resolve the formats of variables (kind 'F' formats, 'I' informats): each descriptor gets
    // its format id and formatted width. 0, or ZST_FMTNOTFOUND after an ERROR naming the
    // variable and format (the variable then formats as BEST12. or $w.).
    int (*xfmtres)(ZDATASET* ds, int kind, const int32_t* numbers, int count);
    // The name of a resolved format id: a host-owned 32-byte blank-padded field ("" for an
    // unknown id).
    const char* (*xfmtname)(void* task, int fmtid);
    // 0 when the format name (without width; trailing blanks ignored) is known, else
    // ZST_FMTNOTFOUND.
    int (*xfmtfind)(void* task, const char* name, int len, int kind);
    // Make a formatter for variable number of ds and hang it in the descriptor. With a vqefmt
    // extension (ext non-null) the formatter writes 16-bit text (output kind 2) through the
    // extension and takes character input as 16-bit text; without, it reads and writes
    // session-encoded text (kinds 1 or 3 in, 3 out). 0 or a status.
    int (*xfmtnew)(void* task, ZLOCALE* locale, ZDATASET* ds, int kind, int number, int one,
                   int zero, void** ext);
    // Release a formatter made by xfmtnew (its attached object too).
    int (*xfmtdel)(void* formatter);
    // Split a format text ("COMMA12.2", "$8.", "BEST.") into name (32 bytes, blank-padded),
    // width and decimals (-1 when not given). 0 or ZST_BADARG.
    int (*xfmtparse)(const char* text, int len, char* name, int* width, int* decimals);
    // Information on a format name; base gets null. 0 or ZST_FMTNOTFOUND.
    int (*xfmtinfo)(void* task, const char* name, int len, int kind, ZFMTINFO* info, void** base);
    // Format one value with a format (name, width, decimals) into out (capacity cap bytes); the
    // length through outlen. type 1: value points at a double; type 2: at text of vlen bytes.
    // 0, ZST_FMTWIDTH (stars written) or a status.
    int (*xfmtvalue)(const char* name, int namelen, int w, int d, int type, const void* value,
                     int vlen, char* out, int cap, int* outlen);
    // The session locale record.
    ZLOCALE* (*xlocale)(int zero);
};
