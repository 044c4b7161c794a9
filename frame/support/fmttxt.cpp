/*
 * Builds a variable's format text, such as BEST12., in 16-bit units, and separately wraps a
 * variable-flag call so that descriptors carry a mark while it runs. The text is printed in the
 * session encoding first and converted last. The two functions share no state.
 */
#include "frame/support/fmttxt.h"

#include <cstdlib>
#include <cstring>

#include "frame/support/messages.h"
#include "frame/support/textutil.h"

namespace {

constexpr int kTextArea = 1024;
constexpr int kNoteFound = (int)0x82FFCBEF;      // the format is known
constexpr int kNoteNotFound = (int)0x82FFCBEE;   // the format is not known
constexpr uint16_t kCarried = 0x0400;            // descriptor flag of a variable being carried

}  // namespace

int zfmttxt(const ZVARDESC* d, ZFMTOUT* out) {
    void* task = ztaskhandle();
    const char* name = "";
    int32_t namelen = 0;
    // Stays false unless a format id was looked up, so a name from the descriptor, or the BEST
    // default, leaves out->found at 0.
    bool asked = false;
    int status = 0;
    if (d->fmtid >= 1) {
        name = xfmtname(task, d->fmtid);
        namelen = name ? (int32_t)zulentrim(name, 32) : 0;
        if (!name) name = "";
        asked = true;
        status = xfmtfind(task, name, 32, 'F');
    } else if (d->fmtlen > 0) {
        name = d->fmtname;
        namelen = d->fmtlen;
    }
    int32_t width = d->fwidth;
    // A numeric variable without a format id gets BEST12. even if the descriptor carries a name;
    // an fmtd of 2 makes it BEST12.2.
    if (d->type == ZVT_NUM && d->fmtid < 1) {
        name = "BEST";
        namelen = 4;
        width = 12;
    }
    out->width = width;
    char text[kTextArea];
    int len = d->type == ZVT_NUM && d->fmtd >= 1 ? xsfmt(text, kTextArea, "%*s%i.%i", namelen, name, width, (int)d->fmtd)
                                                   : xsfmt(text, kTextArea, "%*s%i.", namelen, name, width);
    if (len < 0 || len > kTextArea - 1) return 1;
    if (len > out->cap) return 1;
    if (len == 0) {
        out->len = 0;
        out->buf = nullptr;
        return 0;
    }
    int64_t bytes = 0;
    // The capacity counts 16-bit units but the conversion works in bytes, hence cap * 2 here and
    // bytes / 2 below.
    if (sesToWide(ztoolkit()->ses, text, len, out->buf, out->cap * 2, &bytes, nullptr) != 0) return 1;
    out->len = bytes / 2;
    // The host answers ZST_FMTNOTFOUND (0x8001D831) for a format it does not know.
    out->found = asked && (status & 0x803FFFFF) != (ZST_FMTNOTFOUND & 0x803FFFFF) ? 1 : 0;
    if (out->note) zmsgnum(out->found ? kNoteFound : kNoteNotFound, (int)out->len, out->buf);
    return 0;
}

int zoutvflg(ZPUTREQ* put, ZDATASET* in, const int* list, int count, int flags) {
    int32_t dbms = 0;
    xoinfo(in, ZOI_DBMS, &dbms);
    if (dbms == 0) return xvflags(put, in, list, count, flags);
    int32_t n = 0;
    if (!list) xoinfo(in, ZOI_NVARS, &n);
    int32_t total = list ? count : n;
    // Mark every listed variable, call, unmark.
    auto each = [&](auto fn) {
        for (int32_t i = 0; i < total; ++i) {
            // An entry of -3 marks variable 3; without a list, variables 1 to n are marked and
            // count plays no part.
            int number = list ? std::abs(list[i]) : i + 1;
            ZVARDESC* desc = nullptr;
            if (xvname(in, number, &desc) == 0 && desc) fn(desc);
        }
    };
    each([](ZVARDESC* v) { v->flags |= kCarried; });
    int rc = xvflags(put, in, list, count, flags);
    // Runs whatever rc is, so a failed call does not leave the mark behind.
    each([](ZVARDESC* v) { v->flags &= (uint16_t)~kCarried; });
    return rc;
}
