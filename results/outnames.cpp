// The naming bridge: base names and labels of the scored output variables from the host module
// zavnnmsr.
#include <algorithm>
#include <cstring>
#include <vector>

#include "design/desrec.h"
#include "fitting/fitwork.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"
#include "frame/support/messages.h"
#include "results/report.h"
#include "zav/calls.h"
#include "zav/nnmsr.h"

namespace {

constexpr int kSet = 675;

ZNMBLOCK* block(ZSTATE* st) { return reinterpret_cast<ZNMBLOCK*>(st->nmbridge); }

// Lay one request into the bridge's request record and have it answered; false when refused or
// the naming routine is absent.
bool request(ZNMBLOCK* b, const ZNMREQ& r) {
    if (!b->naming || !b->request) return false;
    *b->request = r;
    return b->naming(b, nullptr) == 0;
}

struct RoleNeeds {
    bool roles = false;    // some data-set role
    bool stdres = false;   // some role with ADDITIONALRESIDUALS
    bool clim = false;     // some role with CLP
};

RoleNeeds needs(const ZSTATE* st) {
    RoleNeeds n;
    for (const ZROLE* r = static_cast<const ZROLE*>(st->roles); r; r = r->next) {
        n.roles = true;
        n.stdres |= r->stdres != 0;
        n.clim |= r->clim != 0;
    }
    return n;
}

// The linear path: base name, base label, residual labels and second-family labels.
bool namelinear(ZSTATE* st, ZFITWORK* fw, ZNMBLOCK* b, const ZNMTEXT* target, const RoleNeeds& need) {
    const size_t slots = 3 + (need.roles ? 1 : 0) + (need.stdres ? 1 : 0);
    auto** s = static_cast<ZNMTEXT**>(xmalloc(zav_host->galloc, slots * sizeof(void*), 0x3006));
    if (!s) {
        xsteprc(ZRC_NOMEM, 0);
        return false;
    }
    fw->nmbase = s;
    fw->lbbase = s + 2;
    fw->lbres = need.roles ? s + 3 : nullptr;
    fw->lbres2 = need.stdres ? s + 3 + (need.roles ? 1 : 0) : nullptr;
    ZNMREQ r{};
    r.kind = ZNM_BASE;
    r.first = 1;
    r.linbase = fw->nmbase;
    r.baselabels = fw->lbbase;
    r.target = target;
    if (!request(b, r)) return false;
    if (need.roles) {
        r = ZNMREQ{};
        r.kind = ZNM_RESID;
        r.reslabels = fw->lbres;
        r.target = target;
        if (!request(b, r)) return false;
    }
    if (need.stdres) {
        r = ZNMREQ{};
        r.kind = ZNM_SECOND;
        r.seclabels = fw->lbres2;
        r.target = target;
        if (!request(b, r)) return false;
    }
    return true;
}

// The likelihood path: per response level names and labels, from the catalog's levels of the
// target in the order of the fit.
bool namelevels(ZSTATE* st, ZFITWORK* fw, ZNMBLOCK* b, const ZNMTEXT* target, const RoleNeeds& need) {
    auto* cat = static_cast<ZQMARENA*>(st->catalog);
    std::vector<char> copy;
    int32_t n = 0, w = 0;
    if (cat) {
        if (st->targetcls < 0) return false;
        const ZQMCLSENT& ent = cat->clstab[st->targetcls];
        const int32_t L = ent.rec.nlevels;
        w = ent.rec.w3;
        const int32_t excl = ent.rec.exclevel;
        const bool hasexcl = excl >= 0 && excl < QM_NOEXCL && excl < L;
        for (int32_t l = 0; l < L; ++l) {
            int32_t src = st->descending ? L - 1 - l : l;
            if (hasexcl && src == excl) continue;
            copy.insert(copy.end(), ent.lev3 + (int64_t)src * w, ent.lev3 + (int64_t)(src + 1) * w);
        }
        n = hasexcl ? L - 1 : L;
    } else {
        // Without a catalog the target's levels are the ones the design counted, already in
        // model order (the levelization has applied DESCENDING to them).
        const ZDESVAR* t = st->target;
        if (!t || !t->levtext || t->nlev < 1) return false;
        n = t->nlev;
        w = t->keyw;
        for (int32_t l = 0; l < n; ++l) copy.insert(copy.end(), t->levtext[l], t->levtext[l] + w);
    }
    const bool into = need.roles || st->codehead;
    const size_t slots = 1 + 2 * (size_t)n + (need.stdres ? n : 0) + (need.clim ? n : 0) + (into ? 1 : 0);
    auto** s = static_cast<ZNMTEXT**>(xmalloc(zav_host->galloc, slots * sizeof(void*), 0x3006));
    if (!s) {
        xsteprc(ZRC_NOMEM, 0);
        return false;
    }
    ZNMTEXT** p = s;
    fw->nmbase = p++;
    fw->nmlev = p;
    p += n;
    fw->lbbase = p;
    p += n;
    fw->lbres = need.stdres ? p : nullptr;
    p += need.stdres ? n : 0;
    fw->lbres2 = need.clim ? p : nullptr;
    p += need.clim ? n : 0;
    fw->lbinto = into ? p : nullptr;
    ZNMREQ r{};
    r.kind = ZNM_BASE;
    r.first = 1;
    r.levels = copy.data();
    r.nlev = n;
    r.levw = w;
    r.clsbase = fw->nmbase;
    r.levnames = fw->nmlev;
    r.baselabels = fw->lbbase;
    r.intolabel = fw->lbinto;
    r.target = target;
    if (!request(b, r)) return false;
    if (need.stdres) {
        ZNMREQ q{};
        q.kind = ZNM_RESID;
        q.reslabels = fw->lbres;
        q.levels = copy.data();
        q.nlev = n;
        q.levw = w;
        q.target = target;
        if (!request(b, q)) return false;
    }
    if (need.clim) {
        ZNMREQ q{};
        q.kind = ZNM_SECOND;
        q.seclabels = fw->lbres2;
        q.levels = copy.data();
        q.nlev = n;
        q.levw = w;
        q.target = target;
        if (!request(b, q)) return false;
    }
    return true;
}

}  // namespace

int32_t zoutnames(ZSTATE* st) {
    ZNMBLOCK* b = block(st);
    std::memset(b, 0, sizeof(ZNMBLOCK));
    void* module = nullptr;
    if (xmodload(&module, "zavnnmsr", 3, 1, 0, 1) != 0 || !module) {
        xlogf("%1zCould not load zavnmsrv bridge.");
        return 1;
    }
    b->module = module;
    void* entry = nullptr;
    if (xmodentry(module, &entry) != 0) {
        xlogf("%1zCould not load zavnmsrv bridge.");
        return 1;
    }
    if (entry) {
        int64_t result = 0;
        if (reinterpret_cast<ZNMENTRY>(entry)(b, &result) != 0) {
            xlogf("%1zCould not load zavnmsrv bridge.");
            return 1;
        }
    }
    // The decision variables are named with the decision processing, which brings its record.
    return zoutnamereq(st, b);
}

int32_t zoutnamereq(ZSTATE* st, ZNMBLOCK* b) {
    ZFITWORK* fw = zfitwork(st);
    const ZVARDESC* tv = ztargetdesc(st);
    ZNMTEXT target{0, (uint16_t)(tv && tv->name ? tv->namelen : 0), 0, tv && tv->name ? tv->name : ""};
    const RoleNeeds need = needs(st);
    // Each request tests the routine it calls: a bridge without a naming routine refuses.
    bool ok = st->linear ? namelinear(st, fw, b, &target, need) : namelevels(st, fw, b, &target, need);
    if (ok) return 0;
    xmsgn(kSet, 141);
    return 1;
}
