// The levelization driver on the catalog path, level rows and unique column names.
#include "design/zlev.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "design/dalloc.h"
#include "design/desctx.h"
#include "design/desrow.h"
#include "design/names.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"

namespace {

// Name width of a class variable in design-column names.
void nameWidths(ZDESREC* d) {
    for (int32_t i = 0; i < d->nclass; ++i) {
        ZDESVAR& v = d->classv[i];
        v.namew = 0;
        v.raww = 0;
        switch (v.paramcode) {
        case 1: case 3: case 4: case 8:
            v.namew = (int32_t)(std::log10(v.nlev + 0.5) + 5.0);
            break;
        case 5: case 10:
            v.namew = (int32_t)(std::log10(v.nlev + 0.5) + 6.0);
            break;
        default:
            if (v.vdesc && v.vdesc->type == ZVT_CHAR && v.levtext)
                for (int32_t l = 0; l < v.nlev; ++l)
                    if (v.levtext[l]) v.namew = std::max(v.namew, (int32_t)zulentrim(v.levtext[l], v.keyw));
            break;
        }
    }
}

}  // namespace

int32_t zcmpints(const void* a, const void* b, int32_t len, int32_t pos) {
    const char* pa = static_cast<const char*>(a) + pos;
    const char* pb = static_cast<const char*>(b) + pos;
    for (int32_t i = 0; i + 4 <= len; i += 4) {
        int32_t x, y;
        std::memcpy(&x, pa + i, 4);
        std::memcpy(&y, pb + i, 4);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

int32_t zcmpstr(const void* a, const void* b, int32_t, int32_t pos) {
    const char* pa = static_cast<const char*>(a) + pos;
    const char* pb = static_cast<const char*>(b) + pos;
    int64_t r = zucmppad(pa, (int64_t)std::strlen(pa), pb, (int64_t)std::strlen(pb));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

void zlevmap(ZDESCTX* x) {
    ZDESREC* d = x->design;
    for (int32_t r = 0; r < x->nrespvar; ++r) {
        x->resplev[r] = nullptr;
        const ZVARDESC* rd = x->respvar[r].vdesc;
        for (int32_t i = 0; rd && i < d->nclass; ++i)
            if (d->classv[i].vdesc && d->classv[i].vdesc->number == rd->number) {
                x->resplev[r] = &x->levix[i];
                break;
            }
    }
}

int32_t zlevcols(ZDESREC* d, ZALLOC* a, ZMEFF* m, int32_t*) {
    int32_t n = m->menclass;
    if (n == 0) return 0;
    int64_t p1 = 1, p2 = 1;
    for (int32_t j = 0; j < m->mencross; ++j) p1 = zdmul(p1, std::max(d->classv[m->mecrossl[j]].nlev - 1, 0));
    for (int32_t j = 0; j < m->menest; ++j) p2 = zdmul(p2, d->classv[m->menestl[j]].nlev);
    int64_t rows = zdmul(p1, p2);
    m->meredcells = nullptr;
    if (rows <= 0) return 0;
    m->meredcells = static_cast<int32_t*>(zdalloc(a, zdmul(rows, n), 4, ZA_ZERO));
    if (!m->meredcells) return 0;
    for (int64_t j = 0; j < p2; ++j)
        for (int64_t i = 0; i < p1; ++i) {
            int32_t* row = m->meredcells + (j * p1 + i) * n;
            int64_t t = i;
            for (int32_t k = m->mencross - 1; k >= 0; --k) {
                const ZDESVAR& v = d->classv[m->mecrossl[k]];
                int32_t w = v.nlev - 1;
                int32_t digit = (int32_t)(t % w);
                t /= w;
                if ((v.paramcode == 0 || v.paramcode == 2 || v.paramcode == 7) && digit >= v.ref) ++digit;
                row[k] = digit;
            }
            t = j;
            for (int32_t k = m->menest - 1; k >= 0; --k) {
                int32_t w = d->classv[m->menestl[k]].nlev;
                row[m->mencross + k] = (int32_t)(t % w);
                t /= w;
            }
        }
    return 0;
}

void zuniqnames(ZDESREC* d, ZALLOC* keep) {
    int32_t n = d->ncols;
    size_t longest = 0;
    for (int32_t c = 0; c < n; ++c) longest = std::max(longest, std::strlen(d->colname[c]));
    // The field is cut to the longest valid name (8 under VALIDVARNAME=V6): a numbered name that
    // outgrew it would no longer be a valid name.
    int32_t w = std::min<int32_t>((int32_t)::log10f((float)n + 1.0f) + 1 + (int32_t)longest, znamelimit());
    // The texts seen so far, each with the counter of the names numbered from it.
    std::map<std::string, int32_t> seen;
    for (int32_t c = 0; c < n; ++c) {
        std::string base(d->colname[c]);
        if (base.size() > (size_t)w) base.resize((size_t)w);
        std::string text = base;
        int32_t counter = 1;
        bool dup = false;
        for (auto it = seen.find(text); it != seen.end(); it = seen.find(text)) {
            dup = true;
            counter = ++it->second;
            int32_t digits = (int32_t)::log10f((float)counter) + 1;
            size_t p = base.size();
            if ((int32_t)p + digits > w) p = (size_t)(w - digits);
            text = base.substr(0, p) + std::to_string(counter);
        }
        if (dup) {
            if (text.size() > std::strlen(d->colname[c])) {
                char* b = static_cast<char*>(zdalloc(keep, (int64_t)text.size() + 1, ZA_PLAIN));
                if (!b) return;
                zdfree(keep, d->colname[c]);
                d->colname[c] = b;
            }
            std::memcpy(d->colname[c], text.c_str(), text.size() + 1);
            d->desflags |= ZDF_UNIQUE;
            d->colnamew = std::max(d->colnamew, (int32_t)text.size());
        }
        seen.emplace(text, 1);
    }
}

int32_t zlev(ZDESCTX* x) {
    ZDESREC* d = x->design;
    x->nwgtvar = x->wgtvar ? 1 : 0;
    if (x->freqvar && !d->freqv) d->freqv = x->freqvar;
    ZALLOC* a = x->bind && x->bind->alloc ? x->bind->alloc : zav_host->galloc;
    if (x->bind && x->bind->ds) {
        auto refind = [&](ZDESVAR* v) {
            if (!v || !v->vdesc || v->vdesc->number < 0 || !v->vdesc->name) return;
            int num = 0;
            xvfind(x->bind->ds, v->vdesc->name, v->vdesc->namelen, &num, 0);
            v->vdesc->number = num;
        };
        for (int32_t r = 0; r < x->nrespvar; ++r) refind(&x->respvar[r]);
        refind(x->wgtvar);
        refind(x->freqvar);
    }
    // Levels and ranges come from the summary catalog (the fitting set-up); the levelization
    // pass over the training data serves designs without one.
    for (int32_t i = 0; i < d->nclass; ++i)
        if (d->classv[i].nlev < 1) return 1;
    for (int32_t i = 0; i < d->ncontv; ++i)
        if (std::isnan(d->contv[i].midpt)) return 1;
    if (!x->contval && d->ncontv) x->contval = static_cast<double*>(zdalloc(a, d->ncontv, sizeof(double), ZA_PLAIN));
    if (!x->levix && d->nclass) x->levix = static_cast<int32_t*>(zdalloc(a, d->nclass, 4, ZA_PLAIN));
    if (!x->fmtbuf && d->nclass) {
        x->fmtbuf = static_cast<char**>(zdalloc(a, d->nclass, sizeof(char*), ZA_PLAIN));
        for (int32_t i = 0; x->fmtbuf && i < d->nclass; ++i)
            x->fmtbuf[i] = static_cast<char*>(zdalloc(a, d->classv[i].keyw, ZA_PLAIN));
    }
    if (x->nrespvar && !x->resplev) x->resplev = static_cast<int32_t**>(zdalloc(a, x->nrespvar, sizeof(void*), ZA_ZERO));
    if ((d->ncontv && !x->contval) || (d->nclass && (!x->levix || !x->fmtbuf)) || (x->nrespvar && !x->resplev)) return 1;
    if (x->resplev) zlevmap(x);
    x->maxlev = 0;
    for (int32_t i = 0; i < d->nclass; ++i) x->maxlev = std::max(x->maxlev, d->classv[i].nlev);
    if (!x->workrow && x->maxlev) x->workrow = static_cast<double*>(zdalloc(a, x->maxlev, sizeof(double), ZA_PLAIN));

    nameWidths(d);
    if (zeffcols(x) != 0) return 1;
    if (d->desflags & ZDF_REDUCED)
        for (int32_t e = 0; e < d->nmeff; ++e) {
            ZMEFF& m = d->meff[e];
            zlevcols(d, a, &m, nullptr);
            m.mecelltab = m.meredcells;
            m.mecellw = m.menclass;
        }
    zdesnames(x);
    if (d->nclass > 0 && d->colname) zuniqnames(d, a);

    x->sscp.ny = x->nrespvar;
    x->sscp.yrow = static_cast<double*>(zdalloc(a, x->nrespvar, sizeof(double), ZA_PLAIN));
    x->sscp.sscphead = nullptr;
    return 0;
}
