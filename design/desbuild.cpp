// Building the design record from the parsed variable lists and effects; effect column counts.
#include <cstring>

#include "design/dalloc.h"
#include "design/desrec.h"
#include "design/effect.h"
#include "frame/support/procenv.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"

namespace {

ZALLOC* gal() { return zav_host->galloc; }

// The variable-number list of a slot: count and items (none for an empty or absent slot).
int32_t slotCount(const ZOPTSLOT* s) { return (s && s->ptr) ? s->list.count : 0; }

// A copy of an i32 list (flags 0x3004); null for an empty list.
int32_t* copyList(const int32_t* from, int32_t n) {
    if (n <= 0) return nullptr;
    auto* p = static_cast<int32_t*>(zdalloc(gal(), n, 4, ZA_PLAIN));
    if (p) std::memcpy(p, from, (size_t)n * 4);
    return p;
}

// Fill the variable table of a list: descriptors from the data set.
bool fillVars(ZDESVAR* v, const ZOPTSLOT* s, int32_t n, ZDATASET* ds) {
    const int32_t* nums = static_cast<const int32_t*>(s->ptr);
    for (int32_t i = 0; i < n; ++i) {
        ZVARDESC* d = nullptr;
        if (ds) xvname(ds, nums[i], &d);
        // The number is stored in the descriptor itself. Without a data set, or when xvname finds
        // nothing, vdesc stays null.
        if (d) d->number = nums[i];
        v[i].vdesc = d;
    }
    return true;
}

}  // namespace

// The class and continuous lists come from the first statement of the environment (node when there
// is none), the effects from node itself. The result is 0 even when an allocation fails: that
// return leaves the record partly built, and only the completion code raised by zdalloc tells of
// it.
int zdesbuild(ZDESREC* d, ZDATASET* ds, int contslot, int classslot, ZSTMT* node, int effslot,
              int noint, int reduced) {
    ZPROCENV* env = zcurenv();
    ZSTMT* first = (env && env->stmts) ? static_cast<ZSTMT*>(env->stmts) : node;
    auto* ectx = env ? static_cast<ZEFFCTX*>(env->effctx) : nullptr;

    d->namelen = ectx ? ectx->namelen : 20;
    d->desrc = 0;
    d->defref = ZREF_LAST;
    d->defcoding = 0;
    d->namesep = ' ';

    const ZOPTSLOT* cs = zpslot(first, contslot);
    d->ncontv = slotCount(cs);
    d->contv = static_cast<ZDESVAR*>(zdalloc(gal(), d->ncontv, sizeof(ZDESVAR), ZA_ZERO));
    if (d->ncontv && !d->contv) return 0;
    if (d->ncontv) fillVars(d->contv, cs, d->ncontv, ds);

    const ZOPTSLOT* ks = zpslot(first, classslot);
    d->nclass = slotCount(ks);
    if (d->nclass && ds) xfmtres(ds, 'F', static_cast<const int32_t*>(ks->ptr), d->nclass);
    d->classv = static_cast<ZDESVAR*>(zdalloc(gal(), d->nclass, sizeof(ZDESVAR), ZA_ZERO));
    if (d->nclass && !d->classv) return 0;
    d->keylen = 0;
    d->maxkeyw = 0;
    if (d->nclass) fillVars(d->classv, ks, d->nclass, ds);
    for (int32_t i = 0; i < d->nclass; ++i) {
        ZDESVAR& v = d->classv[i];
        v.order = 'U';
        v.paramcode = d->defcoding;
        v.ref = d->defref;
        v.cprefix = -1;
        v.lprefix = -1;
        v.keyw = 16;
        // Keys lie end to end, 16 bytes each: three class variables get offsets 0, 16 and 32, and
        // keylen ends at 48.
        v.keyoff = d->keylen;
        d->keylen += 16;
        d->maxkeyw = d->maxkeyw > 16 ? d->maxkeyw : 16;
    }

    const ZOPTSLOT* es = zpslot(node, effslot);
    d->neffs = slotCount(es);
    d->nmeff = d->neffs;
    // One row more than there are effects, so that the intercept can be put in front without
    // moving the others. With two effects, meff starts at table and nmeff is 3 with an intercept;
    // without one, meff starts at table + 1 and nmeff is 2. In that second case meff is not the
    // start of the block and must not be given to zdfree.
    ZMEFF* table = static_cast<ZMEFF*>(zdalloc(gal(), (int64_t)d->nmeff + 1, sizeof(ZMEFF), ZA_ZERO));
    if (!table) return 0;
    d->meff = table + 1;
    ZEFFECT* const* effs = d->neffs ? static_cast<ZEFFECT* const*>(es->ptr) : nullptr;
    for (int32_t i = 0; i < d->neffs; ++i) {
        const ZEFFECT* pe = effs[i];
        ZMEFF& m = d->meff[i];
        m.mepeff = const_cast<ZEFFECT*>(pe);
        m.mencont = pe->cont.count;
        m.mencross = pe->cross.count;
        m.menest = pe->nest.count;
        m.menclass = m.mencross + m.menest;
        m.mecontl = copyList(pe->cont.items, m.mencont);
        if (m.menclass > 0) {
            m.meclassl = static_cast<int32_t*>(zdalloc(gal(), m.menclass, 4, ZA_PLAIN));
            if (!m.meclassl) return 0;
            // Crossed variables come first, nested ones after them; zeffncol tells the two apart
            // by position alone, so this order must hold.
            if (m.mencross) std::memcpy(m.meclassl, pe->cross.items, (size_t)m.mencross * 4);
            if (m.menest) std::memcpy(m.meclassl + m.mencross, pe->nest.items, (size_t)m.menest * 4);
        }
        m.mecrossl = m.meclassl;
        m.menestl = m.meclassl ? m.meclassl + m.mencross : nullptr;
        int32_t len = pe->efname ? pe->eflen : 0;
        // The extra byte holds the terminator and keeps the size above zero, so a null result here
        // means failure even for an unnamed effect.
        m.mename = static_cast<char*>(zdalloc(gal(), len + 1, ZA_PLAIN));
        if (!m.mename) return 0;
        if (len) std::memcpy(m.mename, pe->efname, (size_t)len);
        if (zulentrim(m.mename, len) == 9 && zucmpci(m.mename, 9, "Intercept", 9, nullptr) == 0)
            std::memcpy(m.mename, "Intercept", 9);
        m.mename[len] = 0;
        m.medes = d;
        // Label and name share one block unless effull gives a longer text, so they must not be
        // freed separately without comparing them.
        m.melabel = m.mename;
        if (pe->effull) {   // NAMELEN= cut the name: the label keeps it whole
            const size_t n = std::strlen(pe->effull);
            m.melabel = static_cast<char*>(zdalloc(gal(), (int64_t)n + 1, ZA_PLAIN));
            if (!m.melabel) return 0;
            std::memcpy(m.melabel, pe->effull, n + 1);
        }
    }
    d->desflags = (uint8_t)((d->desflags & ~(ZDF_NOINT | ZDF_REDUCED)) | (noint ? ZDF_NOINT : 0) |
                            (reduced ? ZDF_REDUCED : 0));
    if (!(d->desflags & ZDF_NOINT)) {
        d->meff = table;
        ZMEFF& m = table[0];
        m.mename = static_cast<char*>(zdalloc(gal(), 10, ZA_PLAIN));
        if (!m.mename) return 0;
        std::memcpy(m.mename, "Intercept", 10);
        m.melabel = m.mename;
        m.medes = d;
        d->nmeff += 1;
    }
    d->effval = static_cast<ZEFFVAL*>(zdalloc(gal(), d->nmeff, sizeof(ZEFFVAL), ZA_ZERO));
    for (int32_t i = 0; i < d->nmeff; ++i) {
        d->meff[i].menall = d->meff[i].menclass;
        // meall is the same array as meclassl, not a copy; a change through one shows in the
        // other.
        d->meff[i].meall = d->meff[i].meclassl;
    }
    return 0;
}

// In the reduced form a crossed variable counts its levels less one and a nested one all its
// levels: 3 crossed levels within 4 nested ones give 2 * 4 = 8. An effect without class variables
// gives 1. The level and cell counts are not set by zdesbuild and must be filled before this call.
int32_t zeffncol(ZDESREC* d, int32_t e) {
    ZMEFF& m = d->meff[e];
    int64_t p;
    if (d->desflags & ZDF_REDUCED) {
        p = 1;
        for (int32_t j = 0; j < m.menclass; ++j) {
            int64_t k = d->classv[m.meclassl[j]].nlev - (j < m.mencross ? 1 : 0);
            // A variable with no levels would give -1 here, which zdmul would report like an
            // overflow; taken as 0, it makes the effect have no columns.
            p = zdmul(p, k < 0 ? 0 : k);
            if (p < 0 || p > 2147483647) {
                m.mebase = -1;
                return -1;
            }
        }
    } else {
        p = m.mencells;
    }
    m.mebase = (int32_t)p;
    return (int32_t)p;
}
