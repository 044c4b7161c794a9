// The class coding of the fitting set-up: levels, reference levels, coding matrices and level
// look-up tables of the class variables, taken from the summary-database catalog.
//
// A class variable's design levels are the levels stored in its catalog record, in stored order,
// except the one the record names as excluded (none from PROC TIRN). clslevcat maps a design level
// to its stored level, clsmap a catalog level number to the design level (-1 for the excluded
// one). The level texts are the catalog's keys (its second level table): left-justified, upper
// case, key-width bytes; formatted values of the data are matched against them.
#include <algorithm>
#include <cstring>

#include "design/dalloc.h"
#include "design/desctx.h"
#include "design/desrow.h"
#include "fitting/setup.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"

namespace {

// The name of a design variable as a counted text (empty when it has no descriptor).
struct VarName {
    int len = 0;
    const char* text = "";
};
VarName nameOf(const ZDESVAR& v) {
    if (!v.vdesc || !v.vdesc->name) return {};
    return {(int)v.vdesc->namelen, v.vdesc->name};
}

// Whether the coding of a class variable names its levels by code (neither effect nor reference).
bool codedLevels(const ZDESVAR& v) { return v.paramcode != ZPC_EFFECT && v.paramcode != ZPC_REF; }

// The design level that a quoted reference text names: the level whose key, trailing blanks
// left out, equals the text left-justified, trimmed and upper-cased; -1 when none does.
int32_t quotedLevel(const ZDESVAR& v) {
    if (!v.reftext) return -1;
    // The options hand the text in a 17-byte entry: at most 16 characters.
    char buf[16];
    int32_t n = (int32_t)strnlen(v.reftext, sizeof buf);
    std::memcpy(buf, v.reftext, (size_t)n);
    int32_t len = 0;
    zujustify(buf, n, 'l', &len, nullptr);
    len = (int32_t)zulentrim(buf, len);
    xupcase(buf, len);
    for (int32_t l = 0; l < v.nlev; ++l) {
        int32_t kl = (int32_t)zulentrim(v.levtext[l], v.keyw);
        if (kl == len && std::memcmp(v.levtext[l], buf, (size_t)len) == 0) return l;
    }
    return -1;
}

// The reference level of a class variable from its code; -1 after message (675, 864) when a
// quoted level is not among the levels. A repeated set-up starts from the code the options set.
int32_t resolveReference(ZDESVAR& v) {
    if (v.refsave == 0) v.refsave = v.ref;
    else v.ref = v.refsave;
    int32_t n = v.nlev;
    switch (v.ref) {
    case ZREF_FIRST:
        return 0;
    case ZREF_QUOTED: {
        int32_t r = quotedLevel(v);
        if (r < 0) {
            VarName nm = nameOf(v);
            xmsgn(675, 864, nm.len, nm.text);
        }
        return r;
    }
    default:
        return (v.ref >= 0 && v.ref < n) ? v.ref : n - 1;
    }
}

// The coded-name record of a class variable: "P1", "P2", ... in 8-byte fields.
bool codedNames(ZALLOC* a, const ZDESVAR& v, ZCODEDNAME* rec) {
    rec->inuse = 1;
    rec->keyw = v.keyw;
    rec->namew = 8;
    rec->names = static_cast<char**>(zdalloc(a, v.nlev, sizeof(char*), ZA_ZERO));
    char* fields = static_cast<char*>(zdalloc(a, v.nlev, 8, ZA_PLAIN));
    if (!rec->names || !fields) return false;
    for (int32_t l = 0; l < v.nlev; ++l) {
        char text[16];
        int n = xsfmt(text, (int)sizeof text, "P%i", l + 1);
        rec->names[l] = fields + (int64_t)l * 8;
        zumovpad(text, (uint32_t)std::clamp(n, 0, 8), rec->names[l], 8);
    }
    return true;
}

}  // namespace

int zclscode(ZQMARENA* cat, ZDESCTX* x, ZALLOC* a) {
    ZSTATE* st = x->state;
    ZDESREC* d = x->design;
    const int32_t nc = d->nclass;
    const bool glm = !(d->desflags & ZDF_REDUCED);
    bool anyCoded = false;
    for (int32_t i = 0; i < nc; ++i) anyCoded = anyCoded || codedLevels(d->classv[i]);
    int32_t maxkey = (st->coding == 0 && anyCoded) ? 8 : 0;
    int32_t maxraw = 0, maxlev = 1;
    st->clsextra = 0;
    if (nc > 0) {
        st->clscat = static_cast<int32_t*>(zdalloc(a, nc, 4, ZA_ZERO));
        st->clslevcat = static_cast<int32_t**>(zdalloc(a, nc, sizeof(int32_t*), ZA_ZERO));
        st->clsmap = static_cast<int32_t**>(zdalloc(a, nc, sizeof(int32_t*), ZA_ZERO));
        st->clshash = static_cast<void**>(zdalloc(a, nc, sizeof(void*), ZA_ZERO));
        st->clskeyw = static_cast<int32_t*>(zdalloc(a, nc, 4, ZA_ZERO));
        st->clsexcl = zdalloc(a, nc, sizeof(ZCLSEXCL), ZA_ZERO);
        if (!st->clscat || !st->clslevcat || !st->clsmap || !st->clshash || !st->clskeyw || !st->clsexcl) return ZRC_NOMEM;
    }
    auto* excl = static_cast<ZCLSEXCL*>(st->clsexcl);
    int rc = 0;
    bool noLevel = false;
    for (int32_t i = 0; i < nc; ++i) {
        ZDESVAR& v = d->classv[i];
        VarName nm = nameOf(v);
        auto* ent = nm.len > 0 ? static_cast<ZQMCLSENT*>(zqmfind(cat, nm.text, nm.len, 1)) : nullptr;
        if (!ent) {
            xmsgn(675, 862, nm.len, nm.text);
            st->clscat[i] = -1;
            rc = std::max(rc, ZRC_CONFLICT);
            continue;
        }
        st->clscat[i] = (int32_t)(ent - cat->clstab);
        const QM_CLASSREC& rec = ent->rec;
        const int32_t k = std::max(rec.nlevels, 0), w1 = rec.w1, w2 = rec.w2;
        const int32_t ex = (rec.exclevel >= 0 && rec.exclevel < k) ? rec.exclevel : -1;
        const int32_t n = k - (ex >= 0 ? 1 : 0);

        // Design levels: the stored levels but the excluded one, with their texts and values.
        v.nraw = k;
        v.nlev = n;
        v.keyw = w2;
        st->clskeyw[i] = w2;
        maxkey = std::max(maxkey, w2);
        maxraw = std::max(maxraw, k);
        maxlev = std::max(maxlev, n);
        int32_t* levcat = static_cast<int32_t*>(zdalloc(a, n, 4, ZA_PLAIN));
        int32_t* map = static_cast<int32_t*>(zdalloc(a, k, 4, ZA_PLAIN));
        v.levtext = static_cast<char**>(zdalloc(a, n, sizeof(char*), ZA_ZERO));
        v.levval = static_cast<ZLEVVAL*>(zdalloc(a, n, sizeof(ZLEVVAL), ZA_ZERO));
        if ((n && (!levcat || !v.levtext || !v.levval)) || (k && !map)) return ZRC_NOMEM;
        // The catalog level number of stored level s is its word of the level-number array (PROC
        // TIRN numbers the levels in stored order); a number outside 0..k-1 reaches no level.
        for (int32_t s = 0; s < k; ++s) map[s] = -1;
        for (int32_t s = 0, u = 0; s < k; ++s) {
            if (s == ex) continue;
            levcat[u] = s;
            int32_t num = ent->words2 ? ent->words2[s] : s;
            if (num >= 0 && num < k) map[num] = u;
            v.levtext[u] = ent->lev2 + (int64_t)s * w2;
            ++u;
        }
        st->clslevcat[i] = levcat;
        st->clsmap[i] = map;
        if (n == 0) noLevel = true;
        const bool character = rec.type == 2;
        st->clsextra += character ? (std::max(rec.length, 0) + 7) / 8 * 8 : 8;
        excl[i].keyw = (uint16_t)std::min(std::max(w2, 0), 65535);
        if (ex >= 0) {
            excl[i].present = 1;
            excl[i].key = ent->lev2 + (int64_t)ex * w2;
        }

        // Hash table of the level keys, for class values that arrive formatted.
        if (!st->preindexed) {
            ZLVHTAB* t = nullptr;
            if (zlvhash(cat, ent, &t) != 0) {
                xsteprc(ZRC_NOMEM, 0);
                return ZRC_NOMEM;
            }
            st->clshash[i] = t;
        }
        if (n == 0) continue;

        // Reference level; under the less-than-full-rank coding it moves to the last place and
        // its index moves with it (the class target keeps its levels as stored).
        int32_t r = resolveReference(v);
        if (r < 0) {
            rc = std::max(rc, ZRC_SYNTAX);
            r = n - 1;
        }
        v.ref = r;
        const bool target = i == x->clstarget;
        if (glm && !target) zlvrefmove(&v, levcat, map, k);
        for (int32_t u = 0; u < n; ++u) {
            const char* raw = ent->lev1 ? ent->lev1 + (int64_t)levcat[u] * w1 : nullptr;
            ZLEVVAL& lv = v.levval[u];
            if (!raw) continue;
            if (character) {
                lv.text = raw;
                lv.len = w1;
            } else {
                std::memcpy(&lv.num, raw, sizeof(double));
                lv.len = 8;
            }
        }

        // Coding matrix: n rows of n - 1 columns (none for the target). Effect and reference
        // coding need none: a level's row is a unit vector, all -1 or all 0 (zdescode).
        v.codemat = nullptr;
        v.ncodecol = 0;
        if (target || n < 2 || v.paramcode == ZPC_EFFECT || v.paramcode == ZPC_REF) continue;
        v.codemat = static_cast<double*>(zdalloc(a, (int64_t)n * (n - 1), sizeof(double), ZA_ZERO));
        if (!v.codemat) return ZRC_NOMEM;
        if (zcodemat(n, v.ref, v.paramcode, v.codemat) != 0) {
            xmsgn(174, 96, nm.len, nm.text, (int)n);
            rc = std::max(rc, ZRC_CONFLICT);
            continue;
        }
        v.ncodecol = n - 1;
    }
    if (noLevel) {
        xmsgn(675, 863);
        rc = std::max(rc, ZRC_READFAIL);
    }

    // Scratch of the design context and the state.
    x->maxraw = maxraw;
    x->rawbuf = static_cast<double*>(zdalloc(a, maxraw, sizeof(double), ZA_ZERO));
    x->workrow = static_cast<double*>(zdalloc(a, maxlev, sizeof(double), ZA_ZERO));
    st->keybuf = static_cast<char*>(zdalloc(a, std::max(maxkey, 1), ZA_ZERO));
    st->rdvkey = st->keybuf;
    if ((maxraw && !x->rawbuf) || !x->workrow || !st->keybuf) return ZRC_NOMEM;
    if (rc != 0) return rc;

    return st->coding == 0 ? zcodednames(st, a) : 0;
}

int zcodednames(ZSTATE* st, ZALLOC* a) {
    ZDESREC* d = st->desctx.design;
    const int32_t nc = d->nclass;
    bool anyCoded = false;
    for (int32_t i = 0; i < nc; ++i) anyCoded = anyCoded || codedLevels(d->classv[i]);
    if (!anyCoded || nc == 0) return 0;
    auto* names = static_cast<ZCODEDNAME*>(zdalloc(a, nc, sizeof(ZCODEDNAME), ZA_ZERO));
    if (!names) return ZRC_NOMEM;
    for (int32_t i = 0; i < nc; ++i) {
        const ZDESVAR& v = d->classv[i];
        if (codedLevels(v) && v.nlev > 0 && !codedNames(a, v, &names[i])) return ZRC_NOMEM;
    }
    st->codednames = names;
    return 0;
}
