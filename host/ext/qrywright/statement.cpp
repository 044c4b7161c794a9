// qrywright's DBMS statements: texts run in the instance's session, prepared statements whose
// parameters are fed by the caller, and queries whose rows go to the caller's bound buffers
// and row callback.
//
// A prepared statement's parameters reach the server as literals of the rewritten text (a
// binary value as a bytea escape-string literal in hexadecimal, an integer as a number); the
// text then runs as it stands.
#include <cstring>
#include <string>
#include <vector>

#include "host/core/format.h"
#include "host/db/sqltext.h"
#include "host/ext/qrywright/objects.h"

namespace qw {

namespace {

Stmt* impl(QWSTMT* s) { return reinterpret_cast<Stmt*>(s); }

constexpr int64_t kMaxFed = 64ll << 20;   // bytes a fed parameter may reach

// Clear the bindings and what a query left.
void reset(Stmt* s) {
    std::memset(s->rec.bind, 0, sizeof s->rec.bind);
    for (auto& n : s->rec.collen) n = 0;
    s->rec.ncols = 0;
    s->haveRows = false;
}

// Run a text in the session; false with the database's message in the journal.
bool run(Stmt* s, const std::string& sql, bool native) {
    show(s->inst, sql);
    if (!s->session.connected()) {
        journal(s, 0, "The statement's session is not open.");
        return false;
    }
    std::string err;
    if (!s->session.exec(sql, &err, native)) {
        journal(s, 0, err);
        return false;
    }
    for (const std::string& n : s->session.notes()) journal(s, 1, n);
    s->rec.ncols = s->session.resultColumns();
    return true;
}

int execText(QWSTMT* r, int mode, const char16_t** text) {
    Stmt* s = impl(r);
    reset(s);
    s->pending.clear();
    s->pendingMode = -1;
    if (!text || !*text) return 1;
    std::string sql = zavh::toUtf8(std::u16string_view(*text, zavh::u16len(*text)));
    switch (mode) {
    case QWM_PREPARE:
    case QWM_DEFER:
        s->pending = sql;
        s->pendingMode = mode;
        return 0;
    case QWM_RUN:
        return run(s, sql, false) ? 0 : 1;
    case QWM_QUERY1:
    case QWM_QUERY3:
    case QWM_QUERY5:
        if (!run(s, sql, false)) return 1;
        s->haveRows = true;
        return 0;
    default:
        journal(s, 0, "The run mode " + std::to_string(mode) + " is not known.");
        return 1;
    }
}

int complete(QWSTMT*) { return 0; }

// A parameter's value as a literal of the server: fed bytes (the caller's feed callback) or an
// integer.
bool literal(Stmt* s, const QWBIND& b, std::string* out) {
    if (b.buftype == QWB_INTPARAM) {
        if (!b.buffer) return false;
        int32_t v;
        std::memcpy(&v, b.buffer, 4);
        *out = std::to_string(v);
        return true;
    }
    if (b.buftype != QWB_BINARY || !s->rec.feedfn) return false;
    std::string bytes;
    for (;;) {
        const void* data = nullptr;
        int64_t len = 0;
        int rc = s->rec.feedfn((int64_t)(intptr_t)b.buffer, s->rec.ctx, &data, &len);
        if (rc == 2) break;
        if (rc != 0 || len < 0 || (len > 0 && !data) || (int64_t)bytes.size() + len > kMaxFed) {
            journal(s, 0, "The value of parameter " + std::to_string(b.number) + " could not be read.");
            return false;
        }
        bytes.append(static_cast<const char*>(data), (size_t)len);
    }
    // An escape string (E'\\x..'): the same bytes whatever standard_conforming_strings says.
    static const char kHex[] = "0123456789abcdef";
    std::string t = "E'\\\\x";
    t.reserve(bytes.size() * 2 + 12);
    for (unsigned char c : bytes) {
        t += kHex[c >> 4];
        t += kHex[c & 15];
    }
    *out = t + "'::bytea";
    return true;
}

// dbsExecBound: the prepared text with its parameters in place, run.
int execBound(QWSTMT* r) {
    Stmt* s = impl(r);
    if (s->pendingMode != QWM_PREPARE) {
        journal(s, 0, "No statement has been prepared.");
        return 1;
    }
    std::vector<std::string> values;
    for (int i = 1; i <= QW_MAXBIND; ++i) {
        const QWBIND& b = s->rec.bind[i];
        if (b.buftype == 0) continue;
        if (b.number != i) {
            journal(s, 0, "The binding descriptor " + std::to_string(i) + " holds the number " + std::to_string(b.number) + ".");
            return 1;
        }
        if ((int)values.size() != i - 1) {
            journal(s, 0, "Parameter " + std::to_string(i - 1) + " is not bound.");
            return 1;
        }
        std::string v;
        if (!literal(s, b, &v)) {
            journal(s, 0, "Parameter " + std::to_string(i) + " has a buffer type that cannot be sent.");
            return 1;
        }
        values.push_back(std::move(v));
    }
    // The parameters in place of the markers of the Teradata text, which the driver then
    // rewrites as any other (a literal is never touched by the rewrite).
    auto toks = zavh::db::tokenize(s->pending);
    size_t used = 0;
    for (auto& t : toks) {
        if (t.kind != zavh::db::TokKind::Punct || t.text != "?") continue;
        if (used == values.size()) {
            journal(s, 0, "The statement has more parameters than were bound.");
            return 1;
        }
        t.text = values[used++];
    }
    if (used != values.size()) {
        journal(s, 0, "The statement has fewer parameters than were bound.");
        return 1;
    }
    s->pendingMode = -1;
    return run(s, zavh::db::joinTokens(toks), false) ? 0 : 1;
}

// The C type of the driver for a buffer type.
int ctypeOf(int32_t buftype) {
    switch (buftype) {
    case QWB_CHAR: return VQTS_C_CHAR;
    case QWB_BINARY: return VQTS_C_BINARY;
    case QWB_DOUBLE: return VQTS_C_DOUBLE;
    case QWB_INTRESULT: return VQTS_C_LONG;
    default: return 0;
    }
}

// dbsFetchAll: every row into the bound buffers and through the row callback; a rejected row
// ends the fetch with a failure.
int fetchAll(QWSTMT* r) {
    Stmt* s = impl(r);
    if (s->pendingMode == QWM_DEFER) {
        std::string sql = s->pending;
        s->pendingMode = -1;
        if (!run(s, sql, false)) return 1;
        s->haveRows = true;
    }
    if (!s->haveRows) {
        journal(s, 0, "No query has run whose rows could be fetched.");
        return 1;
    }
    s->haveRows = false;
    std::string err;
    for (int64_t row = 1;; ++row) {
        int got = s->session.next(&err);
        if (got == 0) return 0;
        if (got < 0) {
            journal(s, 0, err);
            return 1;
        }
        for (int i = 1; i <= QW_MAXBIND; ++i) {
            QWBIND& b = s->rec.bind[i];
            s->rec.collen[i] = 0;
            if (b.buftype == 0) continue;
            const int ct = ctypeOf(b.buftype);
            if (i > s->rec.ncols || ct == 0 || !b.buffer || b.length <= 0) {
                journal(s, 0, "Result column " + std::to_string(i) + " cannot be bound as it is.");
                return 1;
            }
            int64_t len = 0;
            if (!s->session.value(i, ct, b.buffer, b.length, &len, &err)) {
                journal(s, 0, err);
                return 1;
            }
            s->rec.collen[i] = len == VQTS_NULL_DATA ? -1 : len;
        }
        if (s->rec.rowfn && s->rec.rowfn(s->rec.ctx, row) != 0) {
            journal(s, 0, "Row " + std::to_string(row) + " of the result was rejected: it is not a result row of the function.");
            return 1;
        }
    }
}

// dbsVolatile: the caller is done with a volatile table: it goes.
int volatileDone(QWSTMT* r, const char16_t* name, int64_t len) {
    Stmt* s = impl(r);
    if (!name || len <= 0) return 1;
    std::string n = zavh::db::asciiLower(zavh::toUtf8(std::u16string_view(name, (size_t)len)));
    return run(s, "DROP TABLE IF EXISTS pg_temp." + zavh::db::sqlName(n), true) ? 0 : 1;
}

}  // namespace

const QWSTMTOPS kStmtOps = {execText, complete, execBound, fetchAll, volatileDone};

}  // namespace qw
