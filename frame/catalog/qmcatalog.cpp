// Reading the summary-database catalog into its arena, and finding variables in it.
//
// Every count read from the catalog is checked, in 64-bit arithmetic, against the bytes the
// entry still holds before anything is allocated or read: a damaged entry (counts that do not
// fit, an entry cut short, a read that returns nothing) ends the reader with 1008 and a message
// naming the entry, instead of allocating from a wrapped size or looping for ever. So does an
// entry that another run of PROC TIRN wrote than the catalog's QM_INFO.INFO (layout version 2
// on: each entry ends with the identity of its run).
#include "frame/catalog/qmcatalog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/support/messages.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"
#include "zav/missing.h"

namespace {

struct EntryName {
    const char* name;      // 8 characters, blank-padded
    const char* type;
    const char* desc;      // description, or null
    const char* label;     // name.type for messages
};
const EntryName kInfo = {"QM_INFO ", "INFO", nullptr, "QM_INFO.INFO"};
const EntryName kTarget = {"QM_INFO ", "TARGET", nullptr, "QM_INFO.TARGET"};
const EntryName kClass = {"QM_CLASS", "CLASSES", nullptr, "QM_CLASS.CLASSES"};
const EntryName kLevel = {"QM_LEVEL", "LEVELS", "Class Levels", "QM_LEVEL.LEVELS"};

thread_local const EntryName* g_current = nullptr;   // the entry being read, for messages

// Message on a damaged entry; the reader then returns 1008.
int damaged(const char* what, int64_t need, int64_t left) {
    const EntryName* e = g_current;
    xlogf("%1zThe summary-database catalog entry %s is damaged: reading %s needs %lli bytes, the entry has %lli "
          "bytes left.",
          e ? e->label : "", what, (long long)need, (long long)left);
    return ZRC_READFAIL;
}

// Message on a negative count or width; the reader then returns 1008.
int negative(const char* what, int64_t value) {
    const EntryName* e = g_current;
    xlogf("%1zThe summary-database catalog entry %s is damaged: the count or width of %s is negative (%lli).",
          e ? e->label : "", what, (long long)value);
    return ZRC_READFAIL;
}

// Open a catalog entry into the arena (its length kept for the checks).
int openEntry(ZQMARENA* a, const EntryName& e) {
    ZCATENT d{};
    d.catalog = a->cathandle;
    size_t tl = std::strlen(e.type);
    d.typelen = (uint16_t)tl;
    std::memcpy(d.type, e.type, tl);
    std::memcpy(d.name, e.name, 8);
    d.one = 1;
    if (e.desc) {
        size_t dl = std::strlen(e.desc);
        d.desclen = (uint16_t)dl;
        std::memcpy(d.desc, e.desc, dl);
    }
    g_current = &e;
    int st = xcatent(&d, &a->enthandle);
    if (st != 0) {
        xrcmsg(0, st);
        a->enthandle = nullptr;
        return ZRC_READFAIL;
    }
    a->entleft = d.length;
    return 0;
}

// Close the entry being read.
void closeEntry(ZQMARENA* a) {
    if (a->enthandle) xcatclose(a->enthandle, 0);
    a->enthandle = nullptr;
}

// Check that count x size bytes fit in what the entry holds; the product in 64 bits.
int fits(ZQMARENA* a, const char* what, int64_t count, int64_t size) {
    if (count < 0 || size < 0) return negative(what, count < 0 ? count : size);
    if (size > 0 && count > a->entleft / size)
        return damaged(what, count > INT64_MAX / size ? INT64_MAX : count * size, a->entleft);
    return 0;
}

// Read n bytes of the open entry into dest: repeated reads, each advancing by what it returned.
int readPart(ZQMARENA* a, void* dest, int64_t n, const char* what) {
    if (int rc = fits(a, what, n, 1)) return rc;
    char* p = static_cast<char*>(dest);
    while (n > 0) {
        ZCATIO io{p, n};
        int st = xcatread(a->enthandle, &io);
        if (st != 0) {
            xrcmsg(0, st);
            return ZRC_READFAIL;
        }
        if (io.length <= 0 || io.length > n) return damaged(what, n, a->entleft);
        p += io.length;
        n -= io.length;
        a->entleft -= io.length;
    }
    return 0;
}

// The end of an entry of a catalog of layout version 2 or later: its last bytes, and only they,
// are left, and they are the identity of QM_INFO.INFO (the same run of PROC TIRN wrote both).
// Version 1 entries carry no identity.
int checkIdentity(ZQMARENA* a) {
    if (a->info.version < 2) return 0;
    uint8_t id[QM_IDENTLEN];
    if (a->entleft == QM_IDENTLEN) {
        if (int rc = readPart(a, id, QM_IDENTLEN, "the identity")) return rc;
        if (std::memcmp(id, a->info.ident, QM_IDENTLEN) == 0) return 0;
    }
    const EntryName* e = g_current;
    xlogf("%1zThe summary-database catalog entry %s was not written by the run of PROC TIRN that wrote QM_INFO.INFO: "
          "the entries of the catalog do not belong together. Run PROC TIRN again to make the whole catalog.",
          e ? e->label : "");
    return ZRC_READFAIL;
}

// Allocate count x size bytes for a part and read it; the size first checked against the entry.
int readArray(ZQMARENA* a, void** dest, int64_t count, int64_t size, const char* what) {
    if (int rc = fits(a, what, count, size)) return rc;
    int64_t n = count * size;
    void* p = zqmalloc(a, n);
    if (!p) return ZQM_NOMEM;
    *dest = p;
    return readPart(a, p, n, what);
}

}  // namespace

// Bump allocation from the arena (see qmcatalog.h).
void* zqmalloc(ZQMARENA* a, int64_t n) {
    if (n < 0) {
        xlogf("Out of memory.");
        return nullptr;
    }
    if (n >= a->blockend - a->nextfree) {
        int64_t size = ZQM_BLOCK;
        if (n > ZQM_BLOCK) {
            size = n;
            xlogf("Note: Large memory request: %i", (int)(n > INT32_MAX ? INT32_MAX : n));
        }
        char* b = static_cast<char*>(a->pool->ops->alloc(a->pool, (size_t)size, 0x2002));
        if (!b) {
            xlogf("Out of memory.");
            return nullptr;
        }
        a->nextfree = b;
        a->blockend = b + size;
        a->obtained += (double)size;
    }
    char* p = a->nextfree;
    int64_t step = (n + 7) / 8 * 8;
    a->nextfree = step >= a->blockend - a->nextfree ? a->blockend : a->nextfree + step;
    return p;
}

// Read QM_INFO into a new arena.
int zcatinfo(const char* lib, const ZQMNAME* cat, ZQMARENA** out, int access) {
    *out = nullptr;
    ZALLOC* pool = xpoolnew(ZQM_POOLSIZE, ZQM_POOLSIZE, 0);
    if (!pool) return ZQM_NOMEM;
    char* block = static_cast<char*>(pool->ops->alloc(pool, ZQM_BLOCK, 0x2002));
    if (!block) return ZQM_NOMEM;
    std::memset(block, 0, sizeof(ZQMARENA));
    auto* a = reinterpret_cast<ZQMARENA*>(block);
    a->pool = pool;
    a->nextfree = block + (sizeof(ZQMARENA) + 7) / 8 * 8;
    a->blockend = block + ZQM_BLOCK;
    a->obtained = ZQM_BLOCK;
    *out = a;

    ZCATNAME cn{};
    std::memcpy(cn.libref, lib, 8);
    uint16_t cl = cat->len > 32 ? 32 : cat->len;
    cn.namelen = cl;
    std::memcpy(cn.name, cat->text, cl);
    cn.access = access == 1 ? 1 : 8;
    int st = xcatopen(&cn, &a->cathandle);
    if (st != 0) {
        xrcmsg(0, st);
        return ZRC_READFAIL;
    }
    if (int rc = openEntry(a, kInfo)) return rc;
    if (int rc = readPart(a, &a->info, sizeof(QM_INFOHDR), "the header")) return rc;
    const QM_INFOHDR& h = a->info;
    if (h.nclass < 0 || h.ninterval < 0 || h.ntarget < 0 || h.nid < 0)
        return negative("the variables", h.nclass < 0 ? h.nclass : h.ninterval < 0 ? h.ninterval : h.ntarget < 0 ? h.ntarget : h.nid);
    if (int rc = readArray(a, (void**)&a->intnames, h.ninterval, 32, "the interval names")) return rc;
    if (h.nclass > 0) {
        if (int rc = readArray(a, (void**)&a->clsnames, h.nclass, 32, "the class names")) return rc;
        if (int rc = readArray(a, (void**)&a->clswords, h.nclass, 4, "the class words")) return rc;
    }
    if (int rc = readArray(a, (void**)&a->idnames, h.nid, 32, "the id names")) return rc;
    closeEntry(a);
    if (h.ntarget > 0) {
        if (int rc = openEntry(a, kTarget)) return rc;
        if (int rc = readArray(a, (void**)&a->tgtnames, h.ntarget, 32, "the target names")) return rc;
        int64_t nvar = (int64_t)h.nclass + h.ninterval;
        if (int rc = fits(a, "the target map", nvar, h.ntarget)) return rc;
        if (int rc = readArray(a, (void**)&a->tgtmap, nvar * h.ntarget, 1, "the target map")) return rc;
        if (int rc = checkIdentity(a)) return rc;
        closeEntry(a);
    }
    return 0;
}

// Read QM_CLASS and derive the interval statistics.
int zcatclas(ZQMARENA* a, int) {
    const int64_t nC = a->info.nclass, nV = a->info.ninterval;
    if (int rc = openEntry(a, kClass)) return rc;
    if (int rc = readPart(a, a->info.clshdr, 8, "the header")) return rc;
    // Interval table.
    if (int rc = fits(a, "the interval records", nV, sizeof(QM_INTREC))) return rc;
    a->inttab = static_cast<QM_INTREC*>(zqmalloc(a, nV * (int64_t)sizeof(QM_INTREC)));
    if (!a->inttab && nV > 0) return ZQM_NOMEM;
    if (nV > 0) std::memset(a->inttab, 0, (size_t)nV * sizeof(QM_INTREC));
    for (int64_t i = 0; i < nV; ++i)
        if (int rc = readPart(a, &a->inttab[i], sizeof(QM_INTREC), "an interval record")) return rc;
    // Class table.
    if (int rc = fits(a, "the class records", nC, sizeof(QM_CLASSREC))) return rc;
    a->clstab = static_cast<ZQMCLSENT*>(zqmalloc(a, nC * (int64_t)sizeof(ZQMCLSENT)));
    if (!a->clstab && nC > 0) return ZQM_NOMEM;
    if (nC > 0) std::memset(a->clstab, 0, (size_t)nC * sizeof(ZQMCLSENT));
    for (int64_t i = 0; i < nC; ++i) {
        ZQMCLSENT& c = a->clstab[i];
        if (int rc = readPart(a, &c.rec, sizeof(QM_CLASSREC), "a class record")) return rc;
        int64_t k = c.rec.nlevels;
        if (k < 0) return negative("the levels", k);
        if (int rc = fits(a, "the level arrays", k, 16)) return rc;
        if (int rc = readArray(a, (void**)&c.words1, k, 4, "the level counts")) return rc;
        if (int rc = readArray(a, (void**)&c.words2, k, 4, "the level numbers")) return rc;
        if (int rc = readArray(a, (void**)&c.dbls, k, 8, "the level frequencies")) return rc;
    }
    if (int rc = checkIdentity(a)) return rc;
    closeEntry(a);
    // Interval statistics.
    a->means = static_cast<double*>(zqmalloc(a, nV * 8));
    a->mins = static_cast<double*>(zqmalloc(a, nV * 8));
    a->scales = static_cast<double*>(zqmalloc(a, nV * 8));
    if (nV > 0 && (!a->means || !a->mins || !a->scales)) return ZQM_NOMEM;
    for (int64_t i = 0; i < nV; ++i) {
        const QM_INTREC& r = a->inttab[i];
        if (r.n > 0) {
            a->means[i] = std::isfinite(r.sum) ? r.sum / r.n : zavmiss::value('.');
            a->mins[i] = r.min;
            double s = (r.max - r.min) * 0.0625;
            a->scales[i] = s < 1e-8 ? 1.0 : s;
        } else {
            a->means[i] = 0;
            a->mins[i] = 0;
            a->scales[i] = 1;
        }
    }
    return 0;
}

// Read QM_LEVEL.
int zcatlevl(ZQMARENA* a) {
    if (int rc = openEntry(a, kLevel)) return rc;
    for (int64_t i = 0; i < a->info.nclass; ++i) {
        ZQMCLSENT& c = a->clstab[i];
        int64_t k = c.rec.nlevels;
        if (c.rec.w1 < 0 || c.rec.w2 < 0 || c.rec.w3 < 0)
            return negative("the level texts", std::min(c.rec.w1, std::min(c.rec.w2, c.rec.w3)));
        if (int rc = readArray(a, (void**)&c.lev1, k, c.rec.w1, "the raw level values")) return rc;
        if (int rc = readArray(a, (void**)&c.lev2, k, c.rec.w2, "the normalised level texts")) return rc;
        if (int rc = readArray(a, (void**)&c.lev3, k, c.rec.w3, "the formatted level texts")) return rc;
    }
    if (int rc = checkIdentity(a)) return rc;
    closeEntry(a);
    return 0;
}

// A variable's entry in the arena by name.
void* zqmfind(ZQMARENA* a, const char* name, int len, int kind) {
    if (!name || len < 1 || !a || kind < 1 || kind > 6) return nullptr;
    int64_t trace = zdbgopt("zqmfind");
    int32_t n = (int32_t)zulentrim(name, len);
    if (kind == 1) {
        for (int32_t i = 0; i < a->info.nclass; ++i) {
            const char* nm = a->clstab[i].rec.name;
            if (zucmpci(nm, (int32_t)zulentrim(nm, 32), name, n, nullptr) == 0) return &a->clstab[i];
        }
    } else if (kind == 2) {
        for (int32_t i = 0; i < a->info.ninterval; ++i) {
            const char* nm = a->inttab[i].name;
            if (zucmpci(nm, (int32_t)zulentrim(nm, 32), name, n, nullptr) == 0) return &a->inttab[i];
        }
    }
    if (trace >= 1) xlogf("Failed to find the var %*s in the tirn", (int)n, name);
    if (trace >= 2 && (kind == 1 || kind == 2)) {
        xlogf(kind == 1 ? "The list from class is" : "The list from var is");
        int32_t cnt = kind == 1 ? a->info.nclass : a->info.ninterval;
        for (int32_t i = 0; i < cnt; ++i) {
            const char* nm = kind == 1 ? a->clstab[i].rec.name : a->inttab[i].name;
            xlogf("   %*s", (int)zulentrim(nm, 32), nm);
        }
    }
    return nullptr;
}
