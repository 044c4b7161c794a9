// The sums of the training pass and the one routine that adds an observation to them.
#include "frame/bygroup/passsums.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "design/desrec.h"
#include "zav/calls.h"

namespace {

// n zero-filled elements of T from a; null when a refuses them.
template <class T>
T* zeroed(ZALLOC* a, int64_t n) {
    // At least one element is requested, so a count of 0 (a design without continuous variables)
    // still asks for a real block and null can be read as a refusal.
    return static_cast<T*>(xmalloc(a, (size_t)std::max<int64_t>(n, 1) * sizeof(T), ZALLOC_ZERO));
}

}  // namespace

double* zstatsnew(ZALLOC* a, int64_t n) {
    auto* s = zeroed<double>(a, 4 * n);
    for (int64_t j = 0; s && j < n; ++j) {
        // The first value added replaces both extremes; a record that gets no value keeps minimum
        // above maximum, which also makes it neutral in a merge.
        s[4 * j + 2] = DBL_MAX;
        s[4 * j + 3] = -DBL_MAX;
    }
    return s;
}

bool zpasssumsinit(ZPASSSUMS* s, const ZPASSSUMS& like, ZALLOC* a, int32_t n) {
    *s = ZPASSSUMS{};
    // The design and the flags are shared with like, not copied, so they must outlive s.
    s->design = like.design;
    s->flags = like.flags;
    s->nlevels = like.nlevels;
    s->lvlfreq = zeroed<double>(a, like.nlevels);
    s->lvlfreq2 = zeroed<double>(a, like.nlevels);
    if (!s->lvlfreq || !s->lvlfreq2) return false;
    const ZDESREC* d = like.design;
    if (like.clsfreq) {
        // One array holds both halves: with 3 class variables, variable 1 has its frequencies at
        // entry 1 and its weighted ones at entry 4. Entries of unused variables stay null.
        s->clsfreq = zeroed<double*>(a, 2 * (int64_t)d->nclass);
        if (!s->clsfreq) return false;
        for (int32_t i = 0; i < d->nclass; ++i) {
            if (!like.clsfreq[i]) continue;
            s->clsfreq[i] = zeroed<double>(a, d->classv[i].nlev);
            s->clsfreq[d->nclass + i] = zeroed<double>(a, d->classv[i].nlev);
            if (!s->clsfreq[i] || !s->clsfreq[d->nclass + i]) return false;
        }
    }
    if (like.stats) {
        s->stats = zstatsnew(a, d->ncontv);
        if (!s->stats) return false;
    }
    if (like.levstats) {
        s->levstats = zstatsnew(a, (int64_t)(like.nlevels + 1) * d->ncontv);
        if (!s->levstats) return false;
    }
    if (like.clsfreqt) {
        s->clsfreqt = zeroed<double*>(a, d->nclass);
        if (!s->clsfreqt) return false;
        for (int32_t i = 0; i < d->nclass; ++i) {
            if (!like.clsfreqt[i]) continue;
            s->clsfreqt[i] = zeroed<double>(a, (int64_t)d->classv[i].nlev * (like.nlevels + 1));
            if (!s->clsfreqt[i]) return false;
        }
    }
    if (like.colext) {
        // Order n counts the intercept and the target too, so n - 2 design columns remain, with
        // two doubles each.
        s->colext = zeroed<double>(a, 2 * (int64_t)(n - 2));
        if (!s->colext) return false;
        for (int32_t j = 0; j < n - 2; ++j) {
            s->colext[2 * j] = DBL_MAX;
            s->colext[2 * j + 1] = -DBL_MAX;
        }
    }
    if (like.huge) {
        s->huge = zeroed<int64_t>(a, (int64_t)d->ncontv + 2);
        if (!s->huge) return false;
    }
    return zcpinit(&s->cp, a, n, true);
}

namespace {

// Counts the values of an observation that are too large to use (continuous inputs cont, then
// the target value y, then the frequency f): true when it has one.
bool counthuge(ZPASSSUMS* s, const double* cont, double y, double f) {
    const int32_t nc = s->design->ncontv;
    // std::max keeps its first argument against a missing value (NaN): it is never the larger.
    double most = std::max(std::fabs(f), std::fabs(y));
    for (int32_t j = 0; j < nc; ++j) most = std::max(most, std::fabs(cont[j]));
    // One scan settles the usual case; the counting per variable below runs only when something
    // exceeds the bound. A value equal to the bound still passes.
    if (!(most > ZPASS_HUGE)) return false;
    // Each comparison adds 0 or 1, so one observation may count against several variables.
    for (int32_t j = 0; j < nc; ++j) s->huge[j] += std::fabs(cont[j]) > ZPASS_HUGE;
    s->huge[nc] += std::fabs(y) > ZPASS_HUGE;
    s->huge[nc + 1] += std::fabs(f) > ZPASS_HUGE;
    return true;
}

}  // namespace

void zpassadd(ZPASSSUMS* s, const double* cont, const int32_t* lev, int32_t k, double f, const double* row) {
    const ZDESREC* d = s->design;
    // This test must come before any addition, since one such value would make the sums of squares
    // infinite. The target is the last entry of the row.
    if (s->huge && counthuge(s, cont, row[s->cp.n - 1], f)) {
        // The group is refused after the pass (see zpassoverflow); its sums stay finite meanwhile.
        ++s->used;
        return;
    }
    s->lvlfreq[k] += f;
    s->lvlfreq2[k] += f;
    if (s->clsfreq)
        for (int32_t i = 0; i < d->nclass; ++i)
            if (s->flags[i] == '1' && lev[i] >= 0) {
                // A negative level index means no level and would fall outside the array. The flag
                // is tested as well because an unused variable has no array here.
                s->clsfreq[i][lev[i]] += f;
                s->clsfreq[d->nclass + i][lev[i]] += f;
            }
    const int32_t L1 = s->nlevels + 1;
    if (s->clsfreqt)
        for (int32_t i = 0; i < d->nclass; ++i)
            if (s->clsfreqt[i] && lev[i] >= 0) {
                // Rows are class levels, nlevels + 1 wide: with 3 target levels, class level 2 and
                // target level 1 use entry 2 * 4 + 1 = 9, and the row's total is entry 11.
                s->clsfreqt[i][(int64_t)lev[i] * L1 + k] += f;
                s->clsfreqt[i][(int64_t)lev[i] * L1 + s->nlevels] += f;
            }
    auto stat = [&](double* r, double v) {
        // The frequency weights the sums but not the extremes: value 3 with frequency 2 adds 6 and
        // 18, while 3 itself is compared.
        r[0] += f * v;
        r[1] += f * v * v;
        r[2] = std::min(r[2], v);
        r[3] = std::max(r[3], v);
    };
    for (int32_t j = 0; s->stats && j < d->ncontv; ++j) stat(s->stats + 4 * j, cont[j]);
    for (int32_t j = 0; s->levstats && j < d->ncontv; ++j) stat(s->levstats + 4 * ((int64_t)k * d->ncontv + j), cont[j]);
    if (double* e = s->colext)
        for (int32_t j = 0; j < s->cp.n - 2; ++j) {
            // Entry 0 of the row is the intercept, so design column j is at 1 + j.
            e[2 * j] = std::min(e[2 * j], row[1 + j]);
            e[2 * j + 1] = std::max(e[2 * j + 1], row[1 + j]);
        }
    zcpadd(&s->cp, row, f);
    ++s->used;
}

// Both records must have the same shape: only the arrays of into are tested for null, and those of
// from are then read unchecked.
void zpassmerge(ZPASSSUMS* into, ZPASSSUMS* from) {
    const ZDESREC* d = into->design;
    for (int32_t l = 0; l < into->nlevels; ++l) {
        into->lvlfreq[l] += from->lvlfreq[l];
        into->lvlfreq2[l] += from->lvlfreq2[l];
    }
    if (into->clsfreq)
        for (int32_t i = 0; i < 2 * d->nclass; ++i) {
            if (!into->clsfreq[i]) continue;
            // The remainder maps the weighted half back to its variable: with 3 class variables,
            // entry 4 belongs to variable 1.
            const int32_t nlev = d->classv[i % d->nclass].nlev;
            for (int32_t l = 0; l < nlev; ++l) into->clsfreq[i][l] += from->clsfreq[i][l];
        }
    auto stat = [](double* r, const double* o) {
        r[0] += o[0];
        r[1] += o[1];
        r[2] = std::min(r[2], o[2]);
        r[3] = std::max(r[3], o[3]);
    };
    for (int32_t j = 0; into->stats && j < d->ncontv; ++j) stat(into->stats + 4 * j, from->stats + 4 * j);
    // The loop stops before the extra last set, which zpassadd never fills.
    for (int64_t j = 0; into->levstats && j < (int64_t)into->nlevels * d->ncontv; ++j)
        stat(into->levstats + 4 * j, from->levstats + 4 * j);
    if (into->clsfreqt)
        for (int32_t i = 0; i < d->nclass; ++i) {
            if (!into->clsfreqt[i]) continue;
            // The total column is added like the others, so it remains the sum of its row.
            const int64_t n = (int64_t)d->classv[i].nlev * (into->nlevels + 1);
            for (int64_t q = 0; q < n; ++q) into->clsfreqt[i][q] += from->clsfreqt[i][q];
        }
    if (into->colext)
        for (int32_t j = 0; j < into->cp.n - 2; ++j) {
            into->colext[2 * j] = std::min(into->colext[2 * j], from->colext[2 * j]);
            into->colext[2 * j + 1] = std::max(into->colext[2 * j + 1], from->colext[2 * j + 1]);
        }
    if (into->huge)
        for (int32_t j = 0; j <= d->ncontv + 1; ++j) into->huge[j] += from->huge[j];
    into->used += from->used;
    into->skipped += from->skipped;
    into->bad += from->bad;
    into->lost += from->lost;
}
