// The model description: terms of member variables, classified into kinds, and at finishing the
// distinct interval and class members in ascending variable number (through two trees of the
// host's balanced-tree extension) and the model kind.
#include "indb/zmdesc.h"

#include <algorithm>
#include <cstring>

#include "frame/support/modglobals.h"
#include "zav/vqeavl.h"

namespace {

// Builds a list of model terms over a variable table and freezes it for readers. Terms are
// appended, their members sorted class before interval by classify, then given a kind and
// zero-filled position arrays by kindAndPositions. The finish step recomputes the table's roles,
// gathers the distinct members through one tree per level kind and writes each member's index back
// into its term. The finished flag then blocks term deletion and member merging. The functions are
// reached through slots that zmdcreate sets, and the memory comes from the description's pool,
// apart from the short-lived tree cells.
template <class T>
T* alloc(VQPOOL* p, size_t n = 1) {
    return static_cast<T*>(poolAlloc(p, sizeof(T) * n, VQPOOL_ZERO));
}

// A new term at the end of the list (name copied, zero-terminated); null without memory.
ZMDTERM* appendTerm(ZMDESC* d, const char16_t* name, int64_t len, int32_t slots, int32_t ncross) {
    // The term is linked into the list only after its allocations have succeeded, so a failure
    // here leaves the description unchanged. Memory comes zero-filled, which gives the name its
    // terminator and setvar its empty slots.
    auto* t = alloc<ZMDTERM>(d->pool);
    if (!t) return nullptr;
    if (len > 0 && name) {
        if (!(t->name = alloc<char16_t>(d->pool, (size_t)len + 1))) {
            poolFree(d->pool, t);
            return nullptr;
        }
        std::memcpy(t->name, name, 2 * (size_t)len);
        t->namelen = (uint32_t)len;
    }
    if (slots > 0 && !(t->members = alloc<ZVARNODE*>(d->pool, (size_t)slots))) {
        if (t->name) poolFree(d->pool, t->name);
        poolFree(d->pool, t);
        return nullptr;
    }
    t->nslots = slots > 0 ? slots : 0;
    t->ncross = ncross;
    if (d->last) d->last->next = t;
    else d->first = t;
    d->last = t;
    ++d->nterms;
    return t;
}

// The kind of a term from its counts, and fresh position arrays: false without memory.
bool kindAndPositions(ZMDESC* d, ZMDTERM* t) {
    // Class members beyond the crossing count as nesting. With nclass 3, ncross 2 and nint 0,
    // nnest is 1 and the kind is ZMT_NESTED; a lone class member is ZMT_CLASS1 whatever nnest
    // says.
    t->nnest = t->nclass - t->ncross;
    if (t->nint > 0) t->kind = t->nclass > 0 ? (t->nnest != 0 ? ZMT_MIXEDNEST : ZMT_MIXED) : t->nint == 1 ? ZMT_INT1 : ZMT_INTS;
    else t->kind = t->nclass == 0 ? ZMT_NONE : t->nclass == 1 ? ZMT_CLASS1 : t->nnest != 0 ? ZMT_NESTED : ZMT_CROSSED;
    // The counts may have changed since the last call, so the old arrays are dropped and new ones
    // sized to nint and nclass. They hold zeros until positions fills them.
    if (t->intpos) poolFree(d->pool, t->intpos), t->intpos = nullptr;
    if (t->classpos) poolFree(d->pool, t->classpos), t->classpos = nullptr;
    if (t->nint > 0 && !(t->intpos = alloc<int32_t>(d->pool, (size_t)t->nint))) return false;
    if (t->nclass > 0 && !(t->classpos = alloc<int32_t>(d->pool, (size_t)t->nclass))) return false;
    return true;
}

// Put the members of roles 0 and 11 into the array: class members first, then interval ones.
void classify(ZMDTERM* t, ZVARNODE* const* vars, int32_t n) {
    // Pass 1 takes the class variables and pass 0 the interval ones, each in input order, so
    // crossing members given first stay first. Null entries and other roles are skipped, and
    // t->members needs room for n entries. In varterms the input is t->members itself, which works
    // because k never gets ahead of i there.
    int32_t k = 0;
    for (int pass = 1; pass >= 0; --pass)
        for (int32_t i = 0; i < n; ++i) {
            const ZVARNODE* v = vars[i];
            if (v && (v->role == 0 || v->role == 11) && v->levelkind == pass) t->members[k++] = const_cast<ZVARNODE*>(v);
        }
    t->nclass = t->nint = 0;
    for (int32_t i = 0; i < k; ++i) (t->members[i]->levelkind == ZVL_CLASS ? t->nclass : t->nint)++;
    // Both parts point into the members array and own nothing, so they must be set again whenever
    // that array is replaced.
    t->classpart = t->nclass > 0 ? t->members : nullptr;
    t->intpart = t->nint > 0 ? t->members + t->nclass : nullptr;
}

ZMDTERM* newterm(ZMDESC* d, const char16_t* name, int64_t len, int32_t slots, int32_t ncross) {
    return d ? appendTerm(d, name, len, slots, ncross) : nullptr;
}

// Refuses an occupied slot instead of overwriting it. With no member array nslots is 0, so the
// range test returns before members is read. Only filled is raised; the class and interval counts
// stay as they are.
int setvar(ZMDTERM* t, ZVARNODE* v, int32_t slot) {
    if (!t || !v || slot < 0 || slot >= t->nslots || t->members[slot]) return 1;
    t->members[slot] = v;
    ++t->filled;
    return 0;
}

// A term without members and without a usable name becomes "Intercept" (9 characters) and gets
// kind ZMT_NONE. With members, the first ncross class variables among them must be the crossing
// ones, because classify keeps their order.
ZMDTERM* addterm(ZMDESC* d, const char16_t* name, int64_t len, ZVARNODE** members, int32_t n, int32_t ncross) {
    if (!d) return nullptr;
    static const char16_t kIntercept[] = u"Intercept";
    const bool withMembers = members && n > 0;
    if (!withMembers && (len <= 0 || !name)) name = kIntercept, len = 9;
    ZMDTERM* t = appendTerm(d, name, len, withMembers ? n : 0, withMembers ? ncross : 0);
    if (!t) return nullptr;
    if (withMembers) classify(t, members, n);
    return kindAndPositions(d, t) ? t : nullptr;
}

// Needs a table whose roles are already classified. Each variable gets a term, but classify counts
// only roles 0 and 11, so a target's term, for example, ends with no counted members and kind
// ZMT_NONE.
int varterms(ZMDESC* d) {
    if (!d || !d->vartab || !d->vartab->classified) return 1;
    for (ZVARNODE* v = d->vartab->first; v; v = v->next) {
        ZMDTERM* t = appendTerm(d, v->name, v->namelen, 1, 0);
        if (!t) return 1;
        t->members[0] = v;
        t->filled = 1;
        classify(t, t->members, 1);
        if (!kindAndPositions(d, t)) return 1;
    }
    return 0;
}

// Identity is tried over the whole list before names, so a listed term finds itself even if an
// earlier one shares its name. A key without a name can match by address only; among equal names
// the first term wins.
ZMDTERM* findterm(ZMDESC* d, const ZMDTERM* key) {
    if (!d || !key) return nullptr;
    for (ZMDTERM* t = d->first; t; t = t->next)
        if (t == key) return t;
    if (key->namelen == 0 || !key->name) return nullptr;
    for (ZMDTERM* t = d->first; t; t = t->next)
        if (t->namelen == key->namelen && std::memcmp(t->name, key->name, 2 * (size_t)t->namelen) == 0) return t;
    return nullptr;
}

bool holds(ZVARNODE* const* a, int32_t n, const ZVARNODE* v) { return std::find(a, a + n, v) != a + n; }

// Compares two terms as sets: 0 for the same members, -1 when a's class members all lie in b, 1
// for the reverse, 999 when not comparable. The interval members must agree first. For a = {A} and
// b = {A, B}, ainb is 1 of 1 and bina 1 of 2, giving -1. Crossing and nesting make no difference.
int termrel(const ZMDTERM* a, const ZMDTERM* b) {
    if (!a || !b || a->nint < b->nint) return 999;
    for (int32_t i = 0; i < a->nint; ++i)
        if (!holds(b->intpart, b->nint, a->intpart[i])) return 999;
    for (int32_t i = 0; i < b->nint; ++i)
        if (!holds(a->intpart, a->nint, b->intpart[i])) return 999;
    int32_t ainb = 0, bina = 0;
    for (int32_t i = 0; i < a->nclass; ++i) ainb += holds(b->classpart, b->nclass, a->classpart[i]);
    for (int32_t i = 0; i < b->nclass; ++i) bina += holds(a->classpart, a->nclass, b->classpart[i]);
    if (ainb == a->nclass && bina == b->nclass) return 0;
    if (ainb == a->nclass) return -1;
    if (bina == b->nclass) return 1;
    return 999;
}

ZMDTERM* termvars(ZMDESC* d, ZMDTERM* t, ZVARNODE** v, int32_t n, int32_t k) {
    if (!d || !t) return nullptr;
    if (n <= 0 || !v || d->finished) return kindAndPositions(d, t) ? t : nullptr;
    // A term with no classified members takes the new list outright. The old array is freed before
    // v is read, so v must not point into it.
    if (!t->members || t->nslots == 0 || (t->nclass + t->nint) == 0) {
        if (t->members) poolFree(d->pool, t->members);
        if (!(t->members = alloc<ZVARNODE*>(d->pool, (size_t)n))) return nullptr;
        t->nslots = n;
        t->ncross = k;
        classify(t, v, n);
        return kindAndPositions(d, t) ? t : nullptr;
    }
    // The old slots plus n bound the merged size, since put drops nulls and repeats and can only
    // make it smaller.
    auto* m = alloc<ZVARNODE*>(d->pool, (size_t)(t->nslots + n));
    if (!m) return nullptr;
    int32_t c = 0;
    const auto put = [&](ZVARNODE* x, int32_t from) {
        if (x && !holds(m + from, c - from, x)) m[c++] = x;
    };
    // The merged order is new crossing, old crossing, other new class, old nested, then intervals.
    // Adding B with k = 1 to a term holding A crossed and C nested gives B, A, C with ncross 2 and
    // nclass 3. The first k entries must be class variables, as their level kind is not tested
    // here.
    for (int32_t i = 0; i < k && i < n; ++i) put(v[i], 0);
    for (int32_t i = 0; i < t->ncross && i < t->nclass; ++i) put(t->classpart[i], 0);
    const int32_t ncross = c;
    for (int32_t i = k; i < n; ++i)
        if (v[i] && v[i]->levelkind == ZVL_CLASS) put(v[i], 0);
    for (int32_t i = t->ncross; i < t->nclass; ++i) put(t->classpart[i], 0);
    const int32_t nclass = c;
    for (int32_t i = 0; i < n; ++i)
        if (v[i] && v[i]->levelkind != ZVL_CLASS) put(v[i], nclass);
    for (int32_t i = 0; i < t->nint; ++i) put(t->intpart[i], nclass);
    // Freed only now, because classpart and intpart pointed into the old array while it was being
    // merged.
    poolFree(d->pool, t->members);
    t->members = m;
    t->ncross = ncross;
    t->nclass = nclass;
    t->nint = c - nclass;
    t->nslots = c;
    t->classpart = t->nclass > 0 ? m : nullptr;
    t->intpart = t->nint > 0 ? m + nclass : nullptr;
    return kindAndPositions(d, t) ? t : nullptr;
}

// A null description or key counts as nothing to do and returns 0, while a finished description or
// an unknown term returns 1. Only the low byte of release decides whether memory is freed; with it
// zero, the term is unlinked but stays in the pool.
int delterm(ZMDESC* d, const ZMDTERM* key, int release) {
    if (!d || !key) return 0;
    if (d->finished) return 1;
    ZMDTERM* t = findterm(d, key);
    if (!t) return 1;
    ZMDTERM* prev = nullptr;
    for (ZMDTERM* p = d->first; p != t; p = p->next) prev = p;
    if (prev) prev->next = t->next;
    else d->first = t->next;
    if (d->last == t) d->last = prev;
    --d->nterms;
    if (release & 0xff) {
        for (void* b : {static_cast<void*>(t->intpos), static_cast<void*>(t->classpos), static_cast<void*>(t->name),
                        static_cast<void*>(t->members)})
            if (b) poolFree(d->pool, b);
        poolFree(d->pool, t);
    }
    return 0;
}

// Mode 3 sums the storage lengths of the role-6 variables. Modes 4 to 6 sum the formatted widths
// of value kinds 0 to 2, so mode 5 picks kind 1. Other modes give 0.
int64_t cols(const ZMDESC* d, int mode) {
    if (!d || !d->vartab || !d->vartab->role6vars) return 0;
    int64_t sum = 0;
    for (int32_t i = 0; i < d->vartab->nrole6; ++i) {
        const ZVARNODE* v = d->vartab->role6vars[i];
        if (mode == 3) sum += v->storagelen;
        else if (mode >= 4 && mode <= 6 && v->valuekind == mode - 4) sum += v->fmtwidth;
    }
    return sum;
}

// A cell of a finishing tree: the node head, the variable, its number as the key.
struct Cell {
    // Must stay the first member: the tree hands back node heads, and positions casts them
    // straight to Cell.
    ZTRENODE head;        // 0: tree links
    ZVARNODE* var;        // 24: the variable
    int32_t number;       // 32: key
    uint8_t pad36_[28];
};
// The 32 in the tree description built by positions is this offset of number, so the two must
// change together.
static_assert(offsetof(Cell, number) == 32 && sizeof(Cell) == 64);

// The trees of one finishing: released on every way out.
struct Finishing {
    void** ext = nullptr;
    VQAVL* tree[2] = {};      // by level kind: interval, class
    VQPOOL* cells[2] = {};
    ~Finishing() {
        // The trees go before the pools that hold their nodes, and the extension that made them
        // goes last. Null fields are skipped, so a half-built set can be released too.
        for (int k = 0; k < 2; ++k) {
            if (tree[k]) avlTreeFree(tree[k]);
            if (cells[k]) poolDestroy(cells[k]);
        }
        if (ext) vqExtensionUnload(ext);
    }
};

// Fill the description's arrays of distinct members and the terms' positions: false on failure.
bool positions(ZMDESC* d) {
    // These are the lengths of intvars and classvars as finish allocated them, and they limit the
    // copying below.
    const int32_t cap[2] = {d->nint, d->nclass};
    if (cap[0] == 0 && cap[1] == 0) return true;
    Finishing f;
    if (!(f.ext = vqExtensionLoad(ztoolkit(), u"vqeavl", 6, nullptr))) return false;
    const VQAVLDESC desc{1, 32, VQAVL_INT32, 1};
    for (ZMDTERM* t = d->first; t; t = t->next)
        for (int32_t i = 0; i < t->nclass + t->nint; ++i) {
            ZVARNODE* v = t->members[i];
            if (!v) continue;
            const int k = v->levelkind == ZVL_CLASS ? 1 : 0;
            if (!f.tree[k]) {
                VQPOOLSPEC spec{};
                spec.flags = 0x10000001;
                spec.initial = 20 * sizeof(Cell);
                if (!(f.cells[k] = vqPoolCreate(ztoolkit(), &spec, nullptr, nullptr))) return false;
                if (avlTreeNew(f.ext, &desc, &f.tree[k]) != 0) return false;
            }
            Cell key{};
            key.number = v->number;
            // Variables are told apart by number, so one used in several terms gets a single cell.
            if (avlFind(f.tree[k], &key.head)) continue;
            auto* c = static_cast<Cell*>(poolAlloc(f.cells[k], sizeof(Cell), VQPOOL_ZERO));
            if (!c) return false;
            c->var = v;
            c->number = v->number;
            avlIns(f.tree[k], &c->head);
        }
    ZVARNODE** arr[2] = {d->intvars, d->classvars};
    int32_t used[2] = {0, 0};
    // Walking a tree yields ascending numbers: interval members numbered 7, 3 and 7 give an array
    // of 3 then 7, and the variable numbered 7 gets position 1.
    for (int k = 0; k < 2; ++k)
        if (f.tree[k])
            for (ZTRENODE* n = avlFirst(f.tree[k]); n && used[k] < cap[k]; n = avlNext(f.tree[k]))
                arr[k][used[k]++] = reinterpret_cast<Cell*>(n)->var;
    for (ZMDTERM* t = d->first; t; t = t->next) {
        for (int32_t i = 0; i < t->nint; ++i) {
            ZVARNODE** at = std::find(arr[0], arr[0] + used[0], t->intpart[i]);
            // A member that is not in the array is marked -1, so readers must test for it before
            // indexing.
            t->intpos[i] = at == arr[0] + used[0] ? -1 : (int32_t)(at - arr[0]);
        }
        for (int32_t i = 0; i < t->nclass; ++i) {
            ZVARNODE** at = std::find(arr[1], arr[1] + used[1], t->classpart[i]);
            t->classpos[i] = at == arr[1] + used[1] ? -1 : (int32_t)(at - arr[1]);
        }
    }
    return true;
}

// Each term adds to at most one of a (no members), b (one class) and c (one interval), so the sums
// reach n only if no term has several members. Intercept plus one class term gives 2, intercept
// plus one interval term 3, and both sorts 4.
int32_t modelKind(const ZMDESC* d) {
    if (!d->first) return 1;
    int32_t a = 0, b = 0, c = 0;
    for (const ZMDTERM* t = d->first; t; t = t->next) {
        const int32_t m = t->nclass + t->nint;
        a += m == 0;
        b += m == 1 && t->nclass == 1;
        c += m == 1 && t->nint == 1;
    }
    const int32_t n = d->nterms;
    int32_t kind = 1;
    if (b > 0 && a + b == n) kind = 2;
    if (c > 0 && a + c == n) kind = 3;
    if (b > 0 && c > 0 && a + b + c == n) kind = 4;
    // Reached with a multi-member term, or with no single-member term at all; the table's inputs
    // then decide. Thus a memberless intercept alone still gives 5, 6 or 7 when the table holds
    // inputs.
    if (kind == 1) {
        const ZVARTAB* t = d->vartab;
        kind = t->nclassin > 0 && t->nintin > 0 ? 7 : t->nclassin > 0 ? 5 : t->nintin > 0 ? 6 : 1;
    }
    return kind;
}

int finish(ZMDESC* d) {
    if (!d || !d->vartab) return 1;
    if (d->finished) return 0;
    // Must run before the counts are read, as they size the arrays here and feed modelKind.
    if (d->vartab->zvtroles(d->vartab) != 0) return 1;
    d->nint = d->vartab->nintin;
    d->nclass = d->vartab->nclass;
    // A failed attempt leaves finished at 0 and may leave arrays behind, so a repeated call
    // releases them first.
    if (d->intvars) poolFree(d->pool, d->intvars), d->intvars = nullptr;
    if (d->classvars) poolFree(d->pool, d->classvars), d->classvars = nullptr;
    if ((d->nint > 0 && !(d->intvars = alloc<ZVARNODE*>(d->pool, (size_t)d->nint))) ||
        (d->nclass > 0 && !(d->classvars = alloc<ZVARNODE*>(d->pool, (size_t)d->nclass))) || !positions(d))
        return 1;
    d->modelkind = modelKind(d);
    d->finished = 1;
    return 0;
}

}  // namespace

// Make a description.
int zmdcreate(VQPOOL* pool, ZMDESC** out) {
    if (!out) return 1;
    *out = nullptr;
    const bool own = pool == nullptr;
    if (own && !(pool = zmdworkpool())) return 1;
    auto* d = alloc<ZMDESC>(pool);
    ZVARTAB* t = nullptr;
    // Only a description with its own pool gets the indexed table; in a caller's pool the table
    // scans its list. On failure an own pool is destroyed whole, while a caller's pool just gets
    // the record back.
    if (!d || (own ? zvtcreate(pool, &t) : zvtcreatein(pool, &t)) != 0) {
        if (own) poolDestroy(pool);
        else if (d) poolFree(pool, d);
        return 1;
    }
    d->pool = pool;
    d->ownpool = own;
    d->vartab = t;
    d->zmdnewterm = newterm;
    d->zmdvarterms = varterms;
    d->zmdsetvar = setvar;
    d->zmdaddterm = addterm;
    d->zmdfinish = finish;
    d->zmdfindterm = findterm;
    d->zmdtermrel = termrel;
    d->zmdtermvars = termvars;
    d->zmddelterm = delterm;
    d->zmdcols = cols;
    *out = d;
    return 0;
}

// Release a description with a pool of its own, with what its table's index holds outside it.
void zmdfree(ZMDESC** d) {
    if (!d || !*d) return;
    if ((*d)->ownpool) {
        // The table is released while its pool still exists. For a description in a caller's pool
        // only the pointer is cleared, and the memory stays with that pool.
        if (ZVARTAB* t = (*d)->vartab) t->zvtfree(&t, 0);
        poolDestroy((*d)->pool);
    }
    *d = nullptr;
}
