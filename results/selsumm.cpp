// The summary of a selection: one row per saved step model (the effect entered or removed, the
// size of the model, the step's test and the CHOOSE= criterion), delivered under the template of
// the selection method after the BY group's selection loop.
#include <algorithm>
#include <cstring>
#include <string>

#include "codegen/zdec.h"
#include "frame/setup/setup.h"
#include "design/desrec.h"
#include "frame/state/zstate.h"
#include "results/report.h"
#include "results/tabreq.h"
#include "results/tabtemplates.h"
#include "zav/calls.h"

namespace {

constexpr int kSet = 675;

// The width of an effect column: the longest name the steps name there, 2 more when a step
// names a group; at most 200.
int32_t nameWidth(const ZSTATE* st, bool entered) {
    int32_t w = 0;
    bool mark = false;
    for (const ZSTEPREC* s = st->stephead; s; s = s->next) {
        const auto* name = static_cast<const ZEFFNAME*>(entered ? s->entered : s->removed);
        if (!name) continue;
        w = std::max<int32_t>(w, name->len);
        mark |= s->lemark != 0;
    }
    if (w && mark) w += 2;
    return std::min(w, 200);
}

// An effect cell of the current row: the name blank-padded, "<=name" for a group, or blanks;
// *full gets the full text when NAMELEN= cut the name (else null; kept in *store).
void nameCell(const ZSTATE* st, char* cell, int32_t w, const void* entry, bool group, const char** full,
              std::string* store) {
    std::memset(cell, ' ', (size_t)w);
    *full = nullptr;
    const auto* name = static_cast<const ZEFFNAME*>(entry);
    if (!name || w == 0) return;
    const int32_t e = (int32_t)(name - static_cast<const ZEFFNAME*>(st->effnames));
    if (const char* f = zefffull(st->desctx.design, e)) {
        *store = std::string(group ? "<=" : "") + f;
        *full = store->c_str();
    }
    char buf[256];
    const int n = group ? xsfmt(buf, (int)sizeof buf, "<=%*s", (int)name->len, name->text)
                        : xsfmt(buf, (int)sizeof buf, "%*s", (int)name->len, name->text);
    std::memcpy(cell, buf, (size_t)std::clamp(n, 0, (int)w));
}

// The criterion column's name and label by CHOOSE= (profit names for profit decisions).
void critNames(int choose, bool profit, const char** name, int* label) {
    static const char* const names[] = {"", "_AIC_", "_SBC_", "", "", "_VERROR_", "_VMISC_", "_XERROR_", "_XMISC_"};
    static const int labels[] = {0, 261, 262, 0, 0, 263, 264, 265, 266};
    if (choose >= 1 && choose <= 8) {
        *name = names[choose];
        *label = labels[choose];
        return;
    }
    static const char* const dec[] = {"_TPROFIT_", "_TLOSS_", "_VPROFIT_", "_VLOSS_", "_XPROFIT_", "_XLOSS_"};
    const int i = 2 * (choose - 9) + (profit ? 0 : 1);
    *name = dec[i];
    *label = 267 + i;
}

}  // namespace

void ztabsumm(ZSTATE* st, int32_t* entw, int32_t* remw) {
    *entw = *remw = 0;
    const bool fwd = st->forward || st->stepwise, back = st->backward || st->stepwise;
    auto* t = ztreqnew(static_cast<ZOUTOBJ*>(st->outmgr), "ModelBuildingSummary", xtmsg(kSet, 168 + st->selmethod));
    ZSTEPREC& r = st->currstep;
    ztreqcol(t, ZTC_INT, xtlit("Step", -1), xtmsg(kSet, 161), 0, &r.stepnum, nullptr);
    if (fwd && (*entw = nameWidth(st, true)) != 0)
        ztreqcol(t, ZTC_CHARS, xtlit("EffectEntered", -1), xtmsg(kSet, 162), *entw, st->entname, nullptr,
                 &zfitwork(st)->tab.entfull);
    if (back && (*remw = nameWidth(st, false)) != 0)
        ztreqcol(t, ZTC_CHARS, xtlit("EffectRemoved", -1), xtmsg(kSet, 163), *remw, st->remname, nullptr,
                 &zfitwork(st)->tab.remfull);
    ztreqcol(t, ZTC_INT, xtlit("DF", -1), xtmsg(kSet, 81), 0, &r.df, nullptr);
    ztreqcol(t, ZTC_INT, xtlit("NumberInModel", -1), xtmsg(kSet, 164), 0, &r.ninmodel, nullptr);
    if (st->linear || st->link == 3) {
        ztreqcol(t, ZTC_DOUBLE, xtlit("FValue", -1), xtmsg(kSet, 502), 0, &r.scorechi, nullptr);
        ztreqcol(t, ZTC_DOUBLE, xtlit("ProbF", -1), xtmsg(kSet, 503), 0, &r.pvalue, nullptr);
    } else {
        if (fwd) ztreqcol(t, ZTC_DOUBLE, xtlit("ScoreChiSq", -1), xtmsg(kSet, 165), 0, &r.scorechi, nullptr);
        if (back) ztreqcol(t, ZTC_DOUBLE, xtlit("WaldChiSq", -1), xtmsg(kSet, 166), 0, &r.waldchi, nullptr);
        ztreqcol(t, ZTC_DOUBLE, xtlit("ProbChiSq", -1), xtmsg(kSet, 167), 0, &r.pvalue, nullptr);
    }
    if (st->choose != 0) {
        const char* name = "";
        int label = 0;
        const auto* dec = static_cast<const ZDEC*>(st->decision);
        critNames(st->choose, dec && dec->maximize != 0, &name, &label);
        ztreqcol(t, ZTC_DOUBLE, xtlit(name, -1), xtmsg(0, label), 0, &r.crit, xtlit("FitStat", -1));
    }
    ztreqcolsend(t);
    st->sumtab = t;
}

void zselsummary(ZSTATE* st) {
    if (st->noprint || !st->outmgr) return;
    int32_t entw = 0, remw = 0;
    ztabsumm(st, &entw, &remw);
    auto* t = static_cast<ZOUTOBJ*>(st->sumtab);
    static const char* const paths[] = {"", "Pelto.Korva.ForwardSummary", "Pelto.Korva.BackwardSummary",
                                        "Pelto.Korva.StepwiseSummary"};
    auto* mgr = static_cast<ZOUTOBJ*>(st->outmgr);
    ZOUTOBJ* handle = ztreqopen(mgr, t, paths[std::clamp(st->selmethod, 1, 3)]);
    ZTABSTATE& tab = zfitwork(st)->tab;
    std::string entfull, remfull;   // the full texts of the row being sent
    for (const ZSTEPREC* s = st->stephead; s; s = s->next) {
        if (s->stepnum == 0) continue;
        st->currstep = *s;
        nameCell(st, st->entname, entw, s->entered, s->lemark, &tab.entfull, &entfull);
        nameCell(st, st->remname, remw, s->removed, s->lemark, &tab.remfull, &remfull);
        ztreqrow(t);
    }
    tab.entfull = tab.remfull = nullptr;
    ztreqend(mgr, t, handle);
}
