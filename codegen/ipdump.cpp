// The debug dump of an input-variable record: its consistency checks and a listing of its fields.
#include <algorithm>

#include "codegen/codvar.h"
#include "zav/calls.h"

namespace {

const char* mark(bool ok) { return ok ? " " : "???"; }

// The n entries of an array of counted texts: each checked against limit characters and printed
// as the dump prints them.
bool textArray(const ZIPVAR* zv, int32_t n, const ZCTEXT* a, const char* what, int limit, const char* who, int flags) {
    bool ok = true;
    // The limit also selects the wording: names have at most 32 characters, so a larger limit
    // means labels.
    const bool label = limit > 32;
    for (int32_t i = 0; i < n; ++i) {
        const ZCTEXT& t = a[i];
        // An empty entry may have a null text; one with a length may not.
        const bool good = t.curlen <= limit && (t.curlen == 0 || t.text);
        if (!good) {
            ok = false;
            // Reported for each bad entry whatever the flags, since the caller relies on the
            // result as well as on the listing.
            xbug("%s: invalid %s array in ZIPVAR structure", who, what);
            if (zv->name.text) xlogf("name     =%*s", (int)std::min<uint16_t>(zv->name.curlen, 32), zv->name.text);
        }
        // With bit 1 each entry is listed; with bit 4 alone, only the bad ones.
        if (!(flags & 1) && !((flags & 4) && !good)) continue;
        if (label) {
            xlogf("labelx[%i].curlen=%i %s", i, (int)t.curlen, mark(good));
            xlogf("labelx[%i].data  =%p %s", i, (void*)t.text, mark(good));
            // curlen may be the very thing that is wrong, so the printed length is capped.
            if (t.text) xlogf("labelx[%i]       =%*s", i, (int)std::min<int>(t.curlen, 256), t.text);
        } else {
            xlogf("namex[%i].curlen =%i", i, (int)t.curlen);
            xlogf("namex[%i].data   =%p", i, (void*)t.text);
            if (t.text) xlogf("namex[%i]        =%*s", i, (int)std::min<int>(t.curlen, 32), t.text);
        }
    }
    return ok;
}

// One generated-name field: its count entries, or that it is absent.
void names(const char* field, const ZCTEXT* a, int32_t count) {
    if (!a) {
        xlogf("%s is NULL", field);
        return;
    }
    for (int32_t i = 0; i < count; ++i) xlogf("%s[%i] = %*v", field, i, (int)a[i].curlen, a[i].text ? a[i].text : "");
}

}  // namespace

int zipdump(const ZIPVAR* zv, const char* who, int flags) {
    // Without a record there is nothing to list, so only the address is logged, and only if bit 1
    // or bit 4 is set.
    if (!zv) {
        xbug("%s: invalid ZIPVAR structure", who);
        if (flags & 5) xlogf("%n%s: address of ZIPVAR=%p", who, (const void*)zv);
        return 9999;
    }
    const bool lenOk = zv->name.curlen >= 1 && zv->name.curlen <= 32, dataOk = zv->name.text != nullptr;
    const bool levelOk = zv->level >= 0 && zv->level <= 3, encodeOk = zv->encode >= 0 && zv->encode <= 12;
    const bool stdOk = zv->std >= 0, missOk = zv->miss >= 0 && zv->miss <= 9;
    const bool unrecOk = zv->unrec >= 0 && zv->unrec <= 8;
    const bool metaOk = zv->meta != nullptr, catsOk = zv->cats >= 0;
    // Dummy columns and transformed columns exclude each other. When both counts are positive,
    // both fields are marked, as either could be the wrong one.
    const bool both = zv->dums > 0 && zv->trans > 0;
    const bool dumsOk = zv->dums >= 0 && !both, transOk = zv->trans >= 0 && !both;
    // dim must equal the generated columns plus one for the indicator: three dummies with miv set
    // give 4.
    const bool dimOk = zv->dim >= 0 && zv->dim == zv->dums + zv->trans + (zv->miv ? 1 : 0);
    const bool modeOk = zv->mode >= 0, lookupOk = zv->lookup >= 0 && zv->lookup <= 5;
    const bool valid = lenOk && dataOk && levelOk && encodeOk && stdOk && missOk && metaOk && catsOk && dumsOk &&
                       transOk && dimOk && modeOk && lookupOk;
    int rc = 0;
    if (!valid) {
        xbug("%s: invalid ZIPVAR structure", who);
        rc = 9999;
    }
    // Bit 4 looks at the record's own verdict here; a bad entry in namex or labelx is listed by
    // textArray instead.
    if ((flags & 1) || ((flags & 4) && !valid)) {
        xlogf("%n%s: address of ZIPVAR=%p", who, (const void*)zv);
        xlogf("name.curlen=%i %s", (int)zv->name.curlen, mark(lenOk));
        xlogf("name.data  =%p %s", (void*)zv->name.text, mark(dataOk));
        // Printed only when the pointer is set, and cut to 32 characters because curlen may be out
        // of range.
        if (dataOk) xlogf("name     =%*s", (int)std::min<uint16_t>(zv->name.curlen, 32), zv->name.text);
        xlogf("level    =%i %s", zv->level, mark(levelOk));
        xlogf("encode   =%i %s", zv->encode, mark(encodeOk));
        xlogf("std      =%i %s", zv->std, mark(stdOk));
        xlogf("tune     =%g", zv->tune);
        xlogf("miss     =%i %s", zv->miss, mark(missOk));
        xlogf("levmiss  =%i", zv->levmiss);
        xlogf("unrec    =%i %s", zv->unrec, mark(unrecOk));
        xlogf("meta     =%p %s", zv->meta, mark(metaOk));
        xlogf("cats     =%i %s", zv->cats, mark(catsOk));
        xlogf("dim      =%i %s", zv->dim, mark(dimOk));
        xlogf("dums     =%i %s", zv->dums, mark(dumsOk));
        xlogf("trans    =%i %s", zv->trans, mark(transOk));
        xlogf("miv      =%i", (int)zv->miv);
        xlogf("mivx     =%i", zv->mivx);
        // From here on, pointer fields are printed as addresses and not followed, so a damaged
        // array cannot stop the dump.
        xlogf("empty    =%p", (void*)zv->empty);
        xlogf("varnum   =%i", zv->varnum);
        xlogf("value    =%p", (void*)zv->value);
        xlogf("freqx    =%p", (void*)zv->freqx);
        xlogf("weightx  =%p", (void*)zv->weightx);
        xlogf("meanx    =%p", (void*)zv->meanx);
        xlogf("stdx     =%p", (void*)zv->stdx);
        xlogf("minx     =%p", (void*)zv->minx);
        xlogf("maxx     =%p", (void*)zv->maxx);
        xlogf("maxfq    =%g", zv->maxfq);
        xlogf("mode     =%i %s", zv->mode, mark(modeOk));
        xlogf("nmodes   =%i", zv->nmodes);
        xlogf("medlow   =%i", zv->medlow);
        xlogf("medhigh  =%i", zv->medhigh);
        xlogf("missv    =%p", (void*)zv->missv);
        xlogf("unrecv   =%p", (void*)zv->unrecv);
        xlogf("missnum  =%g", zv->missnum);
        xlogf("location =%p", (void*)zv->location);
        xlogf("stdize   =%p", (void*)zv->stdize);
        xlogf("unstdize =%p", (void*)zv->unstdize);
        xlogf("lookup   =%i %s", zv->lookup, mark(lookupOk));
        xlogf("off      =%i", zv->off);
        xlogf("datax    =%p", zv->datax);
        xlogf("missx    =%p", zv->missx);
        xlogf("tbuff    =%p", zv->tbuff);
        xlogf("tbuff_l  =%i", zv->tbuff_l);
    }
    // The arrays of dim entries: where dim disagrees with the counts, only the entries both
    // agree on are read (the arrays were made for one of them).
    const int32_t dim = dimOk ? zv->dim : std::max(0, std::min(zv->dim, zv->dums + zv->trans + (zv->miv ? 1 : 0)));
    // With dim 5 but three dummies, no transformed columns and no indicator, only min(5, 3) = 3
    // entries are read. A negative result becomes 0, and an absent array is not an error.
    if (zv->namex && !textArray(zv, dim, zv->namex, "namex", 32, who, flags)) rc = 9999;
    if (zv->labelx && !textArray(zv, dim, zv->labelx, "labelx", 256, who, flags)) rc = 9999;
    // The generated names are listed only in the full dump; bit 4 does not bring them out, and
    // they are not checked. xname, xxname and labelroot have a single entry, the others one per
    // column.
    if (flags & 1) {
        names("xname", zv->xname, 1);
        names("xxname", zv->xxname, 1);
        names("namecat", zv->namecat, dim);
        names("xnamecat", zv->xnamecat, dim);
        names("xxnamecat", zv->xxnamecat, dim);
        names("xxxnamecat", zv->xxxnamecat, dim);
        names("labelroot", zv->labelroot, 1);
        names("labelcat", zv->labelcat, dim);
    }
    return rc;
}
