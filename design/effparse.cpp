// The effect-list parser: the effect-statement callback of the host parser and its operations.
#include <cmath>
#include <cstring>
#include <vector>

#include "design/dalloc.h"
#include "design/effect.h"
#include "frame/support/procenv.h"
#include "zav/calls.h"
#include "zav/calls_parse.h"

namespace {

// Counts of list items are 32-bit, so this is the largest length a list can record.
constexpr int32_t kMaxCount = 2147483647;
constexpr uint32_t kGrowFlags = 0x1006;

ZALLOC* gal() { return zav_host->galloc; }

// The procedure environment of a callback.
ZPROCENV* envOf(ZPCTX* ctx) { return (ctx && ctx->env) ? ctx->env : zcurenv(); }

// The variable list (registry) of a kind: 1 continuous, 2 class.
ZOPTSLOT* registry(ZPROCENV* env, int kind) {
    // The lists hang on the first statement node whatever statement is being parsed, so indexes
    // stored in effects refer to one shared pair of lists. Kinds other than continuous lead to the
    // class list, nested variables included.
    return zpslot(static_cast<ZSTMT*>(env->stmts), kind == ZEK_CONT ? ZSLOT_CONTVARS : ZSLOT_CLASSVARS);
}
// A missing slot or one without an array counts as empty, so loops bounded by this count never
// reach regItem with a null pointer.
int32_t regCount(const ZOPTSLOT* s) { return (s && s->ptr) ? s->list.count : 0; }
int32_t regItem(const ZOPTSLOT* s, int32_t i) { return static_cast<int32_t*>(s->ptr)[i]; }

bool isChar(const ZPTOKEN* t, char c) { return t && t->len == 1 && t->text && t->text[0] == c; }

// A nonzero status makes effstmt ignore all further events, so one error ends the effect parsing.
void setStat(ZPROCENV* env, int code) { env->parsestat = (int16_t)code; }

ZEFFLIST& listOf(ZEFFECT* e, int kind) {
    return kind == ZEK_CONT ? e->cont : kind == ZEK_CLASS ? e->cross : e->nest;
}

// The host descriptor of a registered variable number in the look-up data set, or null.
ZVARDESC* descOf(ZPROCENV* env, int32_t number) {
    // Stays null without a look-up data set, so callers test the result before using the name or
    // type.
    ZVARDESC* d = nullptr;
    if (env->lookupds) xvname(static_cast<ZDATASET*>(env->lookupds), number, &d);
    return d;
}

// A new effect from the general allocator, with a name buffer of cap bytes (none for 0).
ZEFFECT* newEffect(int32_t cap) {
    ZEFFECT* e = effalloc(gal(), sizeof(ZEFFECT));
    if (!e) return nullptr;
    if (cap > 0) {
        e->efname = static_cast<char*>(zdalloc(gal(), cap, ZA_ZERO));
        if (!e->efname) {
            effdel(e);
            return nullptr;
        }
        e->namecap = cap;
    }
    return e;
}
// Room for a name of NAMELEN characters and its NUL, but at least 25 bytes: 20 gives 25 and 40
// gives 41.
int32_t termNameCap(const ZEFFCTX* c) { return c->namelen + 1 > 25 ? c->namelen + 1 : 25; }

// ---- trace lines ------------------------------------------------------------------------------
// Trace lines go to the log, whatever destination the step has selected.
struct ToLog {
    ToLog() { xlinesel(nullptr, -1); }
    ~ToLog() { xlinesel(nullptr, 0); }
};
// Prints registry indexes, not variable numbers or names; an empty list prints no line.
void traceList(const char* label, const ZEFFLIST& l) {
    if (l.count <= 0) return;
    xputf("%s", label);
    for (int32_t i = 0; i < l.count; ++i) xputf("%5d", l.items[i]);
    xputeol(nullptr);
}
void traceEffect(const ZEFFECT* e) {
    ToLog log;
    xputeol(nullptr);
    xputfld("Effect ", 7, 7, 5);
    if (e->efname && e->eflen > 0) xputfld(e->efname, e->eflen, e->eflen, 0);
    xputfld(": ", 2, 2, 0);
    xputeol(nullptr);
    traceList(" Cont  vars:", e->cont);
    traceList(" Cross vars:", e->cross);
    traceList(" Nest  vars:", e->nest);
}
void traceName(const ZEFFECT* e) {
    ToLog log;
    if (e && e->efname) xputfld(e->efname, e->eflen, 50, 0);
    xputeol(nullptr);
}

// ---- variables ---------------------------------------------------------------------------------

// The variable number of a name token in the look-up data set; 0 after (174, 6).
int32_t effvarfind(ZPROCENV* env, const ZPTOKEN* tok) {
    char buf[33] = {0};
    int n = xpname(tok, buf, 33, 102);
    // The buffer holds 32 characters and a NUL, so a negative result is taken as a full-length
    // name.
    if (n < 0) n = 32;
    int num = 0;
    if (env->lookupds) xvfind(static_cast<ZDATASET*>(env->lookupds), buf, n, &num, 0);
    // Without a look-up data set no search is made, and the name is reported as not found in the
    // same way.
    if (num == 0) {
        xmsgn(174, 6, n, buf);
        setStat(env, ZRC_CONFLICT);
        return 0;
    }
    return num;
}

// The registry kind and index of a variable number; a variable in neither list is appended to
// list k. 0 when the list cannot grow (completion code 2000, or 1016 for memory).
int effvarreg(ZPROCENV* env, int32_t number, int k, int32_t* index) {
    // An existing registration wins over k: a variable already in the class list stays a class
    // variable even when the default kind is continuous. Both lists are searched before anything
    // is appended, which keeps a variable out of the second list once it is in the first.
    for (int kind : {ZEK_CONT, ZEK_CLASS}) {
        ZOPTSLOT* s = registry(env, kind);
        for (int32_t i = 0; i < regCount(s); ++i)
            if (regItem(s, i) == number) {
                *index = i;
                return kind;
            }
    }
    ZOPTSLOT* s = registry(env, k);
    if (!s) {
        xsteprc(ZRC_CONFLICT, 0);
        return 0;
    }
    s->present = ZPK_VARS;
    s->subkind = ZPL_VARNUM;
    if (!s->holds) s->holds = ZPS_LIST;
    int at = xpgrow(s, 4);
    if (at < 0) {
        // -1 from xpgrow is reported as a conflict, and other negative results as lack of memory.
        xsteprc(at == -1 ? ZRC_CONFLICT : ZRC_NOMEM, 0);
        return 0;
    }
    // The array pointer is read after the growth, because growing can move the array.
    static_cast<int32_t*>(s->ptr)[at] = number;
    *index = at;
    return k;
}

// Drop the continuous registration of a range end unless an effect of the chain uses it.
// Only entries that the current item registered (at or after listbase) are dropped, and only
// from the end of the list, so that no earlier effect's index comes to name another variable.
void effvarunreg(ZPROCENV* env, ZEFFCTX* c, const ZEFFECT* eff, int32_t index, int32_t number) {
    // Tells whether a chained effect other than eff refers to continuous index ix. Effects store
    // positions in the list, so removing a used entry would change what they mean.
    auto used = [&](int32_t ix) {
        for (const ZEFFECT* e = c->efhead; e; e = e->next) {
            if (e == eff) continue;
            for (int32_t i = 0; i < e->cont.count; ++i)
                if (e->cont.items[i] == ix) return true;
        }
        return false;
    };
    if (index < c->listbase || used(index)) return;
    ZOPTSLOT* s = registry(env, ZEK_CONT);
    int32_t n = regCount(s);
    int32_t pos = -1;
    for (int32_t i = c->listbase; i < n; ++i)
        if (regItem(s, i) == number) {
            pos = i;
            break;
        }
    if (pos < 0) return;
    // The list is cut behind the last entry that is still in use, at pos or later. With pos 3 and
    // entry 4 used, keep becomes 5 and nothing is dropped; with nothing used from 3 on, the count
    // becomes 3 and entry 4 goes too.
    int32_t keep = pos;
    for (int32_t i = pos; i < n; ++i)
        if (used(i)) keep = i + 1;
    s->list.count = keep;
}

// A range end must be a single variable: its kind (0 after (174, 7)), number and index.
int effvarname(ZPROCENV* env, const ZEFFECT* e, int32_t* number, int32_t* index) {
    // A crossing, a nested term or x*x counts two or more variables and is refused as a range end.
    if (effnvars(e) != 1) {
        xmsgn(174, 7);
        setStat(env, ZRC_CONFLICT);
        return 0;
    }
    int kind = e->cont.count > 0 ? ZEK_CONT : ZEK_CLASS;
    *index = kind == ZEK_CONT ? e->cont.items[0] : e->cross.count > 0 ? e->cross.items[0] : e->nest.items[0];
    ZOPTSLOT* s = registry(env, kind);
    if (!s || *index >= regCount(s)) return 0;
    *number = regItem(s, *index);
    return kind;
}

// ---- names -------------------------------------------------------------------------------------

void longName(ZEFFECT* e) {
    // Gives the effect a fixed display name when its real one cannot be shortened enough. The
    // literal has 15 characters, so the 16 bytes copied include its NUL.
    xmsgn(174, 10);
    char* b = static_cast<char*>(zdalloc(gal(), 16, ZA_ZERO));
    if (!b) return;
    std::memcpy(b, "LONGNAME EFFECT", 16);
    e->efname = b;
    e->namecap = 16;
    e->eflen = 15;
}

namespace {

// One variable name of an effect's name (its first len characters).
struct NamePiece {
    const char* text;
    int32_t len;
};

// Write the pieces as an effect name into out (room for every piece and a separator each):
// crossed pieces joined by '*', nested ones in parentheses; the name's length.
int32_t joinInto(const NamePiece* pieces, int np, const ZEFFECT* e, char* out) {
    // Each piece is written with a '*' after it, and the separators are corrected afterwards. For
    // A and B crossed with C nested, the '*' after B becomes '(' and the last one ')', giving
    // A*B(C). Without nested variables the last '*' is dropped from the length. No NUL is written;
    // the callers add it.
    int32_t at = 0;
    int ncross = e->cont.count + e->cross.count;
    for (int i = 0; i < np; ++i) {
        if (i == ncross && e->nest.count > 0 && at > 0) out[at - 1] = '(';
        std::memcpy(out + at, pieces[i].text, (size_t)pieces[i].len);
        at += pieces[i].len;
        out[at++] = '*';
    }
    if (at > 0) {
        if (e->nest.count > 0) out[at - 1] = ')';
        else --at;
    }
    return at;
}

// The name of the whole pieces, NUL-terminated, from the general allocator (null when it
// cannot be had).
char* joinPieces(const NamePiece* pieces, int np, const ZEFFECT* e) {
    // One byte per piece covers its separator or closing parenthesis, and the initial 1 covers the
    // NUL.
    int64_t n = 1;
    for (int i = 0; i < np; ++i) n += pieces[i].len + 1;
    char* b = static_cast<char*>(zdalloc(gal(), n, ZA_ZERO));
    if (!b) return nullptr;
    b[joinInto(pieces, np, e, b)] = 0;
    return b;
}

}  // namespace

// Compose the display name of an effect into its name buffer.
void effname(ZPROCENV* env, ZEFFCTX* c, ZEFFECT* e) {
    // Pieces are gathered as continuous, crossed and then nested variables, the order joinInto
    // relies on to find where the parenthesis opens. Repeats count, so x*x supplies two pieces. A
    // variable without a descriptor or name supplies an empty piece.
    int32_t nv = effnvars(e);
    NamePiece pieces[17];
    if (nv >= 17) {
        // Too many variables to name: the display name says so; the full name is kept.
        std::vector<NamePiece> all;
        for (int kind : {ZEK_CONT, ZEK_CLASS, ZEK_NEST}) {
            const ZEFFLIST& l = listOf(e, kind);
            ZOPTSLOT* s = registry(env, kind == ZEK_CONT ? ZEK_CONT : ZEK_CLASS);
            for (int32_t i = 0; i < l.count; ++i) {
                NamePiece p{"", 0};
                if (s && l.items[i] < regCount(s)) {
                    ZVARDESC* d = descOf(env, regItem(s, l.items[i]));
                    if (d && d->name) p = {d->name, (int32_t)d->namelen};
                }
                all.push_back(p);
            }
        }
        zdfree(gal(), e->effull);
        e->effull = joinPieces(all.data(), (int)all.size(), e);
        longName(e);
        return;
    }
    int np = 0;
    for (int kind : {ZEK_CONT, ZEK_CLASS, ZEK_NEST}) {
        const ZEFFLIST& l = listOf(e, kind);
        ZOPTSLOT* s = registry(env, kind == ZEK_CONT ? ZEK_CONT : ZEK_CLASS);
        for (int32_t i = 0; i < l.count; ++i) {
            NamePiece p{"", 0};
            if (s && l.items[i] < regCount(s)) {
                ZVARDESC* d = descOf(env, regItem(s, l.items[i]));
                if (d && d->name) p = {d->name, (int32_t)d->namelen};
            }
            pieces[np++] = p;
        }
    }
    // Length of the joined name: each piece plus one character. With nested variables the last
    // extra character is the closing parenthesis; otherwise it is a '*' that is not kept. A*B(C)
    // needs 6 and A*B needs 3.
    int64_t total = 0;
    for (int i = 0; i < np; ++i) total += pieces[i].len + 1;
    if (e->nest.count == 0) total -= 1;
    // The full name, kept beside the display name when NAMELEN= cuts it (the result tables'
    // JSON carries it).
    zdfree(gal(), e->effull);
    e->effull = nullptr;
    // The full name must be composed here, because the loop below shortens the pieces themselves.
    if (total > c->namelen) e->effull = joinPieces(pieces, np, e);
    if (total > c->namelen) {
        int32_t m = 0;
        for (int i = 0; i < np; ++i) m = pieces[i].len > m ? pieces[i].len : m;
        // Takes characters off the longest names first, one at a time from the left, until the
        // total fits. With NAMELEN 20, crossed names of 12 and 10 characters total 23; the first
        // is cut to 11, 10 and then 9, and the second stays whole.
        while (total > c->namelen) {
            // No name can be cut below one character, and with many variables the separators alone
            // may exceed the limit: 16 crossed one-letter names need 31 characters.
            if (m <= 1) {
                longName(e);   // the full name stays in effull
                return;
            }
            --m;
            for (int i = 0; i < np && total > c->namelen; ++i)
                if (pieces[i].len > m) {
                    total -= pieces[i].len - m;
                    pieces[i].len = m;
                }
        }
    }
    int32_t cap = termNameCap(c);
    // By now the total is at most NAMELEN, whose upper limit is 200, so the name and joinInto's
    // extra trailing '*' fit.
    char work[256];
    std::memset(work, ' ', sizeof work);
    int32_t at = joinInto(pieces, np, e, work);
    // The buffer from newEffect is normally large enough and is reused; an effect created without
    // one gets it here.
    if (!e->efname || e->namecap < at + 1) {
        zdfree(gal(), e->efname);
        e->efname = static_cast<char*>(zdalloc(gal(), at + 1 > cap ? at + 1 : cap, ZA_ZERO));
        if (!e->efname) return;
        e->namecap = at + 1 > cap ? at + 1 : cap;
    }
    std::memcpy(e->efname, work, (size_t)at);
    e->efname[at] = 0;
    e->eflen = at;
}

// ---- the chain ---------------------------------------------------------------------------------

// Add the candidate to the chain (head, tail) unless an equal effect is there or the '@' limit
// refuses it. found receives the chained effect (the candidate when added), null when refused.
int ADDEFF(ZPROCENV* env, ZEFFCTX* c, ZEFFECT* efa, ZEFFECT** head, ZEFFECT*** tail, ZEFFECT** found) {
    // Return value 1 means the chain has taken over efa. On 0 the caller still owns it and must
    // free it, whether it was a repeat or was refused by the limit.
    bool trc = env->trcsem != 0;
    if (trc) {
        xlogf("%nADDEFF: Current effect ptr = *efa    = %12p", (void*)efa);
        xlogf("ADDEFF: Head ptr           = *efhead = %12p", (void*)*head);
        xlogf("ADDEFF: Tail ptr           = *eftail = %12p", (void*)*tail);
        xlogf("ADDEFF: Search the effect chain:");
    }
    int64_t n = 1;
    for (ZEFFECT* e = *head; e; e = e->next, ++n) {
        if (trc) traceEffect(e);
        // Equality is judged on the registry indexes, not the names, since names may have been cut
        // to the same text.
        if (effcmp(e, efa) == 0) {
            *found = e;
            if (trc) xlogf("Duplicate");
            return 0;
        }
    }
    if (n >= kMaxCount) {
        xmsgn(174, 21, kMaxCount);
        xsteprc(ZRC_FAIL, 0);
    }
    if (trc) {
        xlogf("    New effect -- add it to the effect chain");
        traceEffect(efa);
    }
    // Repeated continuous variables count toward the limit, so x*x has two variables. A limit of 2
    // refuses A*B*C, and a limit of 0 or less refuses nothing.
    if (c->atlimit > 0 && effnvars(efa) > c->atlimit) {
        *found = nullptr;
        return 0;
    }
    **tail = efa;
    *tail = &efa->next;
    // The candidate may still point to its successor in the list it came from. Clearing the link
    // ends the chain here, so callers must read next before calling.
    efa->next = nullptr;
    *found = efa;
    return 1;
}

// Attach an effect to the statement's effect slot (once).
void effstmtadd(ZSTMT* stmt, int slotno, ZEFFECT* eff) {
    ZOPTSLOT* s = zpslot(stmt, slotno);
    if (!s || !eff) return;
    ZEFFECT** items = static_cast<ZEFFECT**>(s->ptr);
    // Comparing pointers is enough, because the effect chain holds just one object for equal
    // effects. A null effect, refused by the limit, was turned away above.
    for (int32_t i = 0; items && i < s->list.count; ++i)
        if (items[i] == eff) return;
    if (s->list.count >= kMaxCount) {
        xmsgn(174, 21, kMaxCount);
        xsteprc(ZRC_FAIL, 0);
        return;
    }
    if (s->list.count + 1 > s->list.capacity) {
        // Capacity starts at 10 and doubles; above half the maximum it jumps to the maximum, so
        // the doubling cannot overflow 32 bits.
        int32_t cap = s->list.capacity == 0 ? 10 : (s->list.capacity > kMaxCount / 2 ? kMaxCount : s->list.capacity * 2);
        void* p = xrealloc(gal(), s->ptr, (size_t)s->list.capacity * 8, (size_t)cap * 8, kGrowFlags);
        if (!p) {
            xsteprc(ZRC_NOMEM, 0);
            return;
        }
        s->ptr = p;
        s->list.capacity = cap;
        items = static_cast<ZEFFECT**>(p);
    }
    if (!s->present) s->present = ZPK_VARS;
    if (!s->subkind) s->subkind = ZPL_EFFECT;
    if (!s->holds) s->holds = ZPS_LIST;
    // The slot stores the pointer alone, so the chain and the slot refer to the same effect
    // object.
    items[s->list.count++] = eff;
}

// Chain one finished effect, name it when new and attach it to the MODEL statement.
void chainEffect(ZPROCENV* env, ZEFFCTX* c, ZEFFECT* e, bool nameFromVar) {
    // Takes ownership of e: it ends up either in the step's chain or deleted. The statement
    // receives the chained effect, so a repeat in a later item attaches the first object and keeps
    // its name.
    ZEFFECT* found = nullptr;
    int added = ADDEFF(env, c, e, &c->efhead, &c->eftail, &found);
    c->cureff = found;
    if (added) {
        // A single variable from a range or list gets its whole name, without the NAMELEN limit
        // that effname applies.
        if (nameFromVar) {
            int32_t ix = e->cont.count > 0 ? e->cont.items[0] : e->cross.items[0];
            ZOPTSLOT* s = registry(env, e->cont.count > 0 ? ZEK_CONT : ZEK_CLASS);
            ZVARDESC* d = descOf(env, regItem(s, ix));
            int32_t len = d ? d->namelen : 0;
            e->efname = static_cast<char*>(zdalloc(gal(), len + 1, ZA_ZERO));
            if (e->efname) {
                if (len) std::memcpy(e->efname, d->name, (size_t)len);
                e->efname[len] = 0;
                e->eflen = len;
                e->namecap = len + 1;
            }
        } else {
            effname(env, c, e);
        }
    }
    effstmtadd(static_cast<ZSTMT*>(env->curstmt), env->curslot, c->cureff);
    if (env->trcsem && c->cureff) traceName(c->cureff);
    // A repeat or refused candidate is freed last; cureff points to the earlier effect or is null
    // by then, not to e.
    if (!added) effdel(e);
}

// Expand the term list T1 | T2 | ... | Tn into every crossing and chain the results.
void AddBarEffects(ZPROCENV* env, ZEFFCTX* c) {
    // Builds the expansion in a local chain first, then passes its effects to the step's chain.
    // Each new term is appended and then crossed with the effects that stood before it: A|B|C
    // gives A, B, A*B, C, A*C, B*C, A*B*C. The local chain also removes repeats within the item.
    if (!c->barhead) {
        xbug("AddBarEffects: barhead is null");
        return;
    }
    ZEFFECT* bhead = nullptr;
    ZEFFECT** btail = &bhead;
    ZEFFECT* found = nullptr;
    ZEFFECT* t = c->barhead;
    c->barhead = t->next;
    if (!ADDEFF(env, c, t, &bhead, &btail, &found)) effdel(t);
    while (c->barhead) {
        t = c->barhead;
        c->barhead = t->next;
        // The length is taken before t is appended. Crossings are added at the tail of the chain
        // being walked, and without this bound the loop would go on to cross them with t again.
        int64_t before = 0;
        for (ZEFFECT* p = bhead; p; p = p->next) ++before;
        // A term that is a repeat or over the limit is still crossed with the earlier effects, so
        // it is freed only after the loop. This is how x|x, with x continuous, yields x and x*x.
        int tAdded = ADDEFF(env, c, t, &bhead, &btail, &found);
        ZEFFECT* p = bhead;
        for (int64_t k = 0; k < before && p; ++k, p = p->next) {
            ZEFFECT* x = newEffect(termNameCap(c));
            if (!x) break;
            bool ok = true;
            for (int kind : {ZEK_CONT, ZEK_CLASS, ZEK_NEST}) {
                // Each effect owns its item arrays, so the lists of p are copied rather than
                // shared; effdel on either effect would otherwise free the other's items.
                const ZEFFLIST& from = listOf(p, kind);
                ZEFFLIST& to = listOf(x, kind);
                if (from.capacity > 0) {
                    to.items = static_cast<int32_t*>(zdalloc(gal(), from.capacity, 4, ZA_PLAIN));
                    if (!to.items) {
                        ok = false;
                        break;
                    }
                    // Capacity is set once the array exists, because effdel uses it to decide
                    // whether there is an array to free.
                    to.capacity = from.capacity;
                    to.count = from.count;
                    std::memcpy(to.items, from.items, (size_t)from.count * 4);
                }
            }
            // effaddvar keeps the lists sorted, drops repeated class and nested variables and
            // keeps repeated continuous ones. The merged effect can therefore equal an earlier
            // one, which ADDEFF then detects.
            for (int kind : {ZEK_CONT, ZEK_CLASS, ZEK_NEST}) {
                const ZEFFLIST& l = listOf(t, kind);
                for (int32_t i = 0; ok && i < l.count; ++i) ok = effaddvar(l.items[i], x, kind) >= 0;
            }
            if (!ok) {
                effdel(x);
                break;
            }
            // A variable cannot be both crossed and nested in one effect. In A | B(A) the crossing
            // would be A*B(A), so it is discarded and A and B(A) remain.
            bool clash = false;
            for (int32_t i = 0; i < x->nest.count && !clash; ++i)
                for (int32_t j = 0; j < x->cross.count; ++j)
                    if (x->nest.items[i] == x->cross.items[j]) {
                        clash = true;
                        break;
                    }
            if (clash) {
                if (env->trcsem) {
                    xlogf("CrossEffects: discarded effect");
                    traceEffect(x);
                }
                effdel(x);
                continue;
            }
            if (!ADDEFF(env, c, x, &bhead, &btail, &found)) effdel(x);
        }
        if (!tAdded) effdel(t);
    }
    c->barhead = nullptr;
    c->bartail = &c->barhead;
    for (ZEFFECT* e = bhead; e;) {
        // Read before chainEffect, which either clears the link or frees the effect.
        ZEFFECT* next = e->next;
        chainEffect(env, c, e, false);
        e = next;
    }
    c->cureff = nullptr;
}

void zeroItem(ZEFFCTX* c) {
    for (int32_t& k : c->conn) k = 0;
    c->atlimit = 0;
}

// Release a list record that xvlcount/xvlget filled.
void freeList(ZVLIST* l) {
    if (!l) return;
    if (l->capacity > 0) zdfree(gal(), l->items);
    zdfree(gal(), l);
}

// A prefix name as given: a name literal loses its quotes and its N.
void prefixName(const ZPTOKEN* t, const char** name, int* len) {
    *name = t->text;
    *len = t->len;
    // For 'my var'n, 9 characters long, the name starts after the quote and has length 6. The
    // result points into the token's text; nothing is copied.
    if (*len > 2 && (t->text[0] == '"' || t->text[0] == '\'') && t->text[*len - 2] == t->text[0] &&
        (t->text[*len - 1] == 'N' || t->text[*len - 1] == 'n')) {
        *name = t->text + 1;
        *len -= 3;
    }
}

// Resolve a list of one kind; the list record (null when the list cannot be had).
ZVLIST* resolveList(ZPROCENV* env, const char* a, int al, const char* b, int bl, int kind, int* count) {
    *count = 0;
    ZVLIST* l = static_cast<ZVLIST*>(zdalloc(gal(), sizeof(ZVLIST), ZA_ZERO));
    if (!l) return nullptr;
    ZDATASET* ds = static_cast<ZDATASET*>(env->lookupds);
    // Counts the matches first and then fetches at most that many. The count handed back is the
    // smaller of the two, while a negative count passes through as a failure. The record is
    // returned even then, and the caller must release it with freeList.
    int n = xvlcount(ds, l, 3, 0, a, al, b, bl, kind);
    if (n > 0) xvlget(env, ds, 0, a, al, b, bl, l, 0, kind, n);
    *count = n > 0 ? (l->count < n ? l->count : n) : n;
    return l;
}

// Event 1: a crossed variable (the current token is its name).
void crossedVar(ZPCTX* ctx, ZPROCENV* env, ZEFFCTX* c, ZPTOKEN* tok) {
    void* stream = ctx ? ctx->stream : nullptr;
    // Looks at the token behind the name, because a ':' turns the name into a prefix that must not
    // be looked up as a variable.
    ZPTOKEN* next = xpitem(stream, tok, ctx);
    int32_t number = 0;
    if (isChar(next, ';')) xpitemfree(stream);
    if (isChar(next, ':')) {
        // Kept for rangeItem, which expands the whole prefix when the item ends.
        c->prefixtok = tok;
        bool inRange = false;
        // A prefix must stand alone: it is refused after a bar or range connector, and also when
        // this token is the one remembered as following a '*'.
        for (int k = 0; k <= 4; ++k) inRange = inRange || c->conn[k] > 0;
        if (inRange || tok == c->startok) {
            xmsgn(174, 93);
            setStat(env, ZRC_CONFLICT);
            effdel(c->cureff);
            c->cureff = nullptr;
            return;
        }
        int count = 0;
        ZVLIST* l = nullptr;
        if (!env->lookupds) {
            xmsgn(174, 94);
        } else {
            const char* name;
            int len;
            prefixName(tok, &name, &len);
            l = resolveList(env, name, len, nullptr, 0, ZVL_PREFIX, &count);
        }
        if (count <= 0 || !l) {
            freeList(l);
            setStat(env, ZRC_CONFLICT);
            effdel(c->cureff);
            c->cureff = nullptr;
            return;
        }
        // The first match stands in for the prefix in the current term. Resolving the list here
        // also rejects a prefix that matches nothing before the item ends.
        number = l->items[0];
        freeList(l);
    } else {
        number = effvarfind(env, tok);
        if (!number) {
            effdel(c->cureff);
            c->cureff = nullptr;
            return;
        }
    }
    int32_t index = 0;
    int kind = effvarreg(env, number, c->defkind, &index);
    if (!kind) return;
    next = xpitem(stream, tok, ctx);
    if (isChar(next, '*')) {
        // Remembers the token after the '*', so that the next crossed-variable event can recognize
        // itself as part of a crossing and refuse a prefix there.
        c->startok = xpitem(stream, next, ctx);
        if (isChar(c->startok, ';')) xpitemfree(stream);
    } else {
        c->startok = nullptr;
    }
    if (c->cureff) effaddvar(index, c->cureff, kind);
}

// Event 6 with one range or list connector c (1 to 7).
void rangeItem(ZPROCENV* env, ZEFFCTX* c, int code) {
    // Turns one range, prefix or list keyword into one effect per variable. Ranges take their end
    // names from the first two terms of the item, a prefix takes its name from prefixtok, and the
    // keywords for all numeric or character variables pass no names.
    const char* a = nullptr;
    const char* b = nullptr;
    int al = 0, bl = 0;
    char na[33] = {0}, nb[33] = {0};
    if (code == ZEC_PREFIX) {
        if (!c->prefixtok) {
            xmsgn(174, 93);
            setStat(env, ZRC_CONFLICT);
            return;
        }
        prefixName(c->prefixtok, &a, &al);
        // The buffer is zero-filled and has 33 bytes, so 32 copied characters remain
        // NUL-terminated.
        if (al > 32) al = 32;
        std::memcpy(na, a, (size_t)al);
        a = na;
        c->prefixtok = nullptr;
    } else if (code <= ZEC_CHARRANGE) {
        ZEFFECT* ends[2] = {c->barhead, c->barhead ? c->barhead->next : nullptr};
        char* bufs[2] = {na, nb};
        int lens[2] = {0, 0};
        int kinds[2] = {0, 0};
        int32_t numbers[2] = {0, 0}, indexes[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            if (!ends[i]) {
                xmsgn(174, 7);
                setStat(env, ZRC_CONFLICT);
                return;
            }
            // Both ends are resolved to a kind, number and index before any registration is
            // dropped, since dropping one can shorten the list the other index refers to.
            kinds[i] = effvarname(env, ends[i], &numbers[i], &indexes[i]);
            if (!kinds[i]) return;
            ZVARDESC* d = descOf(env, numbers[i]);
            if (d && d->name) {
                lens[i] = d->namelen > 32 ? 32 : d->namelen;
                std::memcpy(bufs[i], d->name, (size_t)lens[i]);
            }
        }
        // Parsing the ends registered them ahead of the variables between them. Dropping them lets
        // the members register in list order: for a--d resolving to a, b, c, d, keeping the old
        // entries would leave d in front of b and c.
        for (int i = 0; i < 2; ++i)
            if (kinds[i] == c->defkind) effvarunreg(env, c, ends[i], indexes[i], numbers[i]);
        // These terms never reached the effect chain, so the item list is their only owner and
        // they are freed here.
        for (ZEFFECT* e = c->barhead; e;) {
            ZEFFECT* next = e->next;
            effdel(e);
            e = next;
        }
        c->barhead = nullptr;
        c->bartail = &c->barhead;
        a = na;
        al = lens[0];
        b = nb;
        bl = lens[1];
    }
    if (!env->lookupds) {
        xmsgn(174, 94);
        setStat(env, ZRC_FAIL);
        return;
    }
    int count = 0;
    // The list kind is the connector code plus one, so the two numberings have to be kept in step.
    ZVLIST* l = resolveList(env, a, al, b, bl, code + 1, &count);
    if (!l) return;
    if (count < 0) {
        freeList(l);
        setStat(env, ZRC_CONFLICT);
        return;
    }
    // An error status raised while chaining stops the expansion; effects chained before it remain.
    // A count of zero creates no effects and raises no error here.
    for (int32_t i = 0; i < count && !env->parsestat; ++i) {
        int32_t number = l->items[i], index = 0;
        // Prefix members pass through AddBarEffects as one-term lists and so get names under the
        // NAMELEN limit. Members of other lists are chained directly under their whole variable
        // names.
        if (code == ZEC_PREFIX) {
            ZEFFECT* e = newEffect(termNameCap(c));
            if (!e) break;
            c->cureff = e;
            int kind = effvarreg(env, number, c->defkind, &index);
            if (!kind) break;
            effaddvar(index, e, kind);
            c->barhead = nullptr;
            c->bartail = &c->barhead;
            *c->bartail = e;
            c->bartail = &e->next;
            c->cureff = nullptr;
            AddBarEffects(env, c);
        } else {
            ZEFFECT* e = newEffect(0);
            if (!e) break;
            int kind = effvarreg(env, number, c->defkind, &index);
            if (!kind) {
                effdel(e);
                break;
            }
            effaddvar(index, e, kind);
            chainEffect(env, c, e, true);
        }
    }
    c->barhead = nullptr;
    c->bartail = &c->barhead;
    c->cureff = nullptr;
    freeList(l);
}

// Event 6: the end of an item.
void itemEnd(ZPROCENV* env, ZEFFCTX* c) {
    int32_t s = 0;
    for (int32_t k : c->conn) s += k;
    // True when the item has bars alone or no connector at all; a single term is simply an
    // expansion with one element.
    if (s == c->conn[ZEC_BAR]) {
        if (c->barhead) AddBarEffects(env, c);
    } else if (s != 1) {
        xmsgn(174, 4);
        setStat(env, ZRC_CONFLICT);
        return;
    } else {
        int code = 1;
        while (code < 8 && c->conn[code] == 0) ++code;
        rangeItem(env, c, code);
        if (env->parsestat) return;
    }
    // Character variables registered as continuous by this item are not usable.
    ZOPTSLOT* cont = registry(env, ZEK_CONT);
    // Entries before listbase belong to earlier items and are not examined again.
    for (int32_t i = c->listbase; i < regCount(cont); ++i) {
        ZVARDESC* d = descOf(env, regItem(cont, i));
        if (d && d->type == ZVT_CHAR) {
            xmsgn(174, 8, (int)d->namelen, d->name);
            // One character variable discards all continuous registrations made by this item, not
            // just its own entry.
            cont->list.count = c->listbase;
            setStat(env, ZRC_CONFLICT);
            return;
        }
    }
    zeroItem(c);
}

}  // namespace

ZEFFECT* effalloc(ZALLOC* a, int64_t size) { return static_cast<ZEFFECT*>(zdalloc(a, size, ZA_ZERO)); }

// Inserts in one pass that keeps the list ascending: x holds the value still to be placed and
// swaps with the first larger item, and the displaced items move up. Adding 5 to 3, 7 leaves 3, 5
// and carries 7 into the last place. The order is what lets effcmp compare lists item by item.
int effaddvar(int32_t v, ZEFFECT* e, int kind) {
    ZEFFLIST& l = listOf(e, kind);
    if (l.count + 1 > l.capacity) {
        int32_t cap = l.capacity == 0 ? 10 : l.capacity * 2;
        void* p = xrealloc(gal(), l.items, (size_t)l.capacity * 4, (size_t)cap * 4, kGrowFlags);
        if (!p) {
            xsteprc(ZRC_NOMEM, 0);
            return -1;
        }
        l.items = static_cast<int32_t*>(p);
        l.capacity = cap;
    }
    ++l.count;
    int32_t x = v;
    for (int32_t i = 0; i < l.count - 1; ++i) {
        // Because the list is ascending, an equal item is met before any swap, so returning here
        // leaves the items as they were. Continuous variables skip this test, since x*x is a
        // different effect from x.
        if (x == l.items[i] && kind != ZEK_CONT) {
            --l.count;
            return 0;
        }
        if (x < l.items[i]) {
            int32_t t = l.items[i];
            l.items[i] = x;
            x = t;
        }
    }
    l.items[l.count - 1] = x;
    return 1;
}

// Compares the continuous, crossed and nested lists in turn, each by length first and then by
// items. The lists are sorted, so A*B and B*A compare equal.
int effcmp(const ZEFFECT* a, const ZEFFECT* b) {
    for (int kind : {ZEK_CONT, ZEK_CLASS, ZEK_NEST}) {
        const ZEFFLIST& x = listOf(const_cast<ZEFFECT*>(a), kind);
        const ZEFFLIST& y = listOf(const_cast<ZEFFECT*>(b), kind);
        if (x.count != y.count) return x.count > y.count ? 1 : -1;
        for (int32_t i = 0; i < x.count; ++i)
            if (x.items[i] != y.items[i]) return x.items[i] > y.items[i] ? 1 : -1;
    }
    return 0;
}

// Does not unlink the effect, so it must not be in a chain or slot that is still in use.
void effdel(ZEFFECT* e) {
    if (!e) return;
    for (ZEFFLIST* l : {&e->cont, &e->cross, &e->nest})
        if (l->capacity > 0) zdfree(gal(), l->items);
    zdfree(gal(), e->efname);
    zdfree(gal(), e->effull);
    zdfree(gal(), e);
}

void effctxnew(int32_t namelen, int32_t defkind) {
    ZPROCENV* env = zcurenv();
    ZEFFCTX* c = static_cast<ZEFFCTX*>(zdalloc(gal(), sizeof(ZEFFCTX), 0x3002));
    if (!c || !env) return;
    c->namelen = namelen;
    c->defkind = defkind;
    // The tails must point at the empty heads before the first event, because appending stores
    // through them without a null test.
    c->bartail = &c->barhead;
    c->eftail = &c->efhead;
    if (!env->effstmtcb) env->effstmtcb = reinterpret_cast<void*>(&effstmt);
    env->effctx = c;
}

int effsetcb(ZPROCENV* env) {
    if (env && !env->effstmtcb) env->effstmtcb = reinterpret_cast<void*>(&effstmt);
    return 0;
}

// Runs the item protocol: variables collect in cureff, a term end moves it to the item's term
// list, and the item end expands that list into the effect chain and the current statement's slot.
// Events are ignored once an error status is set or while there is no effect context.
void effstmt(ZPCTX* ctx, ZPTOKEN* tok, ZPACTION* act) {
    ZPROCENV* env = envOf(ctx);
    if (!env || env->parsestat || !env->effctx || !act) return;
    ZEFFCTX* c = static_cast<ZEFFCTX*>(env->effctx);
    switch (act->code) {
    case ZEV_ITEMSTART:
        // Marks where this item's registrations begin, which effvarunreg and the
        // character-variable check in itemEnd depend on.
        c->listbase = regCount(registry(env, c->defkind));
        break;
    case ZEV_ITEMPRE:
        break;
    case ZEV_TERM:
        c->cureff = newEffect(termNameCap(c));
        break;
    case ZEV_CROSS:
        if (tok) crossedVar(ctx, env, c, tok);
        break;
    case ZEV_NEST: {
        if (!tok) break;
        int32_t number = effvarfind(env, tok);
        if (!number) break;
        int32_t index = 0;
        int kind = effvarreg(env, number, c->defkind, &index);
        if (!kind) break;
        // With the continuous default kind, a nested variable found in neither list has just been
        // registered as continuous, so it is refused here as well.
        if (kind == ZEK_CONT) {
            xmsgn(174, 1);
            setStat(env, ZRC_CONFLICT);
        } else if (c->cureff) {
            effaddvar(index, c->cureff, ZEK_NEST);
        }
        break;
    }
    case ZEV_TERMEND:
        // No term yet means that a new item is starting, so counts left by one that ended early
        // are cleared.
        if (!c->barhead) zeroItem(c);
        if (c->cureff) {
            *c->bartail = c->cureff;
            // The tail now refers to the term's own link, so the next term is appended without
            // walking the list.
            c->bartail = &c->cureff->next;
            if (env->trcsem) traceEffect(c->cureff);
        }
        c->cureff = nullptr;
        break;
    case ZEV_CONN:
        if (!c->barhead) zeroItem(c);
        if (act->operand >= 0 && act->operand < 8) c->conn[act->operand] += 1;
        break;
    case ZEV_AT: {
        double d = 0;
        if (tok) xpnum(tok, &d);
        // Fractions are cut, so 2.9 gives 2. A value that is not finite or does not fit 32 bits
        // becomes 0, meaning no limit, because converting it to an integer would be undefined.
        c->atlimit = (std::isfinite(d) && std::fabs(d) < 2147483647.0) ? (int32_t)std::trunc(d) : 0;
        int32_t s = 0;
        for (int32_t k : c->conn) s += k;
        // A limit needs a connector to act on. Without one the message is given and the limit
        // dropped, but parsing continues because no error status is set.
        if (s == 0) {
            xmsgn(174, 16);
            c->atlimit = 0;
        }
        break;
    }
    case ZEV_ITEMEND:
        itemEnd(env, c);
        break;
    default:
        break;
    }
}
