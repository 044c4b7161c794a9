// The model and design set-up of a step: everything that depends on the model but not on a BY
// group, and the opening of the test, validation and score data sets against the design.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "design/dalloc.h"
#include "design/desrow.h"
#include "design/readers.h"
#include "design/relation.h"
#include "frame/setup/services.h"
#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"
#include "zav/nlobr.h"

namespace {

void raise(ZSTATE* st, int code) { st->rc = std::max(st->rc, code); }

template <class T>
T* alloc(int64_t n) {
    auto* p = static_cast<T*>(zdalloc(zav_host->galloc, std::max<int64_t>(n, 1), sizeof(T), ZA_ZERO));
    if (!p) xsteprc(ZRC_NOMEM, 0);
    return p;
}

// A descriptor's name as a counted text.
int nameLen(const ZVARDESC* vd) { return vd ? (int)vd->namelen : 0; }
const char* nameText(const ZVARDESC* vd) { return vd && vd->name ? vd->name : ""; }

// A variable of a data set by the name of a descriptor of the training data; null when absent.
ZVARDESC* lookup(ZDATASET* ds, const ZVARDESC* like) {
    int num = 0;
    ZVARDESC* vd = nullptr;
    if (!like || xvfind(ds, nameText(like), nameLen(like), &num, 0) != 0) return nullptr;
    if (xvname(ds, num, &vd) != 0 || !vd) return nullptr;
    vd->number = num;
    return vd;
}

// The INEST= reader: _TYPE_ and every parameter name looked up first; the get request is
// declared only when all of them are there (a missing one is reported and ends the step).
int inestReader(ZSTATE* st) {
    auto* in = static_cast<ZINEST*>(st->inest);
    // A nominal target's row holds k intercepts and k slopes per design column.
    const int32_t n = st->nominal ? st->nparm * (1 + st->nresp) : st->nparm + st->nresp;
    int32_t* nums = alloc<int32_t>(n + 1);
    bool missing = false;
    auto find = [&](const char* name, int len, int32_t* out) {
        int num = 0;
        if (xvfind(in->ds, name, len, &num, 0) != 0 || num <= 0) {
            xmsgn(675, 410, len, name);
            missing = true;
        }
        *out = num;
    };
    find("_TYPE_  ", 6, &nums[0]);
    // An intercept of a likelihood model is also found as "Intercept" (the first), "Intercept<j>",
    // "INTERCEP" (the first) or the eight-character form (INTERCE1).
    auto intercept = [&](int32_t j, int32_t* out) {
        const ZCTEXT& name = zfitwork(st)->parname[j - 1];
        const int w = st->nparm < 10 ? 7 : st->nparm < 100 ? 6 : st->nparm < 1000 ? 5 : 4;
        char alt[3][24];
        std::snprintf(alt[0], sizeof alt[0], j == 1 ? "Intercept" : "Intercept%i", (int)j);
        std::snprintf(alt[1], sizeof alt[1], "INTERCEP");
        std::snprintf(alt[2], sizeof alt[2], "%.*s%i", w, "INTERCEPT", (int)j);
        alt[2][8] = 0;
        int num = 0;
        if (xvfind(in->ds, name.text, name.len, &num, 0) == 0 && num > 0) return void(*out = num);
        for (int a = 0; a < 3; ++a) {
            if (a == 1 && j != 1) continue;
            if (xvfind(in->ds, alt[a], (int)std::strlen(alt[a]), &num, 0) == 0 && num > 0) return void(*out = num);
        }
        find(name.text, name.len, out);
    };
    for (int32_t i = 0; i < n; ++i) {
        const ZCTEXT& name = zfitwork(st)->parname[i];
        if (!st->linear && i < st->nparm) {
            if (!st->noint) intercept(i + 1, &nums[i + 1]);
            continue;
        }
        find(name.text, name.len, &nums[i + 1]);
    }
    if (missing) {
        raise(st, ZRC_FAIL);
        xsteprc(ZRC_FAIL, 0);
        return 1;
    }
    xvsele(in->ds);
    if (xvgeti(in->ds, n + 1, &in->get) != 0) return 1;
    in->values = alloc<double>(n);
    xvgetd(in->get, nums[0], 0, in->type, 8, ZGK_RAW, 0, 0);
    for (int32_t i = 0; i < n; ++i)
        if (nums[i + 1] > 0) xvgetd(in->get, nums[i + 1], 0, &in->values[i], 8, ZGK_NUM, 0, 0);
    xvgete(in->get);
    xmfree(zav_host->galloc, nums, -1, 4);
    return 0;
}

// The variable list of the training data: class, continuous, responses, frequency.
void trainingLists(ZSTATE* st) {
    ZDESCTX* x = &st->desctx;
    ZDESREC* d = x->design;
    const int32_t n = d->nclass + d->ncontv + x->nrespvar + st->ndecvar + 1;
    ZVARDESC** list = alloc<ZVARDESC*>(n);
    int32_t k = 0;
    for (int32_t i = 0; i < d->nclass; ++i) list[k++] = d->classv[i].vdesc;
    for (int32_t i = 0; i < d->ncontv; ++i) list[k++] = d->contv[i].vdesc;
    for (int32_t i = 0; i < x->nrespvar + st->ndecvar; ++i) list[k++] = x->respvar[i].vdesc;
    st->trainsrc.frflag = 0;
    if (st->hasfreq && x->freqvar) {
        list[k++] = x->freqvar->vdesc;
        st->trainsrc.frflag = 1;
    }
    st->trainsrc.kind = zlevelscounted(st) ? ZDK_LEVEL : ZDK_TRAIN;
    st->trainsrc.ds = st->train;
    st->trainsrc.fulllist = list;
    if (st->ndecvar == 0) {
        st->trainsrc.shortlist = list;
    } else {
        ZVARDESC** shortl = alloc<ZVARDESC*>(n);
        int32_t j = 0;
        for (int32_t i = 0; i < d->nclass + d->ncontv + x->nrespvar; ++i) shortl[j++] = list[i];
        if (st->trainsrc.frflag) shortl[j++] = list[k - 1];
        st->trainsrc.shortlist = shortl;
    }
}

// Measure the longest trimmed level text of every class variable.
void classWidths(ZSTATE* st) {
    ZDESREC* d = st->desctx.design;
    st->clswidth = alloc<int32_t>(d->nclass);
    for (int32_t i = 0; i < d->nclass; ++i) {
        const ZDESVAR& v = d->classv[i];
        int32_t w = 0;
        for (int32_t l = 0; l < v.nlev; ++l)
            if (v.levtext && v.levtext[l]) w = std::max<int32_t>(w, (int32_t)zulentrim(v.levtext[l], v.keyw));
        st->clswidth[i] = w;
    }
}

// Counted effect names and the model kind.
void effectNames(ZSTATE* st) {
    ZDESREC* d = st->desctx.design;
    auto* names = alloc<ZEFFNAME>(d->nmeff);
    bool cross = false, cont = false, cls = false;
    int32_t maxcont = 0;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        names[e].room = 32;
        names[e].len = (uint16_t)(m.mename ? std::strlen(m.mename) : 0);
        names[e].text = m.mename;
        cross |= m.mencross > 0;
        cont |= m.mencont > 0;
        cls |= m.menall > 0;
        maxcont = std::max(maxcont, m.mencont);
    }
    st->effnames = names;
    // Kind 0 without a crossed class variable and a continuous product: class variables that are
    // only nested (x(a)) leave the kind at 0.
    st->modelkind = (!cross && maxcont <= 1) ? 0 : (cont ? 1 : 0) + (cls ? 2 : 0);
}

// The cache of coding rows (rowcellcache): for every class effect its coding row for every
// level cell (mixed radix over its class variables, the last varying fastest).
void codingRowCache(ZSTATE* st) {
    ZDESCTX* x = &st->desctx;
    ZDESREC* d = x->design;
    st->rowcellix = alloc<int32_t>(2 * (int64_t)std::max(d->nclass, 1));
    int32_t* nlev = st->rowcellix;
    int32_t* cur = st->rowcellix + d->nclass;
    for (int32_t i = 0; i < d->nclass; ++i) nlev[i] = d->classv[i].nlev;
    st->rowcellcache = alloc<double*>(d->nmeff);
    for (int32_t e = 0; e < d->nmeff; ++e) {
        ZMEFF& m = d->meff[e];
        d->effval[e].value = 1.0;
        if (m.menclass == 0) continue;
        int64_t cells = 1;
        for (int32_t j = 0; j < m.menclass; ++j) cells *= std::max(nlev[m.meclassl[j]], 0);
        if (cells <= 0 || m.mencol <= 0) continue;
        double* rows = alloc<double>(cells * m.mencol);
        for (int64_t c = 0; c < cells; ++c) {
            int64_t rest = c;
            for (int32_t j = m.menclass - 1; j >= 0; --j) {
                const int32_t k = nlev[m.meclassl[j]];
                cur[m.meclassl[j]] = (int32_t)(rest % k);
                x->levix[m.meclassl[j]] = cur[m.meclassl[j]];
                rest /= k;
            }
            if (!(d->desflags & ZDF_REDUCED)) {
                int32_t cell = m.mecells ? m.mencells : -1;
                for (int32_t r = 0; m.mecells && r < m.mencells; ++r) {
                    const int32_t* row = m.mecells + (int64_t)r * m.menclass;
                    int32_t j = 0;
                    while (j < m.menclass && row[j] == x->levix[m.meclassl[j]]) ++j;
                    if (j == m.menclass) {
                        cell = r;
                        break;
                    }
                }
                d->effval[e].cell = cell;
            }
            zdeseff(x, e, rows + c * m.mencol);
        }
        st->rowcellcache[e] = rows;
    }
}

// INCLUDE= and START= against RULE=: an effect forced into every model (or in the starting model)
// must not contain an effect that selection starts outside the model. False after the messages.
bool hierarchyCheck(ZSTATE* st) {
    const ZDESREC* d = st->desctx.design;
    const int32_t m = d->nmeff;
    if (!st->anysel || st->hierrule == 0 || (st->include <= 0 && st->start <= 0)) return true;
    auto status = [&](int32_t e) { return e < st->include ? '0' : e < st->start ? '1' : '2'; };
    auto needsOutside = [&](int32_t i) {
        for (int32_t j = 0; j < m; ++j) {
            const int32_t r = st->hiertype == 1 ? zhierrelc(&d->meff[i], &d->meff[j]) : zhierrel(&d->meff[i], &d->meff[j]);
            if (r == ZREL_CONTAINS && status(j) == '2') return true;
        }
        return false;
    };
    bool ok = true;
    for (int32_t i = 0; i < std::min(st->include, m); ++i)
        if (needsOutside(i)) {
            xmsgn(675, 565);
            ok = false;
        }
    for (int32_t i = 0; i < std::min(st->start, m); ++i)
        if (needsOutside(i)) {
            xmsgn(675, 564);
            ok = false;
        }
    if (!ok) raise(st, 112);
    return ok;
}

}  // namespace

int zdsopen(ZSTATE* st, ZDESCTX* x, ZROLE* role, ZDATASRC* src, int mode) {
    static const int missMsg[] = {0, 813, 815, 817}, typeMsg[] = {0, 814, 816, 818};
    ZDESREC* d = x->design;
    ZDATASET* ds = src->ds;
    const char* dsn = zdsname(ds);
    bool ok = true;
    const int32_t n = d->nclass + d->ncontv + x->nrespvar + st->ndecvar + 1;
    ZVARDESC** list = src->fulllist;
    int32_t k = 0;
    auto missing = [&](const ZVARDESC* like) {
        xmsgn(675, missMsg[mode], nameLen(like), nameText(like), dsn);
        ok = false;
    };
    auto wrongType = [&](const ZVARDESC* like) {
        xmsgn(675, typeMsg[mode], nameLen(like), nameText(like), dsn);
        ok = false;
    };
    for (int32_t i = 0; i < d->nclass; ++i) {
        const ZVARDESC* like = st->trainsrc.fulllist[k];
        ZVARDESC* vd = lookup(ds, like);
        if (!vd) {
            if (!(mode == 3 && i == st->targetix)) missing(like);
        } else if (mode == 3 && role && role->coded && vd->type != ZVT_NUM) {
            wrongType(like);
        }
        list[k++] = vd;
    }
    for (int32_t i = 0; i < d->ncontv; ++i) {
        const ZVARDESC* like = st->trainsrc.fulllist[k];
        ZVARDESC* vd = lookup(ds, like);
        if (!vd)
            missing(like);
        else if (like && vd->type != like->type)
            wrongType(like);
        list[k++] = vd;
    }
    for (int32_t i = 0; i < x->nrespvar + st->ndecvar; ++i) {
        const ZVARDESC* like = st->trainsrc.fulllist[k];
        ZVARDESC* vd = lookup(ds, like);
        if (!vd) {
            // A cost variable the data set lacks leaves its costs missing there (the decision
            // passes say so); the step does not stop for it.
            const bool cost = i >= x->nrespvar;
            if (!cost && !(mode == 3 && i == 0 && st->targetix < 0)) missing(like);
        } else if (like && vd->type != like->type) {
            wrongType(like);
        }
        list[k++] = vd;
    }
    // The frequency variable.
    src->frflag = 0;
    ZVARDESC* frvar = nullptr;   // a frequency variable read by a get request of its own
    const int flen = (int)zulentrim(st->freqname.text, std::clamp<int>(st->freqname.len, 0, 32));
    auto findFreq = [&](const char* name, int len) -> ZVARDESC* {
        int num = 0;
        ZVARDESC* vd = nullptr;
        if (len <= 0 || xvfind(ds, name, len, &num, 0) != 0 || xvname(ds, num, &vd) != 0) return nullptr;
        if (vd) vd->number = num;
        return vd;
    };
    if (mode != 3) {
        if (st->hasfreq || flen) {
            ZVARDESC* vd = findFreq(st->freqname.text, flen);
            if (!vd) {
                xmsgn(675, mode == 1 ? 803 : 805, flen, st->freqname.text);
            } else if (vd->type != ZVT_NUM) {
                xmsgn(675, mode == 1 ? 804 : 806, flen, st->freqname.text);
                raise(st, 4);
            } else if (st->hasfreq) {
                src->frflag = 1;
                list[k++] = vd;
            } else {
                src->frflag = 2;
                frvar = vd;
            }
        }
    } else {
        const int rlen = role ? (int)zulentrim(role->freqname, role->freqlen) : 0;
        if (rlen == 0 || (rlen == flen && zueqci(role->freqname, rlen, st->freqname.text, flen))) {
            if (st->hasfreq || rlen) {
                ZVARDESC* vd = findFreq(st->freqname.text, flen);
                if (!vd) {
                    if (st->hasfreq) {
                        src->frflag = 1;
                        list[k++] = nullptr;
                    }
                    if (src->role != ZROLE_SCORE) xmsgn(675, 807, flen, st->freqname.text, dsn);
                } else if (vd->type != ZVT_NUM) {
                    xmsgn(675, 808);
                    raise(st, 4);
                } else if (st->hasfreq) {
                    src->frflag = 1;
                    list[k++] = vd;
                } else {
                    src->frflag = 2;
                    frvar = vd;
                }
            }
        } else {
            ZVARDESC* vd = findFreq(role->freqname, rlen);
            if (!vd) {
                xmsgn(675, 809, rlen, role->freqname, dsn);
                ok = false;
            } else if (vd->type != ZVT_NUM) {
                xmsgn(675, 808);
                raise(st, 4);
            } else {
                src->frflag = 2;
                frvar = vd;
            }
        }
    }
    (void)n;
    if (src->frflag == 2 && frvar) {
        if (xvgeti(ds, 1, &src->frget) == 0) {
            xvgetd(src->frget, frvar->number, 0, &st->freqval, 8, ZGK_NUM, 0, 0);
            xvgete(src->frget);
        }
    }
    src->shortlist = list;
    return ok ? 0 : 1;
}

int zdesign(ZSTATE* st) {
    ZDESCTX* x = &st->desctx;
    ZDESREC* d = x->design;
    if (ztarget(st) != 0) return 1;

    // Class-level widths: the alternative level texts of the effect coding are measured.
    classWidths(st);
    effectNames(st);
    if (st->noint && st->coding != 2 && st->modelkind > 1) {
        xmsgn(675, 400);
        raise(st, 4);
    }

    // Work arrays of the step.
    st->efftests = alloc<double>(3 * ((int64_t)d->nmeff + 1));
    const int64_t nl = st->targetix >= 0 ? (int64_t)st->target->nlev + 1 : 2;
    double* lv = alloc<double>(3 * nl);
    st->lvlfreq = lv;
    st->lvlfreq2 = lv + nl;
    st->lvlfit = lv + 2 * nl;
    st->nresp = d->ncols;
    int32_t* work = alloc<int32_t>((int64_t)d->nmeff + st->nresp);
    st->effwork = work;
    st->colwork = work + d->nmeff;
    st->rowbuf = alloc<double>((int64_t)st->nparm + st->nresp + st->ndecvar + 6);
    st->rowbuf1 = st->rowbuf + 1;
    zfitalloc(st, zav_host->galloc, st->nparm, st->nresp);

    // The cache of coding rows: per class effect its rows for every level cell.
    if (st->rowcache) {
        codingRowCache(st);
    }

    // Parameter names; INEST=.
    zparnames(st);
    if (st->inest && inestReader(st) != 0) return 1;
    if (!st->noprint) ztabodds(st);

    // Data sources.
    bool ok = zdeccostcheck(st) == 0;
    trainingLists(st);
    const int32_t nlist = d->nclass + d->ncontv + x->nrespvar + st->ndecvar + 1;
    auto openSource = [&](ZDATASRC* src, ZDATASET* ds, ZROLE* role, uint8_t kind, int mode) {
        src->ds = ds;
        src->kind = kind;
        src->fulllist = alloc<ZVARDESC*>(nlist);
        if (zdsopen(st, x, role, src, mode) != 0) ok = false;
    };
    const bool counted = zlevelscounted(st);
    if (st->testds) openSource(&st->testsrc, static_cast<ZDATASET*>(st->testds), nullptr, counted ? ZDK_LEVEL : ZDK_OTHER, 1);
    if (st->validds) openSource(&st->validsrc, static_cast<ZDATASET*>(st->validds), nullptr, counted ? ZDK_LEVEL : ZDK_OTHER, 2);
    for (auto* r = static_cast<ZROLE*>(st->roles); r; r = r->next) {
        if (zdssame(r->src.ds, st->train) && st->ndecvar == 0 &&
            (r->src.role == ZROLE_SCORE || r->src.role == ZROLE_TRAIN)) {
            const uint8_t role = r->src.role;
            r->src = st->trainsrc;
            r->src.role = role;
            r->src.shortget = r->src.fullget = nullptr;
            continue;
        }
        const uint8_t kind = counted ? ZDK_LEVEL : r->coded ? ZDK_TRAIN : ZDK_OTHER;
        openSource(&r->src, r->src.ds, r, kind, 3);
    }
    // Bind the design back to the training data's variables.
    zdesbind(x, &st->trainsrc, 0);

    // The decision data, read once the target's levels are known, before the outputs are declared.
    if (zdecmodel(st) != 0) return 1;
    if (zoutnames(st) != 0) {
        raise(st, 112);
        return 1;
    }
    zoutopen(st);

    // Status strings of a step without selection; with selection the BY-group set-up makes them.
    const int32_t np = st->nparm + st->nresp;
    if (np > 0) std::memset(st->parmstat, '0', (size_t)np);
    if (st->noint && np > 0) st->parmstat[0] = '3';
    if (d->nmeff > 0) std::memset(st->effstat, '0', (size_t)d->nmeff);
    st->nineff = d->nmeff;
    st->nparmin = st->nresp;
    if (!hierarchyCheck(st)) return 1;
    // The optimizer's technique: MINIMAL=2 (no covariance) takes the conjugate gradients.
    if (auto* br = static_cast<ZOPTBR*>(st->optbr); !st->linear && br && br->options) {
        NLBOPTIONS* o = br->options;
        st->optconvset = !std::isnan(o->absconv);
        if (st->minimal == 2 && o->technique != NLB_TECH_CONGRA) {
            o->technique = NLB_TECH_CONGRA;
            xmsgn(675, 844);
        }
        st->technique = o->technique;
    }
    return ok ? 0 : 1;
}
