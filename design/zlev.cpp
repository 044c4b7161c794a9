// The levelization driver (zlev): levels and ranges counted over the training data for a design
// without a summary catalog (levelize context, threads, ordering, ranges), then for every design
// the completion: level cells and column layout, level rows, names and unique names, the
// observation checks and the crossproducts part.
#include "design/zlev.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "design/dalloc.h"
#include "design/desctx.h"
#include "design/desrow.h"
#include "design/lvcells.h"
#include "design/lvorder.h"
#include "design/lvtpass.h"
#include "design/lvtthr.h"
#include "design/lvtypes.h"
#include "design/names.h"
#include "design/obssrc.h"
#include "design/ztree.h"
#include "fitting/cpcache.h"
#include "fitting/threadopt.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"
#include "zav/missing.h"

namespace {

// The levelize context alive during the levelization, and the threads: released when the step
// unwinds through the driver.
struct LevelizeScope {
    ZDESCTX* x;
    ZLVTCTX* c = nullptr;
    bool done = false;
    ~LevelizeScope() {
        if (done) return;
        zlvtabort(x);
        if (c) xpooldel(c->pool);
    }
};

// Whether the quoted reference text of class variable v is one of the levels in the tree at root:
// both compared left-justified without trailing blanks.
bool quotedIsLevel(const ZDESVAR& v, ZTRENODE* root, int32_t keypos) {
    const int32_t w = v.keyw;
    const std::string q = zlvreftext(v);
    const int32_t qlen = (int32_t)q.size();
    std::vector<char> t((size_t)w);
    bool found = false;
    for (void* n = ZTREORD(root); n; n = ZTREORD(root)) {
        std::memset(t.data(), ' ', (size_t)w);
        std::memcpy(t.data(), static_cast<char*>(n) + keypos, (size_t)w);
        zujustify(t.data(), w, 'l', nullptr, nullptr);
        int32_t len = (int32_t)zulentrim(t.data(), w);
        if (len == qlen && (len == 0 || std::memcmp(t.data(), q.data(), (size_t)len) == 0)) {
            found = true;
            break;
        }
    }
    if (found) ztreordf(root);
    return found;
}

}  // namespace

ZLVTCTX* zlvcount(ZDESCTX* x) {
    ZDESREC* d = x->design;
    ZLVTCTX* c = zlvtnew(x->bind ? x->bind->ds : nullptr, d);
    xmkcb(reinterpret_cast<void*>(&zlvtbeg), &c->start, ztaskhandle(), zav_module);
    xmkcb(reinterpret_cast<void*>(&zlvtnext), &c->next, ztaskhandle(), zav_module);
    xmkcb(reinterpret_cast<void*>(&zlvtget), &c->value, ztaskhandle(), zav_module);
    c->desctx = x;
    int32_t t = ztestthr("zlev", 4);
    if (t == 0) x->threaded = 0;
    else if (t > 0) x->threaded = 1;
    bool threads = x->threaded == 1 && zlvtstart(x, c) == 1;
    if (!threads && x->bind && x->bind->ds)
        for (int32_t i = 0; i < d->nclass; ++i) {
            ZVARDESC* vd = d->classv[i].vdesc;
            if (vd && vd->number > 0) {
                int32_t num = vd->number;
                xfmtres(x->bind->ds, 'F', &num, 1);
            }
        }
    for (int32_t i = 0; i < d->ncontv; ++i) d->contv[i].midpt = d->contv[i].halfw = zavmiss::value('.');
    zlvtpass(x->bind ? x->bind->ds : nullptr, c, d);
    if (c->thr && c->thr->nthr == 0) x->threaded = 0;
    x->lvthreads = x->threaded == 1 && c->thr ? c->thr->nthr : 0;
    return c;
}

int32_t zlvfinish(ZDESCTX* x, ZLVTCTX* c, ZALLOC* a) {
    ZDESREC* d = x->design;
    auto release = [&]() {
        xrelease(c->start);
        xrelease(c->next);
        xrelease(c->value);
        xpooldel(c->pool);
    };
    for (int32_t i = 0; i < d->nclass; ++i) {
        ZDESVAR& v = d->classv[i];
        if (v.refsave == 0) v.refsave = v.ref;
        else v.ref = v.refsave;
        if (v.ref == ZREF_QUOTED && c->nlev[i] > 0 && !quotedIsLevel(v, c->roots[i], c->keypos)) {
            xmsgn(172, 394, (int)v.vdesc->namelen, v.vdesc->name);
            if (d->desrc < 112) d->desrc = 112;
            release();
            zcellfree(x);
            return 2;
        }
    }
    for (int32_t i = 0; i < d->nclass; ++i)
        if (c->nlev[i] > 0) d->classv[i].nlev = zlvorder(a, c, d, i, &d->classv[i].levtext);
    for (int32_t i = 0; i < d->ncontv; ++i) {
        double mid[2];
        ZDESVAR& v = d->contv[i];
        v.nlev = zlvmid(a, c, d, i, mid);
        if (v.nlev > 0) {
            v.midpt = mid[0];
            v.halfw = mid[1];
        } else {
            // No usable observation has a value: centre 0 and half-range 1, as a catalog gives
            // them, so that the training pass says that no observation can be used.
            v.midpt = 0.0;
            v.halfw = 1.0;
        }
    }
    release();
    return 0;
}

namespace {

// Count the levels and ranges of the training data and order the levels: 0, or 2 when a quoted
// reference level is not a level (reported). The threads are stopped if the step unwinds.
int32_t levelize(ZDESCTX* x, ZALLOC* a) {
    LevelizeScope scope{x};
    scope.c = zlvcount(x);
    int32_t rc = zlvfinish(x, scope.c, a);
    scope.done = true;
    return rc;
}

// The name tree's node of the unique names: the counter, then the text.
struct NameNode {
    ZTRENODE head;          // tree links
    int32_t counter;        // names numbered from this text so far (1 at first)
    int32_t pad_;
    char text[8];           // the text, NUL-terminated (the node runs on)
};
constexpr int32_t kNameTextPos = (int32_t)offsetof(NameNode, text);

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

void zuniqnames(ZDESREC* d, ZALLOC* keep) {
    const int32_t n = d->ncols;
    ZALLOC* pool = xpoolnew(0, 1024, 0);
    if (!pool) {
        zlvalloc(nullptr, 1024, 0);
        return;
    }
    int32_t longest = 0;
    for (int32_t c = 0; c < n; ++c) longest = std::max(longest, (int32_t)std::strlen(d->colname[c]));
    int32_t w = (int32_t)::log10f((float)n + 1.0f) + 1 + longest;
    if (w > 32) w = 32;
    void* root = nullptr;
    for (int32_t c = 0; c < n; ++c) {
        auto* node = static_cast<NameNode*>(zlvalloc(pool, kNameTextPos + w + 1, 0x3006));
        node->counter = 1;
        std::memset(node->text, ' ', (size_t)w);
        const int32_t p0 = (int32_t)std::min<size_t>(std::strlen(d->colname[c]), (size_t)w);
        std::memcpy(node->text, d->colname[c], (size_t)p0);
        node->text[p0] = 0;
        bool dup = false;
        if (c > 0)
            for (auto* found = static_cast<NameNode*>(ztrefind(&root, node, 0, kNameTextPos, zcmpstr)); found;
                 found = static_cast<NameNode*>(ztrefind(&root, node, 0, kNameTextPos, zcmpstr))) {
                dup = true;
                node->counter = ++found->counter;
                const int32_t k = node->counter;
                const int32_t digits = (int32_t)::log10f((float)k) + 1;
                int32_t p = p0;
                if (p + digits > w) p = w - digits;
                zuitoar(k, node->text + p, digits);
                node->text[p + digits] = 0;
            }
        if (dup) {
            const size_t len = std::strlen(node->text);
            if (len > std::strlen(d->colname[c])) {
                char* b = static_cast<char*>(zdalloc(keep, (int64_t)len + 1, ZA_PLAIN));
                if (!b) break;
                zdfree(keep, d->colname[c]);
                d->colname[c] = b;
            }
            std::memcpy(d->colname[c], node->text, len + 1);
            d->desflags |= ZDF_UNIQUE;
            d->colnamew = std::max(d->colnamew, (int32_t)len);
        }
        ztrebld(&root, node, 0, kNameTextPos, zcmpstr);
    }
    xpooldel(pool);
}

int32_t zlev(ZDESCTX* x) {
    ZDESREC* d = x->design;
    x->nwgtvar = x->wgtvar ? 1 : 0;
    if (x->freqvar && !d->freqv) d->freqv = x->freqvar;
    ZALLOC* a = x->bind && x->bind->alloc ? x->bind->alloc : zav_host->galloc;
    if (!x->obsbeg) xmkcb(reinterpret_cast<void*>(&zobsbegv), &x->obsbeg, ztaskhandle(), zav_module);
    if (!x->obsnext) xmkcb(reinterpret_cast<void*>(&zobsnextv), &x->obsnext, ztaskhandle(), zav_module);
    if (!x->obsget) xmkcb(reinterpret_cast<void*>(&zobsget), &x->obsget, ztaskhandle(), zav_module);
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

    // Levels and ranges: from the summary catalog (the fitting set-up) or counted here. A design
    // context without a procedure state has its levels from its caller.
    const bool catalog = !x->state || x->state->catalog;
    const bool counted = !catalog && ((d->nclass > 0 && d->classv[0].nlev == 0) || (d->ncontv > 0 && d->contv[0].nlev == 0));
    if (counted) {
        int32_t rc = levelize(x, a);
        if (rc != 0) return rc;
    }
    auto incomplete = [&]() {
        if (counted) zcellfree(x);
        return 1;
    };
    for (int32_t i = 0; i < d->nclass; ++i)
        if (d->classv[i].nlev < 1) return incomplete();
    for (int32_t i = 0; i < d->ncontv; ++i)
        if (std::isnan(d->contv[i].midpt)) return incomplete();

    if (!x->contval && d->ncontv) x->contval = static_cast<double*>(zlvalloc(a, 8 * (int64_t)d->ncontv, ZA_PLAIN));
    if (!x->levix && d->nclass) x->levix = static_cast<int32_t*>(zlvalloc(a, 4 * (int64_t)d->nclass, ZA_PLAIN));
    if (!x->fmtbuf && d->nclass) {
        x->fmtbuf = static_cast<char**>(zlvalloc(a, 8 * (int64_t)d->nclass, ZA_ZERO));
        for (int32_t i = 0; i < d->nclass; ++i) x->fmtbuf[i] = static_cast<char*>(zlvalloc(a, d->classv[i].keyw, ZA_PLAIN));
    }
    if (x->nrespvar && !x->resplev) x->resplev = static_cast<int32_t**>(zlvalloc(a, 8 * (int64_t)x->nrespvar, ZA_ZERO));
    if (x->resplev) zlevmap(x);
    x->maxlev = 0;
    for (int32_t i = 0; i < d->nclass; ++i) x->maxlev = std::max(x->maxlev, d->classv[i].nlev);
    if (!x->workrow && x->maxlev) x->workrow = static_cast<double*>(zlvalloc(a, 8 * (int64_t)x->maxlev, ZA_PLAIN));

    // Level cells and the column layout: counted cells for a levelized design under the
    // less-than-full-rank coding, every level combination with the catalog.
    if (counted) {
        if (!(d->desflags & ZDF_REDUCED) && d->nclass > 0) zlvcells(x);
        else zcellfree(x);
        zlvwidths(d);
        if (zdeslayout(x) != 0) return 1;
    } else {
        zlvwidths(d);
        if (zeffcols(x) != 0) return 1;
    }
    for (int32_t e = 0; e < d->nmeff; ++e) {
        ZMEFF& m = d->meff[e];
        if (d->desflags & ZDF_REDUCED) {
            zlevcols(d, a, &m, nullptr);
            m.mecelltab = m.meredcells;
        } else {
            m.mecelltab = m.mecells;
        }
        m.mecellw = m.menclass;
    }
    zdesnames(x);
    if (d->nclass > 0 && d->colname) zuniqnames(d, a);
    if (!x->sscp.lvcheck) xmkcb(reinterpret_cast<void*>(&zlevcbc), &x->sscp.lvcheck, ztaskhandle(), zav_module);
    if (!x->sscp.lvcheck2) xmkcb(reinterpret_cast<void*>(&zlevcbu), &x->sscp.lvcheck2, ztaskhandle(), zav_module);

    x->sscp.ny = x->nrespvar;
    x->sscp.yrow = static_cast<double*>(zlvalloc(a, 8 * (int64_t)x->nrespvar, ZA_PLAIN));
    x->sscp.sscphead = nullptr;
    zsscpreg(&x->sscp);
    return 0;
}
