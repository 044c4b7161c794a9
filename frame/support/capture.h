// Output sinks for host journals: capture of a journal's text into a buffer (or a callback),
// and its writing to the log line by line; the routine that does nothing.
//
// Both sinks build a ZSINK (zav/toolkit.h) whose fields from word 13 are their own:
//   capture: callback, 8-bit buffer, capacity (bytes, or 16-bit units for wide capture), used
//            length, callback context, converter, a zero word, 16-bit buffer;
//   log:     destination handle, converter, flags.
#pragma once

#include <cstdint>

#include "zav/calls.h"

// The capture callback: (context, text, length). Wide capture hands 16-bit text with its
// length in bytes.
using ZUCAPCB = void (*)(void* ctx, const char* text, int64_t len);

// Capture flags.
constexpr int ZUCAP_WIDE = 0x1;   // capture 16-bit text (CR LF after each line)
constexpr int ZUCAP_UTF8 = 0x2;   // transcode to encoding 20 instead of the session encoding

// zulogcall flags.
constexpr int ZULOG_LEVEL = 0x1;    // write each line as a line with its level code honoured
constexpr int ZULOG_PRINT = 0x4;    // write through xfputlp instead of xfputl
constexpr int ZULOG_TAGCOLON = 0x8; // a leading tag and colon become the line's level code

struct ZUCAPFLD {            // capture fields (ZSINK words 13 to 20)
    ZUCAPCB callback;        // 13: callback or null
    char* buf8;              // 14: 8-bit capture buffer or null
    int64_t cap;             // 15: capacity: bytes, or 16-bit units for wide capture
    int64_t used;            // 16: length used so far
    void* cbctx;             // 17: callback context
    VQCONV* conv;            // 18: transcoding converter or null
    void* zero;              // 19: zero
    char16_t* buf16;         // 20: 16-bit capture buffer or null
};
static_assert(sizeof(ZUCAPFLD) == 8 * 8);

struct ZULOGFLD {            // log fields (ZSINK words 13 to 15)
    void* dest;              // 13: destination handle (0 or the session's task handle)
    VQCONV* conv;            // 14: transcoding converter or null
    uint32_t flags;          // 15: ZULOG_* flags
    uint32_t pad_;
};

// Capture a journal's text. On entry *inout (when given) is the capacity of buf; on exit the
// length captured. 0, or 1 when the journal refused the sink (no converter is left behind).
int zucapture(VQJOURNAL* j, void* buf, int64_t* inout, ZUCAPCB callback, void* ctx, int flags);

// Write a journal's text to the log through dest. 0 (also when the journal holds no text), or
// 0x80000805 when the journal refused the sink.
int zulogcall(void* dest, VQJOURNAL* j, int flags);

// The sink routines (exposed for the tests).
int zucapline(ZSINK* s, const char16_t* text, int64_t n, int severity);
int zucapbytes(ZSINK* s, const char* bytes, int64_t n);
int zucapwide(ZSINK* s, const char16_t* text, int64_t n, int severity);
int zulogline(ZSINK* s, const char16_t* text, int64_t n, int severity);
int zulogbytes(ZSINK* s, const char* bytes, int64_t n);

// Does nothing; 0.
int zunull();

// Status of zulogcall when the journal refuses the sink.
constexpr int ZULOG_REFUSED = (int)0x80000805;
