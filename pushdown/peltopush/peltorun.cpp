// peltopush's run slot: the zav_pelto query.
//
//   with qmtable([freq, ][weight, ]vars) as ( select "f" as freq, "w" as weight, zav_tovbs(<one
//   value per term>) from <table> where "target" is not NULL [and <WHERE>] ) select * from
//   TABLE( zav_pelto(1, <values>, qmtable.freq | 1., qmtable.weight | 1., qmtable.vars)) as
//   tf1(ampnum, vtype, offset, fragnum, res);
//
// A term's value: a class term its level number (through the caller's level map where its
// flag is 'G'), a pair of class variables i L2 + j, an interval variable its value (the mean
// for a missing one), a binned variable its place in sixteenths of its range.
#include "pushdown/peltopush/peltorun.h"

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "indb/zmdesc.h"
#include "indb/zsqlconn.h"
#include "pushdown/frame/pushframe.h"
#include "pushdown/frame/pushquery.h"
#include "zav/sqlquote.h"

namespace {

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string quoted(const ZVARNODE* v) {
    return zsqlQuoted(std::u16string_view(v->name, (size_t)v->namelen), u'"');
}

std::u16string number(const char* fmt, double x) {
    char b[64];
    std::snprintf(b, sizeof b, fmt, x);
    return u16(b);
}

std::u16string integer(int64_t x) { return u16(std::to_string(x)); }

// A level's text of a statistics record, unquoted, for the blank and missing tests.
std::u16string_view levelText(const ZVARSTAT* s, int32_t j) {
    return std::u16string_view(s->levels + (size_t)j * (size_t)s->levwidth, (size_t)s->levwidth);
}

// The key of a pair's member: substr(zav_qmnorm(zav_put("v",'fmt')[,1]),1,w) = 'level'.
std::u16string pairKey(QWINST* q, const ZVARNODE* v, int32_t j) {
    const bool two = q->conn && pushencclass(q->conn->encid) != 0;
    return u"substr(zav_qmnorm(zav_put(" + quoted(v) + u"," +
           zsqlQuoted(std::u16string_view(v->format, (size_t)v->formatlen), u'\'') + u")" + (two ? u",1" : u"") +
           u"),1," + integer(v->fmtwidth > 0 ? v->fmtwidth : 1) + u") = " + pushlevel(v->stats, j);
}

// Kind 7: the CASE expression of a class term; the target loses its missing level.
int classValue(QWINST* q, const ZVARNODE* v, bool target, const int32_t* map) {
    const ZVARSTAT* s = v->stats;
    if (!s || (s->nlevels > 0 && !s->levels)) return pushfail(q, "A class variable of the model has no levels.");
    if (pushcase(q, v)) return 1;
    int32_t skip = -1;
    if (target && s->nlevels > 0) {
        auto blank = [](std::u16string_view t) { return t.find_first_not_of(u' ') == std::u16string_view::npos; };
        const std::u16string_view first = levelText(s, 0), last = levelText(s, s->nlevels - 1);
        if (v->valuekind == 1) skip = !first.empty() && first[0] == u'.' ? 0 : !last.empty() && last[0] == u'.' ? s->nlevels - 1 : -1;
        else skip = blank(last) ? s->nlevels - 1 : blank(first) ? 0 : -1;
    }
    int32_t next = 0;
    std::u16string w;
    for (int32_t i = 0; i < s->nlevels; ++i) {
        if (i == skip) continue;
        const int64_t value = target ? next++ : map ? map[i] : i;
        w += u" when  " + pushlevel(s, i) + u" then " + integer(value) + u".0 ";
    }
    w += u" else -1.0 end ";
    return pushappend(q, w);
}

// Kind 8: the CASE expression of a pair of class variables.
int pairValue(QWINST* q, const ZMDTERM* t, const int32_t* map) {
    const ZVARNODE* a = t->members[0];
    const ZVARNODE* b = t->members[1];
    if (!a || !b || !a->stats || !b->stats || !a->format || !b->format)
        return pushfail(q, "A pair of class variables of the model lacks levels or formats.");
    const int32_t l2 = b->stats->nlevels;
    std::u16string w = u" case ";
    for (int32_t i = 0; i < a->stats->nlevels; ++i)
        for (int32_t j = 0; j < l2; ++j) {
            const int64_t value = map ? map[i * l2 + j] : (int64_t)i * l2 + j;
            w += u" when " + pairKey(q, a, i) + u" and " + pairKey(q, b, j) + u" then " + integer(value) + u".0 ";
        }
    w += u" else -1.0 end ";
    return pushappend(q, w);
}

// Kinds 10 and 11: an interval variable (missing values replaced by the mean), plain or binned.
int intervalValue(QWINST* q, const ZVARNODE* v, bool binned) {
    if (!v->stats) return pushfail(q, "An interval variable of the model has no statistics.");
    const ZVARSTAT* s = v->stats;
    const std::u16string col = quoted(v);
    const std::u16string value = v->flagword ? u"zav_put(" + col + u",'BEST12.')" : col;
    if (!binned)
        return pushappend(q, u" cast(case when( " + col + u" IS NULL) then " + number("%20.14e", s->mean) + u" else " +
                                 value + u" end as float) ");
    const double u = (s->max - s->min) * 0.0625;
    if (!(u >= 1e-15)) return pushfail(q, "The binned variable's range is too small to cut into sixteenths.");
    return pushappend(q, u" cast(case when( " + col + u" IS NULL) then " + number("%20.14e", (s->mean - s->min) / u) +
                             u" else (" + value + u" - " + number("%20.14e", s->min) + u")/ " + number("%20.14e", u) +
                             u" end as float) ");
}

}  // namespace

int peltopushrun(PELPUSHOBJ* o, const char* flags, int32_t* const* maps) {
    if (!o || !o->inst) return 1;
    QWINST* q = o->inst;
    const ZMDESC* d = q->mdesc;
    if (!d || !d->vartab || !d->last || !d->last->members || !d->last->members[0])
        return pushfail(q, "peltopush was given no model description with a target.");
    const ZVARTAB* t = d->vartab;
    const ZVARNODE* target = d->last->members[0];
    pushquiet(q, o->notelevel);
    if (qwBegin(q)) return 1;
    std::u16string w = u" with qmtable(";
    if (t->freq) w += u"freq, ";
    if (t->weight) w += u"weight, ";
    w += u"vars) as ( select  ";
    if (t->freq) w += u" " + quoted(t->freq) + u"  as freq, ";
    if (t->weight) w += u" " + quoted(t->weight) + u"  as weight, ";
    if (pushappend(q, w)) return 1;
    int32_t nvalues = 0;
    for (const ZMDTERM* m = d->first; m; m = m->next) ++nvalues;
    PUSHPACK pack{};
    if (pushpackbegin(&pack, q, nvalues, true)) return 1;
    int position = 1;
    for (const ZMDTERM* m = d->first; m; m = m->next) {
        if (pushpacknext(&pack)) return 1;
        // A class or pair term's level map, read only for those terms (the target has none).
        auto map = [&]() -> const int32_t* {
            return flags && maps && flags[position] == 'G' ? maps[position] : nullptr;
        };
        int rc;
        switch (m->kind) {
        case ZMT_CLASS1:
            if (m->nslots != 1 || !m->members || !m->members[0])
                return pushfail(q, "A class term of peltopush has more than one variable.");
            rc = classValue(q, m->members[0], m == d->last, m == d->last ? nullptr : map());
            ++position;
            break;
        case ZMT_CROSSED:
            if (m->nslots < 2 || !m->members) return pushfail(q, "A pair term of peltopush has fewer than two variables.");
            rc = pairValue(q, m, map());
            ++position;
            break;
        case ZMT_INT1:
            rc = m->members && m->members[0] ? intervalValue(q, m->members[0], false) : 1;
            break;
        case ZMT_INTS:
            rc = m->members && m->members[0] ? intervalValue(q, m->members[0], true) : 1;
            ++position;
            break;
        default:
            return pushfail(q, "peltopush cannot send a term of kind " + std::to_string(m->kind) + ".");
        }
        if (rc) return 1;
    }
    if (pushpackend(&pack) || qwClause(q, QW_CLAUSE_TABLE)) return pushfail(q, "peltopush was given no table.");
    w = u" where " + quoted(target) + u" is not NULL";
    if (o->where && o->wherelen > 0) w += u" and (" + std::u16string(o->where, (size_t)o->wherelen) + u")";
    w += u") select * from TABLE( zav_pelto(1, " + integer(nvalues) + u", ";
    w += t->freq ? u"qmtable.freq, " : u"1., ";
    w += t->weight ? u"qmtable.weight, " : u"1., ";
    w += u"qmtable.vars)) as tf1(ampnum, vtype, offset, fragnum, res);";
    if (pushappend(q, w)) return 1;
    PUSHPARMLS& p = o->parm;
    for (double& x : p.total) x = 0;
    p.max = -DBL_MAX;
    p.min = DBL_MAX;
    if (p.matrix && p.packed > 0) std::memset(p.matrix, 0, sizeof(double) * (size_t)p.packed);
    const PUSHCOL cols[5] = {{QWB_INTRESULT, QWS_INTEGER, &o->ampnum, 4},
                             {QWB_INTRESULT, QWS_INTEGER, &o->vtype, 4},
                             {QWB_INTRESULT, QWS_INTEGER, &o->offset, 4},
                             {QWB_INTRESULT, QWS_INTEGER, &o->fragnum, 4},
                             {QWB_BINARY, QWS_VARBINARY, o->buffer, o->bufsize}};
    return pushquery(q, QWM_QUERY5, cols, peltopushrow, o, "peltopush");
}
