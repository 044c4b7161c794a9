// The log lines of a variable binned on a worker thread: held while the variable is binned and
// written to the log afterwards, in the order of the variables, so that a run on several
// threads writes the same log as a run on one.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "binning/morven_ctx.h"

struct morVenLines {
    std::vector<std::string> texts;   // formatted texts, each with its level code
    int32_t nwarn = 0;                // warnings among them
};

// While it lives, the messages of the module on this thread go to lines (null: they are
// dropped) instead of the log.
class morVenCapture {
public:
    explicit morVenCapture(morVenLines* lines);
    ~morVenCapture();
    morVenCapture(const morVenCapture&) = delete;
    morVenCapture& operator=(const morVenCapture&) = delete;

private:
    morVenCapture* outer_;   // the capture it replaced on this thread
    morVenLines* lines_;
    friend void morVen_VLog(bool warning, const char* fmt, va_list ap);
};

// A message of the module in the host's log formats (xlogf): to the log, or to the lines of
// the capture of this thread. warning: it counts as a warning of the step (ctx->nwarn when it
// is written at once, the lines' nwarn when it is held).
void morVen_VLog(bool warning, const char* fmt, va_list ap);
// Whether the messages of this thread are held (a warning then is counted by its lines).
bool morVen_Capturing();

// morVen_VLog with its arguments (a message, or a warning); returns 0.
int morVen_Log(const char* fmt, ...);
int morVen_LogWarning(const char* fmt, ...);

// Write the held lines to the log and add their warnings to the step's count.
void morVen_WriteLines(morVenCtx* ctx, const morVenLines& lines);
