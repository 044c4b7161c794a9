// TERADATA libraries and the connections made from LIBNAME and CONNECT TO options.
#include "host/db/libname.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/strings.h"
#include "host/data/dataset_api.h"
#include "host/data/library.h"
#include "host/db/sqltext.h"
#include "zav/casenames.h"

namespace zavh::db {

namespace {

// Options of the engine: the name, the name it is kept under (aliases share one), and what it
// becomes in the connection string ("" none).
struct OptionDef {
    const char* name;
    const char* canonical;
    const char* key;
};
const OptionDef kOptions[] = {
    {"SERVER", "SERVER", "SERVER"}, {"TDPID", "SERVER", "SERVER"}, {"HOST", "SERVER", "SERVER"},
    {"PORT", "PORT", "PORT"},
    {"USER", "USER", "UID"}, {"UID", "USER", "UID"}, {"USERNAME", "USER", "UID"},
    {"PASSWORD", "PASSWORD", "PWD"}, {"PWD", "PASSWORD", "PWD"}, {"PW", "PASSWORD", "PWD"},
    {"PASS", "PASSWORD", "PWD"},
    {"DATABASE", "DATABASE", "DATABASE"}, {"DB", "DATABASE", "DATABASE"},
    {"DBNAME", "DBNAME", "DBNAME"},
    {"CONNECT_TIMEOUT", "CONNECT_TIMEOUT", "TIMEOUT"}, {"TIMEOUT", "CONNECT_TIMEOUT", "TIMEOUT"},
    {"SCHEMA", "SCHEMA", ""}, {"DBCONINIT", "DBCONINIT", ""}, {"DBCONTERM", "DBCONTERM", ""},
    {"ACCOUNT", "ACCOUNT", ""}, {"MODE", "MODE", ""}, {"DBZAVLABEL", "DBZAVLABEL", ""},
    {"DBCONDITION", "DBCONDITION", ""}, {"DBFORCE", "DBFORCE", ""}, {"DBTYPE", "DBTYPE", ""},
    {"DBNULL", "DBNULL", ""}, {"NULLCHAR", "NULLCHAR", ""}, {"NULLCHARVAL", "NULLCHARVAL", ""},
    {"DBGEN_NAME", "DBGEN_NAME", ""}, {"PRESERVE_COL_NAMES", "PRESERVE_COL_NAMES", ""},
    {"PRESERVE_TAB_NAMES", "PRESERVE_TAB_NAMES", ""}, {"PRESERVE_NAMES", "PRESERVE_NAMES", ""},
    {"CONNECTION", "CONNECTION", ""}, {"CONNECTION_GROUP", "CONNECTION_GROUP", ""},
    {"DBMSTEMP", "DBMSTEMP", ""}, {"SQLGENERATION", "SQLGENERATION", ""},
};

std::mutex g_mu;
// The TERADATA libraries by upper-case libref.
std::map<std::string, Connection>& libraries() {
    static std::map<std::string, Connection> m;
    return m;
}

// The first word of a text and the rest after it.
std::string_view firstWord(std::string_view t, std::string_view* rest) {
    size_t i = 0;
    while (i < t.size() && std::isspace((unsigned char)t[i])) ++i;
    size_t b = i;
    while (i < t.size() && !std::isspace((unsigned char)t[i])) ++i;
    *rest = t.substr(i);
    return t.substr(b, i - b);
}

}  // namespace

// Make a connection from options.
bool connectionFromOptions(const std::vector<KeyValue>& options, Connection* out, std::string* error) {
    *out = Connection{};
    std::map<std::string, std::string> byKey;   // connection-string key -> value
    std::vector<std::string> given;
    for (const KeyValue& kv : options) {
        const OptionDef* def = nullptr;
        for (const OptionDef& d : kOptions)
            if (sameNoCase(kv.key, d.name)) def = &d;
        if (!def) {
            *error = "The option " + upperCase(kv.key) + " is not known for a TERADATA connection.";
            return false;
        }
        if (std::find(given.begin(), given.end(), def->canonical) != given.end()) {
            *error = "The option " + std::string(def->canonical) + " is given twice.";
            return false;
        }
        given.push_back(def->canonical);
        out->options.emplace_back(def->canonical, kv.value);
        if (*def->key) byKey[def->key] = kv.value;
    }
    auto opt = [&](const char* name) {
        for (const auto& [n, v] : out->options)
            if (n == name) return v;
        return std::string();
    };
    std::string timeout = opt("CONNECT_TIMEOUT");
    if (!timeout.empty() && (timeout.find_first_not_of("0123456789") != std::string::npos || timeout.size() > 5)) {
        *error = "CONNECT_TIMEOUT= must be a whole number of seconds.";
        return false;
    }
    std::vector<std::pair<std::string, std::string>> cs, co;
    static const std::pair<const char*, const char*> kOrder[] = {
        {"SERVER", "server"}, {"PORT", "port"}, {"UID", "user"}, {"PWD", "password"},
        {"DATABASE", "database"}, {"DBNAME", "dbname"}, {"TIMEOUT", "connect_timeout"}};
    for (auto [key, option] : kOrder) {
        auto it = byKey.find(key);
        if (it == byKey.end() || it->second.empty()) continue;
        cs.emplace_back(key, it->second);
        co.emplace_back(option, it->second);
    }
    out->connectionString = makeConnectionString(cs);
    out->connectOptions = makeOptionList(co);
    out->maskedOptions = maskPasswords(out->connectOptions);
    out->server = opt("SERVER");
    out->user = opt("USER");
    out->database = asciiLower(opt("DATABASE"));
    std::string schema = opt("SCHEMA");
    if (schema.empty()) schema = opt("DATABASE");
    out->schema = asciiLower(schema);
    out->conInit = opt("DBCONINIT");
    out->conTerm = opt("DBCONTERM");
    return true;
}

namespace {

// Run a statement the user wrote for the library's sessions (DBCONINIT=, DBCONTERM=) as SQL a
// user passes through: a session of the host's own statements takes the user's search path for
// it and its own again after it.
bool runUserStatement(const Connection& c, Session* s, SearchPath path, const std::string& sql, std::string* error) {
    if (path == SearchPath::User) return s->exec(sql, error);
    std::string ignored;
    const bool ok = s->exec(userSearchPathStatement(c.database), error, true) && s->exec(sql, error);
    s->exec(std::string("SET search_path TO ") + kTrustedSearchPath, &ignored, true);
    return ok;
}

}  // namespace

// Open a session of a connection. A library with DBCONINIT= or DBCONTERM= gets a login per session
// (its statements run on a session of their own, as the user wrote them for); the others may,
// while a step runs, take a session the driver keeps (Session::connect).
bool openSession(const Connection& c, Session* s, std::string* error, SearchPath path) {
    if (!s->connect(c.connectionString, error, c.conInit.empty() && c.conTerm.empty(), path)) return false;
    if (!c.conInit.empty() && !runUserStatement(c, s, path, c.conInit, error)) {
        *error = "DBCONINIT= failed: " + *error;
        s->close();
        return false;
    }
    return true;
}

// Close a session of a connection.
void closeSession(const Connection& c, Session* s) {
    std::string e;
    if (s->connected() && !c.conTerm.empty() && !runUserStatement(c, s, s->searchPath(), c.conTerm, &e))
        theLog().write("%2zDBCONTERM= failed: " + e);
    s->close();
}

// Does a LIBNAME statement name this engine (its second word)?
bool libnameEngineIs(std::string_view text, std::string_view engine) {
    std::string_view rest;
    firstWord(text, &rest);
    std::string_view e = firstWord(rest, &rest);
    return sameNoCase(e, engine);
}

// LIBNAME ref TERADATA options.
bool assignTeradataLibrary(const ProgramItem& it) {
    std::string_view t = std::string_view(it.text).substr(std::min<size_t>(7, it.text.size()));
    auto fail = [&](const std::string& msg) {
        theLog().write(format("%%1zline %i: %s", it.line, maskPasswords(msg).c_str()));
        return false;
    };
    std::string_view rest;
    std::string ref(firstWord(t, &rest));
    firstWord(rest, &rest);
    if (!data::validLibref(ref))
        return fail("The libref \"" + ref +
                    "\" is not valid: a libref is 1 to 8 letters, digits or underscores, not starting with a digit.");
    std::string u = upperCase(ref);
    if (u == "WORK") return fail("The WORK library cannot be reassigned.");
    std::vector<KeyValue> opts;
    std::string err;
    Connection c;
    if (!parseOptionList(rest, &opts, &err) || !connectionFromOptions(opts, &c, &err))
        return fail("The TERADATA library " + u + " cannot be assigned: " + err);
    Session s;
    if (!openSession(c, &s, &err)) return fail("The TERADATA library " + u + " cannot be assigned: " + err);
    // The schema of the tables: the one named (it must exist; a name that differs from others
    // only in case is resolved as every name the host looks up, zav/casenames.h), else the first a
    // user's path would give: the user's own, else public (one the user may use).
    std::string sql = c.schema.empty()
                          ? "SELECT n.nspname FROM pg_catalog.pg_namespace n WHERE n.nspname IN (current_user, 'public') "
                            "AND has_schema_privilege(n.oid, 'USAGE') ORDER BY n.nspname = 'public' LIMIT 1"
                          : "SELECT nspname FROM pg_catalog.pg_namespace WHERE lower(nspname) = lower(" +
                                sqlString(c.schema) + ") ORDER BY nspname";
    std::vector<std::string> held;
    Row row;
    int rc = 0;
    bool ok = s.exec(sql, &err, true);
    while (ok && (rc = s.fetch(&row, &err)) == 1)
        if (!row.empty() && row[0]) held.push_back(*row[0]);
    closeSession(c, &s);
    if (!ok || rc < 0) return fail("The TERADATA library " + u + " cannot be assigned: " + err);
    std::string schema = held.empty() ? std::string() : held[0];
    const zavnames::Pick pick = !c.schema.empty() ? zavnames::pick(c.schema, held, &schema)
                                : held.empty()    ? zavnames::Pick::None
                                                  : zavnames::Pick::Found;
    if (pick == zavnames::Pick::Several)
        return fail("The TERADATA library " + u + " cannot be assigned: the database " + c.schema +
                    " stands for several schemas of the server that differ only in case (" +
                    zavnames::listed(c.schema, held) + "); have all but one renamed.");
    if (pick == zavnames::Pick::None) {
        return fail("The TERADATA library " + u + " cannot be assigned: " +
                    (c.schema.empty() ? std::string("the user has no database of its own; name one with DATABASE=.")
                                      : "the database " + c.schema + " does not exist on the server."));
    }
    c.schema = schema;
    // Its own folder under WORK holds what is being written to it.
    std::string dir = data::libraryDir("WORK");
    if (dir.empty()) return fail("The TERADATA library " + u + " cannot be assigned: the WORK library could not be made.");
    dir += "/_td_" + asciiLower(u);
    mkdir(dir.c_str(), 0700);
    if (!data::assignLibrary(u, dir, data::Engine::Teradata, &err)) return fail(err);
    {
        std::lock_guard<std::mutex> g(g_mu);
        libraries()[u] = c;
    }
    theLog().write(format("%%3zLibref %s was assigned to the TERADATA server %s as user %s (tables of database %s).",
                          u.c_str(), c.server.empty() ? "(the default)" : c.server.c_str(),
                          c.user.empty() ? "(the default)" : c.user.c_str(), c.schema.c_str()));
    return true;
}

// The connection of a TERADATA library.
bool teradataLibrary(std::string_view ref, Connection* out) {
    const Connection* c = teradataConnection(ref);
    if (!c) return false;
    std::lock_guard<std::mutex> g(g_mu);
    *out = *c;
    return true;
}

// The record of an assigned TERADATA library.
const Connection* teradataConnection(std::string_view ref) {
    data::Library l;
    std::string e;
    if (!data::findLibrary(ref, &l, &e) || l.engine != data::Engine::Teradata) return nullptr;
    std::lock_guard<std::mutex> g(g_mu);
    auto it = libraries().find(upperCase(ref));
    return it == libraries().end() ? nullptr : &it->second;
}

}  // namespace zavh::db
