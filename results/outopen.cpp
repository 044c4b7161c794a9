// Opening the output data sets of a step and declaring their columns: OUTEST= with the fit
// statistics, OUTTERMS=, each role's OUTFIT= (the fit statistics of that role) and OUT=.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "codegen/zdec.h"
#include "design/desrec.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "frame/state/zstate.h"
#include "frame/support/messages.h"
#include "numeric/missing.h"
#include "results/outby.h"
#include "results/outcols.h"
#include "results/report.h"
#include "zav/calls.h"

namespace {

// Declares the columns of a step's output data sets and binds each to the memory its rows are
// written from. zoutopen allocates two fit-statistics records, filled with missing values, before
// it declares the columns that point into them: OUTEST= reads the second record, the roles'
// OUTFIT= the first. Tables give each statistic's position in a record, so these positions must
// agree with the record's layout. Bound records and buffers must stay in place as long as rows are
// written, since putting a row reads their current contents.
constexpr int kSet = 675;

// A fit-statistics column: name, label message, double index in the record.
struct StatCol {
    const char* name;
    int32_t label;
    // Counted in doubles from the start of ZFITSTAT, so a change to that record's layout must be
    // followed in the tables below.
    int32_t index;
};

// The training block's columns that every target kind has.
constexpr StatCol kTrain[] = {{"_AIC_", 602, 1},   {"_ASE_", 604, 2},   {"_AVERR_", 605, 3}, {"_DFE_", 606, 4},
                              {"_DFM_", 607, 5},   {"_DFT_", 608, 6},   {"_DIV_", 609, 7},   {"_ERR_", 610, 8},
                              {"_FPE_", 612, 9},   {"_MAX_", 614, 10},  {"_MSE_", 616, 11},  {"_NOBS_", 618, 12},
                              {"_NW_", 620, 13},   {"_RASE_", 622, 14}, {"_RFPE_", 624, 15}, {"_RMSE_", 626, 16},
                              {"_SBC_", 628, 17},  {"_SSE_", 630, 18},  {"_SUMW_", 631, 19}};
// Stops at 34; doubles 35 to 41 depend on the target kind or the decisions and are added by
// zfitcolst.
constexpr StatCol kTest[] = {{"_TASE_", 641, 24},  {"_TAVERR_", 644, 25}, {"_TDIV_", 645, 26}, {"_TERR_", 646, 27},
                             {"_TMAX_", 648, 28},  {"_TMSE_", 650, 29},   {"_TNOBS_", 652, 30}, {"_TRASE_", 654, 31},
                             {"_TRMSE_", 656, 32}, {"_TSSE_", 658, 33},   {"_TSUMW_", 660, 34}};
// Stops at 52; zfitcolsv adds 53 and the decision pair at 54 and 55, the last of a record's 56
// doubles.
constexpr StatCol kValid[] = {{"_VASE_", 672, 42},  {"_VAVERR_", 674, 43}, {"_VDIV_", 675, 44}, {"_VERR_", 676, 45},
                              {"_VMAX_", 678, 46},  {"_VMSE_", 680, 47},   {"_VNOBS_", 682, 48}, {"_VRASE_", 684, 49},
                              {"_VRMSE_", 686, 50}, {"_VSSE_", 688, 51},   {"_VSUMW_", 690, 52}};

void statcol(ZPUTREQ* ph, ZFITSTAT* rec, const StatCol& c) {
    zoutcol(ph, c.name, {}, c.label, 0, reinterpret_cast<double*>(rec) + c.index);
}

// The decisions are computed: a decision record with decisions.
bool decisions(const ZDEC* dec) { return dec && dec->ndec > 0; }

// A column whose label is message n formatted with the decision data set's name.
void deccol(ZPUTREQ* ph, ZFITSTAT* rec, const ZDEC* dec, const char* name, int32_t n, int32_t index) {
    char label[257];
    const ZDATASET* dd = dec->decdata;
    // The name is passed with its counted length, at most 32; without a decision data set the
    // length is 0.
    const int len = dd ? (int)std::min<uint16_t>(dd->memlen, 32) : 0;
    const int got = xttext(xtmsga(kSet, n, len, dd ? dd->memname : ""), label, 256, 0);
    // The clamp turns a negative result of xttext into an empty label instead of a huge length.
    zoutcol(ph, name, std::string_view(label, (size_t)std::clamp(got, 0, 256)), 0, 0,
            reinterpret_cast<double*>(rec) + index);
}

// The total and average profit (or loss) columns of a block: prefix "", "T" or "V", the label
// of the total, the double of the total (the average follows it).
void deccols(ZPUTREQ* ph, ZFITSTAT* rec, const ZDEC* dec, const char* prefix, int32_t label, int32_t index) {
    if (!decisions(dec)) return;
    const bool profit = dec->maximize != 0;
    const std::string p(prefix);
    // Four label messages follow each other: total profit, average profit, total loss, average
    // loss. For "T", 666 and 36, a loss gives _TLOSS_ with label 668 at double 36 and _TALOSS_
    // with label 669 at double 37.
    deccol(ph, rec, dec, ("_" + p + (profit ? "PROF_" : "LOSS_")).c_str(), label + (profit ? 0 : 2), index);
    deccol(ph, rec, dec, ("_" + p + (profit ? "APROF_" : "ALOSS_")).c_str(), label + (profit ? 1 : 3), index + 1);
}

// The training columns of a record (doubles 1 to 22).
void zfitcols(ZPUTREQ* ph, ZFITSTAT* rec, int32_t kind, const ZDEC* dec) {
    for (const StatCol& c : kTrain) statcol(ph, rec, c);
    // kind is 0 without a target, 1 for a linear model with a target and 2 for the rest, as set in
    // zoutopen.
    if (kind != 0) statcol(ph, rec, {"_MISC_", 632, 20});
    deccols(ph, rec, dec, "", 635, 21);
}

// The test columns (doubles 24 to 41).
void zfitcolst(ZPUTREQ* ph, ZFITSTAT* rec, int32_t kind, const ZDEC* dec) {
    for (const StatCol& c : kTest) statcol(ph, rec, c);
    if (kind != 0) {
        statcol(ph, rec, {"_TMISC_", 661, 35});
        statcol(ph, rec, {"_TMISL_", 662, 38});
        statcol(ph, rec, {"_TMISU_", 663, 39});
    }
    // With kind 2 doubles 40 and 41 get no column.
    if (kind == 0 || kind == 1) {
        statcol(ph, rec, {"_TASEL_", 642, 40});
        statcol(ph, rec, {"_TASEU_", 643, 41});
    }
    deccols(ph, rec, dec, "T", 666, 36);
}

// The validation columns (doubles 42 to 55).
void zfitcolsv(ZPUTREQ* ph, ZFITSTAT* rec, int32_t kind, const ZDEC* dec) {
    for (const StatCol& c : kValid) statcol(ph, rec, c);
    if (kind != 0) statcol(ph, rec, {"_VMISC_", 691, 53});
    deccols(ph, rec, dec, "V", 694, 54);
}

// The OUTTERMS= columns (the rows come from zoutterms).
void termscols(ZSTATE* st, ZFITWORK* fw) {
    ZDATASET* ds = st->outterms;
    const ZDESREC* d = st->desctx.design;
    const bool nominal = st->nominal;
    // Widths: the longest member name (at least 9) and the widest class level text.
    int32_t varw = 9, clw = 0;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        for (int32_t j = 0; j < m.mencont; ++j) {
            const ZVARDESC* v = d->contv[m.mecontl[j]].vdesc;
            if (v) varw = std::max<int32_t>(varw, v->namelen);
        }
        for (int32_t j = 0; j < m.menclass; ++j) {
            const ZDESVAR& v = d->classv[m.meclassl[j]];
            if (v.vdesc) varw = std::max<int32_t>(varw, v.vdesc->namelen);
            clw = std::max(clw, v.keyw);
        }
    }
    const int32_t lw = st->target && st->targetix >= 0 ? st->target->keyw : 0;
    // Several intercepts of a target that is not nominal put their level texts into ClassLevel
    // (see zoutterms), so the column must be wide enough for those as well.
    if (!nominal && st->nparm > 1) clw = std::max(clw, lw);
    // zoutterms lays names into a cell of 200 bytes, so the column may not be wider.
    varw = std::min(varw, 200);
    char type[8] = {'E', 'S', 'T', ' ', ' ', ' ', ' ', ' '};
    xoinfo(ds, ZOI_SETTYPE, type);
    ZCOUNTED256 lab{};
    lab.len = (uint16_t)zoutlabel(819, lab.text);
    xoinfo(ds, ZOI_SETLABEL, &lab);
    // Texts up to 200 bytes use a buffer of the state; longer ones get memory from the work pool,
    // or from the host's pool when there is none.
    auto cell = [&](int32_t w, char* small) {
        return w <= 200 ? small : static_cast<char*>(xmalloc(st->workpool ? st->workpool : zav_host->alloc, (size_t)w, 0x3004));
    };
    fw->termtlev = nominal ? cell(lw, st->entname) : nullptr;
    fw->termclev = clw > 0 ? cell(clw, st->remname) : nullptr;
    const ZOUTBY* by = zoutby(st);
    // Term, Variable, Coefficient, tValue and pValue are the five columns that do not depend on
    // the model.
    const int count = 5 + (nominal ? 1 : 0) + (clw > 0 ? 1 : 0) + (by ? by->n : 0);
    ZPUTREQ* ph = nullptr;
    if (xvputi(ds, count, 32, &ph) != 0 || !ph) {
        zoutrepost();
        return;
    }
    zoutbycols(st, ph);
    double* r = fw->tab.tabrow;
    zoutcol(ph, "Term", {}, 0, 0, &r[0]);
    // At least 1, since width 0 would declare a numeric column.
    if (nominal) zoutcol(ph, "TargetLevel", {}, 0, std::max(lw, 1), fw->termtlev);
    zoutcol(ph, "Variable", {}, 0, varw, fw->tab.tabtext);
    if (clw > 0) zoutcol(ph, "ClassLevel", {}, 0, clw, fw->termclev);
    zoutcol(ph, "Coefficient", {}, 0, 0, &r[3]);
    zoutcol(ph, "tValue", {}, 0, 0, &r[4]);
    zoutcol(ph, "pValue", {}, 0, 0, &r[5]);
    if (xvpute(ph) != 0) {
        zoutrepost();
        return;
    }
    // Set only after the request is complete, because zoutterms takes a non-null termsph as leave
    // to write rows.
    fw->termsph = ph;
    fw->termclw = clw;
}

// The OUT= buffers: the numeric row, the confidence limits, the target texts.
void outbuffers(ZSTATE* st, ZFITWORK* fw, int32_t kind, int32_t nlev) {
    // Kind 2 needs three doubles per level and two more, so three levels give 11; the other kinds
    // use a fixed 9.
    const size_t nrow = kind == 2 ? 3 * (size_t)nlev + 2 : 9;
    fw->outrow = static_cast<double*>(xmalloc(zav_host->alloc, nrow * sizeof(double), 0x3006));
    bool clp = false;
    for (const ZROLE* r = static_cast<const ZROLE*>(st->roles); r; r = r->next) clp |= r->clim != 0;
    // Two limits per level, with room for at least one pair, and only when some role has clim set.
    if (clp) fw->outcl = static_cast<double*>(xmalloc(zav_host->alloc, 2 * (size_t)std::max(nlev, 1) * sizeof(double), 0x3006));
    if (kind != 0 && st->target) {
        const int32_t w = st->target->keyw;
        const int32_t L = st->target->vdesc ? st->target->vdesc->length : 8;
        // Room for the target's own length and twice its level text width: length 8 and width 12
        // give 32 bytes.
        if (L + 2 * w > 0) fw->outtgt = static_cast<char*>(xmalloc(zav_host->galloc, (size_t)(L + 2 * w), 0x3004));
        if (fw->outtgt) std::memset(fw->outtgt, ' ', (size_t)(L + 2 * w));
    }
    if (!fw->outrow || (clp && !fw->outcl)) xsteprc(ZRC_NOMEM, 0);
}

// OUTEST=: its type and label, then the columns.
int32_t outestcols(ZSTATE* st, ZFITWORK* fw, int32_t kind) {
    ZDATASET* ds = st->outest;
    char type[8] = {'E', 'S', 'T', ' ', ' ', ' ', ' ', ' '};
    xoinfo(ds, ZOI_SETTYPE, type);
    // The order of the tests matters: link is looked at only when the model is neither nominal nor
    // linear, and a link other than 1 or 2 gives 582.
    int32_t labmsg = st->nominal ? 581 : st->linear ? (kind == 0 ? 585 : 586) : st->link == 1 ? 583 : st->link == 2 ? 584 : 582;
    ZCOUNTED256 lab{};
    lab.len = (uint16_t)zoutlabel(labmsg, lab.text);
    xoinfo(ds, ZOI_SETLABEL, &lab);
    const int32_t k = std::max(st->nparm, 1);
    // With k 2 and nresp 5 a nominal target has 2 + 2 * 5 = 12 parameters, other models 2 + 5 = 7.
    const int32_t P = st->nominal ? k + k * st->nresp : k + st->nresp;
    const bool sel = st->selmethod != 0;
    // Called for its side effect: it sets ncarry, which the count below reads.
    zoutby(st);   // the BY variables (fw->ncarry) lead the columns
    // An upper bound, not the exact number: the 18 test and 14 validation columns are counted even
    // when those data sets are absent.
    const int count = P + (sel ? 4 : 2) + 23 + 18 + 14 + 1 + 1 + 2 + fw->ncarry;
    ZPUTREQ* ph = nullptr;
    if (xvputi(ds, count, 32, &ph) != 0 || !ph) {
        zoutrepost();
        return 1;
    }
    fw->outestph = ph;
    zoutbycols(st, ph);
    // The columns take addresses inside this record, so fitstat2 must be set before they are
    // declared, also on the way through zoutestopen.
    auto* fs2 = static_cast<ZFITSTAT*>(st->fitstat2);
    if (sel) {
        zoutcol(ph, "_STEP_", {}, 591, 0, &fs2->step);
        zoutcol(ph, "_CHOSEN_", {}, 592, 8, fw->chosen);
        std::memset(fw->chosen, ' ', 8);
    }
    zoutcol(ph, "_TYPE_", {}, 593, 8, fw->esttype);
    const ZVARDESC* tv = ztargetdesc(st);
    int32_t namew = tv ? tv->namelen : 1;
    // With covout the column must also hold the longest parameter name; the clamp below keeps it
    // within the 32 bytes of estname.
    if (st->covout) namew = std::max<int32_t>(namew, (int32_t)fw->maxparname);
    zoutcol(ph, "_NAME_", {}, 594, std::clamp(namew, 1, 32), fw->estname);
    std::memset(fw->estname, ' ', 32);
    std::memset(fw->esttype, ' ', 8);
    if (st->estiter > 0) zoutcol(ph, "_ITER_", {}, 594, 0, &fw->iterno);
    for (int32_t i = 0; i < P && fw->parname; ++i) {
        // The column reads estimate i from estbuf, the buffer into which zoutterms also loads the
        // stored row. maxparname grows when the host stores a column under a longer name.
        zoutparcol(ph, ds, fw->parname[i], fw->parlabel[i], 0, st->estbuf + i, &fw->maxparname);
    }
    const auto* dec = static_cast<const ZDEC*>(st->decision);
    zfitcols(ph, fs2, kind, dec);
    // Methods 7 and 8 show xcrit as _XERR_ and _XMISC_; 11 shows double 23 as profit or loss, and
    // only with decisions. Other methods add no column here.
    if (st->choose == 7 || st->choose == 8)
        zoutcol(ph, st->choose == 8 ? "_XMISC_" : "_XERR_", {}, st->choose == 8 ? 640 : 639, 0, &fs2->xcrit);
    else if (st->choose == 11 && decisions(dec))
        deccol(ph, fs2, dec, dec->maximize ? "_XPROF_" : "_XLOSS_", dec->maximize ? 600 : 601, 23);
    if (st->testds) zfitcolst(ph, fs2, kind, dec);
    if (st->validds) zfitcolsv(ph, fs2, kind, dec);
    return xvpute(ph) != 0 ? 1 : 0;
}

// One role's OUTFIT=: the block of its role code.
void outfitcols(ZSTATE* st, ZROLE* r, int32_t kind) {
    ZPUTREQ* ph = nullptr;
    const ZOUTBY* by = zoutby(st);
    // Without BY variables the most columns a role can get is 23, _STEP_ and 22 training
    // statistics, so 60 is ample.
    if (xvputi(r->fitds, 60 + (by ? by->n : 0), 32, &ph) != 0 || !ph) {
        zoutrepost();
        return;
    }
    r->fitreq = ph;
    zoutbycols(st, ph);
    auto* fs = static_cast<ZFITSTAT*>(st->fitstat);
    if (st->selmethod != 0) zoutcol(ph, "_STEP_", {}, 591, 0, &fs->step);
    const auto* dec = static_cast<const ZDEC*>(st->decision);
    // The roles share one record and each shows only its own block; another role code gets no
    // statistics columns.
    switch (r->src.role) {
    case ZROLE_TRAIN: zfitcols(ph, fs, kind, dec); break;
    case ZROLE_TEST: zfitcolst(ph, fs, kind, dec); break;
    case ZROLE_VALID: zfitcolsv(ph, fs, kind, dec); break;
    default: break;
    }
    xvpute(ph);
}

}  // namespace

int32_t zoutlabel(int32_t number, char* buf) {
    int n = xttext(xtmsg(kSet, number), buf, 256, 0);
    // Callers must use this length, which is 0 after a negative result, and not look for a
    // terminator in buf.
    return std::clamp(n, 0, 256);
}

void zoutrepost() {
    int64_t e = xerrget();
    // Only a positive code is posted again; with nothing pending the error state is left alone.
    if (e > 0) xerrset(e);
}

int32_t zoutcol(ZPUTREQ* put, std::string_view name, std::string_view label, int32_t labelmsg, int32_t width,
                void* cell, int32_t* renamed) {
    ZVARDESC d;
    // A numeric column relies on the defaults set here, because type and length are filled in
    // below only for width above 0.
    xvnamei(&d);
    char lab[256];
    // A catalogued label replaces a text passed in; lab lives in this function, so label may point
    // to it until the return.
    if (labelmsg > 0) {
        int32_t n = zoutlabel(labelmsg, lab);
        label = std::string_view(lab, (size_t)n);
    }
    d.name = name.data();
    // Names and labels are cut to 32 and 256 bytes and go by count, so the texts need no
    // terminator.
    d.namelen = (uint16_t)std::min<size_t>(name.size(), 32);
    d.label = label.empty() ? nullptr : label.data();
    d.labellen = (uint16_t)std::min<size_t>(label.size(), 256);
    if (width > 0) {
        d.type = ZVT_CHAR;
        d.length = width;
        d.fwidth = width;
    }
    int num = 0;
    int rc = xvputd(put, &d, 0, cell, width > 0 ? width : 8, &num, 0);
    if (renamed) *renamed = num;
    return rc;
}

void zoutparcol(ZPUTREQ* put, ZDATASET* ds, ZCTEXT& name, const ZCTEXT& label, int32_t width, void* cell,
                uint32_t* maxname) {
    int32_t renamed = 0;
    zoutcol(put, std::string_view(name.text, name.len), std::string_view(label.text, label.len), 0, width, cell,
            &renamed);
    ZVARDESC* v = nullptr;
    // A number of 0 means the host kept the name. If the new name cannot be looked up, the
    // parameter keeps its old one.
    if (renamed <= 0 || xvname(ds, renamed, &v) != 0 || !v || !v->name) return;
    // The host stored the column under a name of its own: that name is the parameter's.
    char* text = static_cast<char*>(xmalloc(zav_host->galloc, v->namelen, 0x3004));
    if (!text) return;
    // Copied by count without a terminator, so the new name must be read with its len.
    std::memcpy(text, v->name, v->namelen);
    name.text = text;
    name.len = v->namelen;
    if (maxname) *maxname = std::max<uint32_t>(*maxname, v->namelen);
}

void zoutput(ZPUTREQ* put) {
    // The observation is added only when the values were put; a null request does nothing, so
    // callers need no test.
    if (put && XVPUT(put, nullptr) == 0) xoaddstep(put->ds);
}

// Declares OUTEST= alone, with the same rule for kind as zoutopen; a step without OUTEST= counts
// as success.
int32_t zoutestopen(ZSTATE* st) {
    if (!st->outest) return 0;
    const int32_t kind = st->targetix < 0 ? 0 : st->linear ? 1 : 2;
    return outestcols(st, zfitwork(st), kind);
}

int32_t zoutopen(ZSTATE* st) {
    ZFITWORK* fw = zfitwork(st);
    ztabsync(st);
    if (st->outmap) zoutmap(st);
    if (st->outterms) termscols(st, fw);
    const int32_t kind = st->targetix < 0 ? 0 : st->linear ? 1 : 2;
    fw->anyout = fw->anyoutfit = 0;
    for (const ZROLE* r = static_cast<const ZROLE*>(st->roles); r; r = r->next) {
        fw->anyout |= r->outds != nullptr;
        fw->anyoutfit |= r->fitds != nullptr;
    }
    // One allocation holds both records, and it comes before the statistics columns because they
    // take addresses inside it.
    auto* block = static_cast<ZFITSTAT*>(xmalloc(zav_host->alloc, 2 * sizeof(ZFITSTAT), 0x3006));
    if (!block) {
        xsteprc(ZRC_NOMEM, 0);
        return 1;
    }
    // A statistic that is not filled in later is thus written as missing and not as a stray
    // number; 2 * 56 covers both records.
    zfill(ZMISSING, reinterpret_cast<double*>(block), 2 * 56);
    st->fitstat = block;
    st->fitstat2 = block + 1;
    // Without a target the buffers are sized for one level.
    const int32_t nlev = st->target && kind != 0 ? st->target->nlev : 1;
    if (fw->anyout) outbuffers(st, fw, kind, nlev);
    // A refused OUTEST= ends the opening with 1, while a refused OUTTERMS= or OUTFIT= only
    // re-posts the host's error and the opening goes on.
    if (st->outest && outestcols(st, fw, kind) != 0) return 1;
    const int32_t w = kind != 0 && st->target ? st->target->keyw : 0;
    for (ZROLE* r = static_cast<ZROLE*>(st->roles); r; r = r->next) {
        if (r->outds) zoutvars(st, r, kind, w);
        if (r->fitds) outfitcols(st, r, kind);
    }
    return 0;
}
