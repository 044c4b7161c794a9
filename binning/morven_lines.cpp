/*
 * Sends the module's messages to the host log or, while a capture lives on the calling thread, to
 * the lines of that capture, if it has any. morVen_WriteLines later replays held lines in order
 * and adds their warnings to the step's count.
 */
#include "binning/morven_lines.h"

#include "zav/calls.h"

namespace {

thread_local morVenCapture* t_capture = nullptr;   // the innermost capture of this thread

}  // namespace

// Captures nest through outer_, so they must end in reverse order of their making.
morVenCapture::morVenCapture(morVenLines* lines) : outer_(t_capture), lines_(lines) { t_capture = this; }

morVenCapture::~morVenCapture() { t_capture = outer_; }

bool morVen_Capturing() { return t_capture != nullptr; }

void morVen_VLog(bool warning, const char* fmt, va_list ap) {
    morVenCapture* cap = t_capture;
    if (!cap) {
        zrt_core()->xvlogf(fmt, ap);
        return;
    }
    if (!cap->lines_) return;
    // The text exactly as the log would have formatted it (its level code still in front).
    va_list again;
    // The first pass uses up ap, so a second one needs its own copy.
    va_copy(again, ap);
    char local[512];
    const int n = zrt_core()->xvsfmt(local, (int)sizeof local, fmt, ap);
    std::string text;
    // n leaves out the closing zero: 511 characters fit local, 512 take a second pass with 513
    // bytes.
    if (n < (int)sizeof local) {
        text.assign(local, (size_t)n);
    } else {
        text.resize((size_t)n + 1);
        zrt_core()->xvsfmt(text.data(), n + 1, fmt, again);
        text.resize((size_t)n);
    }
    va_end(again);
    cap->lines_->texts.push_back(std::move(text));
    if (warning) ++cap->lines_->nwarn;
}

int morVen_Log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    morVen_VLog(false, fmt, ap);
    va_end(ap);
    return 0;
}

int morVen_LogWarning(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    morVen_VLog(true, fmt, ap);
    va_end(ap);
    return 0;
}

void morVen_WriteLines(morVenCtx* ctx, const morVenLines& lines) {
    for (const std::string& t : lines.texts) xlogf("%*s", (int)t.size(), t.data());
    ctx->nwarn += lines.nwarn;
}
