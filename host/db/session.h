// A session with the database server of a TERADATA library, through the table-services driver
// vqedcm (loaded by name through the host toolkit, like any caller of the driver does). The
// host's TERADATA engine, PROC SQL's pass-through and the tests use it.
//
// Every error text is the driver's diagnostics, with the password masked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zav/vqts.h"

namespace zavh::db {

struct ResultColumn {
    std::string name;        // as the server names it (UTF-8)
    int sqlType = 0;         // VQTS_SQL_*
    int64_t size = 0;        // column size (characters, digits or bytes)
    int digits = 0;          // decimal digits
};

using Row = std::vector<std::optional<std::string>>;   // values as text, nullopt for NULL

// Where a session looks up the names a statement does not qualify. Trusted: pg_catalog, syslib
// and the session's temporary schema only (kTrustedSearchPath), for the host's own statements,
// which name each table with its schema; User: the DATABASE= schema (else the user's own),
// public and syslib, for the SQL a user passes through (PROC SQL).
enum class SearchPath { Trusted, User };

class Session {
public:
    Session() = default;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Connect with a connection string; false with the reason (password masked). With reuse,
    // while a step runs, the driver may hand over a session an earlier connection of the string
    // closed (reset as a new login would be), and keeps this one's for the next after close
    // (VQTS_ATTR_REUSE); without, the session is a login of its own, ended by close.
    bool connect(std::string_view connectionString, std::string* error, bool reuse = true,
                 SearchPath path = SearchPath::Trusted);
    bool connected() const { return conn_ != nullptr && connected_; }
    // The search path it was connected with.
    SearchPath searchPath() const { return path_; }
    // Execute SQL text: Teradata text is rewritten by the driver; native runs it as it stands.
    // False with the server's message.
    bool exec(std::string_view sql, std::string* error, bool native = false);
    // The result columns of the last text (none after a statement without rows).
    std::vector<ResultColumn> columns();
    // The next row of the result: 1 a row, 0 no more rows, -1 a failure (*error).
    int fetch(Row* row, std::string* error);
    // The next row without reading its values: 1 a row, 0 no more rows, -1 a failure (*error).
    int next(std::string* error);
    // A value of the current row as a C type (VQTS_C_*) into a buffer (cut to its size);
    // *length gets the value's full length in bytes, VQTS_NULL_DATA for NULL. False with the
    // driver's message.
    bool value(int column, int ctype, void* buffer, int64_t size, int64_t* length, std::string* error);
    // Run a query (native SQL, as it stands) and hand its rows, in the server's binary copy
    // format, to sink piece by piece as they arrive; sink returns false to stop. False with the
    // server's message (or the stop's).
    template <class Sink>
    bool copyOut(const std::string& query, Sink& sink, std::string* error) {
        return copyOut(query, [](void* cx, const char* d, int64_t n) { return (*static_cast<Sink*>(cx))(d, n) ? 0 : 1; },
                       &sink, error);
    }
    bool copyOut(const std::string& query, VQTSCopyFn sink, void* context, std::string* error);
    // The number of result columns of the last text.
    int resultColumns() const { return ncols_; }
    // Rows of the last text (fetched or affected; -1 when the server does not say).
    int64_t rowCount();
    // The informational diagnostics of the last text (server notes and warnings).
    const std::vector<std::string>& notes() const { return notes_; }
    // Close the connection (also done by the destructor).
    void close();

private:
    std::string diagnostics(VQTSHANDLE* h, int getDiagRecOp);
    VQTSHANDLE* env_ = nullptr;
    VQTSHANDLE* conn_ = nullptr;
    VQTSHANDLE* stmt_ = nullptr;
    bool connected_ = false;
    SearchPath path_ = SearchPath::Trusted;
    int ncols_ = 0;
    std::vector<std::string> notes_;
};

// The driver's extension object (loaded once per process); null with *error when it cannot be
// loaded.
void** tableServicesDriver(std::string* error);
// End the sessions the driver keeps for reuse (when a step ends; nothing when it was never loaded).
void endIdleSessions();

}  // namespace zavh::db
