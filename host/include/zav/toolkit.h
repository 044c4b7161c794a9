// The host toolkit object (host word 82) and the objects it makes: pools, journals, events,
// threads, tasks, the session transcoder, national-language converters and extensions.
//
// Every object is a record whose first word is its operation table; an operation takes the
// object first. The inline functions at the end call an operation by its usual name
// (poolAlloc(pool, ...) is pool->ops->poolAlloc(pool, ...)).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct VQTOOLKIT;
struct VQPOOL;
struct VQJOURNAL;
struct VQEVENT;
struct VQTASK;
struct VQTHREAD;
struct VQSES;
struct VQNLS;
struct VQCONV;

// Toolkit status codes.
constexpr int VQ_OK = 0;
constexpr int VQ_NOMEM = (int)0x803FC002;      // out of memory
constexpr int VQ_STOPPED = (int)0x803FC009;    // stopped, or no task to wait on
constexpr int VQ_BADARG = (int)0x803FC00A;     // an argument the operation cannot use
constexpr int VQ_NOTFOUND = (int)0x803FC00B;   // a name the toolkit does not know
constexpr int VQ_TOOSMALL = (int)0x803FE807;   // destination too small
constexpr int VQ_BADCHAR = (int)0x803FE808;    // a text that is not valid in its encoding
constexpr int VQ_SUBST = (int)0x803FE813;      // converted with substitute characters

// Journal severities.
constexpr int JNL_TEXT = 0;
constexpr int JNL_NOTE = 2;
constexpr int JNL_WARNING = 3;
constexpr int JNL_ERROR = 4;

// ---------------------------------------------------------------------------------------------
// Pools
struct VQPOOLSPEC {
    uint32_t flags;        // 0x80000000 always; 0x10000000 added for node pools
    uint32_t reserved;     // 0
    uint64_t initial;      // first block size in bytes, 0 for the default
};
constexpr uint32_t VQPOOL_ZERO = 0x80000000;   // poolAlloc flag: zero-filled block

struct VQPOOLOPS {
    void* (*poolAlloc)(VQPOOL* p, size_t size, uint32_t flags);   // block or null
    int (*poolFree)(VQPOOL* p, void* block);                      // 0
    int (*poolDestroy)(VQPOOL* p);                                // frees every block and the pool
};
struct VQPOOL {
    const VQPOOLOPS* ops;
};

// ---------------------------------------------------------------------------------------------
// Journals: kept messages (severity, 16-bit text), emitted to a sink on request.
// Formats are 16-bit texts in the host format language; arguments follow the format.
struct ZSINK;
struct VQJOURNALOPS {
    // Format into buf (capacity in units); *needed gets the full length. 0, or VQ_TOOSMALL
    // when the text was cut.
    int (*jnlFormat)(VQJOURNAL* j, const char16_t* fmt, int fmtlen, char16_t* buf, int cap,
                     int* needed, ...);
    // Add a message; fmtlen 0 or negative: the format is zero-terminated.
    int (*jnlMsg)(VQJOURNAL* j, int severity, const char16_t* fmt, int fmtlen, ...);
    // Format a message code's catalog text into buf, as jnlFormat.
    int (*jnlMsg2)(VQJOURNAL* j, int code, char16_t* buf, int cap, int* needed, ...);
    int (*jnlStatus)(VQJOURNAL* j, int severity, int code, ...);   // add a coded message
    int (*jnlHasText)(VQJOURNAL* j);                               // 1 when messages are kept
    int (*jnlClear)(VQJOURNAL* j);
    // Hand every kept message to the sink (its line routine, one call per line); with a null
    // sink, forget what was handed over. 0 or a status.
    int (*jnlToSink)(VQJOURNAL* j, int flags, int zero, ZSINK* sink, int64_t a, int64_t b,
                     int64_t c, int64_t d, int64_t e);
    int (*jnlQuery)(VQJOURNAL* j, int what, int64_t* value);      // 1: message count, 2: worst severity
    int (*jnlFree)(VQJOURNAL* j);
    int (*jnlVFormat)(VQJOURNAL* j, const char16_t* fmt, int fmtlen, char16_t* buf, int cap,
                      int* needed, va_list ap);
    int (*jnlVMsg2)(VQJOURNAL* j, int code, char16_t* buf, int cap, int* needed, va_list ap);
    int (*jnlVMsg)(VQJOURNAL* j, int severity, const char16_t* fmt, int fmtlen, va_list ap);
    int (*jnlVStatus)(VQJOURNAL* j, int severity, int code, va_list ap);
};
struct VQJOURNAL {
    const VQJOURNALOPS* ops;
};

// The sink record handed to jnlToSink; the host reads its first thirteen words.
struct ZSINK {
    char tag[8];                                                // "nevo", the rest zero
    void* w1;                                                   // zero
    int (*house1)();                                            // housekeeping
    int (*house2)();                                            // housekeeping
    void* w4;
    void* w5;
    int (*bytes)(ZSINK* s, const char* bytes, int64_t n);       // byte routine
    int (*line)(ZSINK* s, const char16_t* text, int64_t n, int severity);  // line routine
    void* w8_12[5];
    void* owner[8];                                             // from word 13: the owner's fields
};
static_assert(offsetof(ZSINK, bytes) == 6 * 8 && offsetof(ZSINK, line) == 7 * 8);
static_assert(offsetof(ZSINK, owner) == 13 * 8);

// ---------------------------------------------------------------------------------------------
// Events, tasks and threads
struct VQEVENTOPS {
    int (*eventPost)(VQEVENT* e, int status);          // signal with a status
    int (*eventTest)(VQEVENT* e, int* status);         // 1 when signalled (status through out)
    int (*eventReset)(VQEVENT* e);
    int (*eventFree)(VQEVENT* e);
};
struct VQEVENT {
    const VQEVENTOPS* ops;
};

struct VQTASKOPS {
    // Wait until one of the events is signalled; its index through out. Timeout in ms, -1 none.
    int (*taskWait)(VQTASK* t, int count, VQEVENT** events, int* index, uint8_t alertable,
                    int timeout);
};
struct VQTASK {
    const VQTASKOPS* ops;
};

struct VQTHREADSPEC {
    int (*entry)(void* arg);   // the thread's routine
    void* arg;                 // its argument
    VQEVENT* endevent;         // posted with the routine's result when it returns
    uint32_t flags;            // 0x80000000
};
struct VQTHREADOPS {
    int (*threadJoin)(VQTHREAD* t, int* result);       // wait for the end; frees the thread
};
struct VQTHREAD {
    const VQTHREADOPS* ops;
};

// ---------------------------------------------------------------------------------------------
// Texts: the session transcoder (16-bit <-> session encoding) and the NLS converters.
struct VQSESOPS {
    // 16-bit text (bytes) to the session encoding; VQ_TOOSMALL when dest is too small,
    // VQ_SUBST when characters were substituted.
    int (*sesTranscode)(VQSES* s, const char16_t* text, int64_t bytes, char* dest, int64_t cap,
                        int64_t* outlen, void* state);
    // Session-encoded text to 16-bit; cap and *outbytes in bytes.
    int (*sesToWide)(VQSES* s, const char* text, int64_t len, char16_t* dest, int64_t cap,
                     int64_t* outbytes, void* state);
};
struct VQSES {
    const VQSESOPS* ops;
    int32_t encoding;          // the session-encoding id (20: UTF-8)
};

struct VQNLSOPS {
    // A converter for an encoding id (20 UTF-8, 25 UTF-16LE); null when unknown.
    VQCONV* (*nlsConverter)(VQNLS* n, int encoding);
    int (*nlsConvFree)(VQNLS* n, VQCONV* c);
    // Convert between encodings; with dest null only *needed is computed.
    int (*nlsTranscode)(VQNLS* n, int fromenc, const void* text, int64_t bytes, VQCONV* to,
                        int64_t* needed, void* dest, int64_t cap);
    int (*nlsToWide)(VQNLS* n, VQCONV* from, const char* text, int64_t len, char16_t* dest,
                     int64_t cap, int64_t* outbytes);
    int (*nlsEncInfo)(VQNLS* n, int encoding, int what, int64_t* value);
};
struct VQNLS {
    const VQNLSOPS* ops;
};

// ---------------------------------------------------------------------------------------------
// Extensions: a loaded extension is an array of pointer-sized slots made by its factory. The
// loader fills slots 0-2 (0 the host's record of the library, 1 the toolkit, 2 the unload
// routine); slot 9 creates an instance for extensions that make instances.
using VQEXTUNLOAD = int (*)(void** ext);
constexpr int VQEXT_SLOT_LIB = 0;
constexpr int VQEXT_SLOT_TOOLKIT = 1;
constexpr int VQEXT_SLOT_UNLOAD = 2;
constexpr int VQEXT_SLOT_INSTANCE = 9;

// What a loader calls in an extension library:
//   int vqextent(VQTOOLKIT*)           once, before the factory;
//   void** <name>(void* first, VQJOURNAL* sink)   the factory, named like the library;
//   int vqvercn1(void* record)         the version record (208 bytes).
using VQEXTENT = int (*)(VQTOOLKIT*);
using VQFACTORY = void** (*)(void* first, VQJOURNAL* sink);

// ---------------------------------------------------------------------------------------------
// The toolkit object
struct VQTOOLKITOPS {
    VQPOOL* (*vqPoolCreate)(VQTOOLKIT* tk, const VQPOOLSPEC* spec, VQJOURNAL* j, const char* name);
    VQJOURNAL* (*vqJnlCreate)(VQTOOLKIT* tk, int flags);
    VQEVENT* (*vqEventCreate)(VQTOOLKIT* tk, int flags);
    VQTHREAD* (*vqThreadCreate)(VQTOOLKIT* tk, const VQTHREADSPEC* spec, int a, int b);
    VQTASK* (*vqTaskCurrent)(VQTOOLKIT* tk);
    VQTASK* (*vqTaskMain)(VQTOOLKIT* tk);
    // A named host value ("host.cpucount"); kind 3 is an 8-byte integer.
    int (*vqHostValue)(VQTOOLKIT* tk, const char16_t* name, int len, int kind, void* value,
                       int size);
    // System information by selector: 33 status word (u32), 46 memory available (a record of
    // a double byte count followed by an int32 selector).
    int (*vqSysInfo)(VQTOOLKIT* tk, int what, void* answer, uint32_t flags);
    void** (*vqExtensionLoad)(VQTOOLKIT* tk, const char16_t* name, int len, VQJOURNAL* sink);
    int (*vqExtensionUnload)(void** ext);
    int (*vqFormatText)(VQTOOLKIT* tk, void* objrec, const char16_t* fmt, int fmtlen,
                        char16_t* out, int cap, int* outlen, int zero, ...);
    int (*vqVFormatText)(VQTOOLKIT* tk, void* objrec, const char16_t* fmt, int fmtlen,
                         char16_t* out, int cap, int* outlen, int zero, va_list ap);
};
struct VQTOOLKIT {
    const VQTOOLKITOPS* ops;
    VQJOURNAL* vqJnlGlobal;    // the global journal
    VQSES* ses;                // the session transcoder
    VQNLS* nls;                // national-language services
};

// ---------------------------------------------------------------------------------------------
// Calls by name.
inline void* poolAlloc(VQPOOL* p, size_t size, uint32_t flags) { return p->ops->poolAlloc(p, size, flags); }
inline int poolFree(VQPOOL* p, void* block) { return p->ops->poolFree(p, block); }
inline int poolDestroy(VQPOOL* p) { return p->ops->poolDestroy(p); }

template <class... A>
inline int jnlFormat(VQJOURNAL* j, const char16_t* f, int fl, char16_t* b, int cap, int* need, A... a) {
    return j->ops->jnlFormat(j, f, fl, b, cap, need, a...);
}
template <class... A>
inline int jnlMsg(VQJOURNAL* j, int sev, const char16_t* f, int fl, A... a) {
    return j->ops->jnlMsg(j, sev, f, fl, a...);
}
template <class... A>
inline int jnlMsg2(VQJOURNAL* j, int code, char16_t* b, int cap, int* need, A... a) {
    return j->ops->jnlMsg2(j, code, b, cap, need, a...);
}
template <class... A>
inline int jnlStatus(VQJOURNAL* j, int sev, int code, A... a) { return j->ops->jnlStatus(j, sev, code, a...); }
inline int jnlHasText(VQJOURNAL* j) { return j->ops->jnlHasText(j); }
inline int jnlClear(VQJOURNAL* j) { return j->ops->jnlClear(j); }
inline int jnlToSink(VQJOURNAL* j, int flags, int zero, ZSINK* s, int64_t a = 0, int64_t b = 0,
                     int64_t c = 0, int64_t d = 0, int64_t e = 0) {
    return j->ops->jnlToSink(j, flags, zero, s, a, b, c, d, e);
}
inline int jnlQuery(VQJOURNAL* j, int what, int64_t* v) { return j->ops->jnlQuery(j, what, v); }
inline int jnlFree(VQJOURNAL* j) { return j->ops->jnlFree(j); }

inline int eventPost(VQEVENT* e, int status) { return e->ops->eventPost(e, status); }
inline int eventTest(VQEVENT* e, int* status) { return e->ops->eventTest(e, status); }
inline int eventReset(VQEVENT* e) { return e->ops->eventReset(e); }
inline int eventFree(VQEVENT* e) { return e->ops->eventFree(e); }
inline int taskWait(VQTASK* t, int n, VQEVENT** ev, int* idx, uint8_t alertable, int timeout) {
    return t->ops->taskWait(t, n, ev, idx, alertable, timeout);
}
inline int threadJoin(VQTHREAD* t, int* result) { return t->ops->threadJoin(t, result); }

inline int sesTranscode(VQSES* s, const char16_t* t, int64_t bytes, char* d, int64_t cap, int64_t* out, void* st) {
    return s->ops->sesTranscode(s, t, bytes, d, cap, out, st);
}
inline int sesToWide(VQSES* s, const char* t, int64_t len, char16_t* d, int64_t cap, int64_t* out, void* st) {
    return s->ops->sesToWide(s, t, len, d, cap, out, st);
}

inline VQPOOL* vqPoolCreate(VQTOOLKIT* tk, const VQPOOLSPEC* spec, VQJOURNAL* j, const char* name) {
    return tk->ops->vqPoolCreate(tk, spec, j, name);
}
inline VQJOURNAL* vqJnlCreate(VQTOOLKIT* tk, int flags) { return tk->ops->vqJnlCreate(tk, flags); }
inline VQEVENT* vqEventCreate(VQTOOLKIT* tk, int flags) { return tk->ops->vqEventCreate(tk, flags); }
inline VQTHREAD* vqThreadCreate(VQTOOLKIT* tk, const VQTHREADSPEC* spec, int a = 0, int b = 0) {
    return tk->ops->vqThreadCreate(tk, spec, a, b);
}
inline VQTASK* vqTaskCurrent(VQTOOLKIT* tk) { return tk->ops->vqTaskCurrent(tk); }
inline VQTASK* vqTaskMain(VQTOOLKIT* tk) { return tk->ops->vqTaskMain(tk); }
inline int vqHostValue(VQTOOLKIT* tk, const char16_t* name, int len, int kind, void* v, int size) {
    return tk->ops->vqHostValue(tk, name, len, kind, v, size);
}
inline int vqSysInfo(VQTOOLKIT* tk, int what, void* answer, uint32_t flags) {
    return tk->ops->vqSysInfo(tk, what, answer, flags);
}
inline void** vqExtensionLoad(VQTOOLKIT* tk, const char16_t* name, int len, VQJOURNAL* sink) {
    return tk->ops->vqExtensionLoad(tk, name, len, sink);
}
// Release an extension through its own slot 2.
inline int vqExtensionUnload(void** ext) {
    return ext ? reinterpret_cast<VQEXTUNLOAD>(ext[VQEXT_SLOT_UNLOAD])(ext) : 0;
}
