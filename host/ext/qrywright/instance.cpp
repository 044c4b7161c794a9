// qrywright instances: the statement text built piece by piece, the columns, lists and clauses
// the push-down extensions ask for, and the end of an instance.
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/format.h"
#include "host/core/log.h"
#include "host/db/snapshot.h"
#include "host/db/sqltext.h"
#include "host/ext/qrywright/objects.h"
#include "indb/zmdesc.h"
#include "indb/zsqlconn.h"
#include "zav/sqlquote.h"

namespace qw {

namespace {

Inst* impl(QWINST* q) { return reinterpret_cast<Inst*>(q); }
static_assert(offsetof(Inst, rec) == 0 && offsetof(Stmt, rec) == 0);

// qwOpen: connect the instance's session when it is not connected yet. The request byte is
// not read.
int open(QWINST* q, int) {
    Inst* p = impl(q);
    Stmt* s = p->stmt.get();
    if (s->session.connected()) return 0;
    if (p->connection.empty()) {
        journal(s, 0, "The connection record names no database connection.");
        return 1;
    }
    std::string err;
    if (!s->session.connect(p->connection, &err)) {
        journal(s, 0, err);   // the driver masks the password
        return 1;
    }
    // The units' byte order, from the server's setting (none: this machine's order).
    zavh::db::Row r;
    s->rec.byteorder = 0;
    if (s->session.exec("SELECT current_setting('zav.byteorder', true)", &err, true) && s->session.fetch(&r, &err) == 1 &&
        !r.empty() && r[0] && *r[0] == "big")
        s->rec.byteorder = std::endian::native == std::endian::little ? 1 : 0;
    // The step's view of the tables: the rows this session stages and reads are those the
    // host's reads of the step saw.
    if (!zavh::db::joinStepSnapshot(s->session, p->connection, &err)) {
        journal(s, 0, err);
        s->session.close();
        return 1;
    }
    return 0;
}

int begin(QWINST* q) {
    Inst* p = impl(q);
    p->text.clear();
    p->whereAt = std::u16string::npos;
    return 0;
}

int append(QWINST* q, const char16_t* t, int64_t n) {
    if (!t && n > 0) return 1;
    if (n < 0) n = (int64_t)zavh::u16len(t);
    impl(q)->text.append(t, (size_t)n);
    return 0;
}

// A variable's column reference: its name as a quoted name.
int column(QWINST* q, const ZVARNODE* v) {
    if (!v || !v->name || v->namelen <= 0) return 1;
    impl(q)->text += zsqlQuoted(std::u16string_view(v->name, (size_t)v->namelen), u'"');
    return 0;
}

// Is a column a plain column reference (quoted), for the lists?
std::u16string castFloat(const ZVARNODE* v) {
    return u" cast( " + zsqlQuoted(std::u16string_view(v->name, (size_t)v->namelen), u'"') + u" as float)";
}

// Does a list of kind 2, 3 or 6 hold a variable (see qwExprList)?
bool listed(const ZVARNODE* v, int kind) {
    if (v->role != ZVR_INPUT && v->role != ZVR_TARGET) return false;
    if (kind == 2) return v->levelkind == ZVL_INTERVAL || (v->levelkind == ZVL_CLASS && v->valuekind == 1);
    if (kind == 3) return v->levelkind == ZVL_CLASS && v->valuekind == 0;
    return v->levelkind == ZVL_CLASS && (v->flagword & 1) != 0;
}

// Kinds 2, 3 and 6: the listed variables' values in packing calls of group values each, joined
// when there are more. A list without values is NULL.
int valueList(Inst* p, const QWEXPRSPEC* s, int kind) {
    const ZMDESC* d = s->mdesc ? s->mdesc : p->rec.mdesc;
    const ZVARTAB* t = d ? d->vartab : nullptr;
    const bool numeric = kind == 2;
    const int group = numeric ? s->group : QW_GROUP;
    const char16_t* pack = numeric ? s->pack : u"zav_tovc(";
    const char16_t* join = numeric ? s->join : u"zav_joinvc( ";
    if (!t || !pack || group <= 0) return 1;
    std::vector<const ZVARNODE*> vars;
    for (const ZVARNODE* v = t->first; v; v = v->next) {
        if (!listed(v, kind)) continue;
        if (!v->name || v->namelen <= 0) return 1;
        vars.push_back(v);
    }
    if (vars.empty()) {
        p->text += u" null";
        return 0;
    }
    const bool joined = (int)vars.size() > group;
    if (joined && !join) return 1;
    if (joined) p->text += join;
    p->text += pack;
    for (size_t i = 0; i < vars.size(); ++i) {
        const ZVARNODE* v = vars[i];
        if (i > 0 && i % (size_t)group == 0) p->text += u"), " + std::u16string(pack);
        else if (i > 0) p->text += u", ";
        std::u16string col = zsqlQuoted(std::u16string_view(v->name, (size_t)v->namelen), u'"');
        if (numeric) p->text += castFloat(v);
        else if (kind == 6 && v->format && v->formatlen > 0)
            p->text += u"zav_put(" + col + u", " +
                       zsqlQuoted(std::u16string_view(v->format, (size_t)v->formatlen), u'\'') + u")";
        else p->text += col;
    }
    p->text += u")";
    if (joined) p->text += u")";
    return 0;
}

int exprList(QWINST* q, const QWEXPRSPEC* s, int kind) {
    if (!s) return 1;
    Inst* p = impl(q);
    if (kind == 2 || kind == 3 || kind == 6) return valueList(p, s, kind);
    journal(p->stmt.get(), 0, "The expression list of kind " + std::to_string(kind) + " is not known.");
    return 1;
}

// qwListEnd: close the last packing call. Callers leave ", " after the last value of a group
// that is not full; the calls of this server take any number of values, so that separator
// goes and the group is closed as it stands.
int listEnd(QWINST* q, int) {
    std::u16string& t = impl(q)->text;
    size_t e = t.find_last_not_of(u' ');
    if (e != std::u16string::npos && t[e] == u',') t.erase(e);
    t += u")";
    return 0;
}

// The source table as a name: the schema of the library (when it has one of its own) and the
// table, each quoted. A table whose variables do not all carry their columns' names (the
// connection record's select list) is read through a derived table of the same name that
// shows the program's names.
std::u16string tableName(Inst* p) {
    const std::u16string name = zsqlQuoted(std::u16string_view(p->rec.table, (size_t)p->rec.tablelen), u'"');
    std::u16string t = name;
    const ZSQLCONN* c = p->rec.conn;
    if (c && c->schema && c->schemalen > 0)
        t = zsqlQuoted(std::u16string_view(c->schema, (size_t)c->schemalen), u'"') + u"." + t;
    if (c && c->kind == 1 && c->further && c->furtherlen > 0)
        t = u"(select " + std::u16string(c->further, (size_t)c->furtherlen) + u" from " + t + u") as " + name;
    return t;
}

// The place of a WHERE keyword of the innermost query that the text ends in, or npos.
size_t pendingWhere(const std::u16string& text) {
    std::string u8 = zavh::toUtf8(text);
    auto toks = zavh::db::tokenize(u8);
    std::vector<int> depthAt(toks.size());
    int depth = 0;
    for (size_t i = 0; i < toks.size(); ++i) {
        if (toks[i].kind == zavh::db::TokKind::Punct && toks[i].text == "(") ++depth;
        if (toks[i].kind == zavh::db::TokKind::Punct && toks[i].text == ")") --depth;
        depthAt[i] = depth;
    }
    size_t at = std::string::npos, bytes = 0, whereBytes = 0;
    for (size_t i = 0; i < toks.size(); ++i) {
        if (depthAt[i] == depth && toks[i].kind == zavh::db::TokKind::Word) {
            std::string w = zavh::db::asciiLower(toks[i].text);
            if (w == "select") at = std::string::npos;
            if (w == "where") at = i, whereBytes = bytes;
        }
        bytes += toks[i].text.size();
    }
    if (at == std::string::npos) return std::u16string::npos;
    return zavh::toUtf16(u8.substr(0, whereBytes)).size();
}

// qwClause: 4104 the table clause (before a WHERE clause the text already ends in), 4108 a
// WHERE clause that callers extend with " and ...".
int clause(QWINST* q, int code) {
    Inst* p = impl(q);
    if (code == QW_CLAUSE_WHERE) {
        p->text += u" where 1=1 ";
        return 0;
    }
    if (code != QW_CLAUSE_TABLE || !p->rec.table || p->rec.tablelen <= 0) return 1;
    const std::u16string from = u" from " + tableName(p) + u" ";
    size_t at = pendingWhere(p->text);
    if (at == std::u16string::npos) p->text += from;
    else p->text.insert(at, from);
    return 0;
}

// qwFinish: the statement, NUL-terminated, in the pool.
char16_t* finish(QWINST* q, VQPOOL* pool) {
    Inst* p = impl(q);
    if (!pool) return nullptr;
    auto* out = static_cast<char16_t*>(poolAlloc(pool, 2 * (p->text.size() + 1), VQPOOL_ZERO));
    if (out) std::memcpy(out, p->text.data(), 2 * p->text.size());
    return out;
}

// qwFree: the instance, its statement, its journals and its session.
int freeInst(QWINST** q) {
    if (!q || !*q) return 0;
    std::unique_ptr<Inst> p(impl(*q));
    *q = nullptr;
    for (auto& j : p->stmt->rec.jnl)
        if (j) jnlFree(j);
    p->stmt->session.close();
    return 0;
}

}  // namespace

const QWINSTOPS kInstOps = {open, begin, append, column, exprList, listEnd, clause, finish, freeInst};

// A message of the database side into a journal of the statement.
void journal(Stmt* s, int which, const std::string& text) {
    VQJOURNAL* j = s->rec.jnl[which];
    if (!j) return;
    // "INDB: " is the tag a log writer may turn into the line's level.
    std::u16string w = u"INDB: " + zavh::toUtf16(text);
    jnlMsg(j, which == 0 ? JNL_ERROR : JNL_NOTE, u"%.*S", 0, (int)w.size(), w.c_str());
}

// Show a statement in the log (a note) unless the instance is quiet.
void show(Inst* q, const std::string& text) {
    if (!q->rec.quiet) zavh::theLog().write("%3z INDB SQL: " + text + "\n");
}

}  // namespace qw
