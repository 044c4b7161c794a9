// The log handler that MORVEN installs in its KALDERA instance: KALDERA's messages, formatted
// through a host journal, converted to the session encoding and printed in the host log.
#pragma once

#include <cstddef>

#include "zav/kaldera.h"
#include "zav/toolkit.h"

// The handler record: eight words, of which KALDERA calls the first three.
struct ProcLogHandler {
    KLDR_LOGMSG logMsg;        // slot 0: morVen_LogMsg
    KLDR_LOGMSGEX logMsgEx;    // slot 1: morVen_LogMsgEx
    KLDR_LOGQUERY logQuery;    // slot 2: morVen_LogQuery
    VQJOURNAL* journal;        // "ProcLogHandler journal": formats the messages
    void* logobj;              // the log the messages go to (the host's log record; not released)
    void* reserved;            // 0
    KLDR_LOGMSG hook0;         // called first by slot 0 when set; 0x803FC004 leaves the message here
    KLDR_LOGMSGEX hook1;       // called first by slot 1 when set; 0x803FC004 leaves the message here
};
static_assert(sizeof(ProcLogHandler) == 64);
static_assert(offsetof(ProcLogHandler, journal) == 24 && offsetof(ProcLogHandler, logobj) == 32);
static_assert(offsetof(ProcLogHandler, hook0) == 48 && offsetof(ProcLogHandler, hook1) == 56);

constexpr int MORVEN_HOOK_PASS = (int)0x803FC004;     // a hook's answer: the handler prints
constexpr int MORVEN_LOG_TOOSMALL = (int)0x803FC0C9;  // the text does not fit the buffer

// Make a handler (from the step's allocator, with its own journal); null when any part fails.
ProcLogHandler* KLDR_CreateProcLogHandler();
// Release the handler's journal and the record.
void KLDR_DestroyProcLogHandler(ProcLogHandler* h);

// The three slots.
int morVen_LogMsg(KLDR_LOGHANDLER* h, int level, int id, va_list ap);
int morVen_LogMsgEx(KLDR_LOGHANDLER* h, int level, const char16_t* a, int64_t b, va_list ap);
int morVen_LogQuery(KLDR_LOGHANDLER* h, int code);
