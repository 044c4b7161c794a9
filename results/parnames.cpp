// Parameter names and labels, the alternative level texts of class variables while names are
// made, and the laying of a fitted vector over the full parameter row.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "design/desrec.h"
#include "design/names.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "fitting/setup.h"
#include "frame/state/zstate.h"
#include "frame/support/messages.h"
#include "numeric/missing.h"
#include "results/lsqfit.h"
#include "results/mlreport.h"
#include "results/report.h"
#include "zav/calls.h"

namespace {

// Strips blanks in front, but both blanks and NUL bytes at the end, so a fixed-width field padded
// either way yields the same string. A null text, a width of zero or less and an all-blank field
// give an empty string.
std::string trimmed(const char* t, int64_t w) {
    if (!t || w <= 0) return {};
    int64_t b = 0, e = w;
    while (b < e && t[b] == ' ') ++b;
    while (e > b && (t[e - 1] == ' ' || t[e - 1] == 0)) --e;
    return std::string(t + b, (size_t)(e - b));
}

std::string cut(std::string s, size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}

// A name made valid in place by the host's rules (at most 32 characters).
std::string validname(const std::string& s) {
    char f[32];
    std::memset(f, ' ', 32);
    std::memcpy(f, s.data(), std::min<size_t>(32, s.size()));
    int n = xmkname(f, 32);
    return std::string(f, (size_t)std::clamp(n, 0, 32));
}

// The target's level text of level l, trimmed.
std::string levelof(const ZSTATE* st, int32_t l) {
    const ZDESVAR* t = st->target;
    // A level out of range or without a text gives an empty string, so names made from it end
    // after the underscore or equals sign.
    if (!t || !t->levtext || l < 0 || l >= t->nlev || !t->levtext[l]) return {};
    return trimmed(t->levtext[l], t->keyw);
}

std::string targetname(const ZSTATE* st) {
    const ZVARDESC* v = ztargetdesc(st);
    return v && v->name ? std::string(v->name, v->namelen) : std::string();
}

// The level of response function j of a nominal target: the reference level has none.
int32_t responselevel(const ZSTATE* st, int32_t j) {
    const ZDESVAR* t = st->target;
    // A reference outside 0 to nlev - 1 falls back to the last level. With three levels and
    // reference 1, functions 0 and 1 map to levels 0 and 2; with reference 2 they map to levels 0
    // and 1.
    int32_t ref = t && t->ref >= 0 && t->ref < t->nlev ? t->ref : (t ? t->nlev - 1 : 0);
    return j >= ref ? j + 1 : j;
}

}  // namespace

// Exchanges text pointer and width together, because readers take keyw as the length of each
// levtext entry. The pointer kept in saved also marks the entry as installed, so a second call
// skips it and does not lose the original. The arrays are matched by position, and alt needs at
// least count entries.
void znameswap(int32_t count, ZDESVAR* classv, ZCODEDNAME* alt) {
    if (!alt) return;
    for (int32_t i = 0; i < count; ++i) {
        ZCODEDNAME& r = alt[i];
        if (!r.inuse || r.saved) continue;
        r.saved = classv[i].levtext;
        r.keyw = classv[i].keyw;
        classv[i].levtext = r.names;
        classv[i].keyw = r.namew;
    }
}

// Puts back the texts and widths that znameswap saved, then clears saved so that a later swap can
// install the entry again. The result is count, however many entries were restored.
int32_t znamerest(int32_t count, ZDESVAR* classv, ZCODEDNAME* alt) {
    if (!alt) return count;
    for (int32_t i = 0; i < count; ++i) {
        ZCODEDNAME& r = alt[i];
        if (!r.inuse || !r.saved) continue;
        classv[i].levtext = r.saved;
        classv[i].keyw = r.keyw;
        r.saved = nullptr;
    }
    return count;
}

namespace {

// The parameter names and labels from the design-column names in force and the target's levels
// (the alternative level texts installed while they are made).
void parameternames(ZSTATE* st) {
    ZFITWORK* fw = zfitwork(st);
    ZDESREC* d = st->desctx.design;
    auto* alt = static_cast<ZCODEDNAME*>(st->codednames);
    const bool swap = st->coding != 2 && alt;
    if (swap) znameswap(d->nclass, d->classv, alt);
    const int32_t c = d->ncols;
    const int32_t k = std::max(st->nparm, 1);
    std::vector<std::string> names, labels;
    const std::string tname = targetname(st);
    if (!st->nominal) {
        const bool v6 = znamelimit() == 8;
        for (int32_t j = 1; j <= k; ++j) {
            std::string lev = levelof(st, j - 1);
            if (v6 && k == 1) {
                names.push_back("INTERCEP");
                labels.push_back("Intercept");
            } else if (v6) {
                // Keeps the name within 8 characters by giving up stem letters for digits: 3
                // intercepts give INTERCE1 to INTERCE3, while 12 give INTERC1 to INTERC12.
                int w = k < 10 ? 7 : k < 100 ? 6 : k < 1000 ? 5 : 4;
                names.push_back(std::string("INTERCEPT").substr(0, (size_t)w) + cut(std::to_string(j), (size_t)(8 - w)));
                labels.push_back(cut("Intercept " + std::to_string(j), 40));
            } else if (k == 1) {
                names.push_back("Intercept");
                labels.push_back(st->linear ? std::string("Intercept") : cut("Intercept:" + tname + "=" + lev, 256));
            } else {
                names.push_back(validname(cut("Intercept_" + lev, 32)));
                labels.push_back(cut("Intercept:" + tname + "=" + lev, 256));
            }
        }
        for (int32_t j = 0; j < c; ++j) {
            names.push_back(d->colname && d->colname[j] ? cut(d->colname[j], 32) : std::string());
            labels.push_back(d->collabel && d->collabel[j] ? cut(d->collabel[j], 256) : std::string());
        }
    } else {
        // Remembers the reference level these names rest on; znomrefnames compares it later to
        // tell whether they are out of date.
        fw->parnameref = zmlreflevel(st);
        // The k responses of one column stand together, intercepts first, so column col and
        // function j land at col * k + j. zestrow lays out the values of a nominal model in the
        // same order, and the two must change together.
        for (int32_t col = 0; col <= c; ++col) {
            std::string cn = col == 0 ? "Intercept" : (d->colname && d->colname[col - 1] ? d->colname[col - 1] : "");
            std::string cl = col == 0 ? "Intercept" : (d->collabel && d->collabel[col - 1] ? d->collabel[col - 1] : "");
            if (trimmed(cl.data(), (int64_t)cl.size()).empty()) cl = cn;
            for (int32_t j = 0; j < k; ++j) {
                std::string lev = levelof(st, responselevel(st, j));
                names.push_back(validname(cut(cn + "_" + lev, 32)));
                labels.push_back(cut(cl + ": " + tname + "=" + lev, 256));
            }
        }
    }
    const size_t n = names.size();
    size_t bytes = 0;
    for (size_t i = 0; i < n; ++i) bytes += names[i].size() + labels[i].size();
    // One array holds three runs of n entries: names, labels and a work run that is not filled
    // here. The characters sit in a second block without terminators, so a text ends only by its
    // recorded length. The lower bound of 1 avoids a request for zero bytes.
    auto* arr = static_cast<ZCTEXT*>(xmalloc(zav_host->galloc, sizeof(ZCTEXT) * 3 * std::max<size_t>(n, 1), 0x3006));
    char* text = static_cast<char*>(xmalloc(zav_host->galloc, std::max<size_t>(bytes, 1), 0x3004));
    if (!arr || !text) {
        // The class variables must get their own texts back on this exit too, or the alternatives
        // would stay in force after the failure.
        if (swap) znamerest(d->nclass, d->classv, alt);
        xsteprc(ZRC_NOMEM, 0);
        return;
    }
    uint32_t longest = 0;
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(text, names[i].data(), names[i].size());
        arr[i] = ZCTEXT{(uint16_t)names[i].size(), {}, text};
        text += names[i].size();
        longest = std::max<uint32_t>(longest, (uint32_t)names[i].size());
    }
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(text, labels[i].data(), labels[i].size());
        arr[n + i] = ZCTEXT{(uint16_t)labels[i].size(), {}, text};
        text += labels[i].size();
    }
    fw->parname = arr;
    fw->parlabel = arr + n;
    fw->parwork = arr + 2 * n;
    // These two start behind the k intercepts, at the first design-column parameter.
    fw->parnamex = arr + k;
    fw->parlabelx = arr + n + k;
    fw->maxparname = longest;
    st->parmnames = arr;
    if (swap) znamerest(d->nclass, d->classv, alt);
}

}  // namespace

int32_t zparnames(ZSTATE* st) {
    ZDESREC* d = st->desctx.design;
    if (!d) return 0;
    // The design-column names and labels under the names in force.
    auto* alt = static_cast<ZCODEDNAME*>(st->codednames);
    const bool swap = st->coding != 2 && alt;
    if (swap) znameswap(d->nclass, d->classv, alt);
    zdesnames(&st->desctx);
    // Restored before parameternames runs, since that routine does its own swap and restore.
    if (swap) znamerest(d->nclass, d->classv, alt);
    parameternames(st);
    return 0;
}

void znomrefnames(ZSTATE* st) {
    if (!st->nominal || !st->desctx.design || !st->target) return;
    // Nominal names carry the level of each response function, so they change only when the
    // reference level does; an unchanged reference keeps the present arrays.
    if (zmlreflevel(st) == zfitwork(st)->parnameref) return;
    parameternames(st);
    if (st->outest) zoutestopen(st);
}

// Spreads the packed fit vector b over a row with a place for each parameter, in or out of the
// model. Mode 0 writes estimates only. Mode 1 adds signed roots at N + 1, probabilities at 2N + 1
// and, with clparm, two more blocks at 3N + 1 and 4N + 1, so r needs 3N + 1 or 5N + 1 places.
// Other modes stop after the intercepts, leaving the remaining estimates zero.
void zestrow(ZSTATE* st, const double* b, double* r, int32_t mode) {
    ZFITWORK* fw = zfitwork(st);
    const ZDESREC* d = st->desctx.design;
    const int32_t k = std::max(st->nparm, 1);
    const int32_t c = st->nresp;
    const int32_t m = st->nominal ? k : 1;
    const int32_t D = st->noint ? (st->nominal ? k : 1) : 0;   // intercepts absent from the fit
    const int64_t N = (int64_t)c * m + k;
    zfill(0.0, r, (int32_t)N);
    // With k = 3, noint and a model that is not nominal, D is 1: r[0] stays 0 while r[1] and r[2]
    // take b[0] and b[1].
    for (int32_t i = D; i < k; ++i) r[i] = b[i - D];
    if (mode != 0 && mode != 1) return;
    if (mode == 1) {
        // Everything behind the intercepts starts missing. The present intercepts keep their own
        // positions for their statistics, so that a model without the first intercept stays
        // aligned with the parameter columns.
        const int64_t end = (st->clparm ? 5 : 3) * N + 1;
        for (int64_t i = k; i < end; ++i) r[i] = ZMISSING;
        for (int32_t i = D; i < k; ++i) {
            const int32_t f = i - D;   // fit position
            const double chi = st->parmchi ? st->parmchi[f] : ZMISSING;
            if (!std::isfinite(chi) || chi < 0) continue;   // no root of a negative form
            // The root takes the sign of the estimate: a chi-square of 4 with an estimate of -0.5
            // gives -2.
            const double z = b[f] < 0 ? -std::sqrt(chi) : std::sqrt(chi);
            r[N + 1 + i] = z;
            r[2 * N + 1 + i] = st->parmprob ? st->parmprob[f] : ZMISSING;
            if (st->clparm) {
                r[3 * N + 1 + i] = st->fitvec4 ? st->fitvec4[f] : ZMISSING;
                r[4 * N + 1 + i] = st->fitvec5 ? st->fitvec5[f] : ZMISSING;
            }
        }
    }
    // t counts columns of effects in the model only, whereas mecol counts design columns. If a
    // two-column effect is out and the next, with mecol 2, is in, t = 1 means design column 3,
    // stored at r[4] when k and m are 1.
    int32_t t = 0;          // running index among the columns of the effects in the model
    int32_t next = 0;       // next entry of the kept-column list
    int32_t f = k - D;      // next fitted value of b
    for (int32_t e = 0; e < d->nmeff; ++e) {
        if (!zinmodel(st->effstat, e)) continue;
        const ZMEFF& me = d->meff[e];
        for (int32_t j = 0; j < me.mencol; ++j, ++t) {
            const int64_t at = k + (int64_t)(me.mecol + j) * m;
            // The list is walked once by next, so actcols must be in ascending order; an entry out
            // of order would stop the matching and leave the later columns at zero.
            const bool kept = next < fw->nactcols && fw->actcols && fw->actcols[next] == t;
            if (!kept) {
                // In mode 1 this sets a dropped column of a model effect apart from the columns of
                // effects outside the model, which stay missing.
                for (int32_t u = 0; u < m; ++u) r[at + u] = 0.0;
                continue;
            }
            ++next;
            for (int32_t u = 0; u < m; ++u, ++f) {
                r[at + u] = b[f];
                if (mode != 1) continue;
                const double chi = st->parmchi ? st->parmchi[f] : ZMISSING;
                if (!std::isfinite(chi) || chi < 0) continue;   // no root of a negative form
                r[N + 1 + at + u] = b[f] < 0 ? -std::sqrt(chi) : std::sqrt(chi);
                r[2 * N + 1 + at + u] = st->parmprob ? st->parmprob[f] : ZMISSING;
                if (st->clparm) {
                    r[3 * N + 1 + at + u] = st->fitvec4 ? st->fitvec4[f] : ZMISSING;
                    r[4 * N + 1 + at + u] = st->fitvec5 ? st->fitvec5[f] : ZMISSING;
                }
            }
        }
    }
}
