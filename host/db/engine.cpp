// Tables of a TERADATA library read into records and written from a data set.
#include "host/db/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/strings.h"
#include "host/data/dsutil.h"
#include "host/db/libname.h"
#include "host/db/records.h"
#include "host/db/snapshot.h"
#include "host/db/sqltext.h"
#include "zav/casenames.h"

namespace zavh::db {

namespace {

constexpr std::string_view kMark = "zav:";   // the start of a comment the engine wrote

// A relation of the server.
struct Relation {
    std::string oid, schema, name;
    char kind = 'r';
    std::string comment;
};

// The relation of a schema (its name as the server holds it) that a member name stands for
// (zav/casenames.h). False with a message when the query failed or the name stands for several
// relations; on exit found says whether one was found.
bool findRelation(Session& s, const std::string& schema, std::string_view member, Relation* out, bool* found,
                  std::string* error) {
    *found = false;
    std::string sql =
        "SELECT c.oid, n.nspname, c.relname, c.relkind, coalesce(obj_description(c.oid, 'pg_class'), '') "
        "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname = " + sqlString(schema) + " AND lower(c.relname) = lower(" + sqlString(member) +
        ") AND c.relkind IN ('r', 'p', 'v', 'm', 'f') ORDER BY c.relname";
    if (!s.exec(sql, error, true)) return false;
    std::vector<Relation> rels;
    Row r;
    int rc;
    while ((rc = s.fetch(&r, error)) == 1) rels.push_back({*r[0], *r[1], *r[2], (*r[3])[0], *r[4]});
    if (rc < 0) return false;
    std::vector<std::string> names;
    for (const Relation& rel : rels) names.push_back(rel.name);
    std::string name;
    switch (zavnames::pick(member, names, &name)) {
    case zavnames::Pick::None: return true;
    case zavnames::Pick::Several:
        *error = "the name " + std::string(member) + " stands for several tables of database " + schema +
                 " that differ only in case (" + zavnames::listed(member, names) + ").";
        return false;
    case zavnames::Pick::Found: break;
    }
    for (const Relation& rel : rels)
        if (rel.name == name) *out = rel;
    *found = true;
    return true;
}

// The pairs of a comment the engine wrote ("zav:NAME=...;FORMAT=...").
std::vector<KeyValue> marks(const std::string& comment) {
    std::vector<KeyValue> kv;
    std::string e;
    if (comment.compare(0, kMark.size(), kMark) == 0) parseConnectionString(comment.substr(kMark.size()), &kv, &e);
    return kv;
}

std::string markValue(const std::vector<KeyValue>& kv, std::string_view key) {
    const KeyValue* p = findKey(kv, {key});
    return p ? p->value : std::string();
}

// Close a session that read on the step's snapshot. With DBCONTERM= its transaction ends first,
// so the statement runs outside it (one that writes would else be rolled back); otherwise the
// disconnect ends it.
void closeRead(const Connection& c, Session* s) {
    if (!c.conTerm.empty()) leaveStepSnapshot(*s);
    closeSession(c, s);
}

// How many parts a table of nblocks blocks is read in at once: one part per 128 blocks (1 MB),
// at most 4 (each part is a session of the server and a thread of the step).
int partsOf(int64_t nblocks) {
    const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
    return (int)std::clamp<int64_t>(nblocks / 128, 1, std::min<int64_t>(4, cores));
}

// Read the n rows of a table (its query sql, "SELECT ... FROM table") into records: in parts of
// its blocks (blocks: the query of their count; empty for a view), each part a query of a block
// range copied on a session of its own that shares the step's snapshot, the parts joined in
// block order (the order of the table's rows). False with a message.
bool readParts(const Connection& c, const std::vector<ColumnPlan>& plan, const std::string& sql, const std::string& blocks,
               const data::StoredLayout& l, int64_t n, data::RecordBytes* recs, std::vector<std::string>* warnings,
               std::string* error) {
    Session first;
    bool ok = openSession(c, &first, error) && joinStepSnapshot(first, c.connectionString, error);
    int64_t nblocks = 0;
    if (ok && !blocks.empty()) {
        Row r;
        ok = first.exec(blocks, error, true) && first.fetch(&r, error) >= 0;
        // No size (the table is gone): one part, whose query says why.
        if (ok && !r.empty() && r[0]) nblocks = std::atoll(r[0]->c_str());
    }
    if (!ok) {
        closeRead(c, &first);
        return false;
    }
    const int k = blocks.empty() ? 1 : partsOf(nblocks);
    std::vector<CopyPart> parts((size_t)k);
    std::vector<std::string> errors((size_t)k);
    auto part = [&](Session& s, int i) {
        std::string q = sql;
        if (k > 1) {
            const int64_t from = nblocks * i / k, to = nblocks * (i + 1) / k;
            q += " WHERE ctid >= '(" + std::to_string(from) + ",0)'::tid";
            if (i + 1 < k) q += " AND ctid < '(" + std::to_string(to) + ",0)'::tid";
        }
        return copyRecordsPart(s, q, plan, l, n, &parts[(size_t)i], &errors[(size_t)i]);
    };
    std::vector<char> done((size_t)k, 0);
    std::vector<std::thread> threads;
    // The parts' threads are joined however this scope is left (out of memory for a thread or
    // in the first part), before the records they write into go.
    struct JoinAll {
        std::vector<std::thread>& threads;
        ~JoinAll() {
            for (std::thread& t : threads)
                if (t.joinable()) t.join();
        }
    } joinAll{threads};
    for (int i = 1; i < k; ++i)
        threads.emplace_back([&, i] {
            Session s;
            done[(size_t)i] = openSession(c, &s, &errors[(size_t)i]) &&
                              joinStepSnapshot(s, c.connectionString, &errors[(size_t)i]) && part(s, i);
            closeRead(c, &s);
        });
    done[0] = part(first, 0);
    closeRead(c, &first);
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < k; ++i)
        if (!done[(size_t)i]) {
            *error = errors[(size_t)i];
            return false;
        }
    return joinCopyParts(parts, plan, l, n, recs, warnings, error);
}

}  // namespace

// Read a table into records.
std::shared_ptr<data::StoredData> readTeradataTable(const data::Library& lib, std::string_view member,
                                                    std::string* error) {
    Connection c;
    if (!teradataLibrary(lib.ref, &c)) {
        *error = "The TERADATA library " + lib.ref + " is not assigned.";
        return nullptr;
    }
    Session s;
    // The step's snapshot holder connects while this session does.
    std::thread holder = holdStepSnapshotAsync(c.connectionString);
    const bool opened = openSession(c, &s, error);
    if (holder.joinable()) holder.join();
    if (!opened) return nullptr;
    if (!joinStepSnapshot(s, c.connectionString, error)) {
        closeSession(c, &s);
        return nullptr;
    }
    Relation relation;
    bool found = false;
    std::shared_ptr<data::StoredData> out;
    auto done = [&](const std::string& msg) -> std::shared_ptr<data::StoredData> {
        if (!msg.empty()) *error = msg;
        closeRead(c, &s);
        return msg.empty() ? out : nullptr;
    };
    std::string e;
    if (!findRelation(s, c.schema, member, &relation, &found, &e))
        return done("The table " + std::string(member) + " of the TERADATA library " + lib.ref + " cannot be read: " + e);
    if (!found)
        return done("The table " + std::string(member) + " does not exist in the TERADATA library " + lib.ref +
                    " (database " + c.schema + ").");
    const Relation* rel = &relation;
    // With each column its type's output function: a value of a type made in the database is read
    // as the text that function makes (textOf), never through a cast to text, which the type's
    // owner may have written.
    std::string cols =
        "SELECT a.attname, t.typcategory, a.atttypid, a.atttypmod, coalesce(col_description(a.attrelid, a.attnum), ''), "
        "fn.nspname, f.proname FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
        "JOIN pg_catalog.pg_proc f ON f.oid = t.typoutput JOIN pg_catalog.pg_namespace fn ON fn.oid = f.pronamespace "
        "WHERE a.attrelid = " + rel->oid + " AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum";
    if (!s.exec(cols, &e, true)) return done("The columns of " + std::string(member) + " cannot be read: " + e);
    std::vector<ColumnPlan> plan;
    std::vector<std::string> used, names, serverNames;
    std::vector<bool> characters;   // columns of a character type (text, varchar, character)
    int32_t unresolved = 0;   // columns whose format this host cannot resolve
    Row r;
    int rc;
    while ((rc = s.fetch(&r, &e)) == 1) {
        const std::string& name = *r[0];
        ColumnPlan p;
        int oid = std::atoi(r[2]->c_str()), mod = std::atoi(r[3]->c_str());
        char cat = (*r[1])[0];
        p.numeric = (cat == 'N' && oid != 790) || cat == 'B';   // 790: money prints with its currency
        p.wire = wireOf(oid, p.numeric);
        p.output = builtInType(oid) ? std::string() : sqlName(*r[5]) + "." + sqlName(*r[6]);
        if ((oid == 1042 || oid == 1043) && mod >= 4) p.minLength = mod - 4;
        std::vector<KeyValue> kv = marks(*r[4]);
        std::string kept = markValue(kv, "NAME");
        p.name = hostVariableName(!kept.empty() && sameNoCase(kept, name) ? kept : name, &used);
        if (p.name != name && !sameNoCase(p.name, name)) p.label = name.substr(0, 256);
        if (!markValue(kv, "LABEL").empty()) p.label = markValue(kv, "LABEL");
        p.format = markValue(kv, "FORMAT");
        data::FormatSpec f;
        std::string fe;
        if (!p.format.empty() && !data::parseFormat(p.format, &f, &fe)) {
            p.format.clear();
            ++unresolved;
        }
        plan.push_back(p);
        names.push_back(sqlName(name));
        serverNames.push_back(name);
        characters.push_back(characterType(oid));
    }
    if (rc < 0) return done("The columns of " + std::string(member) + " cannot be read: " + e);
    // The count and the longest texts now; the rows when they are first read (a step that
    // sends its work to the database never reads them).
    std::string from = " FROM " + sqlName(rel->schema) + "." + sqlName(rel->name);
    std::string measure = "SELECT count(*)";
    for (size_t k = 0; k < plan.size(); ++k)
        if (!plan[k].numeric) measure += ", max(octet_length(" + textOf(names[k], plan[k].output) + "))";
    if (!s.exec(measure + from, &e, true) || (rc = s.fetch(&r, &e)) < 0)
        return done("The table " + std::string(member) + " of the TERADATA library " + lib.ref + " cannot be read: " + e);
    if (rc == 0 || r.empty() || !r[0])
        return done("The rows of the table " + std::string(member) + " of the TERADATA library " + lib.ref +
                    " cannot be counted.");
    const int64_t nobs = std::atoll(r[0]->c_str());
    std::vector<size_t> longest(plan.size(), 0);
    for (size_t k = 0, j = 1; k < plan.size(); ++k)
        if (!plan[k].numeric) {
            if (j < r.size() && r[j]) longest[k] = (size_t)std::atoll(r[j]->c_str());
            ++j;
        }
    data::StoredLayout layout = recordLayout(plan, longest);
    layout.view = rel->kind == 'v';
    layout.unresolvedFormats = unresolved;
    // A column kept as text that is not of a character type (an enum, a date, a composite) goes
    // to the server's functions of a push-down as the text the host reads, and a boolean as the
    // number (1 or 0) the host reads, not as themselves: those functions take numbers and texts,
    // and a value of a type made in the database must never pass through its owner's cast.
    for (size_t k = 0; k < layout.vars.size() && k < serverNames.size(); ++k) {
        layout.vars[k].source = serverNames[k];
        if (plan[k].wire == Wire::Text && !characters[k]) layout.vars[k].sourceText = textOf(names[k], plan[k].output);
        else if (plan[k].wire == Wire::Bool) layout.vars[k].sourceText = "pg_catalog.int4(" + names[k] + ")";
    }
    layout.sourceSchema = rel->schema;
    layout.sourceTable = rel->name;
    std::vector<KeyValue> tkv = marks(rel->comment);
    if (!tkv.empty()) {
        layout.label = markValue(tkv, "LABEL");
        layout.type = markValue(tkv, "TYPE").substr(0, 8);
    }
    // The rows travel in the server's binary copy format: numbers as their bytes, no text made
    // and read for them.
    std::string sql = "SELECT ";
    for (size_t i = 0; i < names.size(); ++i) sql += (i ? ", " : "") + wireSelect(names[i], plan[i].wire, plan[i].output);
    sql += from;
    std::string what = "The table " + std::string(member) + " of the TERADATA library " + lib.ref;
    std::string shown = lib.ref + "." + std::string(member);
    // A table's blocks (not a view's) can be read in parts at once.
    const std::string blocks = rel->kind == 'r' || rel->kind == 'm'
                                   ? "SELECT pg_catalog.pg_relation_size(" + rel->oid +
                                         ") / pg_catalog.current_setting('block_size')::bigint"
                                   : std::string();
    out = data::StoredData::deferred(
        std::move(layout), nobs,
        [c, plan, sql, blocks, what, shown](const data::StoredLayout& l, int64_t n, data::RecordBytes* recs,
                                            std::string* error) {
            std::string e;
            std::vector<std::string> warnings;
            const bool ok = readParts(c, plan, sql, blocks, l, n, recs, &warnings, &e);
            if (!ok) {
                *error = what + " cannot be read: " + e;
                return false;
            }
            for (const std::string& w : warnings) theLog().write("%2z" + shown + ": " + w);
            return true;
        });
    return done("");
}

namespace {

// The SQL literal of a value of a record.
std::string literal(const data::StoredVar& v, const uint8_t* rec, bool* nul) {
    if (v.type == 1) {
        double x;
        std::memcpy(&x, rec + v.offset, 8);
        if (std::isnan(x)) return "NULL";
        if (std::isinf(x)) return x > 0 ? "'Infinity'::float8" : "'-Infinity'::float8";
        if (x == 0 && std::signbit(x)) return "'-0'::float8";   // "-0" alone would be the integer 0
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", x);
        return buf;
    }
    std::string_view t((const char*)rec + v.offset, (size_t)v.length);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    if (t.empty()) return "NULL";
    if (t.find('\0') != std::string_view::npos) *nul = true;
    return sqlString(t);
}

}  // namespace

// Write an output data set into its table.
bool writeTeradataTable(data::Dataset& d, std::string* error) {
    std::string full = d.name.libref + "." + d.name.member;
    Connection c;
    if (!teradataLibrary(d.lib.ref, &c)) {
        d.discard();
        *error = "The TERADATA library " + d.lib.ref + " is not assigned: " + full + " was not written.";
        return false;
    }
    Session s;
    std::string e;
    if (!openSession(c, &s, &e)) {
        d.discard();
        *error = "The data set " + full + " was not written: " + e;
        return false;
    }
    auto fail = [&](const std::string& msg) {
        std::string ignored;
        s.exec("ROLLBACK", &ignored, true);
        closeSession(c, &s);
        d.discard();
        *error = "The data set " + full + " was not written to the TERADATA server: " + msg;
        return false;
    };
    if (!s.exec("BEGIN", &e, true)) return fail(e);
    // The relation the member's name stands for is replaced; other names that differ from it
    // only in case are left alone.
    Relation r;
    bool found = false;
    if (!findRelation(s, c.schema, d.name.member, &r, &found, &e)) return fail(e);
    if (found) {
        const char* what = r.kind == 'v' ? nullptr : r.kind == 'm' ? "MATERIALIZED VIEW" : r.kind == 'f' ? "FOREIGN TABLE" : "TABLE";
        if (!what) return fail("the view " + r.schema + "." + r.name + " has its name.");
        if (!s.exec(std::string("DROP ") + what + " " + sqlName(r.schema) + "." + sqlName(r.name), &e, true))
            return fail(e);
    }
    const data::StoredLayout& l = d.layout;
    std::string table = sqlName(c.schema) + "." + sqlName(asciiLower(d.name.member));
    std::string create = "CREATE TABLE " + table + " (";
    for (size_t i = 0; i < l.vars.size(); ++i) {
        const data::StoredVar& v = l.vars[i];
        create += (i ? ", " : "") + sqlName(asciiLower(v.name)) +
                  (v.type == 1 ? " double precision" : " varchar(" + std::to_string(v.length) + ")");
    }
    create += ")";
    if (!s.exec(create, &e, true)) return fail(e);
    for (const data::StoredVar& v : l.vars) {
        std::vector<std::pair<std::string, std::string>> m;
        if (v.name != asciiLower(v.name)) m.emplace_back("NAME", v.name);
        if (!v.format.empty()) m.emplace_back("FORMAT", v.format);
        if (!v.label.empty()) m.emplace_back("LABEL", v.label);
        if (m.empty()) continue;
        std::string sql = "COMMENT ON COLUMN " + table + "." + sqlName(asciiLower(v.name)) + " IS " +
                          sqlString(std::string(kMark) + makeConnectionString(m));
        if (!s.exec(sql, &e, true)) return fail(e);
    }
    if (!l.label.empty() || !l.type.empty()) {
        std::vector<std::pair<std::string, std::string>> m;
        if (!l.label.empty()) m.emplace_back("LABEL", l.label);
        if (!l.type.empty()) m.emplace_back("TYPE", l.type);
        if (!s.exec("COMMENT ON TABLE " + table + " IS " + sqlString(std::string(kMark) + makeConnectionString(m)), &e, true))
            return fail(e);
    }
    // The rows, in batches of a few hundred kilobytes of SQL.
    std::string batch;
    int64_t rowNo = 0;
    bool nul = false;
    std::string failure;
    auto flush = [&]() {
        if (batch.empty()) return true;
        bool ok = s.exec("INSERT INTO " + table + " VALUES " + batch, &failure, true);
        batch.clear();
        return ok;
    };
    bool ok = l.vars.empty() ? true : d.writer->forEachRow(l.reclen, [&](const uint8_t* rec) {
        ++rowNo;
        std::string row = "(";
        for (size_t i = 0; i < l.vars.size(); ++i) row += (i ? ", " : "") + literal(l.vars[i], rec, &nul);
        row += ")";
        if (nul) {
            failure = "observation " + std::to_string(rowNo) + " holds a text with a zero byte, which the server cannot store.";
            return false;
        }
        batch += (batch.empty() ? "" : ", ") + row;
        return batch.size() < 256 * 1024 || flush();
    }, &e);
    if (!ok || !flush()) return fail(failure.empty() ? e : failure);
    if (!s.exec("COMMIT", &e, true)) return fail(e);
    closeSession(c, &s);
    d.discard();
    theLog().write(format("%%3zThe table %s of the TERADATA library %s has %lld rows and %d columns.",
                          asciiLower(d.name.member).c_str(), d.lib.ref.c_str(), (long long)d.rec.nobs,
                          (int)l.vars.size()));
    return true;
}

}  // namespace zavh::db
