// The variable table of a model description: a list of variables in order of addition, counted
// and classified by role and level kind. Look-ups scan the list.
#include <cstring>

#include "frame/support/modglobals.h"
#include "indb/zmdesc.h"

namespace {

bool sameName(const ZVARNODE* a, const ZVARNODE* b) {
    return a->namelen == b->namelen && (a->namelen == 0 || std::memcmp(a->name, b->name, 2 * (size_t)a->namelen) == 0);
}

// The first variable with the largest rank number (null for an empty list).
ZVARNODE* highestRanked(const ZVARTAB* t) {
    ZVARNODE* best = nullptr;
    for (ZVARNODE* v = t->first; v; v = v->next)
        if (!best || v->rank > best->rank) best = v;
    return best;
}

// The counter of a role (null for roles 0 and 1, counted by level kind).
int32_t* roleCount(ZVARTAB* t, int32_t role) {
    switch (role) {
    case 2: return &t->nrole2;
    case 3: return &t->nrole3;
    case 4: return &t->nweight;
    case 5: return &t->nfreq;
    case 6: return &t->nrole6;
    case 7: return &t->nrole7;
    case 8: return &t->nrole8;
    case 9: return &t->nrole9;
    case 10: return &t->nrole10;
    case 11: return &t->nrole11;
    default: return nullptr;
    }
}

ZVARNODE* find(ZVARTAB* t, const ZVARNODE* key, int mode) {
    if (!t || !key || mode < 0 || mode > 4) return nullptr;
    for (ZVARNODE* v = t->first; v; v = v->next) {
        const bool name = mode <= 2 ? sameName(v, key) : true;
        const bool role = (mode >= 1 && mode <= 3) ? v->role == key->role : true;
        const bool number = mode >= 2 ? v->number == key->number : true;
        if (name && role && number) return v;
    }
    return nullptr;
}

void unlink(ZVARTAB* t, ZVARNODE* v) {
    if (v->prev) v->prev->next = v->next;
    else t->first = v->next;
    if (v->next) v->next->prev = v->prev;
    else t->last = v->prev;
    --t->nvars;
    if (t->highest == v) t->highest = highestRanked(t);
    poolFree(t->pool, v);
}

void remove(ZVARTAB* t, const ZVARNODE* desc) {
    if (!t || !desc) return;
    for (ZVARNODE* v = t->first; v; v = v->next)
        if (v->role == desc->role && sameName(v, desc)) {
            unlink(t, v);
            return;
        }
}

// Copy n 16-bit characters behind the fixed fields.
const char16_t* copyText(char** at, const char16_t* s, int64_t n) {
    if (!s || n <= 0) return nullptr;
    auto* d = reinterpret_cast<char16_t*>(*at);
    std::memcpy(d, s, 2 * (size_t)n);
    *at += 2 * (size_t)n + 2;
    return d;
}

ZVARNODE* add(ZVARTAB* t, const ZVARNODE* desc) {
    if (!t || !desc) return nullptr;
    if (!(t->options & 1)) remove(t, desc);
    const auto len = [](const char16_t* s, int64_t n) { return s && n > 0 ? 2 * (size_t)n + 2 : 0; };
    const size_t bytes = desc->bytes && desc->bytelen > 0 ? (size_t)desc->bytelen : 0;
    const size_t size = sizeof(ZVARNODE) + len(desc->name, desc->namelen) + len(desc->format, desc->formatlen) +
                        len(desc->further, desc->furtherlen) + bytes;
    auto* v = static_cast<ZVARNODE*>(poolAlloc(t->pool, size, VQPOOL_ZERO));
    if (!v) return nullptr;
    *v = *desc;
    char* at = reinterpret_cast<char*>(v + 1);
    v->name = copyText(&at, desc->name, desc->namelen);
    v->format = copyText(&at, desc->format, desc->formatlen);
    v->further = copyText(&at, desc->further, desc->furtherlen);
    if (bytes) std::memcpy(at, desc->bytes, bytes);
    v->bytes = bytes ? at : nullptr;
    v->next = nullptr;
    v->prev = t->last;
    if (!t->highest || v->rank > t->highest->rank) t->highest = v;
    if (t->last) t->last->next = v;
    else t->first = v;
    t->last = v;
    ++t->nvars;
    return v;
}

void freeTable(ZVARTAB** tp, int release) {
    if (!tp || !*tp) return;
    ZVARTAB* t = *tp;
    *tp = nullptr;
    if (t->ownpool) {
        poolDestroy(t->pool);
        return;
    }
    if (release)
        for (ZVARNODE* v = t->first; v;) {
            ZVARNODE* n = v->next;
            poolFree(t->pool, v);
            v = n;
        }
    // The role arrays were carved from pool blocks of the table.
    for (ZVARNODE** a : {t->inputs, t->role6vars, t->role10vars, t->role7vars, t->role9vars, t->role8vars,
                         t->role11vars})
        if (a) poolFree(t->pool, a);
    poolFree(t->pool, t);
}

ZVARNODE** array(VQPOOL* p, int32_t n, bool* failed) {
    if (n <= 0) return nullptr;
    auto* a = static_cast<ZVARNODE**>(poolAlloc(p, sizeof(ZVARNODE*) * (size_t)n, VQPOOL_ZERO));
    if (!a) *failed = true;
    return a;
}

int roles(ZVARTAB* t) {
    if (!t) return 1;
    if (t->classified) return 0;
    ZVARNODE* single[6] = {};
    int32_t nclassin = 0, nintin = 0, nclasstgt = 0, ninttgt = 0, counts[12] = {};
    for (ZVARNODE* v = t->first; v; v = v->next) {
        const bool cls = v->levelkind == ZVL_CLASS, itv = v->levelkind == ZVL_INTERVAL;
        if (v->role == 0) {
            nclassin += cls;
            nintin += itv;
        } else if (v->role == 1) {
            nclasstgt += cls;
            ninttgt += itv;
        } else if (v->role >= 2 && v->role <= 5) {
            if (single[v->role]) return 1;
            single[v->role] = v;
        } else if (v->role >= 6 && v->role <= 11) {
            ++counts[v->role];
        }
    }
    const int32_t ninputs = nclassin + nintin, ntargets = nclasstgt + ninttgt;
    bool failed = false;
    const int32_t ncarve = ninputs + ntargets;
    auto* block = ncarve > 0 ? static_cast<ZVARNODE**>(poolAlloc(t->pool, sizeof(ZVARNODE*) * 3 * (size_t)ncarve + 80,
                                                                   VQPOOL_ZERO))
                             : nullptr;
    if (ncarve > 0 && !block) return 1;
    ZVARNODE** at = block;
    const auto carve = [&](int32_t n) {
        ZVARNODE** a = n > 0 ? at : nullptr;
        at += n;
        return a;
    };
    ZVARNODE** inputs = carve(ninputs);
    ZVARNODE** targets = carve(ntargets);
    ZVARNODE** intin = carve(nintin);
    ZVARNODE** classin = carve(nclassin);
    ZVARNODE** inttgt = carve(ninttgt);
    ZVARNODE** classtgt = carve(nclasstgt);
    ZVARNODE** intvars = carve(nintin + ninttgt);
    ZVARNODE** classvars = carve(nclassin + nclasstgt);
    ZVARNODE** multi[12] = {};
    for (int r = 6; r <= 11; ++r) multi[r] = array(t->pool, counts[r], &failed);
    if (failed) {
        if (block) poolFree(t->pool, block);
        for (ZVARNODE** a : multi)
            if (a) poolFree(t->pool, a);
        return 1;
    }
    // The counters are not reset: the table is classified once.
    t->nclassin += nclassin;
    t->nintin += nintin;
    t->nclasstgt += nclasstgt;
    t->ninttgt += ninttgt;
    t->nclass += nclassin + nclasstgt;
    t->nint += nintin + ninttgt;
    t->ninputs += ninputs;
    t->ntargets += ntargets;
    for (int r = 2; r <= 5; ++r) *roleCount(t, r) += single[r] != nullptr;
    for (int r = 6; r <= 11; ++r) *roleCount(t, r) += counts[r];
    t->role2 = single[2];
    t->role3 = single[3];
    t->weight = single[4];
    t->freq = single[5];
    t->inputs = inputs, t->targets = targets, t->intin = intin, t->classin = classin;
    t->inttgt = inttgt, t->classtgt = classtgt, t->intvars = intvars, t->classvars = classvars;
    t->role6vars = multi[6], t->role7vars = multi[7], t->role8vars = multi[8];
    t->role9vars = multi[9], t->role10vars = multi[10], t->role11vars = multi[11];
    int32_t ki = 0, kt = 0, kii = 0, kci = 0, kit = 0, kct = 0, kiv = 0, kcv = 0, km[12] = {};
    for (ZVARNODE* v = t->first; v; v = v->next) {
        const bool cls = v->levelkind == ZVL_CLASS, itv = v->levelkind == ZVL_INTERVAL;
        if ((v->role == 0 || v->role == 1) && (cls || itv)) {
            if (v->role == 0) {
                inputs[ki++] = v;
                if (cls) classin[kci++] = v;
                else intin[kii++] = v;
            } else {
                targets[kt++] = v;
                if (cls) classtgt[kct++] = v;
                else inttgt[kit++] = v;
            }
            if (cls) classvars[kcv++] = v;
            else intvars[kiv++] = v;
        } else if (v->role >= 6 && v->role <= 11) {
            multi[v->role][km[v->role]++] = v;
        }
    }
    t->classified = 1;
    return 0;
}

// Make a table (its index is not built: look-ups scan the list).
int create(VQPOOL* pool, ZVARTAB** out) {
    if (out) *out = nullptr;
    if (!out) return 1;
    const bool own = pool == nullptr;
    if (own && !(pool = zmdworkpool())) return 1;
    auto* t = static_cast<ZVARTAB*>(poolAlloc(pool, sizeof(ZVARTAB), VQPOOL_ZERO));
    if (!t) {
        if (own) poolDestroy(pool);
        return 1;
    }
    t->pool = pool;
    t->ownpool = own;
    t->zvtadd = add;
    t->zvtfind = find;
    t->zvtremove = remove;
    t->zvtfree = freeTable;
    t->zvtroles = roles;
    *out = t;
    return 0;
}

}  // namespace

// A pool of its own.
VQPOOL* zmdworkpool() {
    VQPOOLSPEC spec{};
    spec.flags = 0x80000000;
    return vqPoolCreate(ztoolkit(), &spec, nullptr, "WORKPOOL");
}

// A table with its index (the index is a list scan here: see create).
int zvtcreate(VQPOOL* pool, ZVARTAB** out) { return create(pool, out); }
// A table without index.
int zvtcreatein(VQPOOL* pool, ZVARTAB** out) { return create(pool, out); }
