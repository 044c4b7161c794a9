// A session through the table-services driver.
#include "host/db/session.h"

#include <mutex>

#include "host/core/format.h"
#include "host/core/modules.h"
#include "host/core/vector.h"
#include "host/db/connstr.h"

namespace zavh::db {

namespace {

// Runs SQL through a driver that is loaded once per process and reached by handles: call() passes
// a handle, an operation code and the arguments on, and ok() judges the return code. A session
// owns three nested handles, environment, connection and statement, which connect() makes in that
// order and close() frees in reverse. exec() then runs each text on the one statement handle and
// sets ncols_, the loop bound of columns() and fetch(). When a connect or a statement call fails,
// diagnostics() reads the reason from the handle concerned.
template <class Fn, class... A>
int call(VQTSHANDLE* h, int op, A... args) {
    return vqtsCall<Fn>(h, op, args...);
}

bool ok(int rc) { return vqtsOk(rc); }

}  // namespace

namespace {
// Guards g_driver, which is set once and never cleared, so a copy taken under the lock stays
// current after it is released.
std::mutex g_driverMu;
void** g_driver = nullptr;
}  // namespace

// The driver, loaded once.
void** tableServicesDriver(std::string* error) {
    std::lock_guard<std::mutex> g(g_driverMu);
    // A failed load leaves the pointer null, so the next call tries again; once loaded, the same
    // pointer is handed out and *error is not touched.
    if (!g_driver) g_driver = loadExtension(toolkit(), u"vqedcm", nullptr);
    if (!g_driver) *error = "The table-services driver vqedcm cannot be loaded.";
    return g_driver;
}

void endIdleSessions() {
    void** ext;
    {
        // Only the pointer is copied under the lock; the driver runs without it, so a session
        // connecting on another thread does not wait here for the idle ones to end.
        std::lock_guard<std::mutex> g(g_driverMu);
        ext = g_driver;
    }
    if (ext && ext[VQTS_EXT_ENDIDLE]) reinterpret_cast<VQTSEndIdleFn>(ext[VQTS_EXT_ENDIDLE])(ext);
}

Session::~Session() { close(); }

// The texts of a handle's diagnostic records, joined by "; ".
std::string Session::diagnostics(VQTSHANDLE* h, int op) {
    std::string all;
    // Records are numbered from 1 and read until the driver yields no more: records a and b give
    // "a; b". op has to match the kind of handle, as connections and statements have separate
    // codes.
    for (int i = 1;; ++i) {
        char16_t state[6] = {};
        char16_t text[1000];
        int32_t native = 0, len = 0;
        int rc = call<VQTSGetDiagRecFn>(h, op, i, state, &native, text, 1000, &len);
        if (!ok(rc)) break;
        std::string t = toUtf8(std::u16string_view(text, u16len(text)));
        all += (all.empty() ? "" : "; ") + t;
    }
    return all.empty() ? "The driver gave no reason." : all;
}

bool Session::connect(std::string_view cs, std::string* error, bool reuse, SearchPath path) {
    // Ends an earlier connection first; otherwise its handles would be overwritten below and never
    // freed.
    close();
    path_ = path;
    void** ext = tableServicesDriver(error);
    if (!ext) return false;
    // No handle exists yet to pass to call(), so the environment's allocator is taken straight
    // from the extension's table.
    auto alloc = reinterpret_cast<VQTSAllocEnvFn>(ext[VQTS_EXT_ALLOCENV]);
    if (!ok(alloc(ext, &env_, 0)) ||
        !ok(call<VQTSAllocFn>(env_, VQTS_ENV_ALLOCCONNECT, &conn_, 0))) {
        *error = "The table-services driver could not make a connection handle.";
        close();
        return false;
    }
    // Both attributes are set before the driver connects, since they shape the login itself.
    if (!reuse) call<VQTSSetAttrFn>(conn_, VQTS_CONN_SETATTR, VQTS_ATTR_REUSE, (intptr_t)0, -5);
    if (path == SearchPath::User) call<VQTSSetAttrFn>(conn_, VQTS_CONN_SETATTR, VQTS_ATTR_USER_PATH, (intptr_t)1, -5);
    std::u16string w = toUtf16(cs);
    char16_t out[1024];
    int32_t outlen = 0;
    int rc = call<VQTSDriverConnectFn>(conn_, VQTS_CONN_DRIVERCONNECT, (void*)nullptr, w.c_str(), (int)w.size(), out,
                                       1024, &outlen, 0);
    // The diagnostics belong to conn_, so they have to be read before close() frees it.
    if (!ok(rc)) {
        *error = maskPasswords(diagnostics(conn_, VQTS_CONN_GETDIAGREC));
        close();
        return false;
    }
    // Set before the statement handle is made, so that a failure there still makes close()
    // disconnect.
    connected_ = true;
    if (!ok(call<VQTSAllocFn>(conn_, VQTS_CONN_ALLOCSTMT, &stmt_, 0))) {
        *error = "The table-services driver could not make a statement handle.";
        close();
        return false;
    }
    return true;
}

bool Session::exec(std::string_view sql, std::string* error, bool native) {
    // Reset before anything can fail: after a failed text, columns() is empty and no earlier note
    // is left.
    notes_.clear();
    ncols_ = 0;
    if (!stmt_) {
        *error = "The session is not connected.";
        return false;
    }
    // Set for each text, because native and Teradata texts share this statement handle and the
    // previous choice would otherwise carry over.
    call<VQTSSetAttrFn>(stmt_, VQTS_STMT_SETATTR, VQTS_ATTR_NOSCAN, (intptr_t)(native ? 1 : 0), -5);
    std::u16string w = toUtf16(sql);
    int rc = call<VQTSExecDirectFn>(stmt_, VQTS_STMT_EXECDIRECT, w.c_str(), (int)w.size());
    if (!ok(rc)) {
        *error = diagnostics(stmt_, VQTS_STMT_GETDIAGREC);
        return false;
    }
    if (rc == VQTS_SUCCESS_INFO) {
        std::string d = diagnostics(stmt_, VQTS_STMT_GETDIAGREC);
        notes_.push_back(d);
    }
    int32_t n = 0;
    call<VQTSNumResultColsFn>(stmt_, VQTS_STMT_NUMRESULTCOLS, &n);
    ncols_ = n;
    return true;
}

std::vector<ResultColumn> Session::columns() {
    std::vector<ResultColumn> v;
    for (int i = 1; i <= ncols_; ++i) {
        char16_t name[1000];
        int32_t len = 0, type = 0, digits = 0, nullable = 0;
        int64_t size = 0;
        call<VQTSDescribeColFn>(stmt_, VQTS_STMT_DESCRIBECOL, i, name, 1000, &len, &type, &size, &digits, &nullable);
        ResultColumn c;
        c.name = toUtf8(std::u16string_view(name, u16len(name)));
        c.sqlType = type;
        c.size = size;
        c.digits = digits;
        v.push_back(c);
    }
    return v;
}

int Session::fetch(Row* row, std::string* error) {
    // Each value starts as nullopt, so a NULL column needs no step of its own below.
    row->assign((size_t)ncols_, std::nullopt);
    int rc = call<VQTSFetchFn>(stmt_, VQTS_STMT_FETCH);
    if (rc == VQTS_NO_DATA) return 0;
    if (!ok(rc)) {
        *error = diagnostics(stmt_, VQTS_STMT_GETDIAGREC);
        return -1;
    }
    std::string buf(256, '\0');
    for (int i = 1; i <= ncols_; ++i) {
        int64_t ind = 0;
        rc = call<VQTSGetDataFn>(stmt_, VQTS_STMT_GETDATA, i, VQTS_C_CHAR, (void*)buf.data(), (int64_t)buf.size(), &ind);
        // A cut value reports its full length in ind. For 1000 bytes the 256-byte buffer grows to
        // 1000 and the same column is read again; the larger buffer then serves the remaining
        // columns.
        if (rc == VQTS_SUCCESS_INFO && ind > (int64_t)buf.size()) {
            buf.resize((size_t)ind);
            rc = call<VQTSGetDataFn>(stmt_, VQTS_STMT_GETDATA, i, VQTS_C_CHAR, (void*)buf.data(), (int64_t)buf.size(),
                                     &ind);
        }
        if (!ok(rc)) {
            *error = diagnostics(stmt_, VQTS_STMT_GETDIAGREC);
            return -1;
        }
        if (ind != VQTS_NULL_DATA) (*row)[(size_t)i - 1] = std::string(buf.data(), (size_t)ind);
    }
    return 1;
}

int Session::next(std::string* error) {
    // Advances as fetch() does but leaves the values with the driver, for value() to read column
    // by column.
    int rc = call<VQTSFetchFn>(stmt_, VQTS_STMT_FETCH);
    if (rc == VQTS_NO_DATA) return 0;
    if (!ok(rc)) {
        *error = diagnostics(stmt_, VQTS_STMT_GETDIAGREC);
        return -1;
    }
    return 1;
}

bool Session::value(int column, int ctype, void* buffer, int64_t size, int64_t* length, std::string* error) {
    int rc = call<VQTSGetDataFn>(stmt_, VQTS_STMT_GETDATA, column, ctype, buffer, size, length);
    if (!ok(rc)) {
        *error = diagnostics(stmt_, VQTS_STMT_GETDIAGREC);
        return false;
    }
    return true;
}

bool Session::copyOut(const std::string& query, VQTSCopyFn sink, void* context, std::string* error) {
    // The rows go to the sink, so columns() has nothing to describe afterwards.
    ncols_ = 0;
    int rc = call<VQTSCopyOutFn>(stmt_, VQTS_STMT_COPYOUT, query.c_str(), sink, context);
    if (!ok(rc)) {
        *error = diagnostics(stmt_, VQTS_STMT_GETDIAGREC);
        return false;
    }
    return true;
}

int64_t Session::rowCount() {
    int64_t n = -1;
    call<VQTSRowCountFn>(stmt_, VQTS_STMT_ROWCOUNT, &n);
    return n;
}

void Session::close() {
    // Children go before parents. A connection that never logged in is freed without a disconnect,
    // and nulling each handle makes a second close(), such as the destructor's, do nothing.
    if (stmt_) call<VQTSFreeFn>(stmt_, VQTS_STMT_FREE);
    stmt_ = nullptr;
    if (conn_ && connected_) call<VQTSFreeFn>(conn_, VQTS_CONN_DISCONNECT);
    if (conn_) call<VQTSFreeFn>(conn_, VQTS_CONN_FREE);
    conn_ = nullptr;
    if (env_) call<VQTSFreeFn>(env_, VQTS_ENV_FREE);
    env_ = nullptr;
    connected_ = false;
    ncols_ = 0;
}

}  // namespace zavh::db
