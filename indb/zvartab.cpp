// The variable table of a model description: a list of variables in order of addition, counted
// and classified by role and level kind. A table with an index looks its variables up by name
// and by number through two threaded AVL trees (indb/zvaridx.h); one without scans the list.
#include <climits>
#include <cstring>

#include "frame/support/modglobals.h"
#include "indb/zmdesc.h"
#include "indb/zvaridx.h"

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

bool indexed(const ZVARTAB* t) { return t->index && t->index->byname && t->index->bynumber; }
bool validRole(int32_t role) { return role >= 0 && role < 12; }

// The key of a stored entry (kind 2: name and number) in the order of a tree.
ZVARKEY makeKey(const char16_t* text, int64_t len, int32_t number, int order) {
    ZVARKEY k{};
    k.text = text;
    k.len = len;
    k.number = number;
    k.kind = 2;
    k.order = (uint8_t)order;
    return k;
}

ZTRENODE* asNode(ZVARENT* e) { return reinterpret_cast<ZTRENODE*>(e); }
const ZTRENODE* asKey(const ZVARKEY* k) { return reinterpret_cast<const ZTRENODE*>(k); }

// The first variable of an entry in role order.
ZVARNODE* firstRole(const ZVARENT* e) {
    for (ZVARNODE* v : e->roles)
        if (v) return v;
    return nullptr;
}

// Look-up through the index. Mode 2 names the one entry of a name and number; the other modes
// name a run of entries that agree in name (0, 1) or number (3, 4), walked from its first entry,
// so that a role held by any entry of the run is found.
ZVARNODE* findIndexed(ZVARTAB* t, const ZVARNODE* key, int mode) {
    if (mode >= 1 && mode <= 3 && !validRole(key->role)) return nullptr;
    ZVARKEY k = makeKey(key->name, key->namelen, key->number, mode <= 1 ? 1 : 0);
    if (mode == 2) {
        auto* e = reinterpret_cast<ZVARENT*>(avlFind(t->index->bynumber, asKey(&k)));
        return e ? e->roles[key->role] : nullptr;
    }
    VQAVL* tree = mode <= 1 ? t->index->byname : t->index->bynumber;
    // The lowest key of the run: the smallest number, or the empty name.
    if (mode <= 1) k.number = INT32_MIN;
    else k.text = nullptr, k.len = 0;
    ZTRENODE* after = nullptr;
    ZTRENODE* at = avlNear(tree, asKey(&k), nullptr, &after);
    k.kind = mode;
    for (auto* e = reinterpret_cast<ZVARENT*>(at ? at : after); e && zavlcmp(&k, &e->key) == 0;
         e = static_cast<ZVARENT*>(zavlnext(e))) {
        ZVARNODE* v = mode == 0 || mode == 4 ? firstRole(e) : e->roles[key->role];
        if (v) return v;
    }
    return nullptr;
}

ZVARNODE* find(ZVARTAB* t, const ZVARNODE* key, int mode) {
    if (!t || !key || mode < 0 || mode > 4) return nullptr;
    if (indexed(t)) return findIndexed(t, key, mode);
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

// Put an unused number-first entry and its twin on the free list.
void freePair(ZVARIDX* x, ZVARENT* e) {
    e->links.left = reinterpret_cast<uintptr_t>(x->freelist);
    x->freelist = e;
}

// Remove through the index: the entry of the description's name and number gives up its role;
// an entry left without variables leaves both trees.
void removeIndexed(ZVARTAB* t, const ZVARNODE* desc) {
    if (!validRole(desc->role)) return;
    ZVARIDX* x = t->index;
    const ZVARKEY k = makeKey(desc->name, desc->namelen, desc->number, 0);
    auto* e = reinterpret_cast<ZVARENT*>(avlFind(x->bynumber, asKey(&k)));
    ZVARNODE* v = e ? e->roles[desc->role] : nullptr;
    if (!v) return;
    e->roles[desc->role] = e->twin->roles[desc->role] = nullptr;
    if (ZVARNODE* other = firstRole(e)) {
        e->key.text = e->twin->key.text = other->name;
    } else {
        avlDel(x->bynumber, asKey(&e->key));
        avlDel(x->byname, asKey(&e->twin->key));
        freePair(x, e);
    }
    unlink(t, v);
}

void remove(ZVARTAB* t, const ZVARNODE* desc) {
    if (!t || !desc) return;
    if (indexed(t)) return removeIndexed(t, desc);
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

// Two unused entries, a number-first one and its twin: from the free list, else from the current
// blocks (a new block of 30 when one is full); null without memory.
ZVARENT* takePair(ZVARIDX* x) {
    if (ZVARENT* e = x->freelist) {
        x->freelist = reinterpret_cast<ZVARENT*>(e->links.left);
        e->links.left = 0;
        return e;
    }
    for (int i = 0; i < 2; ++i)
        if (!x->block[i] || x->used[i] == kZvarBlock) {
            auto* b = static_cast<ZVARENT*>(poolAlloc(x->nodepool, sizeof(ZVARENT) * kZvarBlock, VQPOOL_ZERO));
            if (!b) return nullptr;
            x->block[i] = b;
            x->used[i] = 0;
        }
    ZVARENT* name = &x->block[0][x->used[0]++];
    ZVARENT* number = &x->block[1][x->used[1]++];
    number->twin = name;
    name->twin = number;
    return number;
}

// Index a new variable: 0, or -1 without index or memory (the variable stays in the list).
int indexVar(ZVARTAB* t, ZVARNODE* v) {
    if (!indexed(t) || !validRole(v->role)) return -1;
    ZVARIDX* x = t->index;
    ZVARENT* number = takePair(x);
    if (!number) return -1;
    ZVARENT* name = number->twin;
    for (ZVARENT* e : {number, name}) {
        e->key = makeKey(v->name, v->namelen, v->number, e == name ? 1 : 0);
        std::memset(e->roles, 0, sizeof e->roles);
    }
    auto* got = reinterpret_cast<ZVARENT*>(avlIns(x->bynumber, asNode(number)));
    if (got != number) {
        // The name and number are known: the new variable takes its role there, replacing an
        // older variable of that role unless the table keeps both. The pair goes back unused.
        freePair(x, number);
        ZVARNODE* old = got->roles[v->role];
        if (old && !(t->options & 1)) {
            unlink(t, old);
            got->key.text = got->twin->key.text = v->name;
        }
        number = got;
        name = got->twin;
    } else {
        avlIns(x->byname, asNode(name));
    }
    number->roles[v->role] = name->roles[v->role] = v;
    return 0;
}

ZVARNODE* add(ZVARTAB* t, const ZVARNODE* desc) {
    if (!t || !desc) return nullptr;
    if (!(t->options & 1) && !indexed(t)) remove(t, desc);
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
    indexVar(t, v);
    return v;
}

// Release what an index holds outside the table's pool: its trees (emptied inside their lock),
// its node pool and the extension.
void releaseIndex(ZVARIDX* x) {
    for (VQAVL** tree : {&x->byname, &x->bynumber})
        if (*tree) {
            avlClear(*tree);
            avlTreeFree(*tree);
            *tree = nullptr;
        }
    if (x->nodepool) poolDestroy(x->nodepool);
    if (x->ext) vqExtensionUnload(x->ext);
    x->nodepool = nullptr;
    x->ext = nullptr;
}

// Give a table its index, in this order: the index record, the node pool, the first block of
// each tree, the extension and the two trees. On any failure what was made is released and the
// table works without index.
void buildIndex(ZVARTAB* t) {
    auto* x = static_cast<ZVARIDX*>(poolAlloc(t->pool, sizeof(ZVARIDX), VQPOOL_ZERO));
    if (!x) return;
    x->pool = t->pool;
    x->table = t;
    VQPOOLSPEC spec{};
    spec.flags = 0x10000000;
    static const ZAVLDESC desc{{(int32_t)sizeof(ZVARKEY), (int32_t)offsetof(ZVARENT, key), VQAVL_ROUTINES, 0}, zavlops()};
    bool ok = (x->nodepool = vqPoolCreate(ztoolkit(), &spec, nullptr, "vqVarNodePool")) != nullptr;
    for (int i = 0; i < 2 && ok; ++i)
        ok = (x->block[i] = static_cast<ZVARENT*>(
                  poolAlloc(x->nodepool, sizeof(ZVARENT) * kZvarBlock, VQPOOL_ZERO))) != nullptr;
    ok = ok && (x->ext = vqExtensionLoad(ztoolkit(), u"vqeavl", 6, nullptr)) != nullptr;
    ok = ok && avlTreeNew(x->ext, &desc.words, &x->byname) == 0;
    ok = ok && avlTreeNew(x->ext, &desc.words, &x->bynumber) == 0;
    if (!ok) {
        releaseIndex(x);
        poolFree(t->pool, x);
        return;
    }
    t->index = x;
}

void freeTable(ZVARTAB** tp, int release) {
    if (!tp || !*tp) return;
    ZVARTAB* t = *tp;
    *tp = nullptr;
    if (t->index) {
        releaseIndex(t->index);
        if (!t->ownpool) poolFree(t->pool, t->index);
        t->index = nullptr;
    }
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

// Make a table without index.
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

// A table with its index (without one when the index cannot be had); without a pool, also
// zvtcreatein's table has its index.
int zvtcreate(VQPOOL* pool, ZVARTAB** out) {
    if (create(pool, out) != 0) return 1;
    buildIndex(*out);
    return 0;
}
// A table in the caller's pool without index (lists only).
int zvtcreatein(VQPOOL* pool, ZVARTAB** out) {
    if (pool) return create(pool, out);
    return zvtcreate(pool, out);
}
