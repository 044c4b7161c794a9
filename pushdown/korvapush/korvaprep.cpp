// korvapush's preparation: the kept zav_korva query over the table's rows, each coded into one
// packed value, and the first upload of the blob.
#include <cstdio>
#include <cstring>
#include <string>

#include "indb/zmdesc.h"
#include "pushdown/frame/pushframe.h"
#include "pushdown/korvapush/korterms.h"
#include "pushdown/korvapush/korvapush.h"
#include "zav/sqlquote.h"

namespace {

constexpr double kTinyStd = 1.491668147e-154;   // a smaller standard deviation cannot scale

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A number as the query writes it ("%23.14e").
std::u16string sci(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%23.14e", v);
    return wide(b);
}

// The frequency and weight variables of the description (null when none).
const ZVARNODE* freqVar(const ZMDESC* d) { return d && d->vartab ? d->vartab->freq : nullptr; }
const ZVARNODE* weightVar(const ZMDESC* d) { return d && d->vartab ? d->vartab->weight : nullptr; }

// One member of an interval term, scaled as its variable says inside the database.
int intervalMember(QWINST* q, const ZVARNODE* v) {
    const ZVARSTAT* s = v->stats;
    double centre = 0, scale = 1;
    bool scaled = s && (v->scaling == 1 || v->scaling == 2 || v->scaling == 3);
    if (scaled && v->scaling == 2) {
        if (!(s->std >= kTinyStd)) return pushfail(q, "An interval variable of the model has no spread to scale by.");
        centre = s->mean;
        scale = 1.0 / s->std;
    } else if (scaled) {
        if (s->max == s->min) {
            centre = s->max;
            scale = 1.0;
        } else {
            centre = (s->max + s->min) / 2;
            scale = (v->scaling == 1 ? 1.0 : 2.0) / (s->max - s->min);
        }
    }
    // The column as a double (its first use and every other: the server then scales in doubles).
    if (scaled) {
        if (pushappend(q, u" ((") || pushnumber(q, v)) return 1;
        return pushappend(q, u"  - (" + sci(centre) + u")) * " + sci(scale) + u") ");
    }
    return pushnumber(q, v);
}

// The tail entries of the T terms and the target, behind the counted parameters of every blob.
int writeTail(KORPUSHOBJ* obj, int32_t T) {
    QWINST* q = obj->inst;
    const int64_t room = (obj->bufsize - obj->fixedsize) / 4;
    auto* tail = reinterpret_cast<int32_t*>(obj->blob + obj->fixedsize);
    const int32_t n = korvapushtail(q->mdesc, obj->termstatus, tail, (int32_t)std::min<int64_t>(room, 1 << 30));
    if (n != T + 1) return pushfail(q, "The terms of the model do not fit in the information for the database.");
    if (obj->swap)
        for (int32_t i = 0; i < n; ++i) pushswap(&tail[i], 4);
    obj->ntail = n;
    obj->tailbytes = 4 * (int64_t)n;
    obj->blobsize = obj->fixedsize + obj->tailbytes;
    return 0;
}

// The rows coded for zav_korva, appended after "select ": their frequency and weight as floats
// when the model has those variables, then the packed values of the row (one per term that has
// one, and the target's level index), from the table under the data set's condition.
int appendCodedRows(KORPUSHOBJ* obj) {
    QWINST* q = obj->inst;
    const ZMDESC* d = q->mdesc;
    const ZVARNODE* target = korvatarget(d);
    if (!target) return pushfail(q, "The model needs exactly one class target in the database.");
    int32_t total = 1;
    for (const ZMDTERM* t = d->first; t; t = t->next) {
        if (t->kind == ZMT_NONE) continue;
        if (korvaclassvar(t) || t->kind == ZMT_INT1 || t->kind == ZMT_INTS) {
            ++total;
            continue;
        }
        return pushfail(q, "The model has a term that the database cannot evaluate.");
    }
    if (const ZVARNODE* v = freqVar(d))
        if (pushappend(q, u" syslib.zav_float(" + zsqlQuoted(std::u16string_view(v->name, (size_t)v->namelen), u'"') +
                              u"), "))
            return 1;
    if (const ZVARNODE* v = weightVar(d))
        if (pushappend(q, u" syslib.zav_float(" + zsqlQuoted(std::u16string_view(v->name, (size_t)v->namelen), u'"') +
                              u"), "))
            return 1;
    PUSHPACK pk;
    if (pushpackbegin(&pk, q, total, false)) return 1;
    for (const ZMDTERM* t = d->first; t; t = t->next) {
        if (t->kind == ZMT_NONE) continue;
        if (pushpacknext(&pk)) return 1;
        if (const ZVARNODE* v = korvaclassvar(t)) {
            if (pushlevelcode(q, v)) return 1;
            continue;
        }
        if (pushappend(q, u"( ")) return 1;
        for (int32_t i = 0; i < t->nint; ++i) {
            if (i > 0 && pushappend(q, u" * ")) return 1;
            if (intervalMember(q, t->intpart[i])) return 1;
        }
        if (pushappend(q, u") ")) return 1;
    }
    if (pushpacknext(&pk) || pushlevelcode(q, target) || pushpackend(&pk)) return 1;
    if (qwClause(q, QW_CLAUSE_WHERE) != 0) return 1;
    if (obj->where && obj->wherelen > 0 &&
        pushappend(q, u" and (" + std::u16string(obj->where, (size_t)obj->wherelen) + u")"))
        return 1;
    return qwClause(q, QW_CLAUSE_TABLE) != 0 ? 1 : 0;
}

// The query of an evaluation, kept in the object's pool: zav_korva over the rows coded from the
// table itself. The rows are not staged in a table of the session: the server cannot scan a
// temporary table in parallel workers, and on a 1,000,000-row table coding the rows again in
// each evaluation, in parallel, took less time than staging them once and evaluating on one
// process (a binary logit of 6 evaluations 1.5 against 2.1 s; a nominal fit of ~30, 6.3 against
// 7.9 s), for about twice the server's processor time.
int buildQuery(KORPUSHOBJ* obj, int32_t n) {
    QWINST* q = obj->inst;
    const ZMDESC* d = q->mdesc;
    const ZVARNODE* f = freqVar(d);
    const ZVARNODE* w = weightVar(d);
    pushquiet(q, obj->notelevel);
    if (qwBegin(q) != 0) return 1;
    std::u16string t = f && w ? u"with tab1(_freq, _weight, _vrs " : f ? u"with tab1(_freq, _vrs " : w ? u"with tab1(_weight, _vrs" : u"with tab1(_vrs ";
    if (pushappend(q, t + u") as (select ") || appendCodedRows(obj) || pushappend(q, u")")) return 1;
    t = u" select * from table(zav_korva(1, " + wide(std::to_string(n)) + u",";
    t += f && w ? u" tab1._freq, tab1._weight, tab1._vrs)) " : f ? u" tab1._freq, 1., tab1._vrs)) " : w ? u" 1., tab1._weight, tab1._vrs)) " : u" 1., 1., tab1._vrs)) ";
    t += u"as tab1(ampnum,vtype, offset, fragnum, res);";
    if (pushappend(q, t)) return 1;
    obj->query = qwFinish(q, obj->qpool);
    return obj->query ? 0 : pushfail(q, "No memory for the query.");
}

}  // namespace

int korvapushprep(KORPUSHOBJ* obj) {
    QWINST* q = obj->inst;
    const ZMDESC* d = q->mdesc;
    if (!d || obj->fixedsize != 64 + 8 * (int64_t)obj->parm->p || obj->parm->p < 1)
        return pushfail(q, "The object was not counted before its preparation.");
    // A later fit of the step (another model of a selection) keeps the query; only its terms'
    // entries change, behind its own parameters.
    if (obj->prepared) return writeTail(obj, obj->ntail - 1);
    int32_t T = 0;
    obj->nintterms = 0;
    obj->nclassterms = 1;
    for (const ZMDTERM* t = d->first; t; t = t->next, ++T) {
        if (t->kind == ZMT_INT1 || t->kind == ZMT_INTS) ++obj->nintterms;
        if (t->kind == ZMT_CLASS1 || t->kind == ZMT_CROSSED) ++obj->nclassterms;
    }
    obj->ntail = T;
    if (qwOpen(q, 1) != 0) return 1;
    obj->swap = q->stmt->byteorder;   // the server's, known once the session is open
    if (writeTail(obj, T)) return 1;
    if (buildQuery(obj, obj->ntail)) return 1;
    obj->fed = 1;
    if (korvapushsend(obj, true)) return 1;
    obj->prepared = 1;
    return 0;
}
