// The descriptive tables of a BY group: ModelInfo, TargetProfile, ClassLevelInfo, ClassLevelFreq
// (overall and by target level) and SimpleStatistics (overall and by target level).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "design/desrec.h"
#include "design/desrow.h"
#include "fitting/fitwork.h"
#include "frame/state/zstate.h"
#include "frame/support/messages.h"
#include "frame/support/textutil.h"
#include "results/lsqfit.h"
#include "results/report.h"
#include "results/tabreq.h"
#include "results/tabtemplates.h"
#include "zav/calls.h"

namespace {

// Sends the descriptive tables of a BY group to the output manager. ModelInfo goes out as label
// and value rows; the other tables bind each column to a memory cell, send the columns, open the
// table, and then refill those cells before every row request. SimpleStatistics is split over
// several calls: ztabsimple defines it and leaves it in fw->simtab, with its columns bound to the
// shared row buffers in fw->tab, and ztablevfreq (overall) or zsimstat (by target level) later
// writes the rows. So ztabsimple must run before either of them if the table is wanted. Those two
// also store the standard deviations in fw->stdsd, whether or not the table exists.
constexpr int kSet = 675;

ZOUTOBJ* mgr(ZSTATE* st) { return static_cast<ZOUTOBJ*>(st->outmgr); }

std::string nameof(const ZVARDESC* v) { return v && v->name ? std::string(v->name, v->namelen) : std::string(); }

// "name (label)", or the name alone.
ZTEXTOBJ* namelabel(const ZVARDESC* v) {
    std::string n = nameof(v);
    if (v && v->label && v->labellen) return xtfmt("%*s (%*s)", (int)n.size(), n.c_str(), (int)v->labellen, v->label);
    return xtfmt("%*s", (int)n.size(), n.c_str());
}

// Sends one label and value row of a factoid table. The key of the value is set here, which is why
// callers build it with key 0.
void factrow(ZOUTOBJ* t, int label, OUTITEM value) {
    value.key = OUTK_VALUE;
    OUTITEM it[3] = {outInt(OUTK_FACTFLAG, 1), outTextObj(OUTK_LABEL, xtmsg(kSet, label)), value};
    ztreqsend(t, OUTREQ_FACTROW, 3, it);
}

// The column keeps the address of cell, so the cell must stay alive and in place until the last
// row has been sent.
void numcol(ZOUTOBJ* t, const char* name, ZTEXTOBJ* label, double* cell, ZTEXTOBJ* generic = nullptr) {
    ztreqcol(t, ZTC_DOUBLE, xtlit(name, -1), label, 0, cell, generic);
}

// The class variables listed in a table: flag character not '0' (or exactly '1' when strict).
bool listed(const char* flags, int32_t i, bool strict) {
    // Null flags list every variable in the lenient case and none in the strict one. A flag such
    // as '2' is listed only in the lenient case.
    if (!flags) return !strict;
    return strict ? flags[i] == '1' : flags[i] != '0';
}

// The longest name of the listed class variables.
int32_t longestname(const ZDESREC* d, const char* flags, bool strict) {
    // Stays 0 when nothing is listed or no listed variable has a descriptor, so callers apply
    // their own lower limit before using it as a column width.
    int32_t w = 0;
    for (int32_t i = 0; i < d->nclass; ++i)
        if (listed(flags, i, strict) && d->classv[i].vdesc) w = std::max<int32_t>(w, d->classv[i].vdesc->namelen);
    return w;
}

// Finish the four sums of one interval variable: mean, standard deviation, minimum, maximum.
// n observations of total weight w; the standard deviation is missing for one observation and
// 0 when the values do not vary; the mean is missing without weight.
void finish(const double* s, double c, double n, double w, double scale, double* out) {
    // The sums are taken about the centre c: s[0] of the deviations, s[1] of their squares, s[2]
    // and s[3] the extreme deviations. For values 9, 11, 12 with c = 10 and unit weights, s = {2,
    // 6, -1, 2}: m = 2/3, so the mean is 10.667; dv = 6 - 2 * 2/3 = 4.667, so the standard
    // deviation is sqrt(4.667 / 2) = 1.528; the extremes are 9 and 12.
    out[0] = out[1] = ZMISSING;
    out[2] = s[2] + c;
    out[3] = s[3] + c;
    // The negated test also returns for a NaN weight. The minimum and maximum are already set by
    // then; only the mean and standard deviation stay missing.
    if (!(w > 0)) return;
    const double m = scale * s[0] / w;
    out[0] = m + c;
    if (n > 1) {
        // Rounding can push the corrected sum of squares slightly below zero, and the absolute
        // value keeps the square root defined.
        const double dv = std::fabs((s[1] - s[0] * m) * scale);
        // A remainder within 1e-12 of the raw sum of squares counts as rounding noise and gives
        // exactly 0. The strict comparison also gives 0 when s[1] is 0.
        out[1] = dv > 1e-12 * s[1] ? std::sqrt(dv / (n - 1)) : 0.0;
    }
}

// A column label: the name right-aligned in a field of width w (a numeric target's column).
ZTEXTOBJ* rightlabel(const std::string& name, int32_t w) {
    // The difference is taken in signed arithmetic so that a name longer than w gets no padding
    // instead of a huge unsigned count; it is not cut. With w = 8, "Sale" becomes four blanks and
    // the name.
    const std::string text = std::string((size_t)std::max<int64_t>(w - (int64_t)name.size(), 0), ' ') + name;
    return xtlit(text.c_str(), (int)text.size());
}

// A level text of the target in a cell, right-justified when the target's texts are.
void targettext(ZSTATE* st, ZFITWORK* fw, int32_t l, char* cell, int32_t w) {
    // A level outside 0 .. nlev - 1, or a target without texts, passes a zero length, so no text
    // is read and the cell holds only padding.
    const ZDESVAR* t = st->target;
    const char* text = t && t->levtext && l >= 0 && l < t->nlev ? t->levtext[l] : nullptr;
    zumovpad(text, text ? (uint32_t)t->keyw : 0, cell, w);
    if (fw->lvright) zutrimlen(cell, w, 'r');
}

}  // namespace

void ztabminfo(ZSTATE* st) {
    ZFITWORK* fw = zfitwork(st);
    ZCOUNTED64 dsname{};
    // A failed name lookup is recorded but does not stop the table. Taking the maximum keeps a
    // higher return code that is already set.
    if (!st->train || xoinfo(st->train, ZOI_NAME, &dsname) != 0) st->rc = std::max(st->rc, ZRC_FAIL);
    // The order matters: the third item is the slot in which the create request returns the new
    // table, and it is read back below as it[2].
    OUTITEM it[8] = {outText(OUTK_SYSTEM, "ulk"),
                     outText(OUTK_KIND, "factoid"),
                     outReceive(OUTK_RECEIVE),
                     outInt(OUTK_POSITION, -1),
                     outTextObj(OUTK_NAME, xtlit("ModelInfo", -1)),
                     outTextObj(OUTK_LABEL, xtmsg(kSet, 47)),
                     outChar(OUTK_ALIGN, 'l'),
                     outTextObj(OUTK_PATH, xtlit("Pelto.Korva.ModelInfo", -1))};
    if (ztreqsend(mgr(st), OUTREQ_CREATE, 8, it) < 0) return;
    auto* t = static_cast<ZOUTOBJ*>(it[2].v.p);
    factrow(t, 13, outTextObj(0, xtlit(dsname.text, dsname.len)));
    // The catalog's library and name: blank-padded fields (a NUL ends one early).
    const int32_t ll = (int32_t)zulentrim(fw->catlib, (int64_t)strnlen(fw->catlib, 8));
    // The strnlen bounds, 8 and 32, keep the scan inside fields that are filled to their full
    // width and have no terminator.
    const int32_t nl = (int32_t)zulentrim(fw->catname, (int64_t)strnlen(fw->catname, 32));
    // A blank library is shown as WORK: an empty catlib with catname "CAT" gives "WORK.CAT".
    if (st->catalog)   // a design without a catalog has its levels from the training data
        factrow(t, 19, outTextObj(0, ll ? xtfmt("%*s.%*s", ll, fw->catlib, nl, fw->catname) : xtfmt("WORK.%*s", nl, fw->catname)));
    factrow(t, 14, outTextObj(0, namelabel(ztargetdesc(st))));
    factrow(t, 20, outTextObj(0, xtlit(st->linear ? "Interval" : st->nominal ? "Nominal" : "Ordinal", -1)));
    if (st->targetix >= 0 && st->target) factrow(t, 15, outInt(0, st->target->nlev));
    factrow(t, 428, outTextObj(0, xtlit(st->linear ? "Normal" : "MBernoulli", -1)));
    static const char* const links[] = {"Logit", "Probit", "Complementary log-log", "Identity"};
    // A link code outside 0 .. 3 gives an empty text rather than an index past the array.
    factrow(t, 196, outTextObj(0, xtlit(st->link >= 0 && st->link <= 3 ? links[st->link] : "", -1)));
    // The parameter count. A nominal target repeats the intercept and the dcol columns for each of
    // the m functions; otherwise the columns are shared and only the intercepts multiply. With
    // dcol = 5, m = 2 and an intercept, nominal gives (1 + 5) * 2 = 12 and the other case 5 + 2 =
    // 7; without an intercept they give 10 and 6. When lvstat is 1, levmap[0] takes the place of
    // m. In any other state, including lvstat 1 without a levmap, the row shows 0.
    const int32_t dcol = st->nresp, m = std::max(st->nparm, 1), i = st->noint ? 0 : 1;
    int32_t npar = 0;
    if (fw->lvstat == 0) {
        npar = st->nominal ? (i + dcol) * m : dcol + m - (1 - i);
    } else if (fw->lvstat == 1 && st->levmap) {
        const int32_t mu = st->levmap[0];
        npar = st->nominal ? dcol * mu + i * mu : dcol + mu - (1 - i);
    }
    factrow(t, 45, outInt(0, npar));
    factrow(t, 16, outDouble(0, st->nobsused));
    if (st->hasfreq) {
        // The descriptor gives name and label; without one, the name kept in the state is shown
        // alone.
        const ZVARDESC* fv = st->desctx.freqvar ? st->desctx.freqvar->vdesc : nullptr;
        ZTEXTOBJ* text = fv ? namelabel(fv) : xtfmt("%*s", (int)st->freqname.len, st->freqname.text);
        factrow(t, 17, outTextObj(0, text));
        factrow(t, 190, outDouble(0, st->sumfreq));
    }
    ztreqsend(t, OUTREQ_ROWSEND, 0, nullptr);
    zoutend(t);
}

void ztabtprof(ZSTATE* st) {
    ZFITWORK* fw = zfitwork(st);
    if (st->targetix < 0 || !st->target) return;
    const ZDESVAR* tg = st->target;
    const std::string name = nameof(ztargetdesc(st));
    const int32_t lw = std::max(tg->keyw, 1);
    // Right-justified levels share their right edge with the heading, so the column must also hold
    // the target's name: with keyw 3 and a nine-letter name, w is 9. Left-justified levels need
    // only the key width.
    const int32_t w = fw->lvright ? std::max({8, lw, (int32_t)name.size()}) : lw;
    std::vector<char> cell((size_t)w, ' ');
    int32_t counter = 0;
    double freq = 0;
    ZOUTOBJ* t = ztreqnew(mgr(st), "TargetProfile", xtmsg(kSet, 114));
    // The three columns read counter, cell and freq at each row request, so cell must not be
    // resized once it is bound.
    ztreqcol(t, ZTC_INT, xtlit(st->linear ? "NumericValue" : "OrderedValue", -1), xtmsg(kSet, st->linear ? 289 : 111), 0,
             &counter, nullptr);
    ZTEXTOBJ* label = fw->lvright ? rightlabel(name, w) : xtlit(name.c_str(), (int)name.size());
    ztreqcol(t, ZTC_CHARS, xtlit("Outcome", -1), label, w, cell.data(), nullptr);
    ztreqcol(t, ZTC_DOUBLE, xtlit("Freq", -1), xtmsg(kSet, 112), 0, &freq, nullptr);
    ztreqcolsend(t);
    ZOUTOBJ* h = ztreqopen(mgr(st), t, "Pelto.Korva.TargetProfile");
    for (int32_t l = 0; l < tg->nlev; ++l) {
        // An interval target is numbered from 0, the others from 1.
        counter = st->linear ? l : l + 1;
        targettext(st, fw, l, cell.data(), w);
        freq = st->lvlfreq ? st->lvlfreq[l] : ZMISSING;
        ztreqrow(t);
    }
    ztreqend(mgr(st), t, h);
}

void ztablevinfo(ZSTATE* st, ZDESREC* des, int32_t coding, int32_t w, const char* flags, ZALLOC* pool) {
    (void)pool;
    ztabsync(st);
    const ZDESREC* d = des ? des : st->desctx.design;
    // One pass over the listed variables finds the largest level count, which sets the number of X
    // columns, and whether any coding other than effect or reference occurs, which sets their
    // format.
    int32_t lmax = 0;
    bool coded = false;
    for (int32_t i = 0; i < d->nclass; ++i) {
        if (!listed(flags, i, false)) continue;
        lmax = std::max(lmax, d->classv[i].nlev);
        coded |= d->classv[i].paramcode != ZPC_EFFECT && d->classv[i].paramcode != ZPC_REF;
    }
    const bool glm = coding == 2;
    // With coding 2 every level has its own column, otherwise one fewer. Listed variables of 3 and
    // 5 levels give 5 columns or 4. The lower limit of 0 covers an empty list.
    const int32_t k = glm ? lmax : std::max(lmax - 1, 0);
    const int32_t nw = std::max(longestname(d, flags, false), 1);
    const int32_t vw = std::max(w, 1);
    char classcell[32];
    char control = '0';
    std::vector<char> value((size_t)vw);
    // The size is fixed before the columns take the addresses of its elements; growing it later
    // would leave them dangling.
    std::vector<double> x((size_t)std::max(k, 1));
    ZOUTOBJ* t = ztreqnew(mgr(st), "ClassLevelInfo", xtmsg(kSet, 440));
    ztreqcol(t, ZTC_CHARS, xtlit("Class", -1), xtmsg(kSet, 441), std::min(nw, 32), classcell, nullptr);
    ztreqcol(t, ZTC_CHAR1, xtlit("control_var", -1), nullptr, 0, &control, nullptr);
    ztreqcol(t, ZTC_CHARS, xtlit("Value", -1), xtmsg(kSet, 442), vw, value.data(), nullptr);
    for (int32_t j = 0; j < k; ++j) numcol(t, (std::string("X") + std::to_string(j + 1)).c_str(), nullptr, &x[(size_t)j], xtlit("designvar", -1));
    ztreqcolsend(t);
    // Effect and reference coding yield only -1, 0 and 1, which fit 2.0; other codings can have
    // fractions and need D6.
    OUTITEM fmt = outTextObj(OUTK_VALUE, xtlit(coded ? "D6." : "2.0", -1));
    ZOUTOBJ* h = ztreqopen(mgr(st), t, "Pelto.Korva.ClassLevelInfo", xtlit("designfmt", -1), &fmt);
    // Marks the X columns that a variable does not use. In a table of four columns, a variable
    // with three levels outside coding 2 fills X1 and X2 and leaves this value in X3 and X4.
    const double blank = zmissval('_');
    bool first = true;
    for (int32_t i = 0; i < d->nclass; ++i) {
        if (!listed(flags, i, false)) continue;
        const ZDESVAR& v = d->classv[i];
        for (int32_t l = 0; l < v.nlev; ++l) {
            const std::string nm = l == 0 ? nameof(v.vdesc) : std::string();
            zumovpad(nm.data(), (uint32_t)nm.size(), classcell, 32);
            // '1' marks the first row of each listed variable after the first one; the variable's
            // name is likewise written only on its level 0 row.
            control = l == 0 && !first ? '1' : '0';
            zleveltext(st, i, l, value.data(), vw, false);
            std::fill(x.begin(), x.end(), blank);
            if (glm) {
                // An indicator row: level 1 of three levels gives 0, 1, 0.
                for (int32_t j = 0; j < v.nlev && j < k; ++j) x[(size_t)j] = j == l ? 1.0 : 0.0;
            } else if (v.nlev > 1) {
                // A full row of nlev - 1 values is coded first and then copied. A variable with a
                // single level has no design columns, so it skips this step and its X cells stay
                // blank.
                std::vector<double> row((size_t)v.nlev - 1, 0.0);
                zdescode(&v, row.data(), l, v.nlev - 1, 1.0);
                for (int32_t j = 0; j < v.nlev - 1 && j < k; ++j) x[(size_t)j] = row[(size_t)j];
            }
            ztreqrow(t);
        }
        first = false;
    }
    ztreqend(mgr(st), t, h);
}

void ztabsimple(ZSTATE* st) {
    ZFITWORK* fw = zfitwork(st);
    ztabsync(st);
    const ZDESREC* d = st->desctx.design;
    int32_t w = 1;
    for (int32_t i = 0; i < d->ncontv; ++i)
        if (d->contv[i].vdesc) w = std::max<int32_t>(w, d->contv[i].vdesc->namelen);
    // The row cells live in the work area, not on this stack, because other functions send the
    // rows after this one returns. r[0] to r[3] hold the statistics.
    double* r = fw->tab.tabrow;
    ZOUTOBJ* t = ztreqnew(mgr(st), "SimpleStatistics", xtmsg(kSet, 120));
    ztreqcol(t, ZTC_CHARS, xtlit("Variable", -1), xtmsg(kSet, 115), w, fw->tab.tabtext, nullptr);
    if (!st->linear) {
        // The control character uses the first byte of the fifth double; zsimstat writes it there.
        ztreqcol(t, ZTC_CHAR1, xtlit("control_var", -1), nullptr, 0, &r[4], nullptr);
        const std::string name = nameof(ztargetdesc(st));
        const int32_t lw = std::max(fw->tab.lvwidth, 0);
        const int32_t rw = fw->lvright ? std::max({5, lw, (int32_t)name.size()}) : std::max(5, lw);
        ZTEXTOBJ* label = fw->lvright ? rightlabel(name, rw) : xtlit(name.c_str(), (int)name.size());
        // Kept so that zsimstat pads the response cell to the same width the column was defined
        // with.
        fw->respw = rw;
        ztreqcol(t, ZTC_CHARS, xtlit("ResponseValue", -1), label, rw, fw->tab.lvcell, xtlit("cname2", -1));
    }
    numcol(t, "Mean", xtmsg(kSet, 116), &r[0]);
    numcol(t, "StdDev", xtmsg(kSet, 117), &r[1]);
    numcol(t, "Minimum", xtmsg(kSet, 118), &r[2]);
    numcol(t, "Maximum", xtmsg(kSet, 119), &r[3]);
    ztreqcolsend(t);
    // The table is left without rows and not ended; the function that writes the rows opens and
    // ends it.
    fw->simtab = t;
    if (st->simpletab) *static_cast<void**>(st->simpletab) = t;
}

void ztablevfreq(ZSTATE* st, const ZLEVSTAT* stats, int32_t w, const char* flags) {
    ZFITWORK* fw = zfitwork(st);
    ztabsync(st);
    const ZDESREC* d = st->desctx.design;
    // Both tables of this function use tabrow and tabtext, so the class table is ended before the
    // first statistics row overwrites them.
    double* r = fw->tab.tabrow;
    // Width 0 or absent counts skip only the class table; the interval statistics below are still
    // computed.
    if (w != 0 && stats && stats->clsfreq) {
        const int32_t nw = std::max(8, longestname(d, flags, true));
        char control = '0';
        std::vector<char> value((size_t)w);
        ZOUTOBJ* t = ztreqnew(mgr(st), "ClassLevelFreq", xtmsg(kSet, 436));
        ztreqcol(t, ZTC_CHARS, xtlit("Class", -1), xtmsg(kSet, 423), std::min(nw, 200), fw->tab.tabtext, nullptr);
        ztreqcol(t, ZTC_CHAR1, xtlit("control_var", -1), nullptr, 0, &control, nullptr);
        ztreqcol(t, ZTC_CHARS, xtlit("Value", -1), xtmsg(kSet, 424), w, value.data(), nullptr);
        numcol(t, "Total", nullptr, &r[0]);
        ztreqcolsend(t);
        ZOUTOBJ* h = ztreqopen(mgr(st), t, "Pelto.Korva.ClassLevelFreq");
        bool first = true;
        for (int32_t i = 0; i < d->nclass; ++i) {
            // A variable skipped here leaves first set, so the control character stays '0' on the
            // first variable that is really shown.
            if (!listed(flags, i, true) || !stats->clsfreq[i]) continue;
            const ZDESVAR& v = d->classv[i];
            for (int32_t l = 0; l < v.nlev; ++l) {
                const std::string nm = l == 0 ? nameof(v.vdesc) : std::string();
                zumovpad(nm.data(), (uint32_t)nm.size(), fw->tab.tabtext, nw);
                control = l == 0 && !first ? '1' : '0';
                zleveltext(st, i, l, value.data(), w, false);
                r[0] = stats->clsfreq[i][l];
                ztreqrow(t);
            }
            first = false;
        }
        ztreqend(mgr(st), t, h);
    }
    // The overall statistics of the interval inputs.
    const double N = st->sumfreq, W = st->sumwfreq;
    // Without a table the loop still runs, because the standard deviations are wanted on their
    // own.
    ZOUTOBJ* simtab = fw->simtab;
    ZOUTOBJ* h = simtab ? ztreqopen(mgr(st), simtab, "Pelto.Korva.SimpleStatistics") : nullptr;
    for (int32_t v = 0; v < d->ncontv; ++v) {
        // Without statistics the table is still opened and ended, with no rows.
        if (!stats || !stats->intstat) break;
        // Must be the same centre the sums were accumulated about; 0 means they are plain sums.
        const double c = stats->centre ? stats->centre[v] : 0.0;
        double out[4];
        finish(stats->intstat + 4 * v, c, N, W, 1.0, out);
        if (fw->stdsd) fw->stdsd[v] = out[1];
        if (!simtab) continue;
        const std::string nm = nameof(d->contv[v].vdesc);
        zumovpad(nm.data(), (uint32_t)nm.size(), fw->tab.tabtext, 32);
        // Only four values are copied, into the cells that ztabsimple bound to Mean, StdDev,
        // Minimum and Maximum.
        std::copy(out, out + 4, r);
        ztreqrow(simtab);
    }
    if (simtab) ztreqend(mgr(st), simtab, h);
}

void ztablevfreqt(ZSTATE* st, double* const* freq, const char* flags, int32_t w) {
    ZFITWORK* fw = zfitwork(st);
    ztabsync(st);
    const ZDESREC* d = st->desctx.design;
    if (!freq || !st->target) return;
    const int32_t L = st->target->nlev;
    // One count per target level and the total in the last place. The columns point at its
    // elements, so rows are copied into it and it is never resized.
    std::vector<double> counts((size_t)L + 1);
    const int32_t nw = std::max(8, longestname(d, flags, false));
    char control = '0';
    const int32_t vw = std::max(w, 1);
    std::vector<char> value((size_t)vw);
    ZOUTOBJ* t = ztreqnew(mgr(st), "ClassLevelFreq", xtmsg(kSet, 436));
    ztreqcol(t, ZTC_CHARS, xtlit("Class", -1), nullptr, std::min(nw, 200), fw->tab.tabtext, nullptr);
    ztreqcol(t, ZTC_CHAR1, xtlit("control_var", -1), nullptr, 0, &control, nullptr);
    ztreqcol(t, ZTC_CHARS, xtlit("Value", -1), nullptr, vw, value.data(), nullptr);
    for (int32_t l = 0; l < L; ++l) {
        const char* lt = st->target->levtext ? st->target->levtext[l] : nullptr;
        const int32_t n = lt ? (int32_t)zulentrim(lt, st->target->keyw) : 0;
        // The level text makes both the column's name and its label: "Yes" gives the name "_Yes_"
        // and the label "Yes".
        ztreqcol(t, ZTC_DOUBLE, xtfmt("_%*s_", n, lt ? lt : ""), xtfmt("%*s", n, lt ? lt : ""), 0, &counts[(size_t)l],
                 xtlit("GenericLevel", -1));
    }
    numcol(t, "Total", nullptr, &counts[(size_t)L]);
    ztreqcolsend(t);
    const std::string tn = nameof(ztargetdesc(st));
    OUTITEM tv = outTextObj(OUTK_VALUE, xtfmt("%*s", (int)tn.size(), tn.c_str()));
    ZOUTOBJ* h = ztreqopen(mgr(st), t, "Pelto.Korva.ClassLevelFreq", xtlit("Target", -1), &tv);
    bool first = true;
    for (int32_t i = 0; i < d->nclass; ++i) {
        if (!listed(flags, i, false) || !freq[i]) continue;
        const ZDESVAR& v = d->classv[i];
        for (int32_t l = 0; l < v.nlev; ++l) {
            const std::string nm = l == 0 ? nameof(v.vdesc) : std::string();
            zumovpad(nm.data(), (uint32_t)nm.size(), fw->tab.tabtext, nw);
            control = l == 0 && !first ? '1' : '0';
            zleveltext(st, i, l, value.data(), vw, false);
            // freq[i] holds one row of L + 1 values per class level, the total last. With L = 2,
            // level 1 is elements 3 to 5.
            std::copy(freq[i] + (int64_t)l * (L + 1), freq[i] + (int64_t)(l + 1) * (L + 1), counts.begin());
            ztreqrow(t);
        }
        first = false;
    }
    ztreqend(mgr(st), t, h);
}

void zsimstat(ZSTATE* st, double* blocks, int32_t print) {
    ZFITWORK* fw = zfitwork(st);
    const ZDESREC* d = st->desctx.design;
    const int32_t V = d->ncontv;
    const int32_t L = st->target ? st->target->nlev : 1;
    if (!blocks || V == 0) return;
    const double s = 1.0;   // the weight scale: weights are not normalised in this system
    // The caller provides room for L + 1 blocks of four values per variable; the last one is
    // overwritten here. With L = 2 and V = 3 the overall block starts at element 24, and variable
    // 2 of level 1 at (1 * 3 + 2) * 4 = 20.
    double* all = blocks + (int64_t)L * 4 * V;
    // The level blocks add up to the overall block.
    for (int32_t v = 0; v < V; ++v) {
        // Sums taken about one common centre can simply be added, while the extremes are combined
        // by minimum and maximum, starting from infinities so that the first level replaces them.
        double* o = all + 4 * v;
        o[0] = o[1] = 0.0;
        o[2] = HUGE_VAL;
        o[3] = -HUGE_VAL;
        for (int32_t l = 0; l < L; ++l) {
            const double* b = blocks + ((int64_t)l * V + v) * 4;
            o[0] += b[0];
            o[1] += b[1];
            o[2] = std::min(o[2], b[2]);
            o[3] = std::max(o[3], b[3]);
        }
    }
    // With two or more levels both arrays are also read at index L, so they must hold the overall
    // total after the level entries.
    const double* n = st->lvlfreq;
    const double* w = st->lvlfreq2;
    // Statistics of variable v at level l, or overall when l is L. An absent count or weight array
    // counts as 0: without weights the mean and standard deviation are missing, without counts
    // only the standard deviation is.
    auto stat = [&](int32_t l, int32_t v, double* out) {
        const double* b = l < L ? blocks + ((int64_t)l * V + v) * 4 : all + 4 * v;
        const double c = st->centre ? st->centre[v] : 0.0;
        finish(b, c, n ? n[l] : 0.0, w ? w[l] : 0.0, s, out);
    };
    for (int32_t v = 0; v < V; ++v) {
        double out[4];
        // With a single level, its own block and counts serve as the overall ones, so index L is
        // not read.
        stat(L < 2 ? 0 : L, v, out);
        if (fw->stdsd) fw->stdsd[v] = out[1];
    }
    // The standard deviations are stored before this exit because they are needed even when
    // nothing is printed.
    if (!print || !fw->simtab) return;
    ZTABSTATE& t = fw->tab;
    double* r = t.tabrow;
    ZOUTOBJ* h = ztreqopen(mgr(st), fw->simtab, "Pelto.Korva.SimpleStatistics");
    for (int32_t v = 0; v < V; ++v) {
        const std::string nm = nameof(d->contv[v].vdesc);
        for (int32_t l = 0; l <= L; ++l) {
            // With one level the overall row would only repeat it.
            if (l == L && L == 1) break;
            zumovpad(l == 0 ? nm.data() : nullptr, l == 0 ? (uint32_t)nm.size() : 0, t.tabtext, 32);
            // '-' marks the overall row, '1' the first row of each variable after the first, and
            // '0' the rest.
            char control = l == L ? '-' : (l == 0 && v > 0 ? '1' : '0');
            // Copies a single byte, since the column bound to r[4] is a character and not a
            // number.
            std::memcpy(&r[4], &control, 1);
            if (l < L)
                targettext(st, fw, l, t.lvcell, std::max(fw->respw, 1));
            else {
                char buf[256];
                int len = xttext(xtmsg(kSet, 337), buf, 256, 0);
                // The clamp keeps a negative length from turning into a huge unsigned one and a
                // long text from being read past buf.
                zumovpad(buf, (uint32_t)std::clamp(len, 0, 256), t.lvcell, std::max(fw->respw, 1));
            }
            // Writes straight into r[0] to r[3], the bound cells, and leaves the control byte in
            // r[4] alone.
            stat(l, v, r);
            ztreqrow(fw->simtab);
        }
    }
    ztreqend(mgr(st), fw->simtab, h);
}
