// The table-services session of the in-database client.
#include "indb/zvqts.h"

#include "frame/support/messages.h"
#include "indb/wide.h"
#include "indb/zuwattr.h"
#include "zav/calls.h"

namespace {

// The texts of a handle's diagnostic records, joined by "; ".
std::string diagnostics(VQTSHANDLE* h, int op) {
    std::string all;
    for (int i = 1; i < 20; ++i) {
        char16_t state[6] = {};
        char16_t text[1000];
        int32_t native = 0, len = 0;
        if (!vqtsOk(vqtsCall<VQTSGetDiagRecFn>(h, op, i, state, &native, text, 1000, &len))) break;
        if (len > 999) len = 999;
        all += (all.empty() ? "" : "; ") + zsqlnarrow(std::u16string_view(text, (size_t)len));
    }
    return all.empty() ? "The driver gave no reason." : all;
}

// A trace line of the session (debug switch -zvqts).
template <class... A>
void trace(const ZVQTS* s, const char* fmt, A... a) {
    if (s->trace) xlogf(fmt, a...);
}

// A text of the driver's information (empty when the driver has none).
std::string infoText(ZVQTS* s, int code) {
    char16_t buf[1000];
    int32_t bytes = 0;
    if (!vqtsOk(vqtsCall<VQTSGetInfoFn>(s->conn, VQTS_CONN_GETINFO, code, (void*)buf, 2000, &bytes)) || bytes / 2 <= 0)
        return std::string();
    return zsqlnarrow(std::u16string_view(buf, (size_t)std::min(bytes / 2, 999)));
}

// A number of the driver's information: 32-bit (wide false) or 64-bit; false when it has none.
bool infoNumber(ZVQTS* s, int code, bool wide, int64_t* value) {
    int32_t bytes = 0, n32 = 0;
    int64_t n64 = 0;
    const int rc = wide ? vqtsCall<VQTSGetInfoFn>(s->conn, VQTS_CONN_GETINFO, code, (void*)&n64, -9, &bytes)
                        : vqtsCall<VQTSGetInfoFn>(s->conn, VQTS_CONN_GETINFO, code, (void*)&n32, -5, &bytes);
    if (!vqtsOk(rc)) return false;
    *value = wide ? n64 : n32;
    return true;
}

// The driver's facts: schema, database and driver names, transaction capability, the longest
// statement; the report of every fact under the trace.
void driverInformation(ZVQTS* s) {
    s->schemaName = infoText(s, VQTS_INFO_SCHEMA_NAME);
    s->databaseName = infoText(s, VQTS_INFO_DATABASE_NAME);
    s->driverName = infoText(s, VQTS_INFO_DRIVER_NAME);
    trace(s, "zvqtsi: Is the driver or DBMS transaction capable?");
    int64_t v = 0;
    s->txnCapable = infoNumber(s, VQTS_INFO_TXN_CAPABLE, false, &v) && v != 0;
    if (s->detail) zmsgnum(s->txnCapable ? (int)0x83BFC1A6 : (int)0x83BFC1A7, s->driverName.c_str());
    s->maxStatement = infoNumber(s, VQTS_INFO_MAX_STATEMENT_LEN, true, &v) ? v : 0;
    if (s->detail && s->maxStatement > 0) zmsgnum((int)0x83BFC1A8, (long long)s->maxStatement);
    if (!s->trace) return;
    static const std::pair<int, const char*> kTexts[] = {
        {VQTS_INFO_DATABASE_NAME, "Database name=%*.*s"}, {VQTS_INFO_SCHEMA_NAME, "Schema name=%*.*s"},
        {VQTS_INFO_SERVER_NAME, "Server name=%*.*s"},     {VQTS_INFO_DBMS_NAME, "DBMS name=%*.*s"},
        {VQTS_INFO_DBMS_VER, "DBMS version=%*.*s"},       {VQTS_INFO_DRIVER_NAME, "Driver name=%*.*s"},
        {VQTS_INFO_DRIVER_VER, "Driver version=%*.*s"}};
    for (auto [code, line] : kTexts) {
        const std::string t = infoText(s, code);
        xlogf(line, (int)t.size(), (int)t.size(), t.c_str());
    }
    static const std::pair<int, const char*> kNumbers[] = {
        {VQTS_INFO_MAX_CHAR_LITERAL_LEN, "MAX_CHAR_LITERAL_LEN=%llu"},
        {VQTS_INFO_MAX_COLUMN_NAME_LEN, "MAX_COLUMN_NAME_LEN=%llu"},
        {VQTS_INFO_MAX_COLUMNS_IN_GROUP_BY, "MAX_COLUMNS_IN_GROUP_BY=%llu"},
        {VQTS_INFO_MAX_COLUMNS_IN_ORDER_BY, "MAX_COLUMNS_IN_ORDER_BY=%llu"},
        {VQTS_INFO_MAX_COLUMNS_IN_SELECT, "MAX_COLUMNS_IN_SELECT=%llu"},
        {VQTS_INFO_MAX_COLUMNS_IN_TABLE, "MAX_COLUMNS_IN_TABLE=%llu"},
        {VQTS_INFO_MAX_DRIVER_CONNECTIONS, "MAX_DRIVER_CONNECTIONS=%llu"},
        {VQTS_INFO_MAX_IDENTIFIER_LEN, "MAX_IDENTIFIER_LEN=%llu"},
        {VQTS_INFO_MAX_PROCEDURE_NAME_LEN, "MAX_PROCEDURE_NAME_LEN=%llu"},
        {VQTS_INFO_MAX_SCHEMA_NAME_LEN, "MAX_SCHEMA_NAME_LEN=%llu"},
        {VQTS_INFO_MAX_TABLE_NAME_LEN, "MAX_TABLE_NAME_LEN=%llu"},
        {VQTS_INFO_MAX_USER_NAME_LEN, "MAX_USER_NAME_LEN=%llu"},
        {VQTS_INFO_ZAV_FORMATS, "ZAV_FORMATS=%llu"}};
    for (auto [code, line] : kNumbers)
        if (infoNumber(s, code, false, &v)) xlogf(line, (unsigned long long)v);
    if (infoNumber(s, VQTS_INFO_MAX_ROW_SIZE, true, &v)) xlogf("MAX_ROW_SIZE=%lli", (long long)v);
    static const char* kTxn[] = {"VQTS_TC_NONE", "VQTS_TC_DML", "VQTS_TC_ALL", "VQTS_TC_DDL_COMMIT",
                                 "VQTS_TC_DDL_IGNORE"};
    if (infoNumber(s, VQTS_INFO_TXN_CAPABLE, false, &v)) xlogf("TXN_CAPABLE=%s", v >= 0 && v <= 4 ? kTxn[v] : "???");
}

}  // namespace

// Open a session.
int zvqtsc(ZVQTS* s, const std::string& connection) {
    zvqtse(s);
    s->trace = zdbgopt("-zvqts");
    trace(s, "*** begin zvqtsi ***");
    trace(s, "zvqtsi: Load the VQTS extension.");
    s->ext = vqExtensionLoad(ztoolkit(), u"vqedcm", 6, nullptr);
    if (!s->ext) {
        s->diag = "The table-services driver vqedcm cannot be loaded.";
        return 1;
    }
    trace(s, "zvqtsi: VQTS extension has been loaded.");
    trace(s, "zvqtsi: Allocate an environment handle.");
    auto alloc = reinterpret_cast<VQTSAllocEnvFn>(s->ext[VQTS_EXT_ALLOCENV]);
    if (!vqtsOk(alloc(s->ext, &s->env, 0)) ||
        !vqtsOk(vqtsCall<VQTSAllocFn>(s->env, VQTS_ENV_ALLOCCONNECT, &s->conn, 0))) {
        s->diag = "The table-services driver could not make a connection handle.";
        zvqtse(s);
        return 1;
    }
    trace(s, "zvqtsi: Connection handle has been allocated.");
    // Autocommit before the connection is made.
    vqtsCall<VQTSSetAttrFn>(s->conn, VQTS_CONN_SETATTR, VQTS_ATTR_AUTOCOMMIT, (intptr_t)(s->autocommit ? 1 : 0), -5);
    if (s->detail) zmsgnum(s->autocommit ? (int)0x83BFC1A4 : (int)0x83BFC1A5);
    std::u16string w = zsqlwide(connection);
    if (s->trace) {
        const std::string masked = zsqlnarrow(zuwmask(w));   // never the password
        xlogf("zvqtsi: Connection string =  %*.*s", (int)masked.size(), (int)masked.size(), masked.c_str());
    }
    char16_t out[1024];
    int32_t outlen = 0;
    if (!vqtsOk(vqtsCall<VQTSDriverConnectFn>(s->conn, VQTS_CONN_DRIVERCONNECT, (void*)nullptr, w.c_str(),
                                               (int)w.size(), out, 1024, &outlen, 0))) {
        s->diag = diagnostics(s->conn, VQTS_CONN_GETDIAGREC);
        zvqtse(s);
        return 1;
    }
    s->connected = true;
    trace(s, "zvqtsi: Connection made.");
    trace(s, "zvqtsi: Allocate a statement handle.");
    if (!vqtsOk(vqtsCall<VQTSAllocFn>(s->conn, VQTS_CONN_ALLOCSTMT, &s->stmt, 0))) {
        s->diag = "The table-services driver could not make a statement handle.";
        zvqtse(s);
        return 1;
    }
    trace(s, "zvqtsi: Statement handle has been allocated.");
    driverInformation(s);
    trace(s, "*** end zvqtsi ***");
    return 0;
}

// Run SQL text.
int zvqtsq(ZVQTS* s, const std::string& sql) {
    s->ncols = 0;
    s->nrows = -1;
    trace(s, "*** begin zvqtsq ***");
    const int len = (int)sql.size();
    if (s->detail) zmsgnum((int)0x83BFC1BA, len, len, sql.c_str());
    if (!s->stmt) {
        s->diag = "The session is not connected.";
        zmsgnum((int)0x83BFC1B8, s->name.c_str());
        return 1;
    }
    trace(s, "zvqtsq: Close statement cursor.");
    vqtsCall<VQTSCloseCursorFn>(s->stmt, VQTS_STMT_CLOSECURSOR, 0);
    trace(s, "zvqtsq: Execute direct.");
    std::u16string w = zsqlwide(sql);
    if (!vqtsOk(vqtsCall<VQTSExecDirectFn>(s->stmt, VQTS_STMT_EXECDIRECT, w.c_str(), (int)w.size()))) {
        s->diag = diagnostics(s->stmt, VQTS_STMT_GETDIAGREC);
        if (s->reportInfo) zmsgnum((int)0x83BFC1BB, len, len, len, sql.c_str());
        return 1;
    }
    if (s->reportInfo) zmsgnum((int)0x83BFC1BC, s->name.c_str());
    vqtsCall<VQTSNumResultColsFn>(s->stmt, VQTS_STMT_NUMRESULTCOLS, &s->ncols);
    vqtsCall<VQTSRowCountFn>(s->stmt, VQTS_STMT_ROWCOUNT, &s->nrows);
    trace(s, "*** end zvqtsq ***");
    return 0;
}

// The next row.
int zvqtsf(ZVQTS* s, ZVQTSROW* row) {
    row->assign((size_t)s->ncols, std::nullopt);
    if (!s->stmt || s->ncols <= 0) return 0;
    int rc = vqtsCall<VQTSFetchFn>(s->stmt, VQTS_STMT_FETCH);
    if (rc == VQTS_NO_DATA) return 0;
    if (!vqtsOk(rc)) {
        s->diag = diagnostics(s->stmt, VQTS_STMT_GETDIAGREC);
        return -1;
    }
    std::string buf(256, '\0');
    for (int i = 1; i <= s->ncols; ++i) {
        int64_t ind = 0;
        rc = vqtsCall<VQTSGetDataFn>(s->stmt, VQTS_STMT_GETDATA, i, VQTS_C_CHAR, (void*)buf.data(),
                                     (int64_t)buf.size(), &ind);
        if (rc == VQTS_SUCCESS_INFO && ind > (int64_t)buf.size()) {
            buf.resize((size_t)ind);
            rc = vqtsCall<VQTSGetDataFn>(s->stmt, VQTS_STMT_GETDATA, i, VQTS_C_CHAR, (void*)buf.data(),
                                         (int64_t)buf.size(), &ind);
        }
        if (!vqtsOk(rc)) {
            s->diag = diagnostics(s->stmt, VQTS_STMT_GETDIAGREC);
            return -1;
        }
        if (ind != VQTS_NULL_DATA) (*row)[(size_t)i - 1] = std::string(buf.data(), (size_t)ind);
    }
    return 1;
}

// End the session.
void zvqtse(ZVQTS* s) {
    const bool any = s->ext != nullptr;
    if (any) trace(s, "*** begin zvqtse ***");
    if (s->stmt) {
        trace(s, "zvqtse: Free statement handle.");
        vqtsCall<VQTSCloseCursorFn>(s->stmt, VQTS_STMT_CLOSECURSOR, 0);
        vqtsCall<VQTSFreeFn>(s->stmt, VQTS_STMT_FREE);
    }
    // A session that keeps transactions commits what it did.
    if (s->conn && s->connected && s->txnCapable) {
        trace(s, "zvqtse: End transaction.");
        vqtsCall<VQTSEndTranFn>(s->conn, VQTS_CONN_ENDTRAN, 0);
        s->txnCapable = false;
    }
    if (s->conn && s->connected) trace(s, "zvqtse: Disconnect.");
    if (s->conn && s->connected) vqtsCall<VQTSFreeFn>(s->conn, VQTS_CONN_DISCONNECT);
    if (s->conn) vqtsCall<VQTSFreeFn>(s->conn, VQTS_CONN_FREE);
    if (s->env) vqtsCall<VQTSFreeFn>(s->env, VQTS_ENV_FREE);
    if (s->ext) vqExtensionUnload(s->ext);
    s->ext = nullptr;
    s->stmt = s->conn = s->env = nullptr;
    s->connected = false;
    s->ncols = 0;
    s->schemaName.clear();
    s->databaseName.clear();
    s->driverName.clear();
    s->maxStatement = 0;
    if (any) trace(s, "*** end zvqtse ***");
}
