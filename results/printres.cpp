// The report of a fit: the dispatch between the least-squares report (zolsfit) and the
// likelihood report, and the fit-status notes of empty class levels.
#include <algorithm>
#include <cstring>
#include <vector>

#include "design/desrec.h"
#include "fitting/fitwork.h"
#include "frame/state/zstate.h"
#include "frame/support/messages.h"
#include "results/lsqfit.h"
#include "results/mlreport.h"
#include "results/report.h"
#include "results/tabreq.h"
#include "zav/calls.h"

namespace {

constexpr int kSet = 675;

// The name of class variable v as a counted text.
void varname(const ZSTATE* st, int32_t v, const char** text, int* len) {
    const ZDESVAR& var = st->desctx.design->classv[v];
    *text = var.vdesc && var.vdesc->name ? var.vdesc->name : "";
    *len = var.vdesc && var.vdesc->name ? var.vdesc->namelen : 0;
}

// Issue a catalogued message to the log and, with tooutput, as a note of the output.
template <class... A>
void note(ZSTATE* st, int32_t tooutput, int number, A... args) {
    if (tooutput && st->outmgr) {
        OUTITEM it[3] = {outInt(OUTK_SPACE, 1), outChar(OUTK_JUSTIFY, 'l'),
                         outTextObj(OUTK_TEXT, xtmsga(kSet, number, args...))};
        ztreqsend(static_cast<ZOUTOBJ*>(st->outmgr), OUTREQ_NOTE, 3, it);
    }
    xmsgn(kSet, number, args...);
}

}  // namespace

int32_t zprintres(ZSTATE* st) {
    if (st->linear) return 0;
    return zmlreport(st);
}

void zprtconv(ZSTATE* st, int32_t tooutput, ZNOTEENT* list) {
    const ZDESREC* d = st->desctx.design;
    for (ZNOTEENT* n = list; n; n = n->nextent) {
        if (!n->inmodel || n->nvar < 0 || n->nvar >= d->nclass) continue;
        const ZDESVAR& v = d->classv[n->nvar];
        const char* name;
        int nlen;
        varname(st, n->nvar, &name, &nlen);
        const int32_t w = std::max(v.keyw, 16);
        std::vector<char> text((size_t)w);
        bool refempty = false;
        for (int32_t i = 0; i < n->nempty; ++i) {
            const int32_t l = n->emptylv[i];
            int32_t len = zleveltext(st, n->nvar, l, text.data(), w, false);
            note(st, tooutput, 318, nlen, name, len, text.data());
            if (l == v.ref) refempty = true;
        }
        if (st->coding == 2 || !refempty) continue;
        int number = v.paramcode == ZPC_REF ? 317 : v.paramcode == ZPC_EFFECT ? 319 : 0;
        if (!number) continue;
        int32_t len = zleveltext(st, n->nvar, v.ref, text.data(), w, false);
        note(st, tooutput, number, nlen, name, len, text.data(), nlen, name);
        st->rc = std::max(st->rc, ZRC_WARN);
    }
}
