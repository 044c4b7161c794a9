/*
 * Builds table objects in a fixed order: work out the text widths, request the table, add its
 * columns, then send the column set. Numeric columns mostly point into the shared tabrow array and
 * text columns into buffers of the table state or the parameter block, so the cell a column is
 * bound to, not its place in the table, decides what it shows. ztabodds runs ztabparms first and
 * adds its own table only for link 0.
 */
#include "results/tabtemplates.h"

#include <cstring>

#include "frame/support/messages.h"
#include "results/tabreq.h"

namespace {

constexpr int kSet = 675;          // the procedure's message set
constexpr int kShared = 0;         // the host's shared table labels
constexpr int32_t kMaxEffectW = 200;

ZTEXTOBJ* lit(const char* s) { return xtlit(s, -1); }
ZTEXTOBJ* msg(int set, int n) { return xtmsg(set, n); }

// A double column bound to a cell.
void numcol(ZOUTOBJ* t, const char* name, ZTEXTOBJ* label, double* cell) {
    ztreqcol(t, ZTC_DOUBLE, lit(name), label, 0, cell, nullptr);
}

}  // namespace

void ztabglobal(ZTABSTATE* st) {
    ZOUTOBJ* t = ztreqnew(st->outmgr, "GlobalTest", msg(kSet, 187));
    double* r = st->tabrow;
    numcol(t, "Neg2LogLike0", msg(kSet, st->noint ? 183 : 247), &r[0]);
    numcol(t, "Neg2LogLike", msg(kSet, st->noint ? 184 : 248), &r[1]);
    numcol(t, "ChiSq", msg(kSet, 185), &r[2]);
    numcol(t, "DF", nullptr, &r[3]);
    numcol(t, "ProbChiSq", msg(kSet, 167), &r[4]);
    ztreqcolsend(t);
    st->tabanova = t;
}

ZOUTOBJ* ztabtype3(ZTABSTATE* st, int kind) {
    static const char* const names[] = {"Type3Analysis", "EffectToEnter", "EffectToRemove"};
    static const char* const stats[] = {"WaldChiSq", "ScoreChiSq", "WaldChiSq"};
    static const int statlab[] = {125, 165, 166};
    static const int tablab[] = {89, 151, 88};
    // kind indexes the four arrays above, so a value outside 0 to 2 is taken as 0.
    if (kind < 0 || kind > 2) kind = 0;
    int32_t w = st->effnamewidth;
    // A name width of 199 with kind 1 and hierrule 2 becomes 201, which the cap brings back to
    // 200.
    if (kind > 0 && st->hierrule == 2) w += 2;
    if (w > kMaxEffectW) w = kMaxEffectW;
    ZOUTOBJ* t = ztreqnew(st->outmgr, names[kind], msg(kSet, tablab[kind]));
    double* r = st->tabrow;
    ztreqcol(t, ZTC_CHARS, lit("Effect"), msg(kSet, 87), w, st->tabtext, nullptr, &st->tabfull);
    // Column order differs between the branches but the cells do not: r[0] is the test statistic,
    // r[1] its probability and r[2] DF. In the linear tables r[4] is SS for kind 0 and ModelRSq
    // otherwise.
    if (!st->linear) {
        numcol(t, "DF", msg(kSet, 81), &r[2]);
        numcol(t, stats[kind], msg(kSet, statlab[kind]), &r[0]);
        numcol(t, "ProbChiSq", msg(kSet, 167), &r[1]);
    } else if (kind == 0) {
        numcol(t, "DF", msg(kSet, 95), &r[2]);
        numcol(t, "SS", nullptr, &r[4]);
        numcol(t, "FValue", msg(kSet, 127), &r[0]);
        numcol(t, "ProbF", msg(kSet, 128), &r[1]);
    } else {
        if (kind == 1) numcol(t, "Tolerance", msg(kSet, 124), &r[3]);
        numcol(t, "ModelRSq", msg(kSet, 126), &r[4]);
        numcol(t, "FValue", msg(kSet, 127), &r[0]);
        numcol(t, "DF", msg(kSet, 95), &r[2]);
        numcol(t, "ProbF", msg(kSet, 128), &r[1]);
    }
    ztreqcolsend(t);
    return t;
}

void ztabparms(ZTABSTATE* st, ZTABPE* pe) {
    const ZTABDES* d = st->des;
    // Widths: the Parameter field, the number of class-value fields and their widths.
    int32_t P = 9;   // "Intercept"
    int32_t K = 0;
    for (int32_t e = 0; e < d->neff; ++e) {
        int32_t n = (int32_t)std::strlen(d->eff[e].name);
        if (n > P) P = n;
        if (d->eff[e].nclass > K) K = d->eff[e].nclass;
    }
    // In this case the first class field must exist even when no effect has a class variable, and
    // it starts out lvwidth characters wide.
    bool levelsInFirst = !st->linear && st->nparm > 1;
    if (levelsInFirst && K < 1) K = 1;
    int32_t* w = nullptr;
    if (K > 0) {
        w = static_cast<int32_t*>(zpalloc(zav_host->alloc, K * (int32_t)sizeof(int32_t), 0x3006));
        if (!w) {
            xsteprc(ZRC_NOMEM, 0);
            return;
        }
        w[0] = levelsInFirst ? st->lvwidth : 0;
        for (int32_t e = 0; e < d->neff; ++e)
            for (int32_t i = 0; i < d->eff[e].nclass; ++i) {
                // Field i grows to the widest variable at place i of an effect: in a linear model,
                // effects A (width 3) and A*B (3 and 5) give 3 and 5.
                int32_t vw = d->varwidth[d->eff[e].classvar[i]];
                if (vw > w[i]) w[i] = vw;
            }
    }
    const int32_t V = d->classvalw;
    // One buffer holds the Parameter field and then K fields of V characters. With P 9, K 2 and V
    // 5 it takes 19 characters, and the class fields start at 9 and 14.
    int64_t size = (int64_t)P + (int64_t)K * V;
    pe->parmtext = nullptr;
    if (size > 0) {
        pe->parmtext = static_cast<char*>(zpalloc(zav_host->alloc, (int32_t)size, 0x3006));
        if (!pe->parmtext) {
            if (w) zfreeobj(zav_host->alloc, w, -1);
            xsteprc(ZRC_NOMEM, 0);
            return;
        }
        std::memset(pe->parmtext, ' ', (size_t)size);
    }
    ZOUTOBJ* t = ztreqnew(st->outmgr, "ParameterEstimates", msg(kShared, 55));
    double* r = st->tabrow;
    ZTEXTOBJ* blank = xtlit(" ", 1);
    ZTEXTOBJ* generic = lit("GenericClassValue");
    ztreqcol(t, ZTC_CHARS, lit("Parameter"), msg(kShared, st->linear ? 390 : 74), P, pe->parmtext, nullptr,
             &pe->parmfull);
    for (int32_t i = 0; i < K; ++i)
        ztreqcol(t, ZTC_CHARS, xtfmt("ClassVal%i", i), blank, w[i], pe->parmtext + P + (int64_t)i * V, generic);
    // The branches bind different cells: Estimate is r[1] here and r[0] below, DF is r[0] here and
    // r[5] below. Whoever fills tabrow has to choose the layout by linear as well.
    if (st->linear) {
        numcol(t, "DF", msg(kShared, 391), &r[0]);
        numcol(t, "Estimate", msg(kShared, 392), &r[1]);
        numcol(t, "StdErr", msg(kShared, 393), &r[2]);
        numcol(t, "tValue", nullptr, &r[4]);
        numcol(t, "Probt", nullptr, &r[5]);
    } else {
        if (st->nominal)
            ztreqcol(t, ZTC_CHARS, lit("Response"), xtlit(st->targetname, st->targetnamelen), st->lvwidth,
                     st->lvcell, nullptr);
        numcol(t, "DF", msg(kShared, 81), &r[5]);
        numcol(t, "Estimate", msg(kShared, 82), &r[0]);
        numcol(t, "StdErr", msg(kShared, 83), &r[1]);
        numcol(t, "WaldChiSq", msg(kShared, 84), &r[2]);
        numcol(t, "ProbChiSq", msg(kShared, 85), &r[3]);
        if (d->ninterval > 0) numcol(t, "StandardizedEst", msg(kShared, 90), &r[4]);
        if (st->link == 0) ztreqcolfull(t, lit("ExpEst"), nullptr, &st->expest, &st->expfull);
    }
    if (st->clparm) {
        numcol(t, "Lower", msg(kShared, 322), &r[6]);
        numcol(t, "Upper", msg(kShared, 323), &r[7]);
    }
    ztreqcolsend(t);
    pe->tabparms = t;
    // With classvalw these two locate class field i in parmtext, at parmw + i * classvalw.
    pe->parmw = P;
    pe->nclassval = K;
    if (w) zfreeobj(zav_host->alloc, w, -1);
}

void ztabodds(ZTABSTATE* st, ZTABPE* pe) {
    ztabparms(st, pe);
    // For another link the odds fields of pe keep whatever they held before.
    if (st->link != 0) return;
    const ZTABDES* d = st->des;
    // Widths over the effects of exactly one variable.
    int32_t N = 0, L = 0;
    for (int32_t e = 0; e < d->neff; ++e) {
        const ZTABEFF& f = d->eff[e];
        bool oneClass = f.nclass == 1 && f.ninterval == 0;
        bool oneInterval = f.ninterval == 1 && f.nclass == 0;
        if (!oneClass && !oneInterval) continue;
        int32_t n = (int32_t)std::strlen(f.name);
        if (n > N) N = n;
        if (oneClass && d->varwidth[f.classvar[0]] > L) L = d->varwidth[f.classvar[0]];
    }
    pe->oddsnamew = N;
    // N 6 and L 4 give 19 characters, with room for two values of the widest class variable
    // counted. Without a single-variable effect N and L stay 0, and the table is still made, 5
    // wide.
    pe->oddsw = N + 5 + 2 * L;
    // labtext is part of the table state, so oddstext is a block of its own only when the text
    // does not fit there; code that releases it has to tell the two apart.
    if (pe->oddsw <= (int32_t)sizeof st->labtext) {
        pe->oddstext = st->labtext;
    } else {
        pe->oddstext = static_cast<char*>(zpalloc(zav_host->alloc, pe->oddsw, 0x3004));
        if (!pe->oddstext) {
            xsteprc(ZRC_NOMEM, 0);
            return;
        }
    }
    std::memset(pe->oddstext, ' ', (size_t)pe->oddsw);
    ZOUTOBJ* t = ztreqnew(st->outmgr, "OddsRatios", msg(kShared, 327));
    ztreqcol(t, ZTC_CHARS, lit("Effect"), msg(kShared, 325), pe->oddsw, pe->oddstext, nullptr, &pe->oddsfull);
    if (st->nominal)
        ztreqcol(t, ZTC_CHARS, lit("Target"), xtlit(st->targetname, st->targetnamelen), st->lvwidth, st->lvcell,
                 nullptr);
    // Bound to the same expest and expfull as the ExpEst column of ztabparms, so one value serves
    // both tables.
    ztreqcolfull(t, lit("OddsRatioEst"), msg(kShared, 326), &st->expest, &st->expfull);
    ztreqcolsend(t);
    pe->tabodds = t;
}
