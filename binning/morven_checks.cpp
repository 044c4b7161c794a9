/*
 * Looks for input that would make the binning of a variable impossible or misleading, and tells
 * the user in terms of table rows and fine bins. One pass over the raw counts records the first
 * fault of a variable and its first fractional count in the context, and a second turns the
 * recorded faults into messages and status ERROR. The later checks compare totals, constraints and
 * weights of evidence with each other, and pass over variables already refused. They depend on
 * that order: the recorded fields must be filled before they are reported, and a refusal must be
 * in the status or in hasparam before the next check looks at the variable.
 */
#include "binning/morven_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "binning/morven_cands.h"
#include "binning/morven_report.h"
#include "zav/calls.h"

namespace {

// "missing" or "infinite" for a value that is not a finite number.
const char* notFinite(double x) { return std::isnan(x) ? "missing" : "infinite"; }

bool finite(double x) { return std::isfinite(x); }

// The first fault of fine bin r of a variable whose fine bins begin at row r0; *seen holds the
// observations of its fine bins before r, and gets r's added.
int32_t rowFault(const morVenCtx* ctx, int32_t r0, int32_t r, double g, double b, double* seen) {
    // The tests run from the counts to the bounds to the neighbours, and the first that fails
    // decides the fault. Missing counts come first because a comparison with a missing value is
    // false, so the tests for negative counts would let them through.
    const morVenFineBin& f = ctx->fine;
    if (std::isnan(g)) return MORVEN_FINE_G_MISSING;
    if (std::isnan(b)) return MORVEN_FINE_B_MISSING;
    if (g < 0) return MORVEN_FINE_G_NEGATIVE;
    if (b < 0) return MORVEN_FINE_B_NEGATIVE;
    // Whole numbers up to 2^53 add up exactly in doubles, so the sum passes the limit exactly
    // when the true count does.
    *seen += std::trunc(g) + std::trunc(b);
    // Written as a negated <= so that a sum that is not a number would fail too. An infinite count
    // is neither missing nor negative and is caught here, since it makes the sum infinite.
    if (!(*seen <= MORVEN_COUNT_MAX)) return MORVEN_FINE_TOO_MANY;
    if (!finite(f.low[r])) return MORVEN_FINE_LOW;
    if (!finite(f.high[r])) return MORVEN_FINE_HIGH;
    if (f.low[r] > f.high[r]) return MORVEN_FINE_REVERSED;
    // The first fine bin has no neighbour of its own variable, hence r > r0. Order is tested
    // before overlap because a low below the previous low is also below the previous high, and
    // would otherwise be reported as an overlap. After a fine bin 10 to 20, a low of 5 is out of
    // order, 15 overlaps, and 20 passes because bins may touch.
    if (r > r0 && f.low[r] < f.low[r - 1]) return MORVEN_FINE_ORDER;
    if (r > r0 && f.low[r] < f.high[r - 1]) return MORVEN_FINE_OVERLAP;
    if (!finite(f.woe[r])) return MORVEN_FINE_WOE;
    return MORVEN_FINE_OK;
}

// What is wrong with fine bin r (its fault), as the end of a sentence; the value is the count
// that is negative.
void faultText(const morVenCtx* ctx, int32_t fault, int32_t r, int32_t r0, double value, char* out, size_t cap) {
    // The two neighbour messages print r - r0 as the number of the previous fine bin: row r - 1
    // has the 1-based number (r - 1) - r0 + 1.
    const morVenFineBin& f = ctx->fine;
    switch (fault) {
    case MORVEN_FINE_G_MISSING: std::snprintf(out, cap, "its varG is missing"); break;
    case MORVEN_FINE_B_MISSING: std::snprintf(out, cap, "its varB is missing"); break;
    case MORVEN_FINE_G_NEGATIVE: std::snprintf(out, cap, "its varG is negative (%.15g)", value); break;
    case MORVEN_FINE_B_NEGATIVE: std::snprintf(out, cap, "its varB is negative (%.15g)", value); break;
    case MORVEN_FINE_TOO_MANY:
        std::snprintf(out, cap,
                      "its counts bring the observations of the variable above %.0f, the most that are counted "
                      "exactly",
                      MORVEN_COUNT_MAX);
        break;
    case MORVEN_FINE_LOW: std::snprintf(out, cap, "its low is %s", notFinite(f.low[r])); break;
    case MORVEN_FINE_HIGH: std::snprintf(out, cap, "its high is %s", notFinite(f.high[r])); break;
    case MORVEN_FINE_REVERSED:
        std::snprintf(out, cap, "its low (%.15g) is above its high (%.15g)", f.low[r], f.high[r]);
        break;
    case MORVEN_FINE_ORDER:
        std::snprintf(out, cap, "its low (%.15g) is below the low (%.15g) of fine bin %d: the fine bins are out of order",
                      f.low[r], f.low[r - 1], r - r0);
        break;
    case MORVEN_FINE_OVERLAP:
        std::snprintf(out, cap, "its low (%.15g) is below the high (%.15g) of fine bin %d: the fine bins overlap",
                      f.low[r], f.high[r - 1], r - r0);
        break;
    case MORVEN_FINE_WOE: std::snprintf(out, cap, "its woe is %s", notFinite(f.woe[r])); break;
    default: std::snprintf(out, cap, "it cannot be binned"); break;
    }
}

// "row a" or "rows a to b" (1-based).
void rowRange(int32_t a, int32_t b, char* out, size_t cap) {
    if (a == b) std::snprintf(out, cap, "row %d", a);
    else std::snprintf(out, cap, "rows %d to %d", a, b);
}

// Goods, bads and observations of variable v.
struct Totals {
    double g = 0, b = 0, n = 0;
};
// The sums are exact only for variables that passed the limit on observations in rowFault, so
// callers ask toBeBinned first. Goods and bads of a row are added as integers before the
// conversion to double.
Totals totals(const morVenCtx* ctx, int v) {
    Totals t;
    for (int32_t r = ctx->rowstart[v]; r < ctx->rowstart[v + 1]; ++r) {
        t.g += ctx->fine.varG[r];
        t.b += ctx->fine.varB[r];
        t.n += (double)((int64_t)ctx->fine.varG[r] + ctx->fine.varB[r]);
    }
    return t;
}

// A variable still to be binned: it has constraints and its rows were not refused.
bool toBeBinned(const morVenCtx* ctx, int v) {
    // Both ways of refusing a variable are covered: status ERROR for bad data, and a cleared
    // hasparam for constraints that cannot be met.
    return ctx->hasparam[v] && !ctx->hidden[v] && ctx->statuses[v] != MORVEN_ERROR;
}

// The weighted correlation of x and y over n values with weights w; 0 when either is constant.
double correlation(const double* x, const double* y, const double* w, int32_t n) {
    // The weighted means are found first and the sums of squares and products around them after.
    // Those sums are not divided by the total weight, because it cancels in the quotient. With
    // equal weights of 1, x = 1, 2, 3 and y = 3, 2, 1 give sxx = syy = 2 and sxy = -2, so the
    // result is -1.
    double sw = 0, mx = 0, my = 0;
    for (int32_t i = 0; i < n; ++i) sw += w[i], mx += w[i] * x[i], my += w[i] * y[i];
    // No positive weight means no mean to divide for; 0 is returned, as for a constant.
    if (!(sw > 0)) return 0;
    mx /= sw;
    my /= sw;
    double sxx = 0, syy = 0, sxy = 0;
    for (int32_t i = 0; i < n; ++i) {
        sxx += w[i] * (x[i] - mx) * (x[i] - mx);
        syy += w[i] * (y[i] - my) * (y[i] - my);
        sxy += w[i] * (x[i] - mx) * (y[i] - my);
    }
    return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
}

}  // namespace

// Works on the raw counts as doubles, since missing, negative and fractional values can no longer
// be told apart once the counts are held as integers. The first loop finds names that come back,
// the second walks the rows of the variables that remain. Nothing is logged here, so faults of
// variables without constraints can stay silent.
void morVen_FindFaults(morVenCtx* ctx, const double* rawG, const double* rawB) {
    // A name seen before: its rows are split by another variable.
    std::unordered_map<std::string_view, int32_t> first;
    for (int32_t v = 0; v < ctx->nvars; ++v) {
        ctx->fault[v] = MORVEN_FINE_OK;
        ctx->hidden[v] = 0;
        // Row -1 stands for no fractional count found.
        ctx->fraction[v] = {-1, 0, 0.0};
        auto [it, fresh] = first.try_emplace(std::string_view(ctx->name[v], (size_t)ctx->namelen[v]), v);
        if (fresh) continue;
        const int32_t u = it->second;
        // The later run of rows is hidden and the fault goes to the first variable of that name,
        // so a split name is reported once. If it comes back several times, the row of the first
        // return is kept.
        ctx->hidden[v] = 1;
        if (ctx->fault[u] != MORVEN_FINE_SPLIT) {
            ctx->fault[u] = MORVEN_FINE_SPLIT;
            ctx->faultrow[u] = ctx->rowstart[v];
        }
    }
    for (int32_t v = 0; v < ctx->nvars; ++v) {
        // A split variable already has its fault, and its rows are not looked at one by one.
        if (ctx->hidden[v] || ctx->fault[v] != MORVEN_FINE_OK) continue;
        const int32_t r0 = ctx->rowstart[v];
        double seen = 0;
        for (int32_t r = r0; r < ctx->rowstart[v + 1]; ++r) {
            const int32_t fault = rowFault(ctx, r0, r, rawG[r], rawB[r], &seen);
            if (fault == MORVEN_FINE_OK) {
                morVenFraction& fr = ctx->fraction[v];
                // Only the first fractional count is kept, and varG goes before varB when both of
                // a row are fractional: 3.7 goods and 2.5 bads store column 1 and 3.7. A fault in
                // a later row leaves this entry in place; morVen_NoteFractions passes over it once
                // the status is ERROR.
                if (fr.row < 0 && (rawG[r] != std::trunc(rawG[r]) || rawB[r] != std::trunc(rawB[r]))) {
                    const bool g = rawG[r] != std::trunc(rawG[r]);
                    fr = {r, g ? 1 : 2, g ? rawG[r] : rawB[r]};
                }
                continue;
            }
            ctx->fault[v] = fault;
            ctx->faultrow[v] = r;
            // Read only for the two negative counts; for other faults the stored value has no use.
            ctx->faultvalue[v] = fault == MORVEN_FINE_G_NEGATIVE ? rawG[r] : rawB[r];
            break;
        }
    }
}

// Needs the results of morVen_FindFaults. Setting ERROR here is what makes toBeBinned turn the
// variable away in the checks that follow.
void morVen_ReportFaults(morVenCtx* ctx) {
    for (int32_t v = 0; v < ctx->nvars; ++v) {
        if (!ctx->hasparam[v] || ctx->hidden[v] || ctx->fault[v] == MORVEN_FINE_OK) continue;
        ctx->statuses[v] = MORVEN_ERROR;
        const int32_t r0 = ctx->rowstart[v], r = ctx->faultrow[v];
        if (ctx->fault[v] == MORVEN_FINE_SPLIT) {
            // The run that comes back begins at row r.
            const int32_t* back = std::lower_bound(ctx->rowstart, ctx->rowstart + ctx->nvars, r);
            // The stored row is the start of a later variable, so the search lands on that entry
            // and the next entry ends its rows. With starts 0, 3, 5, 8 and a return at row 5, the
            // message names rows 1 to 3, then rows 6 to 8.
            const int32_t backEnd = back[1];
            char first[48], again[48];
            rowRange(r0 + 1, ctx->rowstart[v + 1], first, sizeof first);
            rowRange(r + 1, backEnd, again, sizeof again);
            xlogf("%1zVariable %s: its rows of the DATA= table %s are not together: %s, then %s after another "
                  "variable. The rows of a variable must follow each other, its fine bins in order.",
                  ctx->name[v], ctx->datatable, first, again);
            continue;
        }
        char why[256];
        faultText(ctx, ctx->fault[v], r, r0, ctx->faultvalue[v], why, sizeof why);
        xlogf("%1zVariable %s, fine bin %d (row %d of the DATA= table %s): %s.", ctx->name[v], r - r0 + 1, r + 1,
              ctx->datatable, why);
    }
}

// Comes after morVen_ReportFaults, so that a refused variable does not also get a note about
// rounding. The value 3.7 is reported as counting as 3.
void morVen_NoteFractions(morVenCtx* ctx) {
    for (int32_t v = 0; v < ctx->nvars; ++v) {
        const morVenFraction& fr = ctx->fraction[v];
        if (!toBeBinned(ctx, v) || fr.row < 0) continue;
        xlogf("%3zVariable %s: counts of its fine bins that are not whole numbers are cut to whole numbers (the first "
              "is the %s of fine bin %d, row %d of the DATA= table %s: %.15g counts as %.0f).",
              ctx->name[v], fr.column == 1 ? "varG" : "varB", fr.row - ctx->rowstart[v] + 1, fr.row + 1,
              ctx->datatable, fr.value, std::trunc(fr.value));
    }
}

// Only writes the message; setting the status is left to the caller.
void morVen_NoGoodsOrBads(const morVenCtx* ctx, int v) {
    morVen_Log("%1zVariable %s has no goods or no bads, so its weights of evidence cannot be computed.", ctx->name[v]);
}

// A weight of evidence divides by the total goods and takes the logarithm of a ratio of totals, so
// both totals must be above 0. A single fine bin without goods or bads is no obstacle, as
// morVen_Woe adjusts its counts.
void morVen_CheckCounts(morVenCtx* ctx) {
    for (int32_t v = 0; v < ctx->nvars; ++v) {
        if (!toBeBinned(ctx, v)) continue;
        const Totals t = totals(ctx, v);
        if (t.g > 0 && t.b > 0) continue;
        morVen_NoGoodsOrBads(ctx, v);
        ctx->statuses[v] = MORVEN_ERROR;
    }
}

// Finds constraints that no binning can meet, by comparing them with each other and with the
// variable's totals. Passing does not promise a solution: minnumbin 5 and minBinG 30 with 100
// goods pass each test, although five bins would need 150.
void morVen_CheckBounds(morVenCtx* ctx) {
    const morVenParam& p = ctx->par;
    for (int32_t v = 0; v < ctx->nvars; ++v) {
        if (!toBeBinned(ctx, v)) continue;
        const int32_t r0 = ctx->rowstart[v], n = ctx->rowstart[v + 1] - r0;
        const Totals t = totals(ctx, v);
        // The last high less the first low is the whole width because the fine bins were found to
        // be in order and without overlap.
        const double span = ctx->fine.high[r0 + n - 1] - ctx->fine.low[r0];
        char why[200] = "";
        // The first test that holds gives the reason, and a missing bound fails its comparisons
        // and so raises none. With 10 fine bins and minnumbin 12, a maxnumbin of 8 is named as the
        // conflict, while with a maxnumbin of 20 the number of fine bins is named.
        if (p.maxnumbin[v] < 1)
            std::snprintf(why, sizeof why, "maxnumbin (%.0f) is below 1", p.maxnumbin[v]);
        // Of maxnumbin and the number of fine bins, the one that leaves fewer bins is named (a
        // maxnumbin not given is the rows of the whole table, never the fewer).
        else if (p.minnumbin[v] > p.maxnumbin[v] && p.maxnumbin[v] < n)
            std::snprintf(why, sizeof why, "minnumbin (%.0f) is above maxnumbin (%.0f)", p.minnumbin[v],
                          p.maxnumbin[v]);
        else if (p.minnumbin[v] > n)
            std::snprintf(why, sizeof why, "minnumbin (%.0f) is above its number of fine bins (%d)", p.minnumbin[v], n);
        else if (p.minBinG[v] > t.g)
            std::snprintf(why, sizeof why, "minBinG (%.0f) is above its goods in all (%.0f)", p.minBinG[v], t.g);
        else if (p.minBinB[v] > t.b)
            std::snprintf(why, sizeof why, "minBinB (%.0f) is above its bads in all (%.0f)", p.minBinB[v], t.b);
        else if (p.minBinTol[v] > t.n)
            std::snprintf(why, sizeof why, "minBinTol (%.0f) is above its observations in all (%.0f)", p.minBinTol[v],
                          t.n);
        else if (p.minBinTol[v] > p.maxBinTol[v])
            std::snprintf(why, sizeof why, "minBinTol (%.0f) is above maxBinTol (%.0f)", p.minBinTol[v],
                          p.maxBinTol[v]);
        else if (p.minBinWidth[v] > p.maxBinWidth[v])
            std::snprintf(why, sizeof why, "minBinWidth (%.15g) is above maxBinWidth (%.15g)", p.minBinWidth[v],
                          p.maxBinWidth[v]);
        else if (p.minBinWidth[v] > span)
            std::snprintf(why, sizeof why, "minBinWidth (%.15g) is above its whole width (%.15g)", p.minBinWidth[v],
                          span);
        if (!why[0]) continue;
        // INFEASIBLE is not ERROR, so it is the cleared hasparam that keeps the variable out of
        // later checks.
        ctx->hasparam[v] = 0;
        ctx->statuses[v] = MORVEN_INFEASIBLE;
        morVen_Warn(ctx, "%2zVariable %s is not processed because %s.", ctx->name[v], why);
    }
}

// Gives warnings only: neither the status nor the input woe is changed, and the binning goes on
// with the values supplied.
void morVen_CheckWoe(morVenCtx* ctx) {
    const char* convention = "ln(%good/%bad)";
    for (int32_t v = 0; v < ctx->nvars; ++v) {
        if (!toBeBinned(ctx, v)) continue;
        const int32_t r0 = ctx->rowstart[v], n = ctx->rowstart[v + 1] - r0;
        const Totals t = totals(ctx, v);
        if (!(t.g > 0) || !(t.b > 0)) continue;   // refused by morVen_CheckCounts
        // With 80 goods and 20 bads in all the ratio is 0.25, so a fine bin of 40 goods and 5 bads
        // has ln(8 * 0.25) = ln 2, about 0.693. An input woe of -0.693 there points to the
        // opposite convention.
        const double ratio = t.b / t.g;
        const double* w = ctx->fine.woe + r0;

        // The counts' weights of evidence, and how the input's compare with them.
        morVenBlock<double> wc, weight;
        // Without memory for the work arrays the variable's comparison is skipped, which costs
        // only the warnings.
        if (!wc.allocate(zav_host->alloc, n, false) || !weight.allocate(zav_host->alloc, n, false)) continue;
        int32_t firstOff = -1;          // first fine bin whose woe is off
        // flipped survives only if the input is the negative of the computed value in each fine
        // bin, within the tolerance. anySign guards against weights so near 0 that their sign
        // means nothing.
        bool flipped = true, anySign = false;
        for (int32_t r = 0; r < n; ++r) {
            wc[r] = morVen_Woe(ctx->fine.varG[r0 + r], ctx->fine.varB[r0 + r], ratio, ctx->adjustfactor);
            weight[r] = (double)((int64_t)ctx->fine.varG[r0 + r] + ctx->fine.varB[r0 + r]);
            if (std::fabs(w[r] - wc[r]) > MORVEN_WOE_TOLERANCE && firstOff < 0) firstOff = r;
            if (std::fabs(w[r] + wc[r]) > MORVEN_WOE_TOLERANCE) flipped = false;
            if (std::fabs(wc[r]) > MORVEN_WOE_TOLERANCE) anySign = true;
        }
        // The opposite sign is reported once for the whole variable; otherwise the first fine bin
        // that differs serves as the example.
        if (firstOff >= 0 && flipped && anySign)
            morVen_Warn(ctx,
                        "%2zVariable %s: its woe has the opposite sign of the weights of evidence of its counts, which "
                        "are %s; woe steers the binning, so its bins may be wrong.",
                        ctx->name[v], convention);
        else if (firstOff >= 0)
            morVen_Warn(ctx,
                        "%2zVariable %s: the woe of fine bin %d (row %d of the DATA= table %s) is %.6g, but its counts "
                        "give %.6g (%s, ADJUSTFACTOR %g); woe steers the binning, so its bins may be wrong.",
                        ctx->name[v], firstOff + 1, r0 + firstOff + 1, ctx->datatable, w[firstOff], wc[firstOff],
                        convention, ctx->adjustfactor);

        if (ctx->woetrend[v] != 1) continue;
        const double* tr = ctx->fine.woetrend + r0;
        // A missing woetrend makes the comparisons with both neighbours false, which
        // morVen_TrendSigns turns into -1 on each side. It would also make the correlation
        // missing, so the variable is left after this warning.
        int32_t missing = -1;
        for (int32_t r = 0; r < n && missing < 0; ++r)
            if (std::isnan(tr[r])) missing = r;
        if (missing >= 0) {
            morVen_Warn(ctx,
                        "%2zVariable %s: the woetrend of fine bin %d (row %d of the DATA= table %s) is missing, so "
                        "the trend is taken as falling on both sides of it.",
                        ctx->name[v], missing + 1, r0 + missing + 1, ctx->datatable);
            continue;
        }
        // Uses the weights computed from the counts, not the input woe, so an error in that column
        // cannot distort the result. Fine bins weigh by their observations, and a constant trend
        // gives 0 and no warning.
        const double rho = correlation(tr, wc.get(), weight.get(), n);
        if (rho < 0)
            morVen_Warn(ctx,
                        "%2zVariable %s: its woetrend runs against the weights of evidence of its counts, which are %s "
                        "(correlation %.2f); the bins follow woetrend.",
                        ctx->name[v], convention, rho);
    }
}
