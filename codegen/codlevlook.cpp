// The scoring code of a class input of many levels: its level found by a binary search over a
// temporary array of its normalised texts, and its effect's terms read from temporary arrays
// of the level's nonzero codes, so that a row costs a search and the level's own terms instead
// of setting every dummy, walking every level and adding every column. The terms are added in
// the order and with the operations of the dummy form, so both forms score alike to the bit.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codegen/codreg.h"
#include "codegen/codvar.h"
#include "codegen/zcod.h"
#include "design/desrec.h"
#include "frame/catalog/descat.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"

namespace {

// The level number (from 1, 0 when none) and the arrays of class variable i.
std::string levName(int32_t i) { return "_qmlv" + std::to_string(i); }
std::string textsName(int32_t i) { return "_qmlt" + std::to_string(i); }
std::string startsName(int32_t i) { return "_qmls" + std::to_string(i); }
std::string codesName(int32_t i) { return "_qmld" + std::to_string(i); }
std::string slopesName(int32_t i, int32_t j) { return "_qmlb" + std::to_string(i) + "_" + std::to_string(j); }

// The effect of class variable i when the model uses the variable in exactly one effect, and
// that effect is the variable alone; else -1.
int32_t mainEffectAlone(const ZDESREC* d, const char* stat, int32_t i) {
    int32_t found = -1;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        if (!zcodinmodel(stat, e)) continue;
        const ZMEFF& m = d->meff[e];
        bool uses = false;
        for (int32_t j = 0; j < m.mencross; ++j) uses |= m.mecrossl[j] == i;
        for (int32_t j = 0; j < m.menest; ++j) uses |= m.menestl[j] == i;
        if (!uses) continue;
        if (found >= 0 || m.menclass != 1 || m.mencross != 1 || m.menest != 0 || m.mencont != 0) return -1;
        found = e;
    }
    return found;
}

// A list of numbers as an array's initial values.
void numbers(ZCodeLines& o, const std::vector<double>& v) {
    for (double x : v) o.put("%w%g ", {x});
}

}  // namespace

bool zcodlevlookup(const ZSTATE* st, const ZCOD* c, const ZDESREC* d, int32_t i) {
    if (c->dummies || c->lookup || c->pmml || i < 0 || i >= d->nclass) return false;
    if (d->classv[i].nlev < ZCOD_LOOKUPLEVELS) return false;
    return mainEffectAlone(d, st->effstat, i) >= 0;
}

bool zcodlevterms(ZSTATE* st, int32_t i, ZCODLEVTERMS* out) {
    const ZDESREC* d = st->desctx.design;
    const int32_t e = mainEffectAlone(d, st->effstat, i);
    const ZQMCLSENT* cls = e >= 0 ? zdesclsent(st, i) : nullptr;
    if (!cls) return false;
    const int32_t n = cls->rec.nlevels, w = cls->rec.w2;
    const int32_t levmiss = cls->rec.exclevel;
    // The effect's parameter columns in the order the dummy form adds them, with their dummy.
    std::vector<std::pair<int64_t, int32_t>> visits;
    zcodeffcols(d, e, [&](int64_t col, const std::vector<ZCODFACTOR>&, const std::vector<int32_t>& idx) {
        if (!idx.empty()) visits.emplace_back(col, idx[0]);
    });
    // Each usable stored level's terms (of the design, not empty, not the level of missing
    // values), one level's codes at a time: the whole code matrix can be large.
    std::vector<int64_t> first((size_t)std::max(n, 0) + 1, 0);
    std::vector<uint8_t> usable((size_t)std::max(n, 0), 0);
    std::vector<int64_t> col;
    std::vector<double> code;
    int32_t k = 0;
    zcoddumeach(st, i, false, &k, [&](int32_t s, const double* row) {
        first[(size_t)s] = (int64_t)col.size();
        usable[(size_t)s] = row && s != levmiss;
        if (usable[(size_t)s])
            for (const auto& [c, j] : visits)
                if (j >= 0 && j < k && row[j] != 0.0) {
                    col.push_back(c);
                    code.push_back(row[j]);
                }
        first[(size_t)s + 1] = (int64_t)col.size();
    });
    // The usable levels in the order of their normalised texts, as the search compares them.
    out->order.clear();
    for (int32_t s = 0; s < n; ++s)
        if (usable[(size_t)s]) out->order.push_back(s);
    std::stable_sort(out->order.begin(), out->order.end(), [&](int32_t a, int32_t b) {
        return std::memcmp(cls->lev2 + (int64_t)a * w, cls->lev2 + (int64_t)b * w, (size_t)w) < 0;
    });
    out->start.assign(1, 0);
    out->col.clear();
    out->code.clear();
    for (int32_t s : out->order) {
        for (int64_t q = first[(size_t)s]; q < first[(size_t)s + 1]; ++q) {
            out->col.push_back(col[(size_t)q]);
            out->code.push_back(code[(size_t)q]);
        }
        out->start.push_back((int64_t)out->col.size());
    }
    out->cls = cls;
    return true;
}

void zcodlevlook(ZSTATE* st, ZCOD* c, int32_t i) {
    ZCodeLines& o = *c->lines;
    ZCODLEVTERMS t;
    if (!zcodlevterms(st, i, &t)) return;
    const ZQMCLSENT* cls = t.cls;
    const std::string name(zcodtrim(cls->rec.name, 32));
    const int32_t w = cls->rec.w2, count = (int32_t)t.order.size();
    const std::string lv = levName(i), texts = textsName(i);
    o.eol();
    o.line("%s Find the level of %w%s%w among %i levels %s", {c->cmtopen, zcodcmt(zcodname(name)), count, c->cmtclose});
    // Arrays of no element are not written: a variable without usable levels finds none.
    if (count > 0) {
        o.put("array %s[%i] $ %i _temporary_ (", {texts, count, w});
        for (int32_t s : t.order) {
            o.put("%w");
            zcodqs(c, std::string_view(cls->lev2 + (int64_t)s * w, (size_t)w), 1);
        }
        o.line(");");
        o.put("array %s[%i] _temporary_ (", {startsName(i), count + 1});
        for (int64_t s : t.start) o.put("%w%i ", {s + 1});
        o.line(");");
        if (!t.code.empty()) {
            o.put("array %s[%i] _temporary_ (", {codesName(i), (int64_t)t.code.size()});
            numbers(o, t.code);
            o.line(");");
        }
    }
    o.line("drop %s _qmlo _qmhi _qmmid;", {lv});
    o.line("%s = 0;", {lv});
    o.line("if missing( %w%v%w ) then do;", {ZCodeArg::name(name)});
    o.line("   substr(_warn_,1,1) = 'M';");
    o.line("   _QM_BAD = 1;");
    o.line("end;");
    o.line("else do;");
    zcodind(c, 3);
    zcodnorm(c, cls, nullptr, 0);
    const std::string N = "_qm" + std::to_string(w);
    if (count > 0) {
        o.line("_qmlo = 1;");
        o.line("_qmhi = %i;", {count});
        o.line("do while (_qmlo <= _qmhi);");
        o.line("   _qmmid = int((_qmlo + _qmhi) / 2);");
        o.line("   if %s < %s[_qmmid] then _qmhi = _qmmid - 1;", {N, texts});
        o.line("   else if %s > %s[_qmmid] then _qmlo = _qmmid + 1;", {N, texts});
        o.line("   else do;");
        o.line("      %s = _qmmid;", {lv});
        o.line("      _qmlo = _qmhi + 1;");
        o.line("   end;");
        o.line("end;");
    }
    o.line("if %s = 0 then do;", {lv});
    o.line("   substr(_warn_,2,1) = 'U';");
    o.line("   _QM_BAD = 1;");
    o.line("end;");
    zcodind(c, -3);
    o.line("end;");
}

void zcodefflook(ZSTATE* st, ZCOD* c, const ZDESREC* d, int32_t e, const double* slopes, int32_t r) {
    ZCodeLines& o = *c->lines;
    const ZMEFF& m = d->meff[e];
    const int32_t i = m.mecrossl[0];
    o.eol();
    o.line("%s  Effect: %s %s", {c->cmtopen, zcodcmt(m.mename ? m.mename : ""), c->cmtclose});
    o.line("_TEMP = 1;");
    ZCODLEVTERMS t;
    if (!zcodlevterms(st, i, &t) || t.code.empty()) return;
    // Per linear predictor, the slope of each term's column.
    for (int32_t j = 0; j < r; ++j) {
        std::vector<double> b;
        b.reserve(t.col.size());
        for (int64_t col : t.col) b.push_back(slopes[col * r + j]);
        o.put("array %s[%i] _temporary_ (", {slopesName(i, j), (int64_t)b.size()});
        numbers(o, b);
        o.line(");");
    }
    const std::string lv = levName(i), starts = startsName(i);
    o.line("drop _qmk;");
    o.line("if %s > 0 then do _qmk = %s[%s] to %s[%s + 1] - 1;", {lv, starts, lv, starts, lv});
    for (int32_t j = 0; j < r; ++j)
        o.line("   _LP%i = _LP%i + (%s[_qmk]) * _TEMP * %s[_qmk];", {j, j, slopesName(i, j), codesName(i)});
    o.line("end;");
}
