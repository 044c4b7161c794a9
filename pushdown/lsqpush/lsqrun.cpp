// lsqpush's run slot: the zav_ols query over the source table, and the sum of the units' rows
// into the parameter block (four totals, minimum, maximum) and the caller's packed matrix.
#include <cfloat>
#include <cmath>
#include <string>

#include "indb/zmdesc.h"
#include "pushdown/frame/pushframe.h"
#include "pushdown/lsqpush/lsqpush.h"

namespace {

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A class variable's level index (-1 for a value that is none of its levels).
int levelIndex(QWINST* q, const ZVARNODE* v) {
    if (!v || !v->stats) return pushfail(q, "A class term of the model has no level statistics.");
    return pushlevelcode(q, v);
}

// One value per term: a class term's level index, or the product of its interval members.
int termValue(QWINST* q, const ZMDTERM* m) {
    if ((m->kind == ZMT_CLASS1 || m->kind == ZMT_CROSSED) && m->nslots == 1) return levelIndex(q, m->members[0]);
    if (m->kind == ZMT_CLASS1 || m->kind == ZMT_CROSSED) return pushfail(q, "A crossing of class variables cannot be pushed down.");
    if (m->kind != ZMT_INT1 && m->kind != ZMT_INTS)
        return pushfail(q, "A term of kind " + std::to_string(m->kind) + " cannot be pushed down.");
    if (pushappend(q, u"( ")) return 1;
    for (int32_t k = 0; k < m->nslots; ++k) {
        const ZVARNODE* v = m->members[k];
        if (!v) return pushfail(q, "An interval term of the model lacks a member.");
        if (k > 0 && pushappend(q, u" * ")) return 1;
        if (pushnumber(q, v)) return 1;
    }
    return pushappend(q, u") ");
}

// The block's sizes from the description: 0, or 1 when a class term has no statistics.
void sizeBlock(LSQPUSHOBJ* o, const ZMDESC* d) {
    int64_t n = (d->flags & 0x40) ? 0 : 1;
    for (const ZMDTERM* m = d->first; m; m = m->next) {
        if (m->kind == ZMT_CLASS1) {
            const ZVARNODE* v = m->members ? m->members[0] : nullptr;
            if (!v || !v->stats) return;
            n += v->stats->nlevels - 1;
        } else if (m->kind == ZMT_INT1 || m->kind == ZMT_INTS) {
            n += 1;
        }
    }
    if (const ZVARNODE* ct = lsqclasstarget(d)) n += ct->stats->nlevels - 1;
    n += 1;
    o->parm->n = (int32_t)n;
    o->parm->packed = (int32_t)(n * (n + 1) / 2);
}

}  // namespace

// The row callback: a checked row's numbers into the block or the matrix, by its kind.
int lsqpushrow(void* ctx, int64_t) {
    auto* o = static_cast<LSQPUSHOBJ*>(ctx);
    QWINST* q = o->inst;
    PUSHROW r{};
    if (pushrowread(q, o->buffer, o->bufsize, o->byteorder, &r)) return 1;
    PUSHPARMLS* p = o->parm;
    switch (r.kind) {
    case 1:
        if (r.n < 4) return pushfail(q, "A totals row carries fewer than four values.");
        for (int k = 0; k < 4; ++k) p->total[k] += pushrowd(r, k);
        return 0;
    case 2:
    case 4: {
        // The target's extreme is the row's last value; with ranges the row holds one per value.
        if (r.n < 1) return pushfail(q, "An extreme-value row carries no value.");
        if (o->ranges && r.n != o->entries) return pushfail(q, "An extreme-value row does not hold one value per term.");
        auto fold = [&](double& x, double v) {
            x = (std::isnan(v) || std::isnan(x)) ? v : r.kind == 2 ? std::min(x, v) : std::max(x, v);
        };
        fold(r.kind == 2 ? p->min : p->max, pushrowd(r, r.n - 1));
        if (o->ranges)
            for (int32_t k = 0; k < r.n; ++k) fold(o->ranges[(r.kind == 2 ? 0 : o->entries) + k], pushrowd(r, k));
        return 0;
    }
    case 32:
        if (!p->matrix) return pushfail(q, "No matrix was given for the crossproducts.");
        return pushrowadd(q, r, p->matrix, p->packed);
    default:
        return pushfail(q, "A result row of kind " + std::to_string(r.kind) + " is not one of zav_ols.");
    }
}

int lsqpushrun(LSQPUSHOBJ* o) {
    QWINST* q = o->inst;
    const ZMDESC* d = q->mdesc;
    if (!d || !d->vartab) return pushfail(q, "The object has no model description.");
    const ZVARTAB* t = d->vartab;
    pushquiet(q, o->notelevel);
    if (qwBegin(q) != 0) return 1;
    const ZVARNODE* frq = t->freq;
    const ZVARNODE* wgt = t->weight;
    if (pushappend(q, u" with tab1(") || (frq && pushappend(q, u"_frq, ")) || (wgt && pushappend(q, u"_wgt,")) ||
        pushappend(q, u"_vrs) as ( select  "))
        return 1;
    if (frq && (pushnumber(q, frq) || pushappend(q, u"  as _frq, "))) return 1;
    if (wgt && (pushnumber(q, wgt) || pushappend(q, u"  as _wgt, "))) return 1;
    int32_t nterms = 0;
    for (const ZMDTERM* m = d->first; m; m = m->next) ++nterms;
    const ZVARNODE* ct = lsqclasstarget(d);
    const int32_t nvals = nterms + (ct ? 2 : 1);
    PUSHPACK pk;
    if (pushpackbegin(&pk, q, nvals, true)) return 1;
    for (const ZMDTERM* m = d->first; m; m = m->next)
        if (pushpacknext(&pk) || termValue(q, m)) return 1;
    if (ct) {
        // The target's level as a class term, then its index as the last value.
        if (pushpacknext(&pk) || levelIndex(q, ct) || pushpacknext(&pk) || levelIndex(q, ct) || pushpackend(&pk)) return 1;
    } else {
        if (t->ninttgt != 1 || !t->inttgt || !t->inttgt[0]) return pushfail(q, "The model needs exactly one interval target.");
        if (pushpacknext(&pk) || pushnumber(q, t->inttgt[0]) || pushpackend(&pk)) return 1;
    }
    // An added condition is parenthesised, so that it cannot change what the clause means.
    if (o->where && o->wherelen > 0 &&
        (pushappend(q, u" where (") || pushappend(q, std::u16string_view(o->where, (size_t)o->wherelen)) || pushappend(q, u")")))
        return 1;
    if (qwClause(q, QW_CLAUSE_TABLE) != 0) return 1;
    const int32_t mode = o->ranges ? 2 : 1;
    if (pushappend(q, u") select * from TABLE( zav_ols(" + wide(std::to_string(mode)) + u"," + wide(std::to_string(nvals)) + u",") ||
        pushappend(q, frq ? u"tab1._frq," : u"1.,") || pushappend(q, wgt ? u"tab1._wgt, " : u"1.,") ||
        pushappend(q, u"tab1._vrs))") || pushappend(q, u"as tf1(ampnum,vtype, offset, fragnum, res);"))
        return 1;
    VQPOOL* tmp = pushpool();
    if (!tmp) return pushfail(q, "Out of memory for the query text.");
    int rc = 1;
    const char16_t* text = qwFinish(q, tmp);
    if (text && dbsExecText(q->stmt, QWM_QUERY5, &text) == 0) {
        pushbindrows(q->stmt, &o->ampnum, &o->vtype, &o->offset, &o->fragnum, o->buffer, o->bufsize, &lsqpushrow, o);
        PUSHPARMLS* p = o->parm;
        sizeBlock(o, d);
        for (double& x : p->total) x = 0;
        p->max = -DBL_MAX;
        p->min = DBL_MAX;
        for (int32_t k = 0; o->ranges && k < o->entries; ++k) {
            o->ranges[k] = DBL_MAX;
            o->ranges[o->entries + k] = -DBL_MAX;
        }
        if (p->matrix && p->n > o->matrixcols)
            pushfail(q, "The crossproducts have " + std::to_string(p->n) + " columns; the caller's matrix has room for " +
                            std::to_string(o->matrixcols) + ".");
        else {
            if (p->matrix)
                for (int32_t k = 0; k < p->packed; ++k) p->matrix[k] = 0;
            rc = dbsFetchAll(q->stmt) == 0 ? 0 : 1;
        }
    }
    q->stmt->rowfn = nullptr;
    q->stmt->ctx = nullptr;
    poolDestroy(tmp);
    return rc;
}
