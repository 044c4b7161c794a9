// The pieces of SQL every push-down extension writes: values packed into zav_tovb or zav_tovbs
// calls, and the class-level CASE expression with its level texts.
#include <string>

#include "indb/zmdesc.h"
#include "indb/zsqlconn.h"
#include "pushdown/frame/pushframe.h"
#include "zav/sqlquote.h"

// Writes SQL fragments into an instance's statement, all through pushappend or the qrywright
// calls, with 1 for failure. A packed list takes pushpackbegin, then pushpacknext before each
// value the caller writes, then pushpackend; PUSHPACK carries the count between them. pushcase and
// pushlevelcode build the SQL for a class variable, and pushnumber that for a numeric column.
int pushappend(QWINST* q, std::u16string_view t) { return qwAppend(q, t.data(), (int64_t)t.size()) == 0 ? 0 : 1; }

int pushpackbegin(PUSHPACK* p, QWINST* q, int32_t total, bool s) {
    *p = PUSHPACK{q, total, 0, s ? u"zav_tovbs( " : u"zav_tovb( "};
    if (total > PUSH_ROWVALUES)
        return pushfail(q, "The model needs " + std::to_string(total) + " values per row; a row of the database holds at most " +
                               std::to_string(PUSH_ROWVALUES) + ".");
    // The join opens on the same test by which pushpackend writes its closing parenthesis; the two
    // must stay alike.
    if (total > QW_GROUP && pushappend(q, s ? u"zav_joinvbs( " : u"zav_joinvb( ")) return 1;
    return pushappend(q, p->call);
}

int pushpacknext(PUSHPACK* p) {
    if (p->count >= p->total) return pushfail(p->q, "More values were written than the row announced.");
    int rc = 0;
    // count still excludes the coming value: after exactly QW_GROUP values the full call is closed
    // and a new one opened. At 0 nothing is written, since pushpackbegin has already opened the
    // first call.
    if (p->count > 0 && p->count % QW_GROUP == 0) rc = pushappend(p->q, u"), ") || pushappend(p->q, p->call);
    else if (p->count > 0) rc = pushappend(p->q, u", ");
    ++p->count;
    return rc;
}

int pushpackend(PUSHPACK* p) {
    if (p->count != p->total) return pushfail(p->q, "Fewer values were written than the row announced.");
    // k is the number of values in a partly filled last call: QW_GROUP + 3 values give 3, and an
    // exactly full call gives 0 and gets no trailing comma.
    const int k = p->count % QW_GROUP;
    if (k != 0 && pushappend(p->q, u", ")) return 1;
    if (qwListEnd(p->q, k) != 0) return 1;
    return p->total > QW_GROUP ? pushappend(p->q, u")") : 0;
}

int pushcase(QWINST* q, const ZVARNODE* v) {
    if (!v || !v->name || v->namelen <= 0 || !v->format || v->formatlen <= 0)
        return pushfail(q, "A class variable of the model has no name or no format.");
    // Any multi-byte class adds the second argument; without a connection the one-argument form is
    // used.
    const bool two = q->conn && pushencclass(q->conn->encid) != 0;
    std::u16string t = u" case substr(zav_qmnorm(zav_put(" + zsqlQuoted(std::u16string_view(v->name, (size_t)v->namelen), u'"') +
                       u"," + zsqlQuoted(std::u16string_view(v->format, (size_t)v->formatlen), u'\'') + u")" +
                       (two ? u",1" : u"") + u"),1,";
    // A missing width becomes 1, so the length given to substr is at least one character.
    const std::string w = std::to_string(v->fmtwidth > 0 ? v->fmtwidth : 1);
    t.append(w.begin(), w.end());
    t += u") ";
    return pushappend(q, t);
}

std::u16string pushlevel(const ZVARSTAT* s, int32_t j) {
    // Levels lie end to end at a fixed width: with levwidth 8, level 2 starts at character 16. j
    // is not checked here.
    const char16_t* p = s->levels + (size_t)j * (size_t)s->levwidth;
    return zsqlQuoted(std::u16string_view(p, (size_t)s->levwidth), u'\'');
}

int pushlevelcode(QWINST* q, const ZVARNODE* v) {
    if (!v || !v->name || v->namelen <= 0 || !v->format || v->formatlen <= 0)
        return pushfail(q, "A class variable of the model has no name or no format.");
    if (!v->stats) return pushfail(q, "A class variable of the model has no level statistics.");
    // No level: no value is one of them.
    if (v->stats->nlevels <= 0) return pushappend(q, u" -1.0 ");
    std::u16string t = u" syslib.zav_level(" + zsqlQuoted(std::u16string_view(v->name, (size_t)v->namelen), u'"') + u", " +
                       zsqlQuoted(std::u16string_view(v->format, (size_t)v->formatlen), u'\'') + u", ";
    const std::string w = std::to_string(v->fmtwidth > 0 ? v->fmtwidth : 1);
    t.append(w.begin(), w.end());
    t += u", zav_tovc(";
    // The literals must follow the order of j, because a level's index is its position in this
    // list.
    for (int32_t j = 0; j < v->stats->nlevels; ++j) t += (j ? u", " : u"") + pushlevel(v->stats, j);
    t += u")) ";
    return pushappend(q, t);
}

int pushnumber(QWINST* q, const ZVARNODE* v) {
    if (pushappend(q, u" syslib.zav_float(") || qwColumn(q, v) != 0) return 1;
    return pushappend(q, u")");
}
