// The OUT= columns of one data-set role: the procedure's variables, named and labelled from the
// naming bridge's base texts by kind prefix, then a copy of the role's input variables.
#include <algorithm>
#include <cstring>
#include <vector>

#include "design/desrec.h"
#include "fitting/fitwork.h"
#include "frame/state/zstate.h"
#include "frame/support/messages.h"
#include "frame/support/prefix.h"
#include "frame/support/textutil.h"
#include "results/decpass.h"
#include "results/outby.h"
#include "results/outcols.h"
#include "results/report.h"
#include "zav/calls.h"
#include "zav/nnmsr.h"

namespace {

constexpr int kSet = 675;

// Kinds of the output variables (name and label prefixes).
enum : int {
    K_R = 7, K_E = 8, K_P = 9, K_I = 10, K_F = 11, K_RS = 13, K_RT = 14, K_RD = 15, K_RDS = 16, K_RDT = 17,
    K_U = 28, K_PLC = 37, K_PUC = 38
};

// Declares the procedure's columns of one OUT= data set.
struct Declarer {
    ZPUTREQ* put;
    double level = 0.95;   // confidence level of PLC_ and PUC_

    // A column of kind k from a base name and a base label, bound to cell (numeric, or character
    // of width w).
    void col(int k, const ZNMTEXT* name, const ZNMTEXT* label, void* cell, int32_t w = 0) {
        char nbuf[32], lbuf[256];
        const ZOUTNAME n = zoutname(k, name, label, nbuf, lbuf, level);
        zoutcol(put, std::string_view(nbuf, n.namelen), std::string_view(lbuf, n.labellen), 0, w, cell);
    }
};

const ZNMTEXT* slot(ZNMTEXT** s, int32_t i = 0) { return s ? s[i] : nullptr; }

}  // namespace

ZOUTNAME zoutname(int k, const ZNMTEXT* name, const ZNMTEXT* label, char* nbuf, char* lbuf, double level) {
    ZTEXTFLD nout{32, 0, 0, nbuf}, lout{256, 0, 0, lbuf};
    // The base name reserves room for the longest prefix: the prefix of this kind fills the end
    // of that room, so the name reads prefix and variable name.
    const int p = zpfxname[k] ? (int)std::strlen(zpfxname[k]) : 0;
    const int skip = name && name->len > ZNM_PREFIXROOM ? std::max(ZNM_PREFIXROOM - p, 0) : 0;
    ZTEXTFLD nsrc{0, (uint16_t)(name ? name->len - skip : 0), 0, const_cast<char*>(name ? name->text + skip : "")};
    ZTEXTFLD lsrc{0, (uint16_t)(label ? label->len : 0), 0, const_cast<char*>(label ? label->text : "")};
    zprefix(k, &nsrc, &lsrc, &nout, &lout, level);
    return {nout.len, lout.len};
}

int32_t zoutvars(ZSTATE* st, ZROLE* role, int32_t kind, int32_t w) {
    ZFITWORK* fw = zfitwork(st);
    ZDATASET* in = role->src.ds;
    const bool score = role->src.role == ZROLE_SCORE;
    // The target is present when the role is not SCORE and its data set has the target.
    bool target = !score;
    if (target && kind != 0 && st->targetix >= 0 && role->src.fulllist)
        target = role->src.fulllist[st->targetix] != nullptr;
    int32_t nin = 0;
    if (in) xoinfo(in, ZOI_NVARS, &nin);
    const int32_t n = st->target && kind == 2 ? st->target->nlev : 1;
    int count = 0;
    if (kind == 0) count = score ? 1 : role->stdres ? 8 : 4;
    else if (kind == 1) count = (score ? 3 : role->stdres ? 10 : 6) - (target ? 0 : 1) + 1;
    else count = (target ? n + 3 : n + 2) + 1 + (role->clim ? 2 * n : 0) + (score ? 0 : n) + (role->stdres ? n : 0);
    const ZOUTBY* by = zoutby(st);
    const int32_t nby = by ? by->n : 0;
    count += 1 + (st->selmethod != 0 ? 1 : 0) + nin + (st->decision ? kDecCols : 0) + nby;
    ZPUTREQ* put = nullptr;
    if (xvputi(role->outds, count, 32, &put) != 0 || !put) {
        zoutrepost();
        return 1;
    }
    role->outreq = put;
    // The BY variables first: the group whose model scored the row. The data set's own
    // variables of those names are not carried again; in the training data they hold the same
    // values, while other data are scored whole by every group's model.
    std::vector<int32_t> byin((size_t)nby, 0);
    zoutbycols(st, put, in, byin.data());
    if (in && !zroletraining(st, role))
        for (int32_t i = 0; i < nby; ++i)
            if (byin[(size_t)i] > 0) {
                const ZVARDESC* v = by->vars[i];
                xmsgn(kSet, 758, (int)zulentrim(in->libref, 8), in->libref, (int)in->memlen, in->memname,
                      (int)v->namelen, v->name);
            }
    Declarer dc{put};
    double* o = fw->outrow;
    if (st->selmethod != 0) zoutcol(put, "_STEP_", {}, 591, 0, &o[0]);
    zoutcol(put, "_WARN_", {}, 596, 4, fw->outwarn);
    const ZNMTEXT* base = slot(fw->nmbase);
    if (kind == 0 || kind == 1) dc.col(K_P, base, slot(fw->lbbase), &o[2]);
    if (kind != 0 && fw->outtgt) {
        const ZNMTEXT* lab = kind == 2 ? slot(fw->lbinto) : slot(fw->lbbase);
        if (target) dc.col(K_F, base, lab, fw->outtgt, std::max(w, 1));
        dc.col(K_I, base, lab, fw->outtgt + w, std::max(w, 1));
        const int32_t ulen = st->target && st->target->vdesc ? st->target->vdesc->length : 8;
        const bool unum = !st->target || !st->target->vdesc || st->target->vdesc->type == ZVT_NUM;
        dc.col(K_U, base, lab, fw->outtgt + 2 * w, unum ? 0 : ulen);
    }
    if (!score) {
        const ZNMTEXT* lab = kind == 2 ? slot(fw->lbinto) : slot(fw->lbbase);
        dc.col(K_E, base, lab, &o[1]);
    }
    if ((kind == 0 || kind == 1) && !score) {
        dc.col(K_R, base, slot(fw->lbbase), &o[3]);
        if (role->stdres) {
            dc.col(K_RS, base, slot(fw->lbres), &o[4]);
            dc.col(K_RT, base, slot(fw->lbres), &o[5]);
        }
        dc.col(K_RD, base, slot(fw->lbres), &o[6]);
        if (role->stdres) {
            dc.col(K_RDS, base, slot(fw->lbres2), &o[7]);
            dc.col(K_RDT, base, slot(fw->lbres2), &o[8]);
        }
    }
    if (kind == 2) {
        for (int32_t i = 0; i < n; ++i) dc.col(K_P, slot(fw->nmlev, i), slot(fw->lbbase, i), &o[2 + i]);
        if (role->clim && fw->outcl) {
            dc.level = 1.0 - role->clalpha;
            for (int32_t i = 0; i < n; ++i) dc.col(K_PLC, slot(fw->nmlev, i), slot(fw->lbres2, i), &fw->outcl[i]);
            for (int32_t i = 0; i < n; ++i) dc.col(K_PUC, slot(fw->nmlev, i), slot(fw->lbres2, i), &fw->outcl[n + i]);
        }
        if (!score) {
            for (int32_t i = 0; i < n; ++i) dc.col(K_R, slot(fw->nmlev, i), slot(fw->lbbase, i), &o[n + 2 + i]);
            if (role->stdres)
                for (int32_t i = 0; i < n; ++i) dc.col(K_RS, slot(fw->nmlev, i), slot(fw->lbres, i), &o[2 * n + 2 + i]);
        }
    }
    if (kind == 2) zdeccols(static_cast<ZDEC*>(st->decision), put, base, slot(fw->lbinto), target);
    if (kind == 0) zdeccols(static_cast<ZDEC*>(st->decision), put, base, slot(fw->lbbase), target);
    // The role's input variables follow the procedure's.
    if (in && nin > 0) {
        int all = 0;
        xvallvr(in, &all);
        std::vector<int> list;
        for (int32_t i = 0; i < nin; ++i)
            if (std::find(byin.begin(), byin.end(), i + 1) == byin.end()) list.push_back(i + 1);
        if (!list.empty() && xvflags(put, in, list.data(), (int)list.size(), 0) == ZST_DUPVAR) {
            xmsgn(kSet, 746);
            st->rc = std::max(st->rc, ZRC_WARN);
        }
    }
    return xvpute(put) != 0 ? 1 : 0;
}
