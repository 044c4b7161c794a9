// The DECISION statement into the decision record: DECDATA=, DECVARS=, PRIORVAR=, COST= and the
// checks that need only the statement and the decision data set's TYPE.
#include <algorithm>
#include <cstring>

#include "codegen/zdec.h"
#include "zav/calls.h"
#include "zav/rt_parse.h"

namespace {

// Turns the parsed DECISION statement into fields of a ZDEC record: the data set, the variable
// numbers behind the names, and the cost list. zdecset takes the data set first because the name
// lookups search it, and must run before zdecrea, which reads decvars, priorvar and costcount. Its
// arrays come from the host's general allocator, and zdecfree releases them together with the pool
// that zdecrea creates.
constexpr int kSet = 676;
// Option slots of the DECISION statement.
constexpr int kCost = 1, kDecdata = 4, kDecvars = 6, kPriorvar = 7, kOldprior = 8;

bool given(const ZSTMT* node, int slot) {
    const ZOPTSLOT* o = zpslot(node, slot);
    return o && o->present;
}

// The variable number of a name in data set ds, or 0 with message 10 when it is not there.
int32_t lookup(ZDATASET* ds, const char* name, int32_t len) {
    int num = 0;
    // A null data set counts as not found, so without DECDATA= each name draws the message.
    if (!ds || !name || len <= 0 || xvfind(ds, name, len, &num, 0) != 0 || num <= 0) {
        xmsgn(kSet, 10, (int)len, name ? name : "");
        return 0;
    }
    return num;
}

template <class T>
T* galloc(size_t n) {
    return static_cast<T*>(xmalloc(zav_host->galloc, std::max<size_t>(n, 1) * sizeof(T), 0x3006));
}

}  // namespace

// Bit 1 of allowed admits PRIORVAR= and bit 2 admits OLDPRIOR=. Returns 2000 for a statement
// error, 1016 when memory runs out, 1012 when the costs do not match the decisions, and 0
// otherwise.
int zdecset(ZDEC* d, int allowed, const ZSTMT* node) {
    if (const ZOPTSLOT* o = zpslot(node, kDecdata); o && o->present) d->decdata = static_cast<ZDATASET*>(o->dataset);
    int rc = 0;
    if (given(node, kPriorvar)) {
        if (!(allowed & 1)) {
            xmsgn(kSet, 12);
            return 2000;
        }
        auto v = zpvalues(zpslot(node, kPriorvar));
        if (!v.empty()) {
            d->pvar = lookup(d->decdata, v[0].text, v[0].textlen);
            // An unknown prior variable does not return yet, so unknown DECVARS= names are
            // reported in the same run.
            if (d->pvar == 0) rc = 2000;
            // Points into the record itself, so a byte copy of the record would still refer to the
            // original's pvar.
            d->priorvar = &d->pvar;
        }
    }
    if (given(node, kOldprior) && !(allowed & 2)) {
        xmsgn(kSet, 14);
        return 2000;
    }
    auto names = given(node, kDecvars) ? zpvalues(zpslot(node, kDecvars)) : std::span<ZOPTITEM>();
    d->ndec = (int32_t)names.size();
    if (d->ndec == 0) {
        // A prior variable alone is enough; a statement with neither decisions nor a prior is
        // refused.
        if (d->priorvar) return rc;
        xmsgn(kSet, 16);
        return 2000;
    }
    d->decvars = galloc<int32_t>((size_t)d->ndec);
    if (!d->decvars) return 1016;
    for (int32_t k = 0; k < d->ndec; ++k) {
        d->decvars[k] = lookup(d->decdata, names[(size_t)k].text, names[(size_t)k].textlen);
        if (d->decvars[k] == 0) rc = 2000;
    }
    if (rc) return rc;

    char type[8];
    std::memset(type, ' ', 8);
    if (d->decdata) xoinfo(d->decdata, ZOI_TYPE, type);
    // The assumed PROFIT stays in this local copy; zdecrea asks for the type again and applies its
    // own default.
    if (std::all_of(type, type + 8, [](char c) { return c == ' ' || c == 0; })) {
        std::memcpy(type, "PROFIT  ", 8);
        xmsgn(kSet, 18);
    }
    auto cost = given(node, kCost) ? zpvalues(zpslot(node, kCost)) : std::span<ZOPTITEM>();
    if (std::memcmp(type, "REVENUE ", 8) == 0) {
        if (cost.empty()) {
            xmsgn(kSet, 20);
            return 0;
        }
        ZDECCOST* c = galloc<ZDECCOST>(1);
        if (!c) return 1016;
        c->n = (int32_t)cost.size();
        c->isvar = galloc<uint8_t>((size_t)c->n);
        c->varpos = galloc<int32_t>((size_t)c->n);
        c->number = galloc<double>((size_t)c->n);
        c->names = galloc<ZDECCOST::Name>((size_t)c->n);
        if (!c->isvar || !c->varpos || !c->number || !c->names) return 1016;
        for (int32_t i = 0; i < c->n; ++i) {
            const ZOPTITEM& it = cost[(size_t)i];
            // Names are packed while varpos remembers their place in the list. For the costs X, 3,
            // Y, items 0 and 2 are variables, varpos holds 0 and 2, and number[1] is 3.
            if (it.code == 1) {
                c->isvar[i] = 1;
                c->varpos[c->nvars] = i;
                ZDECCOST::Name& nm = c->names[c->nvars++];
                // Names longer than a name record holds are no variable names: keep them whole or not at all.
                const int32_t len = std::clamp(it.textlen, 0, 32);
                std::memset(nm.name, ' ', 32);
                if (it.text) std::memcpy(nm.name, it.text, (size_t)len);
                nm.len = (uint16_t)len;
            } else {
                c->number[i] = it.number;
            }
        }
        // Attached before the count check, so that zdecfree can release the list after a 1012.
        d->costrec = c;
        d->costcount = c->n;
        if (c->n != d->ndec) {
            xmsgn(kSet, 22);
            return 1012;
        }
        return 0;
    }
    // Costs are an error with any type but REVENUE.
    if (!cost.empty()) {
        int len = 8;
        while (len > 0 && (type[len - 1] == ' ' || type[len - 1] == 0)) --len;
        xmsgn(kSet, 24, len, type);
        return 2000;
    }
    return 0;
}

// Releases the record itself too, so d is invalid afterwards. The data set in decdata is not
// closed here.
void zdecfree(ZDEC* d) {
    if (!d) return;
    if (d->pool) xpooldel(d->pool);
    if (d->costrec) {
        ZDECCOST* c = d->costrec;
        // The member arrays must go before c, which holds their addresses.
        for (void* p : {(void*)c->isvar, (void*)c->varpos, (void*)c->number, (void*)c->names})
            if (p) xmfree(zav_host->galloc, p, -1, 4);
        xmfree(zav_host->galloc, c, -1, 4);
    }
    if (d->decvars) xmfree(zav_host->galloc, d->decvars, -1, 4);
    xmfree(zav_host->galloc, d, -1, 4);
}
