// Observation screening (zlevobs) and the level look-up of a formatted value (zlvtfind).
#include "design/lvobs.h"

#include <cmath>
#include <cstring>

#include "design/desctx.h"
#include "design/lvutil.h"
#include "design/obssrc.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"
#include "zav/missing.h"

namespace {

// Compare an observation's cell key (the level indexes of the effect's nested class variables,
// then of its crossed ones) with a cell-table row (crossed, then nested): nested part first, then
// crossed, as signed integers. -1, 0 or 1.
int compareCell(const ZMEFF& m, const int32_t* levix, const int32_t* row) {
    for (int32_t j = 0; j < m.menest; ++j) {
        int32_t a = levix[m.menestl[j]], b = row[m.mencross + j];
        if (a != b) return a < b ? -1 : 1;
    }
    for (int32_t j = 0; j < m.mencross; ++j) {
        int32_t a = levix[m.mecrossl[j]], b = row[j];
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

// The cell column of an observation (its level indexes) in an effect's sorted cell table: the equal row, or the
// cell count when none is equal. Tries the last row, then the first, then bisects between.
int32_t findCell(const ZMEFF& m, const int32_t* key) {
    const int32_t n = m.mencells, w = m.menclass;
    if (n <= 0) return n;
    auto row = [&](int32_t r) { return m.mecells + (int64_t)r * w; };
    int c = compareCell(m, key, row(n - 1));
    if (c == 0) return n - 1;
    if (c > 0) return n;
    c = compareCell(m, key, row(0));
    if (c == 0) return 0;
    if (c < 0) return n;
    int32_t lo = 0, hi = n - 1;   // key lies strictly between rows lo and hi
    while (hi - lo > 1) {
        int32_t mid = lo + (hi - lo) / 2;
        c = compareCell(m, key, row(mid));
        if (c == 0) return mid;
        if (c < 0) hi = mid;
        else lo = mid;
    }
    return n;
}

// Whether class variable i is one of the class variables of some model effect.
bool inAnyEffect(const ZDESREC* d, int32_t i) {
    for (int32_t e = 0; e < d->nmeff; ++e)
        for (int32_t j = 0; j < d->meff[e].menclass; ++j)
            if (d->meff[e].meclassl[j] == i) return true;
    return false;
}

}  // namespace

int32_t zlvtfind(ZDESBIND*, ZDESVAR* v, char* text) {
    const int32_t w = v->keyw, n = v->nlev;
    zujustify(text, w, 'l', nullptr, nullptr);
    if (n <= 0 || !v->levsort || !v->levsortix) return -1;
    int32_t lo = 0, hi = n - 1;
    while (hi - lo > 5) {
        int32_t mid = (lo + hi) / 2;
        int c = std::memcmp(text, v->levsort[mid], (size_t)w);
        if (c == 0) return v->levsortix[mid];
        if (c < 0) hi = mid;
        else lo = mid;
    }
    for (int32_t k = lo; k <= hi; ++k)
        if (std::memcmp(text, v->levsort[k], (size_t)w) == 0) return v->levsortix[k];
    return -1;
}

int32_t zlevobs(ZDESCTX* x, double* resp, double* wgt, double* freq) {
    ZDESREC* d = x->design;
    int32_t s = 0;
    bool cellmark = false;
    zdcget(x)(x, "zcywf", x->contval, x->fmtbuf, resp, wgt, freq);

    // Class variables: their level indexes.
    for (int32_t i = 0; i < d->nclass; ++i) {
        ZDESVAR* v = &d->classv[i];
        if (!v->vdesc || v->vdesc->number <= 0) continue;
        int32_t l = zlvtfind(x->bind, v, x->fmtbuf[i]);
        x->levix[i] = l;
        if (l >= 0) continue;
        bool isResp = false;
        for (int32_t r = 0; r < x->nrespvar && !isResp; ++r) isResp = x->resplev && x->resplev[r] == &x->levix[i];
        if (isResp) {
            s |= ZLO_RESP;
        } else {
            s |= ZLO_DESIGN | ZLO_LEVEL;
            if ((d->desflags & ZDF_REDUCED) && inAnyEffect(d, i)) cellmark = true;
        }
    }
    // Continuous values: missing, or standardised in place.
    for (int32_t i = 0; i < d->ncontv; ++i) {
        const ZDESVAR& v = d->contv[i];
        if (!v.vdesc || v.vdesc->number <= 0) continue;
        double& val = x->contval[i];
        if (zlvmiss(val)) {
            s |= ZLO_DESIGN | ZLO_CONT;
        } else if (!(d->desflags & ZDF_ASREAD)) {
            val = v.halfw > 0 ? (val - v.midpt) / v.halfw : 0.0;
        }
    }
    if (resp)
        for (int32_t r = 0; r < x->nrespvar; ++r)
            if (zlvmiss(resp[r])) s |= ZLO_RESP;
    if (wgt && x->wgtvar && (zlvmiss(*wgt) || !(*wgt > 0))) s |= ZLO_WEIGHT;
    if (freq && x->freqvar && zfreqfit(*freq) == 0) s |= ZLO_WEIGHT;

    // Effect values: the product of the effect's continuous values.
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        double val = 1.0;
        for (int32_t j = 0; j < m.mencont; ++j) {
            const ZDESVAR& v = d->contv[m.mecontl[j]];
            if (!v.vdesc || v.vdesc->number <= 0) continue;
            double c = x->contval[m.mecontl[j]];
            if (zlvmiss(val) || zlvmiss(c)) {
                val = zavmiss::value('.');
            } else {
                val *= c;
            }
        }
        if (zlvmiss(val)) s |= ZLO_CELL;
        d->effval[e].value = val;
    }
    // Level cells under the less-than-full-rank coding.
    if (!(d->desflags & ZDF_REDUCED)) {
        for (int32_t e = 0; e < d->nmeff; ++e) {
            const ZMEFF& m = d->meff[e];
            int32_t cell;
            if (m.menclass == 0) {
                cell = 0;
            } else if (!m.mecells) {
                cell = -1;
            } else {
                cell = findCell(m, x->levix);
            }
            d->effval[e].cell = cell;
            if (cell >= m.mencells) s |= ZLO_DESIGN | ZLO_CELL;
        }
    }
    if (cellmark) s |= ZLO_CELL;
    return s;
}
