// Dummy variables of the class inputs and the terms of the model's effects in scoring code.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codegen/codempty.h"
#include "codegen/codreg.h"
#include "codegen/codvar.h"
#include "codegen/zcod.h"
#include "design/desrec.h"
#include "design/desrow.h"
#include "frame/catalog/descat.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"
#include "zav/calls.h"

namespace {

// Dummies of class variable v: all levels when nested or under less-than-full-rank coding, else
// the columns of its coding.
int32_t dummyCount(const ZDESREC* d, const ZDESVAR& v, bool nested) {
    // Four levels give 4 columns under full coding and 3 under reduced coding.
    const bool full = nested || !(d->desflags & ZDF_REDUCED);
    return full ? v.nlev : v.nlev - 1;
}

std::string dummyName(int32_t i, int32_t j, bool nested) {
    // Variable 2, dummy 0 is _2_0 when crossed and _n2_0 when nested, so a variable used both ways
    // gets two sets of columns that do not clash.
    return (nested ? "_n" : "_") + std::to_string(i) + "_" + std::to_string(j);
}

// The tag text of the CODE statement (blank when none).
std::string_view tagOf(const ZCOD* c) {
    // The returned view points into the option's own text and is not a copy.
    const ZOPTSLOT* o = c->stmt ? zpslot(c->stmt, 16) : nullptr;
    if (!o || !o->present || o->holds != ZPS_TEXT || !o->ptr) return {};
    return zcodtrim(static_cast<const char*>(o->ptr), o->textlen);
}

}  // namespace

// Calls fn once per stored level, in stored order, with the level's k codes, or with null when the
// level is not in the design or was left empty. The row is one buffer reused from level to level,
// so fn must copy what it keeps. Without a catalog entry it returns null, makes no call and leaves
// kout untouched.
const ZQMCLSENT* zcoddumeach(ZSTATE* st, int32_t i, bool nested, int32_t* kout,
                             const std::function<void(int32_t, const double*)>& fn) {
    const ZDESREC* d = st->desctx.design;
    const ZDESVAR& v = d->classv[i];
    const ZQMCLSENT* cls = zdesclsent(st, i);
    if (!cls) return nullptr;
    const int32_t n = cls->rec.nlevels, k = dummyCount(d, v, nested);
    const bool full = nested || !(d->desflags & ZDF_REDUCED);
    // Each stored level's design level (-1: not a level of the design).
    std::vector<int32_t> design((size_t)std::max(n, 0), -1);
    // Turns the design-to-stored mapping round; a design level with no valid place among the
    // stored levels is passed over.
    for (int32_t u = 0; u < v.nlev; ++u) {
        const int32_t s = zdesstored(st, i, u);
        if (s >= 0 && s < n) design[(size_t)s] = u;
    }
    std::vector<int32_t> empties = zcodemptylev(st, i);
    *kout = k;
    // The codes of each stored level: the design's own coding of its design level.
    std::vector<double> row((size_t)std::max(k, 1));
    for (int32_t s = 0; s < n; ++s) {
        const int32_t u = design[(size_t)s];
        bool none = u < 0;
        for (int32_t e : empties)
            if (e == u) none = true;
        if (none) {
            fn(s, nullptr);
            continue;
        }
        // The buffer still holds the previous level's codes.
        std::fill(row.begin(), row.end(), 0.0);
        if (full) row[(size_t)u] = 1.0;
        else zdescode(&v, row.data(), u, k, 1.0);
        fn(s, row.data());
    }
    return cls;
}

// Gathers the rows of zcoddumeach into one matrix, with the codes of stored level s starting at s
// * k. A level without codes keeps a row of zeros and is told apart by its empty flag.
const ZQMCLSENT* zcoddumcodes(ZSTATE* st, int32_t i, bool nested, ZCODDUMS* out) {
    const ZQMCLSENT* cls = zdesclsent(st, i);
    if (!cls) return nullptr;
    const int32_t n = cls->rec.nlevels, k = dummyCount(st->desctx.design, st->desctx.design->classv[i], nested);
    out->k = k;
    // One element at least, so the data pointers handed on are not null even with no levels or no
    // dummies.
    out->value.assign((size_t)std::max(n, 1) * (size_t)std::max(k, 1), 0.0);
    out->empty.assign((size_t)std::max(n, 1), 0);
    out->names.clear();
    for (int32_t j = 0; j < k; ++j) out->names.push_back(dummyName(i, j, nested));
    int32_t kk = 0;
    zcoddumeach(st, i, nested, &kk, [&](int32_t s, const double* row) {
        if (!row) out->empty[(size_t)s] = 1;
        else std::copy(row, row + k, out->value.begin() + (int64_t)s * k);
    });
    return cls;
}

// Fills a record whose pointers lead into local vectors and strings, then hands it to zcodvar;
// these locals must stay in place, unresized, until that call returns. Returns 0 with nothing
// written when the variable has no catalog entry, else zcodvar's result.
int zcoddum(ZSTATE* st, ZCOD* c, int32_t i, bool nested) {
    ZCODDUMS dums;
    const ZQMCLSENT* cls = zcoddumcodes(st, i, nested, &dums);
    if (!cls) return 0;
    const ZQMARENA* arena = zdescat(st);
    const int32_t n = cls->rec.nlevels, k = dums.k;
    std::vector<double>& value = dums.value;
    std::vector<uint8_t>& empty = dums.empty;
    std::string name(zcodtrim(cls->rec.name, 32));
    std::vector<ZCTEXT> namex;
    // The texts point at the characters held in dums.names, so those strings must not change from
    // here on.
    for (std::string& s : dums.names) namex.push_back(ZCTEXT{32, (uint16_t)s.size(), s.data()});
    ZIPVAR zv{};
    zv.name = ZCTEXT{32, (uint16_t)name.size(), name.data()};
    zv.meta = const_cast<ZQMCLSENT*>(cls);
    zv.cats = n;
    zv.dums = k;
    zv.encode = 0;
    // An excluded level outside 0 to n-1 counts as none, which also leaves miss at 0.
    zv.levmiss = (cls->rec.exclevel >= 0 && cls->rec.exclevel < n) ? cls->rec.exclevel : -1;
    zv.miss = zv.levmiss >= 0 ? 1 : 0;
    zv.varnum = i;
    zv.value = value.data();
    zv.namex = namex.data();
    zv.empty = empty.data();
    uint32_t flags = ZCOD_WARN | ZCOD_BAD;
    // A variable used both crossed and nested has one formatting field in a document, written
    // with its crossed dummies.
    if (c->pmml && nested && zcoduse(st->desctx.design, st->effstat).crossed[(size_t)i]) flags |= ZCOD_PMMLFMTDONE;
    return zcodvar(c, &zv, arena, flags);
}

std::string zcoddumname(int32_t i, int32_t j, bool nested) { return dummyName(i, j, nested); }

// Calls fn once per parameter column of effect e, in column order, with the column number, the
// factors and one dummy index per factor. The order must be that of the design, since callers use
// the column number to pick slopes.
void zcodeffcols(const ZDESREC* d, int32_t e,
                 const std::function<void(int64_t, const std::vector<ZCODFACTOR>&, const std::vector<int32_t>&)>& fn) {
    const ZMEFF& m = d->meff[e];
    // Factor order: the nested variables, then the crossed ones; the first slowest.
    std::vector<ZCODFACTOR> f;
    for (int32_t j = 0; j < m.menest; ++j) {
        const int32_t v = m.menestl[j];
        f.push_back({v, true, dummyCount(d, d->classv[v], true)});
    }
    for (int32_t j = 0; j < m.mencross; ++j) {
        const int32_t v = m.mecrossl[j];
        f.push_back({v, false, dummyCount(d, d->classv[v], false)});
    }
    if (!(d->desflags & ZDF_REDUCED)) {
        // Less-than-full-rank coding: one column per level cell of the effect.
        if (!m.mecells) return;
        // The cell number is also the column's offset within the effect; the second bound keeps it
        // inside the effect's own columns.
        for (int32_t cell = 0; cell < m.mencells && cell < m.mencol; ++cell) {
            const int32_t* row = m.mecells + (int64_t)cell * m.menclass;
            std::vector<int32_t> idx(f.size());
            // The cell table lists the class variables as meclassl does: crossed, then nested.
            for (size_t q = 0; q < f.size(); ++q)
                for (int32_t j = 0; j < m.menclass; ++j)
                    if (m.meclassl[j] == f[q].var && (j >= m.mencross) == f[q].nested) idx[q] = row[j];
            fn(m.mecol + cell, f, idx);
        }
        return;
    }
    // A factor without dummies, such as a one-level variable under reduced coding, leaves the
    // effect with no columns.
    for (const ZCODFACTOR& x : f)
        if (x.count <= 0) return;
    std::vector<int32_t> idx(f.size(), 0);
    int64_t col = m.mecol;
    // Counts through the index tuples like an odometer, last factor fastest: counts 2 and 3 give
    // (0,0), (0,1), (0,2), (1,0) and so on, six columns from mecol. An effect with no factors gets
    // one call with an empty tuple.
    while (true) {
        fn(col++, f, idx);
        int q = (int)f.size() - 1;
        while (q >= 0 && ++idx[(size_t)q] == f[(size_t)q].count) idx[(size_t)q--] = 0;
        if (q < 0) break;
    }
}

// Writes the statements that add effect e to the r linear predictors, numbered from _LP0. slopes
// is laid out by column, then predictor: with r = 2, column 5 of predictor 1 is slopes[11]. The
// dummies named here must have been set earlier in the generated code.
int zcodeff(ZSTATE* st, ZCOD* c, const ZDESREC* d, int32_t e, const double* slopes, int32_t r) {
    ZCodeLines& o = *c->lines;
    const ZMEFF& m = d->meff[e];
    o.eol();
    o.line("%s  Effect: %s %s", {c->cmtopen, zcodcmt(m.mename ? m.mename : ""), c->cmtclose});
    // _TEMP carries the product of the continuous variables, or 1 when there are none, so the
    // terms below share one computation of it.
    if (m.mencont == 0) {
        o.line("_TEMP = 1;");
    } else {
        for (int32_t j = 0; j < m.mencont; ++j) {
            const std::string_view nm = zcodcontname(d, m.mecontl[j]);
            o.put(j == 0 ? "_TEMP = %w%v%w " : " * %w%v%w ", {ZCodeArg::name(nm)});
        }
        o.line(";");
    }
    const int32_t cl = m.menclass;
    // Without class variables the effect has a single column, and its slope multiplies _TEMP
    // directly.
    if (cl == 0) {
        for (int32_t j = 0; j < r; ++j)
            o.line("_LP%i = _LP%i + (%g * _TEMP);", {j, j, slopes[(int64_t)m.mecol * r + j]});
        return 0;
    }
    // More than five class variables are refused with 1012; the effect's heading and its _TEMP
    // line are already written by then.
    if (cl > 5) {
        xmsgn(675, 823);
        const std::string_view tag = tagOf(c);
        if (tag.empty()) xmsgn(675, 825);
        else xmsgn(675, 826, (int)tag.size(), tag.data());
        return 1012;
    }
    zcodeffcols(d, e, [&](int64_t col, const std::vector<ZCODFACTOR>& f, const std::vector<int32_t>& idx) {
        for (int32_t j = 0; j < r; ++j) {
            o.put("_LP%i = _LP%i + (%g) * _TEMP * ", {j, j, slopes[col * r + j]});
            // The names come from the same function as those zcoddum sets, with the nested flag
            // choosing between the two sets.
            for (size_t q = 0; q < f.size(); ++q)
                o.put(q == 0 ? "%w%s" : " * %s", {zcoddumname(f[q].var, idx[q], f[q].nested)});
            o.line(";");
        }
    });
    return 0;
}
