// The table-services session of the in-database client.
#include "indb/zvqts.h"

#include "indb/wide.h"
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

}  // namespace

// Open a session.
int zvqtsc(ZVQTS* s, const std::string& connection) {
    zvqtse(s);
    s->ext = vqExtensionLoad(ztoolkit(), u"vqedcm", 6, nullptr);
    if (!s->ext) {
        s->diag = "The table-services driver vqedcm cannot be loaded.";
        return 1;
    }
    auto alloc = reinterpret_cast<VQTSAllocEnvFn>(s->ext[VQTS_EXT_ALLOCENV]);
    if (!vqtsOk(alloc(s->ext, &s->env, 0)) ||
        !vqtsOk(vqtsCall<VQTSAllocFn>(s->env, VQTS_ENV_ALLOCCONNECT, &s->conn, 0))) {
        s->diag = "The table-services driver could not make a connection handle.";
        zvqtse(s);
        return 1;
    }
    std::u16string w = zsqlwide(connection);
    char16_t out[1024];
    int32_t outlen = 0;
    if (!vqtsOk(vqtsCall<VQTSDriverConnectFn>(s->conn, VQTS_CONN_DRIVERCONNECT, (void*)nullptr, w.c_str(),
                                               (int)w.size(), out, 1024, &outlen, 0))) {
        s->diag = diagnostics(s->conn, VQTS_CONN_GETDIAGREC);
        zvqtse(s);
        return 1;
    }
    s->connected = true;
    if (!vqtsOk(vqtsCall<VQTSAllocFn>(s->conn, VQTS_CONN_ALLOCSTMT, &s->stmt, 0))) {
        s->diag = "The table-services driver could not make a statement handle.";
        zvqtse(s);
        return 1;
    }
    return 0;
}

// Run SQL text.
int zvqtsq(ZVQTS* s, const std::string& sql) {
    s->ncols = 0;
    if (!s->stmt) {
        s->diag = "The session is not connected.";
        return 1;
    }
    std::u16string w = zsqlwide(sql);
    if (!vqtsOk(vqtsCall<VQTSExecDirectFn>(s->stmt, VQTS_STMT_EXECDIRECT, w.c_str(), (int)w.size()))) {
        s->diag = diagnostics(s->stmt, VQTS_STMT_GETDIAGREC);
        return 1;
    }
    vqtsCall<VQTSNumResultColsFn>(s->stmt, VQTS_STMT_NUMRESULTCOLS, &s->ncols);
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
    if (s->stmt) vqtsCall<VQTSFreeFn>(s->stmt, VQTS_STMT_FREE);
    if (s->conn && s->connected) vqtsCall<VQTSFreeFn>(s->conn, VQTS_CONN_DISCONNECT);
    if (s->conn) vqtsCall<VQTSFreeFn>(s->conn, VQTS_CONN_FREE);
    if (s->env) vqtsCall<VQTSFreeFn>(s->env, VQTS_ENV_FREE);
    if (s->ext) vqExtensionUnload(s->ext);
    s->ext = nullptr;
    s->stmt = s->conn = s->env = nullptr;
    s->connected = false;
    s->ncols = 0;
}
