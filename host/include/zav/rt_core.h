// Core routine sub-table (ZRT_CORE): log and messages, completion codes, host status reports,
// system options, debug values, callbacks, module loading, time and the floating-point raise.
//
// Format texts use the host format language (see host/core/format.h): printf-like directives
// plus "%1z"/"%2z"/"%3z" (level code: ERROR, WARNING, NOTE) at the start of a log line,
// "%*z" (level from an int argument), "%*s" and "%*v" (counted text and variable name: int
// length, then the text), "%n" (new line), "%-2n" (new line indented by 2), "%m" (mark the
// indentation column), "%w" (a place where a long line may be broken), "%+2t"/"%-1t" (column
// moves), "%S" and "%.*S" (16-bit texts). User texts always travel as arguments, never as
// formats.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "zav/host.h"

struct ZRTCORE {
    // Log and messages --------------------------------------------------------------------
    int (*xlogf)(const char* fmt, ...);                     // one log line, level code honoured
    int (*xvlogf)(const char* fmt, va_list ap);             // xlogf with a va_list
    int (*xlogtxt)(void* task, const char* text, int len);  // a finished text as a log line;
                                                            // a leading level code is honoured
    int (*xmsgn)(int set, int number, ...);                 // catalog message (set, number)
    int (*xrcmsg)(int zero, int status);                    // a host status code as a message
    void (*xbug)(const char* fmt, ...);                     // internal error: an ERROR line
    int (*xsfmt)(char* buf, int size, const char* fmt, ...);  // format into buf; length
    int (*xvsfmt)(char* buf, int size, const char* fmt, va_list ap);
    // Completion codes: keeps the highest; on the step thread 1008 and above end the step.
    int (*xsteprc)(int code, int zero);
    int (*xstepget)();                                      // the step's completion code so far
    // The refused size of the last failed allocation (0 when none).
    int64_t (*xerrget)();
    void (*xerrset)(int64_t size);
    // Floating point: report an exception of kind ZFPKIND. The step ends with an error naming
    // it, unless an optimizer evaluation is running, which then counts as not computable.
    void (*xfpraise)(int kind);

    // Step life ---------------------------------------------------------------------------
    void (*xprocbeg)(void* task);                           // once per step, before any output
    int (*xtermcb)(void (*cb)(void* arg), void* arg);       // call cb when the step ends
    int (*xmkcb)(void* routine, void** out, void* task, void* module);  // host-callable form
    int (*xrelease)(void* callable);                        // release a host-callable form
    double (*xtime)();                                      // wall-clock seconds
    double (*xthrclock)();                                  // CPU seconds of the calling thread

    // System options and macro variables ----------------------------------------------------
    // The option's text by name (NUL-terminated, host-owned, valid for the step) and its length
    // through len; null when the option is unset.
    const char* (*xoptstr)(const char* name, int* len);
    // The option's number, by name (name may be null) or by option number.
    int (*xoptnum)(const char* name, int number, double* value, void* task);
    // The option's text into buf: on entry *len is the capacity, on exit the text's length.
    // 0 answered; a positive status is a warning and still an answer; negative refused.
    int (*xoptget)(const char* name, int number, char* buf, int* len, void* task);
    // Read an integer from text: optional sign, digits. 0 with *value and the characters used.
    int (*xdbgval)(const char* text, int len, int flags, int* used, int64_t* value);
    // Macro variables: the value or null; its length through len.
    const char* (*xsymget)(const char* name, int namelen, int* len);
    void* (*xsymctx)();                                     // the macro-symbol context

    // Texts ---------------------------------------------------------------------------------
    void (*xupcase)(char* text, int len);                   // upper-case in place (session rules)
    int (*xmbicmp)(const char* a, int la, const char* b, int lb);         // 1 equal case-blind
    int (*xmbcoll)(const char* a, int la, const char* b, int lb, void* x);  // collating order

    // Modules ------------------------------------------------------------------------------
    // Load a host module by its 8-character name from the module directory (names with path
    // separators are refused); the handle through out. 0 or a negative status.
    int (*xmodload)(void** out, const char* name, int flags, int a, int b, int c);
    int (*xmodentry)(void* module, void** entry);           // the module's entry routine
    int (*xmodfree)(void* module);                          // unload
    int (*xsetmode)(int mode);                              // host mode flag; returns the old one

    // Names ----------------------------------------------------------------------------------
    // Make the name in the blank-padded field of width bytes a valid variable name under the
    // VALIDVARNAME option (V7: letters, digits and underscores, not beginning with a digit, at
    // most 32 characters; V6: the same with at most 8; ANY: any printable text of at most 32
    // bytes, not beginning with a blank). A NUL in the field ends the name. Characters that
    // are not allowed become underscores, a name that would begin with a digit gets a leading
    // underscore, an empty name becomes "_". The field is rewritten blank-padded; nothing is
    // written beyond its width. Returns the name's length.
    int (*xmkname)(char* name, int width);

    // Numerics --------------------------------------------------------------------------------
    // Sweep pivot k of the packed symmetric matrix a of order n (element (i, j), j <= i, at
    // i(i+1)/2 + j). status holds one character per pivot, '1' swept and '0' not; work has room
    // for n doubles. The pivot is left alone when its diagonal d is not above the tolerance
    // (tol >= 0: the signed d is compared; tol < 0: |d| against -tol); otherwise it is swept,
    // its status flips and the result is 1 ('1' then means swept). A swept block holds its
    // inverse, an element of an unswept row in a swept column the coefficient of that row on the
    // swept pivots; sweeping a swept pivot again restores it. 0 when the pivot was left alone,
    // a negative status for a pivot outside 0..n-1.
    int (*xsweep)(double* a, int k, int n, char* status, double* work, double tol);

    // Programs ------------------------------------------------------------------------------
    // Submit a program text (len bytes, negative: measured) to run when the running step has
    // ended, in the order submitted; what it writes goes to the log and the listing as usual.
    // flags 1 (quiet): its completion codes do not count toward the run's. 0 queued.
    int (*xsubmit)(const char* text, int64_t len, int flags);

    // BLAS --------------------------------------------------------------------------------------
    // The BLAS library's work buffer: a BLAS or LAPACK call of level 2 or 3 takes one, and the
    // library waits for ever for a buffer it cannot map (under an address-space limit). Call
    // xblasbegin before such a call and xblasend after it: 0 go on; otherwise the buffer cannot
    // be had, the step has run out of memory (the ERROR is written, code 1016 recorded; on the
    // step thread xblasbegin does not return) and the caller makes neither the call nor
    // xblasend. Calls are not nested on a thread.
    int (*xblasbegin)();
    void (*xblasend)();
};

// Status codes of the host.
constexpr int ZST_NOTFOUND = (int)0x8001F82D;   // a variable that a data set does not have
constexpr int ZST_NOHANDLER = (int)0x80008001;  // no output handler for a request code
constexpr int ZST_BADARG = (int)0x80008002;     // a malformed request or argument
constexpr int ZST_BADNAME = (int)0x80008003;    // a name that cannot become a path
constexpr int ZST_NOMODULE = (int)0x80008004;   // a module or extension that cannot be loaded
