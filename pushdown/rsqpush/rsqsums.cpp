// rsqpush's plain-SQL slot: every weighted count and sum an R-square selection needs, in one
// query of conditional sums over a derived table, packed by zav_tovb into one result row.
//
//   select [zav_joinvb( ]zav_tovb( <totals>, <the terms' sums>)[)] from (select [<f> as f,]
//   [<w> as w,] <per class term its level number as "n">, <per interval term its filled value
//   as "k" and its bucket as "ka">, <the target> as y from <table> where "y" is not null [and
//   "f" > 0] [and "w" > 0] [and <WHERE>]) as T
//
// A class term gives per level the sum of weights and of weighted responses, a pair of class
// inputs the same per pair of levels, an interval term the weighted sums of x, x^2 and x y and
// the two sums for each of 16 buckets of its range (the first and last open). The weights are
// the frequency times the weight, each where present.
#include <cstdio>
#include <string>
#include <vector>

#include "indb/zmdesc.h"
#include "pushdown/frame/pushframe.h"
#include "pushdown/frame/pushquery.h"
#include "pushdown/rsqpush/rsqparts.h"

using rsq::integer;
using rsq::quoted;

namespace {

// A double as the query writes it (%23.14e).
std::u16string real(double x) {
    char b[64];
    std::snprintf(b, sizeof b, "%23.14e", x);
    const std::string s = b;
    return std::u16string(s.begin(), s.end());
}

// A column name of the derived table: a number, with a suffix.
std::u16string col(int64_t n, std::u16string_view suffix = u"") {
    return u"\"" + integer(n) + std::u16string(suffix) + u"\"";
}

// The terms: one per class input in list order, one per pair of class inputs (each with every
// later one), one per interval input; each term's column number is its first variable's number.
int rsqpusheff(RSQPUSHOBJ* o) {
    ZMDESC* d = o->mdesc;
    std::vector<ZVARNODE*> cls, ints;
    for (ZVARNODE* v = d->vartab->first; v; v = v->next)
        if (v->role == ZVR_INPUT) (v->levelkind == ZVL_CLASS ? cls : ints).push_back(v);
    auto add = [&](ZVARNODE* a, ZVARNODE* b, int32_t ncross) {
        ZVARNODE* members[2] = {a, b};
        ZMDTERM* t = d->zmdaddterm(d, a->name, a->namelen, members, b ? 2 : 1, ncross);
        if (!t) return pushfail(o->inst, "rsqpush cannot add its terms to the model description.");
        t->colnum = a->number;
        return 0;
    };
    for (ZVARNODE* v : cls)
        if (add(v, nullptr, 0)) return 1;
    for (size_t i = 0; i < cls.size(); ++i)
        for (size_t j = i + 1; j < cls.size(); ++j)
            if (add(cls[i], cls[j], 2)) return 1;
    for (ZVARNODE* v : ints)
        if (add(v, nullptr, 0)) return 1;
    return 0;
}

// The weights w of a conditional sum and its responses w y, by the presence of f and w.
struct Parts {
    std::u16string weight;     // "then <w> else 0 end)"
    std::u16string response;   // "then <w> * "y" else 0 end)"
    std::u16string factor;     // "" or the weight's factors and " * " ("f" * "w" * )
};

// The parts for a model with or without frequency f and weight w.
Parts parts(bool f, bool w) {
    Parts p;
    if (f) p.factor += u"\"f\" * ";
    if (w) p.factor += u"\"w\" * ";
    const std::u16string wt = f && w ? u"\"f\" * \"w\"" : f ? u"\"f\"" : w ? u"\"w\"" : u"1";
    p.weight = u"then " + wt + u" else 0 end)";
    p.response = u"then " + p.factor + u"\"y\" else 0 end)";
    return p;
}

// The select list's values: the totals, then one value at a time, 124 to a zav_tovb call (a
// call's first value cast to float).
struct Sums {
    int64_t count = 0;       // values written
    std::u16string text;     // the list so far
    // Append one value.
    void add(const std::u16string& v) {
        if (count > 0 && count % QW_GROUP == 0) text += u"), zav_tovb( cast(" + v + u" as float)";
        else text += (count > 0 ? u"," : u"") + v;
        ++count;
    }
};

// The sums of every term, in term order; 1 for a term kind without sums.
int termSums(RSQPUSHOBJ* o, const Parts& p, Sums* out) {
    QWINST* q = o->inst;
    for (const ZMDTERM* t = o->mdesc->first; t; t = t->next) {
        const ZVARNODE* a = t->members && t->nslots > 0 ? t->members[0] : nullptr;
        if (t->kind == ZMT_CLASS1 && a && a->stats) {
            for (int32_t i = 0; i < a->stats->nlevels; ++i) {
                const std::u16string pre = u"sum(case when " + col(t->colnum) + u" = " + integer(i) + u" ";
                out->add(pre + p.weight);
                out->add(pre + p.response);
            }
        } else if (t->kind == ZMT_CROSSED && t->nslots == 2 && a && a->stats && t->members[1] && t->members[1]->stats) {
            const ZVARNODE* b = t->members[1];
            for (int32_t i = 0; i < a->stats->nlevels; ++i)
                for (int32_t j = 0; j < b->stats->nlevels; ++j) {
                    const std::u16string rest = integer(i) + u" and " + col(b->number) + u"=" + integer(j) + u" ";
                    out->add(u"sum(case when " + col(a->number) + u"=" + rest + p.weight);
                    out->add(u"sum(case when " + col(a->number) + u"= " + rest + p.response);
                }
        } else if (t->kind == ZMT_INT1 && a) {
            const std::u16string k = col((int64_t)o->intoffset + t->colnum);
            out->add(u"sum(" + p.factor + k + u")");
            out->add(u"sum(" + p.factor + k + u" * " + k + u")");
            out->add(u"sum(" + p.factor + k + u" * \"y\")");
            const std::u16string b = col((int64_t)o->intoffset + t->colnum, u"a");
            for (int i = 0; i < 16; ++i) {
                const std::u16string pre = u"sum(case when " + b +
                                           (i == 0 ? u" <= 0" : i == 15 ? u" >= 15" : u" = " + integer(i)) + u" ";
                out->add(pre + p.weight);
                out->add(pre + p.response);
            }
        } else {
            return pushfail(q, "rsqpush cannot sum a term of kind " + std::to_string(t->kind) + ".");
        }
    }
    return 0;
}

// The derived table's columns: frequency, weight, a column per class term, two per interval
// term (the filled value and its bucket), the target.
int derivedColumns(RSQPUSHOBJ* o, const ZVARNODE* target) {
    QWINST* q = o->inst;
    const ZVARTAB* vt = o->mdesc->vartab;
    bool first = true;
    auto sep = [&]() { return pushappend(q, first ? (first = false, u"") : u","); };
    if (vt->freq && (sep() || pushappend(q, u"cast(cast(" + quoted(vt->freq) + u" as integer) as float) as f")))
        return 1;
    if (vt->weight && (sep() || pushappend(q, quoted(vt->weight) + u" as w"))) return 1;
    for (const ZMDTERM* t = o->mdesc->first; t; t = t->next) {
        const ZVARNODE* v = t->members && t->nslots > 0 ? t->members[0] : nullptr;
        if (!v) continue;
        if (t->kind == ZMT_CLASS1) {
            if (sep() || rsqpushcase(q, v, false) || pushappend(q, u" as " + col(t->colnum))) return 1;
        } else if (t->kind == ZMT_INT1) {
            if (v->number < 0 || v->number >= o->n || !o->fills || !o->lower || !o->widths)
                return pushfail(q, "rsqpush has no bucket range for the interval variable of number " +
                                       std::to_string(v->number) + ".");
            const int64_t k = (int64_t)o->intoffset + t->colnum;
            const std::u16string fill = real(o->fills[v->number]);
            if (sep() || pushappend(q, u" coalesce(") || qwColumn(q, v) || pushappend(q, u"," + fill + u")") ||
                pushappend(q, u" as " + col(k)))
                return 1;
            // The bucket: the whole part of the place in the range, rounded down (a place below
            // the range falls into the first bucket as with truncation; no integer to overflow).
            if (sep() || pushappend(q, u"floor((coalesce(") || qwColumn(q, v) ||
                pushappend(q, u"," + fill + u")-(" + real(o->lower[v->number]) + u"))/" + real(o->widths[v->number]) +
                                  u")") ||
                pushappend(q, u" as " + col(k, u"a")))
                return 1;
        }
    }
    if (sep()) return 1;
    if (o->targetkind == 'V') {
        if (qwColumn(q, target)) return 1;
    } else if (rsqpushcase(q, target, true)) {
        return 1;
    }
    return pushappend(q, u" as y");
}

// The row callback: the packed row's checks, then the caller's callback.
int rsqpushsumrow(void* ctx, int64_t rownum) {
    auto* o = static_cast<RSQPUSHOBJ*>(ctx);
    QWINST* q = o->inst;
    const QWSTMT* s = q->stmt;
    RSQRESROW* r = rsqpushrowstart(o);
    if (s->ncols < 1) return pushfail(q, "The sums query of rsqpush has no result column.");
    if (s->collen[1] < 0) return pushfail(q, "The sums row of rsqpush is NULL.");
    const int64_t want = 8 + 8 * (int64_t)r->expected;
    if (s->collen[1] != want)
        return pushfail(q, "The sums row of rsqpush is " + std::to_string(s->collen[1]) + " bytes, not " +
                               std::to_string(want) + " for " + std::to_string(r->expected) + " values.");
    return o->rowfn ? o->rowfn(r, 0, rownum) : 0;
}

// The statement and its row.
int rsqpushsumqry(RSQPUSHOBJ* o, const ZVARNODE* target) {
    QWINST* q = o->inst;
    const ZVARTAB* vt = o->mdesc->vartab;
    RSQRESROW* r = o->row;
    const bool f = vt->freq != nullptr, w = vt->weight != nullptr;
    const Parts p = parts(f, w);
    Sums sums;
    sums.text = u" cast(sum(" + (f && w ? std::u16string(u"\"f\" * \"w\"") : f ? u"\"f\"" : w ? u"\"w\"" : u"1") +
                u") as float), sum(" + (p.factor.empty() ? u"" : u" " + p.factor) + u"\"y\"),sum(" +
                (p.factor.empty() ? u"" : u" " + p.factor) + u"\"y\" * \"y\")";
    sums.count = 3;
    if (termSums(o, p, &sums)) return 1;
    if (sums.count != r->expected)
        return pushfail(q, "rsqpush writes " + std::to_string(sums.count) + " sums; the row record expects " +
                               std::to_string(r->expected) + ".");
    if (8 + 8 * sums.count > r->size)
        return pushfail(q, "The sums row of rsqpush is " + std::to_string(8 + 8 * sums.count) +
                               " bytes; the row record holds " + std::to_string(r->size) + ".");
    q->quiet = 0;
    if (qwBegin(q)) return 1;
    const int64_t k = sums.count % QW_GROUP;
    if (pushappend(q, u"select ") || (sums.count > QW_GROUP && pushappend(q, u"zav_joinvb( ")) ||
        pushappend(q, u"zav_tovb( " + sums.text) || (k != 0 && pushappend(q, u",")) || qwListEnd(q, (int)k) ||
        (sums.count > QW_GROUP && pushappend(q, u")")))
        return 1;
    if (pushappend(q, u" from (select ") || derivedColumns(o, target)) return 1;
    if (qwClause(q, QW_CLAUSE_TABLE)) return pushfail(q, "rsqpush was given no table.");
    std::u16string c = u"where " + quoted(target) + u" is not null";
    if (f) c += u" and " + quoted(vt->freq) + u" > 0";
    if (w) c += u" and " + quoted(vt->weight) + u" > 0";
    if (o->where && o->wherelen > 0) c += u" and (" + std::u16string(o->where, (size_t)o->wherelen) + u")";
    if (pushappend(q, c + u") as T")) return 1;
    const PUSHCOL cols[1] = {{QWB_BINARY, QWS_VARBINARY, r->buffer, r->size}};
    return pushquery(q, QWM_QUERY1, cols, rsqpushsumrow, o, "rsqpush");
}

}  // namespace

int rsqpushsums(RSQPUSHOBJ* o) {
    if (!o || !o->inst) return 1;
    QWINST* q = o->inst;
    if (rsqpushopen(o)) return 1;
    if (!o->row || !o->row->buffer || o->row->size < 8) return pushfail(q, "rsqpush was given no row record.");
    o->row->caller = o->caller;
    const ZVARNODE* target = nullptr;
    for (const ZVARNODE* v = o->mdesc->vartab->first; v && !target; v = v->next)
        if (v->role == ZVR_TARGET) target = v;
    if (!target) return pushfail(q, "rsqpush found no target in the variable table.");
    if (rsqpusheff(o)) return 1;
    return rsqpushsumqry(o, target);
}
