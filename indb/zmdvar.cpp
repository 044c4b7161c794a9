// The model description fed from the summary-database catalog.
#include "indb/zmdvar.h"

#include <cstring>
#include <string>

#include "design/desctx.h"
#include "design/desrec.h"
#include "design/effect.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/support/fmttxt.h"
#include "frame/support/textutil.h"
#include "indb/wide.h"

namespace {

// Turns catalog records into variable table entries and model effects into terms over those
// entries. zmdvar looks a variable up in the catalog, gathers its statistics or level texts and
// adds it to the table; zmdeff later finds effect members there by name. Each variable must
// therefore be described before an effect that uses it. Statistics live in the context's pool
// because the table keeps only a pointer to them, while names and formats are passed from local
// buffers.
constexpr size_t kNameUnits = 32;   // a name's 16-bit buffer

// A name (UTF-8) as 16-bit text of at most 32 units: false when it does not fit.
bool wideName(std::string_view name, std::u16string* out) {
    *out = zsqlwide(name);
    return out->size() <= kNameUnits;
}

// The entry of a name already in the table (mode 0), or null.
ZVARNODE* byName(ZVARTAB* t, const std::u16string& name) {
    // The key borrows the string's buffer, so the string must outlive the lookup.
    ZVARNODE key{};
    key.name = name.data();
    key.namelen = (int64_t)name.size();
    return t->zvtfind(t, &key, 0);
}

// A member's entry: its descriptor's name looked up in the table.
ZVARNODE* member(ZMDCTX* ctx, const ZDESVAR* dv) {
    std::u16string n;
    // A variable that zmdvar has not yet described yields null, which makes zmdeff fail.
    if (!dv || !dv->vdesc || !ctx->desc->vartab ||
        !wideName(std::string_view(dv->vdesc->name, dv->vdesc->namelen), &n))
        return nullptr;
    return byName(ctx->desc->vartab, n);
}

// The frequency variable's entry.
ZVARNODE* frequency(ZMDCTX* ctx, const ZVARDESC* var) {
    // The frequency variable is checked against the catalog's header, not its interval or class
    // records, and its entry carries no statistics.
    const QM_INFOHDR& info = ctx->catalog->info;
    const int n = (int)var->namelen;
    if (info.hasfreq < 1) {
        xlogf("the tirn catalog does not contain a freq variable %*s", n, var->name);
        return nullptr;
    }
    if (n > 32 || std::memcmp(info.freqname, var->name, (size_t)n) != 0) {
        xlogf(" Freq Names do not match %*s, %*s", n, var->name, (int)zulentrim(info.freqname, 32), info.freqname);
        return nullptr;
    }
    std::u16string name;
    if (!wideName(std::string_view(var->name, (size_t)n), &name)) return nullptr;
    ZVARNODE d{};
    d.valuekind = 1;
    d.role = ZVR_FREQ;
    d.name = name.data();
    d.namelen = (int64_t)name.size();
    return ctx->desc->vartab->zvtadd(ctx->desc->vartab, &d);
}

}  // namespace

// Describe one variable.
ZVARNODE* zmdvar(ZMDCTX* ctx, const ZVARDESC* var, int32_t role) {
    if (!ctx || !ctx->desc || !ctx->desc->vartab || !var || !ctx->catalog) return nullptr;
    if (role == ZVR_FREQ) return frequency(ctx, var);
    ZVARTAB* t = ctx->desc->vartab;
    // The interval records are searched first and the class records only if that fails, so a name
    // found in both is treated as interval.
    auto* iv = static_cast<QM_INTREC*>(zqmfind(ctx->catalog, var->name, var->namelen, 2));
    auto* cv = iv ? nullptr : static_cast<ZQMCLSENT*>(zqmfind(ctx->catalog, var->name, var->namelen, 1));
    if (!iv && !cv) return nullptr;
    // The entry takes the catalog's spelling, cut at its trailing blanks, and not the caller's.
    const char* cname = iv ? iv->name : cv->rec.name;
    std::u16string name;
    if (!wideName(std::string_view(cname, (size_t)zulentrim(cname, 32)), &name)) return nullptr;
    // A second call returns the first entry unchanged, so the role given first stays.
    if (ZVARNODE* known = byName(t, name)) return known;   // described once, whatever its role
    ZVARNODE d{};
    d.name = name.data();
    d.namelen = (int64_t)name.size();
    d.role = role;
    auto* st = static_cast<ZVARSTAT*>(poolAlloc(ctx->pool, sizeof(ZVARSTAT), VQPOOL_ZERO));
    if (!st) return nullptr;
    ZFMTOUT fo{};
    // Declared outside the class branch because d.format may point here until zvtadd has run.
    char16_t fbuf[32];
    if (iv) {
        d.scaling = 3;
        // The mean over the non-missing values (their frequency sum).
        st->mean = iv->n > 0 ? iv->sum / iv->n : 0;
        st->std = iv->spread;
        st->max = iv->max;
        st->min = iv->min;
    } else {
        fo.cap = 32;
        fo.buf = fbuf;
        if (zfmttxt(var, &fo) != 0) return nullptr;
        d.levelkind = ZVL_CLASS;
        d.valuekind = cv->rec.type == 1 ? 1 : 0;
        d.format = fo.len > 0 ? fbuf : nullptr;
        d.formatlen = fo.len;
        d.storagelen = var->dwidth;
        d.fmtwidth = var->fwidth;
        d.declwidth = var->fmtw;
        d.decimals = var->fmtd;
        const int32_t k = cv->rec.nlevels, r = cv->rec.exclevel, w2 = cv->rec.w2;
        // An exclusion index outside 0 to k - 1 excludes nothing. With 4 levels, r = 1 leaves 3
        // texts and r = -1 keeps 4.
        const int32_t n = (r >= 0 && r < k) ? k - 1 : k;
        auto* texts = n > 0 && w2 > 0 ? static_cast<char16_t*>(poolAlloc(ctx->pool, 2 * (size_t)n * (size_t)w2, VQPOOL_ZERO))
                                      : nullptr;
        if (n > 0 && w2 > 0 && !texts) return nullptr;
        char16_t* at = texts;
        for (int32_t i = 0; i < k && texts; ++i) {
            // The output pointer does not move for the excluded level, so the remaining texts lie
            // back to back.
            if (i == r) continue;
            const std::u16string lv = zsqlwide(std::string_view(cv->lev2 + (size_t)i * (size_t)w2, (size_t)w2));
            // The source text is w2 bytes and the target w2 units; this test keeps the copy inside
            // its cell. Multi-byte characters shrink, so 5 bytes may become 4 units, and the loop
            // below fills the rest with blanks.
            if (lv.size() > (size_t)w2) return nullptr;
            std::memcpy(at, lv.data(), 2 * lv.size());
            for (size_t j = lv.size(); j < (size_t)w2; ++j) at[j] = u' ';
            at += w2;
        }
        st->classflag = 1;
        st->nlevels = n;
        st->levwidth = w2;
        st->levels = texts;
    }
    d.stats = st;
    return t->zvtadd(t, &d);
}

// Describe one model effect.
int zmdeff(ZMDCTX* ctx, const ZMEFF* eff) {
    if (!ctx || !ctx->desc || !eff) return 1;
    ZMDESC* d = ctx->desc;
    const ZEFFECT* pe = eff->mepeff;
    const std::string_view raw = pe ? std::string_view(pe->efname ? pe->efname : "", (size_t)pe->eflen)
                                    : std::string_view(eff->mename ? eff->mename : "");
    const std::u16string name = zsqlwide(raw);
    // The limit is 512 bytes, that is 256 units of 16 bits.
    if (2 * name.size() > 512) return 1;
    // An effect without a parsed form has no members; if its name is empty too, zmdaddterm names
    // it "Intercept".
    if (!pe) return d->zmdaddterm(d, name.data(), (int64_t)name.size(), nullptr, 0, 0) ? 0 : 1;
    const int32_t m = eff->mencont + eff->mencross + eff->menest;
    if (m < 1) return 1;
    auto* members = static_cast<ZVARNODE**>(poolAlloc(ctx->pool, sizeof(ZVARNODE*) * (size_t)m, VQPOOL_ZERO));
    if (!members) return 1;
    const ZDESREC* dr = ctx->design ? ctx->design->design : nullptr;
    if (!dr) return 1;
    int32_t k = 0;
    // A lone member is read from the continuous or the class list, not from the crossing and
    // nesting lists used below.
    if (m == 1) {
        const ZDESVAR* dv = eff->mencont ? &dr->contv[eff->mecontl[0]]
                          : eff->menclass ? &dr->classv[eff->meclassl[0]] : nullptr;
        if (!dv || !(members[k++] = member(ctx, dv))) return 1;
    } else {
        // Crossing members must precede nested ones, since only the count mencross tells them
        // apart. For x*A(B) the array is x, A, B; zmdaddterm sorts it to A, B, x with one crossed
        // and one nested member. An unknown member returns before any term is added.
        for (int32_t i = 0; i < eff->mencont; ++i)
            if (!(members[k++] = member(ctx, &dr->contv[eff->mecontl[i]]))) return 1;
        for (int32_t i = 0; i < eff->mencross; ++i)
            if (!(members[k++] = member(ctx, &dr->classv[eff->mecrossl[i]]))) return 1;
        for (int32_t i = 0; i < eff->menest; ++i)
            if (!(members[k++] = member(ctx, &dr->classv[eff->menestl[i]]))) return 1;
    }
    ZMDTERM* t = d->zmdaddterm(d, name.data(), (int64_t)name.size(), members, m, eff->mencross);
    if (!t) return 1;
    // Terms with a single member keep the zero that their zero-filled record started with.
    if (m > 1) t->colnum = eff->mencol;
    return 0;
}
