// The table-services session of the in-database client: start, execution, column binding,
// fetching and end; every driver call checked through the session's message record.
#include "indb/zvqts.h"

#include <algorithm>
#include <cstring>

#include "frame/support/capture.h"
#include "frame/support/messages.h"
#include "indb/wide.h"
#include "indb/zsqluse.h"
#include "indb/zuwattr.h"
#include "zav/calls.h"

namespace {

// zvqtsm uses the kind to pick the diagnostics operation for the handle. It tests for environment
// and connection; every other value falls through to the statement operation, so a new kind would
// need its own branch there.
constexpr int kKindEnv = 1, kKindConn = 2, kKindStmt = 3;   // handle kinds of zvqtsm

// A trace line of the session (debug switch -zvqts).
template <class... A>
void trace(const ZVQTS* s, const char* fmt, A... a) {
    if (s->trace) xlogf(fmt, a...);
}

// The session's name in messages.
const char* nameOf(const ZVQTS* s) { return s->name.empty() ? " for the SQL command" : s->name.c_str(); }

// Check a call on one of the session's handles.
int check(ZVQTS* s, const char16_t* routine, int rc, int kind, VQTSHANDLE* h) {
    // The raw driver code stays in lastrc, while the caller gets zvqtsm's reduced result. A
    // success-with-information code therefore returns 0 here and can still be told apart through
    // lastrc.
    s->lastrc = rc;
    return zvqtsm(&s->msg, routine, rc, kind, h);
}

// A text of the driver's information (empty when the check failed or the driver has none).
std::string infoText(ZVQTS* s, int code, const char16_t* routine, bool* ok) {
    // The buffer holds 1000 two-byte units, hence the 2000 passed as its size; the driver reports
    // the length in bytes. A report of 24 bytes gives 12 characters.
    char16_t buf[1000];
    int32_t bytes = 0;
    *ok = check(s, routine, vqtsCall<VQTSGetInfoFn>(s->conn, VQTS_CONN_GETINFO, code, (void*)buf, 2000, &bytes),
                kKindConn, s->conn) == 0;
    // A failed check and an empty value both return an empty string; only *ok separates them.
    if (!*ok || bytes / 2 <= 0) return std::string();
    // The reported length may exceed what fits, so it is held to 999 units: 3000 bytes would mean
    // 1500 characters, of which 999 are read.
    return zsqlnarrow(std::u16string_view(buf, (size_t)std::min(bytes / 2, 999)));
}

// A number of the driver's information: 32-bit (wide false) or 64-bit; false when the check failed.
bool infoNumber(ZVQTS* s, int code, bool wide, const char16_t* routine, int64_t* value) {
    // The byte count is required by the call but not used afterwards; the width is already settled
    // by the wide argument.
    int32_t bytes = 0, n32 = 0;
    int64_t n64 = 0;
    // The type argument and the destination change together. The wide flag has to match the width
    // of the information code, because the driver writes straight into the variable chosen here.
    const int rc = wide ? vqtsCall<VQTSGetInfoFn>(s->conn, VQTS_CONN_GETINFO, code, (void*)&n64, -9, &bytes)
                        : vqtsCall<VQTSGetInfoFn>(s->conn, VQTS_CONN_GETINFO, code, (void*)&n32, -5, &bytes);
    // On failure *value is left untouched, so a caller must look at the return before using it.
    if (check(s, routine, rc, kKindConn, s->conn) != 0) return false;
    *value = wide ? n64 : n32;
    return true;
}

// A line of the driver-information report: the information code, the check's name, the line.
struct InfoLine {
    // The format in line has to suit the loop that prints the table: text entries take a width, a
    // precision and a string, numeric entries take a single unsigned 64-bit value.
    int code;
    const char16_t* routine;
    const char* line;
};

// The driver-information report of the trace: each value whose check succeeded.
void driverReport(ZVQTS* s) {
    static const InfoLine kTexts[] = {{VQTS_INFO_DATABASE_NAME, u"VQTSGetInfo DATABASE_NAME", "Database name=%*.*s"},
                  {VQTS_INFO_SCHEMA_NAME, u"VQTSGetInfo SCHEMA_NAME", "Schema name=%*.*s"},
                  {VQTS_INFO_SERVER_NAME, u"VQTSGetInfo SERVER_NAME", "Server name=%*.*s"},
                  {VQTS_INFO_DBMS_NAME, u"VQTSGetInfo", "DBMS name=%*.*s"},
                  {VQTS_INFO_DBMS_VER, u"VQTSGetInfo", "DBMS version=%*.*s"},
                  {VQTS_INFO_DRIVER_NAME, u"VQTSGetInfo", "Driver name=%*.*s"},
                  {VQTS_INFO_DRIVER_VER, u"VQTSGetInfo", "Driver version=%*.*s"}};
    // Rewritten by infoText for each entry, so one failed query drops its own line and the report
    // goes on with the next.
    bool ok = false;
    for (const auto& t : kTexts) {
        const std::string v = infoText(s, t.code, t.routine, &ok);
        // Width and precision are both the string's length, so the text is printed whole and
        // without padding.
        if (ok) xlogf(t.line, (int)v.size(), (int)v.size(), v.c_str());
    }
    static const InfoLine kNumbers[] = {
        {VQTS_INFO_MAX_CHAR_LITERAL_LEN, u"VQTSGetInfo MAX_CHAR_LITERAL_LEN", "MAX_CHAR_LITERAL_LEN=%llu"},
        {VQTS_INFO_MAX_COLUMN_NAME_LEN, u"VQTSGetInfo MAX_COLUMN_NAME_LEN", "MAX_COLUMN_NAME_LEN=%llu"},
        {VQTS_INFO_MAX_COLUMNS_IN_GROUP_BY, u"VQTSGetInfo MAX_COLUMNS_IN_GROUP_BY", "MAX_COLUMNS_IN_GROUP_BY=%llu"},
        {VQTS_INFO_MAX_COLUMNS_IN_ORDER_BY, u"VQTSGetInfo MAX_COLUMNS_IN_ORDER_BY", "MAX_COLUMNS_IN_ORDER_BY=%llu"},
        {VQTS_INFO_MAX_COLUMNS_IN_SELECT, u"VQTSGetInfo MAX_COLUMNS_IN_SELECT", "MAX_COLUMNS_IN_SELECT=%llu"},
        {VQTS_INFO_MAX_COLUMNS_IN_TABLE, u"VQTSGetInfo MAX_COLUMNS_IN_TABLE", "MAX_COLUMNS_IN_TABLE=%llu"},
        {VQTS_INFO_MAX_DRIVER_CONNECTIONS, u"VQTSGetInfo MAX_DRIVER_CONNECTIONS", "MAX_DRIVER_CONNECTIONS=%llu"},
        {VQTS_INFO_MAX_IDENTIFIER_LEN, u"VQTSGetInfo MAX_IDENTIFIER_LEN", "MAX_IDENTIFIER_LEN=%llu"},
        {VQTS_INFO_MAX_PROCEDURE_NAME_LEN, u"VQTSGetInfo MAX_PROCEDURE_NAME_LEN", "MAX_PROCEDURE_NAME_LEN=%llu"}};
    int64_t v = 0;
    for (const auto& n : kNumbers)
        if (infoNumber(s, n.code, false, n.routine, &v)) xlogf(n.line, (unsigned long long)v);
    // Kept out of the tables because it is read as a 64-bit value and printed signed, while the
    // table loops ask for 32-bit values.
    if (infoNumber(s, VQTS_INFO_MAX_ROW_SIZE, true, u"VQTSGetInfo MAX_ROW_SIZE", &v))
        xlogf("MAX_ROW_SIZE=%lli", (long long)v);
    static const InfoLine kMore[] = {{VQTS_INFO_MAX_SCHEMA_NAME_LEN, u"VQTSGetInfo MAX_SCHEMA_NAME_LEN", "MAX_SCHEMA_NAME_LEN=%llu"},
                 {VQTS_INFO_MAX_TABLE_NAME_LEN, u"VQTSGetInfo MAX_TABLE_NAME_LEN", "MAX_TABLE_NAME_LEN=%llu"},
                 {VQTS_INFO_MAX_USER_NAME_LEN, u"VQTSGetInfo MAX_USER_NAME_LEN", "MAX_USER_NAME_LEN=%llu"},
                 {VQTS_INFO_ZAV_FORMATS, u"VQTSGetInfo ZAV_FORMATS", "ZAV_FORMATS=%llu"}};
    for (const auto& n : kMore)
        if (infoNumber(s, n.code, false, n.routine, &v)) xlogf(n.line, (unsigned long long)v);
    static const char* kTxn[] = {"VQTS_TC_NONE", "VQTS_TC_DML", "VQTS_TC_ALL", "VQTS_TC_DDL_COMMIT",
                                 "VQTS_TC_DDL_IGNORE"};
    if (infoNumber(s, VQTS_INFO_TXN_CAPABLE, false, u"VQTSGetInfo TXN_CAPABLE", &v))
        xlogf("TXN_CAPABLE=%s", v >= 0 && v <= 4 ? kTxn[v] : "???");
}

// The driver's facts: schema, database and driver names, transaction capability, the longest
// statement. 0, 1 when the transaction capability cannot be had.
int driverInformation(ZVQTS* s) {
    // Filled by the three name queries but not examined: a name that cannot be read stays empty
    // and does not stop the start of the session.
    bool ok = false;
    s->schemaName = infoText(s, VQTS_INFO_SCHEMA_NAME, u"VQTSGetInfo", &ok);
    s->databaseName = infoText(s, VQTS_INFO_DATABASE_NAME, u"VQTSGetInfo", &ok);
    s->driverName = infoText(s, VQTS_INFO_DRIVER_NAME, u"VQTSGetInfo", &ok);
    trace(s, "zvqtsi: Is the driver or DBMS transaction capable?");
    int64_t v = 0;
    // The one query whose failure ends the function. zvqtsi passes the 1 on to its caller although
    // the connection and the statement handle already exist, so zvqtse is still needed to release
    // them.
    if (!infoNumber(s, VQTS_INFO_TXN_CAPABLE, false, u"VQTSGetInfo", &v)) return 1;
    // zvqtse reads this flag to decide whether a transaction has to be ended before the
    // disconnect.
    s->txnCapable = v != 0;
    if (s->detail) zmsgnum(s->txnCapable ? (int)0x83BFC1A6 : (int)0x83BFC1A7, s->driverName.c_str());
    // Zero stands for an unknown limit: it is stored when the query fails, and the message below
    // is then left out.
    s->maxStatement = infoNumber(s, VQTS_INFO_MAX_STATEMENT_LEN, true, u"VQTSGetInfo MAX_STATEMENT_LEN", &v) ? v : 0;
    if (s->detail && s->maxStatement > 0) zmsgnum((int)0x83BFC1A8, (long long)s->maxStatement);
    if (s->trace) driverReport(s);
    return 0;
}

// Send a journal to the log (lines keep their severity).
void toLog(VQJOURNAL* j) {
    // A journal that cannot be sent is reported through xrcmsg and not returned, so callers carry
    // on with their own result.
    const int st = zulogcall(nullptr, j, ZULOG_LEVEL | ZULOG_TAGCOLON);
    if (st != 0) xrcmsg(0, st);
}

// The global journal belongs to the toolkit and is shared. Both places that free a journal test
// this first, so that ending one session does not take away the journal others write to.
bool isGlobal(VQJOURNAL* j) { return j == ztoolkit()->vqJnlGlobal; }

// Is a column number one of the last text's result columns? Otherwise the two range messages.
bool inRange(ZVQTS* s, int column, const char* routine) {
    // Columns count from 1. ncols is set by zvqtsq and is 0 after a text without a result set, so
    // every column number is refused until a query has run.
    if (column >= 1 && column <= s->ncols) return true;
    // The detailed message goes to the session's journal when there is one and straight to the log
    // otherwise; the journal is then sent at once so that the text appears beside the routine's
    // own message.
    if (s->journal)
        jnlMsg(s->journal, JNL_ERROR, u"Trying to bind column number %i when the result set contains %i columns", 0,
               column, s->ncols);
    else
        xlogf("%1zTrying to bind column number %i when the result set contains %i columns", column, s->ncols);
    xlogf("%1zColumn number out of range in %s", routine);
    if (s->journal) toLog(s->journal);
    return false;
}

// Describe a column into the work area: 0 or 1.
int describe(ZVQTS* s, int column) {
    // The session has one work area for column facts, overwritten by each call. Callers take what
    // they need, such as colSize, before describing another column.
    s->column = column;
    const int rc = vqtsCall<VQTSDescribeColFn>(s->stmt, VQTS_STMT_DESCRIBECOL, column, s->colName, 1000,
                                               &s->colNameLen, &s->sqlType, &s->colSize, &s->digits, &s->nullable);
    if (check(s, u"VQTSDescribeCol", rc, kKindStmt, s->stmt) != 0) return 1;
    // The driver gives the name's length in characters, two bytes each: a name of 8 characters
    // makes 16 bytes.
    s->colNameBytes = 2 * s->colNameLen;
    if (zdbgopt("zvqtsd")) {
        const std::string n = zsqlnarrow(std::u16string_view(s->colName, (size_t)std::min(s->colNameLen, 999)));
        xlogf("--- begin zvqtsd ---");
        xlogf("zvqtsd: column=%i name=%*s type=%lli size=%lli", column, (int)n.size(), n.c_str(), (long long)s->sqlType,
              (long long)s->colSize);
        xlogf("--- end zvqtsd ---");
    }
    return 0;
}

// A trace line of the message record under its debug switch, in the record's journal with the
// routine's name (or "unknown").
struct MsgTrace {
    // Chosen by the creator and not owned. zvqtsme replaces it with the global journal after
    // freeing the record's own, because its closing trace lines would otherwise write to a freed
    // journal.
    VQJOURNAL* journal;
    const char* option;
    const char16_t* routine;
    void operator()(const char* fmt) const {
        // The switch is tested before the text conversions, so a disabled trace costs one lookup.
        if (!zdbgopt(option)) return;
        const std::string r = routine ? zsqlnarrow(routine) : std::string("unknown");
        // The routine name is passed as an argument every time, so each format given to this
        // object carries one %s.
        const std::u16string f = zsqlwide(fmt);
        jnlMsg(journal, 0, f.c_str(), 0, r.c_str());
    }
};

// The caller's indicator, or the driver's "none".
int64_t* indicatorOf(int64_t* ind) { return ind ? ind : VQTS_NO_INDICATOR; }

}  // namespace

// ---- the message record ---------------------------------------------------------------------

int zvqtsm(ZVQTSM* m, const char16_t* routine, int rc, int kind, VQTSHANDLE* h) {
    // Returns 0 for success, with or without information, 1 for a failed driver call or a missing
    // record, and 2 when the pool or buffer cannot be made. A 2 can come back even when the driver
    // call itself succeeded, because the storage is prepared before rc is looked at.
    if (!m) {
        xbug("NULL pointer to ZVQTSM structure in zvqtsmi");
        return 1;
    }
    VQTOOLKIT* tk = ztoolkit();
    // A record without a journal of its own writes to the global one. This j also decides below
    // whether anything is sent to the log.
    VQJOURNAL* j = m->journal ? m->journal : tk->vqJnlGlobal;
    const MsgTrace ti{j, "-zvqtsmi", routine}, tm{j, "-zvqtsm", routine};
    tm("zvqtsm: begin ========= %s");
    ti("zvqtsmi: begin --- %s");
    ti(m->journal ? "zvqtsmi: Already have a journal handle. %s" : "zvqtsmi: Using VQ global journal. %s");
    // The pool is made on first use and kept for later checks. In a started session it is already
    // filled in by zvqtsi, which lends the session's pool to the record.
    if (m->pool) {
        ti("zvqtsmi: Memory pool has already been created. %s");
    } else {
        ti("zvqtsmi: Create VQ memory pool. %s");
        m->pool = vqPoolCreate(tk, nullptr, j, "zvqtsm");
        if (m->pool) ti("zvqtsmi: Memory pool has been created. %s");
        if (!m->pool) {
            jnlStatus(j, JNL_ERROR, (int)0x82FFC80C, " in zvqtsmi");
            // With hold set, messages stay in the journal for the caller to collect, for instance
            // with zvqtsmtext; the global journal is not sent from here either.
            if (!m->hold && !isGlobal(j)) toLog(j);
            return 2;
        }
    }
    if (m->buf) {
        ti("zvqtsmi: Buffer has already been allocated. %s");
    } else {
        ti("zvqtsmi: Allocate buffer. %s");
        // 2000 bytes make 1000 two-byte characters, the capacity recorded in cap. One place is
        // kept for the terminator, so at most 999 characters of text are used.
        m->buf = static_cast<char16_t*>(poolAlloc(m->pool, 2000, 0));
        if (!m->buf) {
            m->cap = 0;
            jnlStatus(j, JNL_ERROR, (int)0x82FFC9D0, 2000);
            if (!m->hold && !isGlobal(j)) toLog(j);
            return 2;
        }
        m->cap = 1000;
        ti("zvqtsmi: Buffer has been allocated. %s");
    }
    ti("zvqtsmi: end ----- %s");
    m->routine = routine;
    // Cleared before the early return, so after a clean call ndiag does not still show the
    // diagnostics of an earlier one.
    m->ndiag = 0;
    if (rc == VQTS_OK) {
        tm("zvqtsm: end =========== %s");
        return 0;
    }
    // Everything other than plain success and success with information counts as failure,
    // including the no-data code. That is why zvqtsf picks out the end of the rows before it calls
    // the check.
    const bool info = rc == VQTS_SUCCESS_INFO;
    const int result = info ? 0 : 1;
    const bool flag = info ? m->reportInfo : m->reportFailures;
    const int severity = info ? JNL_NOTE : JNL_ERROR;
    // The general text for the return code is written only when messages are not held; held
    // messages consist of the driver's diagnostic records alone.
    if (flag && !m->hold) {
        int needed = 0;
        zuobjmsg2(j, rc, m->buf, m->cap - 1, &needed);
        // needed can be larger than the buffer, so the terminator is placed at the smaller of it
        // and the last position, 999.
        m->buf[std::min(needed, m->cap - 1)] = 0;
        jnlStatus(j, severity, (int)0x82FFC9CC, m->buf);
    }
    // Hold collects the diagnostics even when the reporting flags are off, so a caller can silence
    // the log and still obtain the driver's text.
    if (flag || m->hold) {
        const int outcome = info ? 0 : 1;
        int32_t count = 0, len = 0;
        // The diagnostics have to be read from the same kind of handle that the failed call used,
        // through that kind's own operation number.
        const int op = kind == kKindEnv    ? (int)VQTS_ENV_GETDIAGFIELD
                       : kind == kKindConn ? (int)VQTS_CONN_GETDIAGFIELD
                                           : (int)VQTS_STMT_GETDIAGFIELD;
        const int fr = vqtsCall<VQTSGetDiagFieldFn>(h, op, 0, 2, (void*)&count, -6, &len);
        // Without a readable count or any record, a single message naming the routine is written,
        // so that the event does not pass unnoticed.
        if (!vqtsOk(fr) || count == 0) {
            zvqtsmsg(m, outcome, (int)0x82FFC9CD, routine);
        } else if (count > 0) {
            m->ndiag = count;
            // Diagnostic records are numbered from 1.
            for (int r = 1; r <= count; ++r) {
                int32_t native = 0, tl = 0;
                // op + 1 relies on the record operation directly following the field operation for
                // all three handle kinds; renumbering one of them would break this call.
                const int dr = vqtsCall<VQTSGetDiagRecFn>(h, op + 1, r, m->state, &native, m->buf, m->cap, &tl);
                // A record with no text or an unreadable one is still announced by its number. The
                // length is held to 999 because the driver may report more than was stored.
                if (vqtsOk(dr) && tl > 0)
                    zvqtsmsg(m, outcome, (int)0x82FFC9CF, std::min(tl, m->cap - 1), std::min(tl, m->cap - 1), m->buf,
                             m->state, r, count, routine);
                else
                    zvqtsmsg(m, outcome, (int)0x82FFC9CE, r, routine);
            }
        }
    }
    tm("zvqtsm: end =========== %s");
    // zvqtsmsg has already sent the journal after each diagnostic; this covers what was written
    // outside it, such as the closing trace line.
    if (!m->hold && !isGlobal(j)) toLog(j);
    return result;
}

void zvqtsmsg(ZVQTSM* m, int outcome, int code, ...) {
    // A null record is allowed here: the message then goes to the global journal and nothing is
    // sent to the log.
    VQJOURNAL* j = m && m->journal ? m->journal : ztoolkit()->vqJnlGlobal;
    // A negative outcome gives severity 0, zero gives a note and a positive one an error. zvqtsm
    // passes 0 for information and 1 for failures.
    const int severity = outcome < 0 ? 0 : outcome == 0 ? JNL_NOTE : JNL_ERROR;
    va_list ap;
    va_start(ap, code);
    const int st = j->ops->jnlVStatus(j, severity, code, ap);
    va_end(ap);
    // A message that could not be formatted leaves its status in the journal instead.
    if (st != 0) zuobjrc(j, JNL_ERROR, st);
    if (m && !m->hold && !isGlobal(j)) toLog(j);
}

void zvqtsme(ZVQTSM* m) {
    if (!m) {
        xbug("NULL pointer to ZVQTSM structure in zvqtsme");
        return;
    }
    MsgTrace te{m->journal ? m->journal : ztoolkit()->vqJnlGlobal, "-zvqtsme", m->routine};
    te("zvqtsm: begin --- %s");
    // A journal that is not global is treated as the record's own and freed. A session sharing its
    // journal must clear the field first, as zvqtse does, or the same journal would be freed
    // twice.
    if (m->journal && !isGlobal(m->journal)) {
        te("zvqtsm: Send journal to ZAV log. %s");
        toLog(m->journal);
        te("zvqtsm: Destroy journal. %s");
        toLog(m->journal);
        jnlFree(m->journal);
        te.journal = ztoolkit()->vqJnlGlobal;
    }
    m->journal = nullptr;
    // The same ownership rule holds for the pool: whatever is still set here is destroyed.
    if (m->pool) {
        te("zvqtsm: Destroy memory pool. %s");
        poolDestroy(m->pool);
    }
    m->pool = nullptr;
    te("zvqtsm: end ----- %s");
    m->ndiag = 0;
    m->routine = nullptr;
    // The buffer came from the pool just destroyed, so the pointer and its capacity go with it;
    // the next zvqtsm call allocates both anew. The hold and report settings are not changed.
    m->buf = nullptr;
    m->cap = 0;
}

std::string zvqtsmtext(ZVQTSM* m) {
    VQJOURNAL* j = m->journal;
    // The text comes only from a journal of the record's own, since the global one may hold
    // messages from elsewhere.
    if (!j || isGlobal(j) || !jnlHasText(j)) return std::string();
    std::string text(64 * 1024, '\0');
    // In: the room offered, one less than the 64 KB buffer. Out: the length of the captured text,
    // to which the string is then cut.
    int64_t n = (int64_t)text.size() - 1;
    if (zucapture(j, text.data(), &n, nullptr, nullptr, ZUCAP_UTF8) != 0) return std::string();
    text.resize((size_t)n);
    // One line per message: without their tag, joined by "; ".
    std::string out;
    // Two lines "VQTS: a" and "VQTS: b" become "a; b". Empty lines add nothing, and a last line
    // without a newline ends at the text's end, which also ends the loop.
    for (size_t b = 0; b < text.size();) {
        size_t e = text.find('\n', b);
        if (e == std::string::npos) e = text.size();
        std::string_view line(text.data() + b, e - b);
        if (line.substr(0, 6) == "VQTS: ") line.remove_prefix(6);
        if (!line.empty()) out += (out.empty() ? "" : "; ") + std::string(line);
        b = e + 1;
    }
    return out;
}

// ---- the session ----------------------------------------------------------------------------

int zvqtsi(ZVQTS* s, int) {
    // Each resource below is made only when its field is empty, so the function can be called
    // again on a partly or fully started session. A failure returns at once and keeps what was
    // made so far; zvqtse releases it.
    VQTOOLKIT* tk = ztoolkit();
    if (!s) {
        jnlMsg(tk->vqJnlGlobal, JNL_ERROR, u"NULL pointer to struct ZVQTS in zvqtsi", 0);
        return 1;
    }
    s->trace = zdbgopt("-zvqts");
    // Brought to exactly 0 or 1 because the binding functions add it to a byte count as the room
    // for the terminator.
    s->nullTerminate = s->nullTerminate ? 1 : 0;
    // The record is given the session's reporting choices before the first checked call; later
    // changes to the session's fields have no effect on it until zvqtsi runs again.
    s->msg.reportFailures = s->reportFailures;
    s->msg.reportInfo = s->reportInfo;
    trace(s, "*** begin zvqtsi ***");
    if (s->journal) {
        trace(s, "zvqtsi: Already have a journal handle.");
    } else {
        trace(s, "zvqtsi: Create VQ journal.");
        s->journal = vqJnlCreate(tk, 0);
        if (!s->journal) {
            trace(s, "*** zvqtsi cannot create journal ***");
            zmsgnum((int)0x83BFC014, nameOf(s));
            return 1;
        }
        trace(s, "zvqtsi: Journal has been created.");
    }
    // From here the record and the session may share one journal, and below one pool. zvqtse
    // compares the pointers and clears the shared ones before zvqtsme sees them.
    if (!s->msg.journal) s->msg.journal = s->journal;
    if (s->pool) {
        trace(s, "zvqtsi: Memory pool has already been createed.");
    } else {
        trace(s, "zvqtsi: Create VQ memory pool.");
        s->pool = vqPoolCreate(tk, nullptr, s->journal, " for submitting SQL commands");
        if (!s->pool) {
            trace(s, "*** zvqtsi out of memory ***");
            zmsgnum((int)0x83BFC00C, nameOf(s));
            return 2;
        }
        trace(s, "zvqtsi: Memory pool has been createed.");
    }
    if (!s->msg.pool) s->msg.pool = s->pool;
    if (s->ext) {
        trace(s, "zvqtsi: VQTS extension has already been loaded.");
    } else {
        trace(s, "zvqtsi: Load the VQTS extension.");
        // The extension has to be loaded before any handle is allocated: the environment call is
        // taken out of its function table.
        s->ext = vqExtensionLoad(tk, u"vqedcm", 6, s->journal);
        if (!s->ext) {
            jnlStatus(s->journal, JNL_ERROR, (int)0x83BFC00B, "VQTS", s->name.empty() ? " in SQL command" : s->name.c_str());
            toLog(s->journal);
            return 1;
        }
        trace(s, "zvqtsi: VQTS extension has been loaded.");
    }
    if (s->env) {
        trace(s, "zvqtsi: Environment handle has already been allocated.");
    } else {
        trace(s, "zvqtsi: Allocate an environment handle.");
        // No handle exists yet to dispatch through vqtsCall, so the function pointer is fetched
        // from the table and cast by hand.
        const int rc = reinterpret_cast<VQTSAllocEnvFn>(s->ext[VQTS_EXT_ALLOCENV])(s->ext, &s->env, 0);
        if (!vqtsOk(rc)) {
            // The field is reset after a failed allocation so that a later call tries again and
            // zvqtse does not try to free it.
            s->env = nullptr;
            zmsgnum((int)0x83BFC1AE, nameOf(s));
            return 1;
        }
        trace(s, "zvqtsi: Environment handle has been allocated.");
    }
    if (s->conn) {
        trace(s, "zvqtsi: Connection handle has already been allocated.");
    } else {
        trace(s, "zvqtsi: Allocate a connection handle.");
        if (!vqtsOk(vqtsCall<VQTSAllocFn>(s->env, VQTS_ENV_ALLOCCONNECT, &s->conn, 0))) {
            s->conn = nullptr;
            zmsgnum((int)0x83BFC1AF, nameOf(s));
            return 1;
        }
        trace(s, "zvqtsi: Connection handle has been allocated.");
    }
    // Without a connection string the session ends here with 0: environment and connection handles
    // exist, but there is no statement handle, and zvqtsq will refuse to run.
    if (s->connection.empty()) {
        trace(s, "zvqtsi: No connection string specified.");
        trace(s, "*** end zvqtsi ***");
        return 0;
    }
    if (s->connected) {
        trace(s, "zvqtsi: Already connected.");
    } else {
        // Autocommit before the connection is made.
        const int rc = vqtsCall<VQTSSetAttrFn>(s->conn, VQTS_CONN_SETATTR, VQTS_ATTR_AUTOCOMMIT,
                                               (intptr_t)(s->autocommit ? 1 : 0), -5);
        if (s->detail) zmsgnum(s->autocommit ? (int)0x83BFC1A4 : (int)0x83BFC1A5);
        if (check(s, u"VQTSSetConnectAttr", rc, kKindConn, s->conn) != 0) return 1;
        if (s->trace) {
            const std::string masked = zsqlnarrow(zuwmask(s->connection));   // never the password
            xlogf("zvqtsi: Connection string =  %*.*s", (int)masked.size(), (int)masked.size(), masked.c_str());
        }
        char16_t out[1024];
        int32_t outlen = 0;
        const int cr = vqtsCall<VQTSDriverConnectFn>(s->conn, VQTS_CONN_DRIVERCONNECT, (void*)nullptr,
                                                     s->connection.c_str(), (int)s->connection.size(), out, 1024,
                                                     &outlen, 0);
        // A connection that succeeds with information passes this check, since it is reduced to 0.
        // connected is set only afterwards, so a failed attempt is not disconnected later.
        if (check(s, u"VQTSDriverConnect", cr, kKindConn, s->conn) != 0) return 1;
        s->connected = true;
        trace(s, "zvqtsi: Connection made.");
    }
    // A statement handle is allocated from the connection handle and only after the connection is
    // made. The two attributes below are set just once, when the handle is new.
    if (s->stmt) {
        trace(s, "zvqtsi: Statement handle has already been allocated.");
    } else {
        trace(s, "zvqtsi: Allocate a statement handle.");
        if (!vqtsOk(vqtsCall<VQTSAllocFn>(s->conn, VQTS_CONN_ALLOCSTMT, &s->stmt, 0))) {
            s->stmt = nullptr;
            zmsgnum((int)0x83BFC1B0, nameOf(s));
            return 1;
        }
        trace(s, "zvqtsi: Statement handle has been allocated.");
        // Zero means that no encoding was chosen: the toolkit session's encoding is used, or 20
        // when there is no such session. The choice is kept in the session and reused on a later
        // start.
        if (s->encoding == 0) s->encoding = tk->ses ? tk->ses->encoding : 20;
        int rc = vqtsCall<VQTSSetAttrFn>(s->stmt, VQTS_STMT_SETATTR, VQTS_ATTR_CHAR_ENCODING, (intptr_t)s->encoding, -5);
        if (check(s, u"VQTSSetStmtAttr null termination", rc, kKindStmt, s->stmt) != 0) return 1;
        // The driver's terminator setting has to agree with nullTerminate, because the buffers are
        // sized from that same field.
        rc = vqtsCall<VQTSSetAttrFn>(s->stmt, VQTS_STMT_SETATTR, VQTS_ATTR_NULL_TERMINATE, (intptr_t)s->nullTerminate, -5);
        if (check(s, u"VQTSSetStmtAttr null termination", rc, kKindStmt, s->stmt) != 0) return 1;
    }
    const int r = driverInformation(s);
    trace(s, "*** end zvqtsi ***");
    return r;
}

int zvqtsc(ZVQTS* s, const ZSQLUSE* u, int) {
    // Whatever the session held before is ended first, so one session can be moved to another
    // connection without leaking handles.
    zvqtse(s);
    if (!u->conn || u->connlen <= 0) {
        zmsgnum((int)0x83BFC1C7, u->libreflen, u->libreflen, u->libref);
        return 1;
    }
    char16_t name[100] = {};
    int needed = 0;
    VQJOURNAL* g = ztoolkit()->vqJnlGlobal;
    // Formats the session's display name into at most 99 characters; the array was zeroed and the
    // length is clamped again below, since needed may be larger.
    jnlMsg2(g, (int)0x83BFC1C8, name, 99, &needed, u->display ? u->display : "");
    s->name = zsqlnarrow(std::u16string_view(name, (size_t)std::min(needed, 99)));
    // The length is given explicitly, so only connlen bytes of the connection text are read.
    s->connection = zsqlwide(std::string_view(u->conn, (size_t)u->connlen));
    s->autocommit = u->dbmsflag != 0;
    s->reportFailures = 1;
    // The fields do not match by name: explain fills note, while the caller's note turns on the
    // reporting of information messages.
    s->note = u->explain;
    s->reportInfo = u->note;
    s->detail = u->detail;
    return zvqtsi(s);
}

int zvqtsq(ZVQTS* s, std::string_view sql, int) {
    if (!s) {
        xbug("NULL pointer to struct ZVQTS in zvqtsq");
        return 1;
    }
    if (!s->journal) {
        xbug("No journal handle in zvqtsq");
        return 1;
    }
    // Reset before anything can fail, so a refused text does not leave the column count of the
    // previous one for inRange to accept. -1 marks a row count not yet known.
    s->ncols = 0;
    s->nrows = -1;
    trace(s, "*** begin zvqtsq ***");
    const int len = (int)sql.size();
    if (s->detail) zmsgnum((int)0x83BFC1BA, len, len, std::string(sql).c_str());
    if (!s->connected || !s->stmt) {
        zmsgnum((int)0x83BFC1B8, nameOf(s));
        return 1;
    }
    trace(s, "zvqtsq: Close statement cursor.");
    // The statement handle is reused for every text, so the cursor of the previous result is
    // closed first. The result is not checked: having no open cursor must not stop the execution.
    vqtsCall<VQTSCloseCursorFn>(s->stmt, VQTS_STMT_CLOSECURSOR, 0);
    // Earlier messages are sent now, ahead of those the new text may produce. A held journal is
    // left alone, since its content is being kept for the caller.
    if (!isGlobal(s->msg.journal ? s->msg.journal : ztoolkit()->vqJnlGlobal) && !s->msg.hold) {
        trace(s, "zvqtsq: Send journal to ZAV log.");
        toLog(s->msg.journal);
    }
    trace(s, "zvqtsq: Execute direct.");
    // The length passed to the driver is that of the converted text, which can differ from the
    // byte length of sql used in the messages.
    const std::u16string w = zsqlwide(sql);
    const int rc = vqtsCall<VQTSExecDirectFn>(s->stmt, VQTS_STMT_EXECDIRECT, w.c_str(), (int)w.size());
    if (check(s, u"VQTSExecDirect", rc, kKindStmt, s->stmt) != 0) {
        if (s->reportInfo) zmsgnum((int)0x83BFC1BB, len, len, len, std::string(sql).c_str());
        return 1;
    }
    if (s->reportInfo) zmsgnum((int)0x83BFC1BC, s->name.c_str());
    // From here the text has already been executed. A 1 returned below means that the column or
    // row count is missing, not that the statement did not run, so repeating it could apply its
    // changes twice. Both counts are asked for even if the first fails.
    int r = 0;
    if (check(s, u"VQTSNumResultCols", vqtsCall<VQTSNumResultColsFn>(s->stmt, VQTS_STMT_NUMRESULTCOLS, &s->ncols),
              kKindStmt, s->stmt) != 0)
        r = 1;
    if (check(s, u"VQTSRowCount", vqtsCall<VQTSRowCountFn>(s->stmt, VQTS_STMT_ROWCOUNT, &s->nrows), kKindStmt,
              s->stmt) != 0)
        r = 1;
    trace(s, "*** end zvqtsq ***");
    return r;
}

int zvqtsbp(ZVQTS* s, int number, std::optional<std::string_view> value) {
    // A session without a statement handle is refused with the same message as a null one, so
    // zvqtsi has to have connected first.
    if (!s || !s->stmt) {
        xlogf("%1zNULL pointer to struct ZVQTS in zvqtsbp");
        return 1;
    }
    // No value is sent as a null pointer with the driver's null marker, whereas an empty string
    // has length 0 and stays distinct from null. The function makes no copy: the driver receives
    // the caller's own pointer and length.
    const int rc = vqtsCall<VQTSBindParamFn>(s->stmt, VQTS_STMT_BINDPARAM, number, VQTS_C_CHAR,
                                             (const void*)(value ? value->data() : nullptr),
                                             value ? (int64_t)value->size() : VQTS_NULL_DATA);
    return check(s, u"VQTSBindParameter", rc, kKindStmt, s->stmt);
}

int zvqtsac(ZVQTS* s, int column, char** buffer, int16_t* size, int64_t* indicator) {
    if (!s) {
        xlogf("%1zNULL pointer to struct ZVQTS in zvqtsac");
        return 1;
    }
    if (zdbgopt("zvqtsac")) xlogf("+++ begin zvqtsac +++");
    // The range check has to precede describe, which would otherwise ask the driver for a column
    // that does not exist.
    if (!inRange(s, column, "zvqtsac")) return 1;
    if (describe(s, column) != 0) return 1;
    // The size is kept in 16 signed bits but read back as unsigned. A column of 40000 bytes is
    // stored as -25536, and the cast to uint16_t gives 40000 again; callers of *size need the same
    // cast.
    const int16_t sz = (int16_t)s->colSize;
    *size = sz;
    // Data, optional terminator and debug padding: a column of 20 with termination and no padding
    // takes 21 bytes.
    const int64_t bytes = (int64_t)(uint16_t)sz + s->nullTerminate + std::max<int64_t>(0, zdbgopt("zvqts_pad"));
    // At least one byte is requested, so a zero-size column still gets a buffer. The memory
    // belongs to the session's pool, is not freed singly and lasts until zvqtse, so binding again
    // for each query adds to the pool.
    char* b = static_cast<char*>(poolAlloc(s->pool, (size_t)std::max<int64_t>(bytes, 1), VQPOOL_ZERO));
    if (!b) {
        zmsgmem((int)0x83BFC1C2, (int)bytes, nameOf(s));
        return 2;
    }
    *buffer = b;
    if (zdbgopt("zvqtsac") > 2) xlogf("zvqtsac: calling VQTSBindCol for column %i", column);
    const int rc = vqtsCall<VQTSBindColFn>(s->stmt, VQTS_STMT_BINDCOL, column, VQTS_C_CHAR, (void*)b, bytes,
                                           indicatorOf(indicator));
    const int r = check(s, u"VQTSBindCol", rc, kKindStmt, s->stmt);
    if (zdbgopt("zvqtsac")) xlogf("+++ end zvqtsac +++");
    return r;
}

int zvqtsbc(ZVQTS* s, int column, char* buffer, int32_t length, int64_t* indicator) {
    if (!s) {
        xlogf("%1zNULL pointer to struct ZVQTS in zvqtsbc");
        return 1;
    }
    if (zdbgopt("zvqtsbc")) xlogf("+++ begin zvqtsbc +++");
    if (!inRange(s, column, "zvqtsbc")) return 1;
    if (describe(s, column) != 0) return 1;
    // A length below 1 means the column's described size. The terminator comes on top of the
    // length, so the caller's buffer must be one byte larger when termination is on: length 10
    // needs 11 bytes.
    const int64_t bytes = (int64_t)(length < 1 ? (int32_t)s->colSize : length) + s->nullTerminate;
    if (zdbgopt("zvqtsbc") > 2) xlogf("zvqtsbc: calling VQTSBindCol for column %i", column);
    const int rc = vqtsCall<VQTSBindColFn>(s->stmt, VQTS_STMT_BINDCOL, column, VQTS_C_CHAR, (void*)buffer, bytes,
                                           indicatorOf(indicator));
    const int r = check(s, u"VQTSBindCol", rc, kKindStmt, s->stmt);
    if (zdbgopt("zvqtsbc")) xlogf("+++ end zvqtsbc +++");
    return r;
}

int zvqtsbi32(ZVQTS* s, int column, int32_t* buffer, int64_t* indicator) {
    if (!s) {
        xlogf("%1zNULL pointer to struct ZVQTS in zvqtsbi32");
        return 1;
    }
    if (zdbgopt("zvqtsbi32")) xlogf("+++ begin zvqtsbi32 +++");
    if (!inRange(s, column, "zvqtsbi32")) return 1;
    if (zdbgopt("zvqtsbi32") > 2) xlogf("zvqtsbi32: calling VQTSBindCol for column %i", column);
    // The target has a fixed size of four bytes, so the column is not described; the session's
    // work area still holds the facts of an earlier column.
    const int rc = vqtsCall<VQTSBindColFn>(s->stmt, VQTS_STMT_BINDCOL, column, VQTS_C_LONG, (void*)buffer, (int64_t)4,
                                           indicatorOf(indicator));
    const int r = check(s, u"VQTSBindCol", rc, kKindStmt, s->stmt);
    if (zdbgopt("zvqtsbi32")) xlogf("+++ end zvqtsbi32 +++");
    return r;
}

int zvqtsf(ZVQTS* s) {
    if (!s) {
        xlogf("%1zNULL pointer to struct ZVQTS in zvqtsf");
        return 1;
    }
    const bool tr = zdbgopt("zvqtsf") != 0;
    if (tr) xlogf("=== begin zvqtsf ===");
    const int rc = vqtsCall<VQTSFetchFn>(s->stmt, VQTS_STMT_FETCH);
    int r;
    // The end of the rows is an expected outcome, not an error: it returns -1 without going
    // through check, which would report it as a failure. lastrc then keeps the code of the call
    // before.
    if (rc == VQTS_NO_DATA) r = -1;
    else r = check(s, u"VQTSFetch", rc, kKindStmt, s->stmt) == 0 ? 0 : 1;
    if (tr) xlogf("=== end zvqtsf ===");
    return r;
}

int zvqtsbindall(ZVQTS* s, std::vector<ZVQTSCOL>* cols) {
    // The vector gets its full size before the first binding because the driver is given the
    // address of each element's indicator. Resizing or moving the vector while rows are being
    // fetched would leave the driver writing to old addresses.
    cols->assign((size_t)std::max(s->ncols, 0), ZVQTSCOL{});
    for (int i = 1; i <= s->ncols; ++i) {
        ZVQTSCOL& c = (*cols)[(size_t)i - 1];
        // Stops at the first failure with zvqtsac's code; the columns bound before it stay bound.
        if (const int r = zvqtsac(s, i, &c.buffer, &c.size, &c.indicator); r != 0) return r;
    }
    return 0;
}

int zvqtsrow(ZVQTS* s, const std::vector<ZVQTSCOL>& cols, ZVQTSROW* row) {
    const int r = zvqtsf(s);
    // Cleared before the result is examined, so at the end of the rows or after an error the row
    // holds only empty values, not those of the previous row.
    row->assign(cols.size(), std::nullopt);
    if (r != 0) return r;
    for (size_t i = 0; i < cols.size(); ++i) {
        const ZVQTSCOL& c = cols[i];
        // The entry was already set to nullopt, which is how a null differs from an empty string.
        if (c.indicator == VQTS_NULL_DATA) continue;
        // The indicator can give the full length of a value that was cut to fit, so the copy is
        // limited to the buffer's size: an indicator of 25 in a column of 10 copies 10 bytes.
        // Negative values other than the null marker give an empty string.
        const size_t room = (size_t)(uint16_t)c.size;
        (*row)[i] = std::string(c.buffer, std::min((size_t)std::max<int64_t>(c.indicator, 0), room));
    }
    return 0;
}

int zvqtse(ZVQTS* s, int) {
    if (!s) {
        jnlMsg(ztoolkit()->vqJnlGlobal, JNL_ERROR, u"NULL pointer to struct ZVQTS in zvqtse%s", 0, " for the SQL command");
        return 1;
    }
    // Remembered because ext is cleared further down. A session that never loaded the extension,
    // as on the first zvqtsc call, ends without the begin and end trace lines.
    const bool any = s->ext != nullptr;
    if (any) trace(s, "*** begin zvqtse ***");
    // Release runs opposite to the order of creation: statement, transaction, connection,
    // environment, extension, then journal and pool. Each step tests its field and clears it, so a
    // second call finds nothing left to release.
    if (s->stmt) {
        trace(s, "zvqtse: Close statement cursor.");
        vqtsCall<VQTSCloseCursorFn>(s->stmt, VQTS_STMT_CLOSECURSOR, 0);
        trace(s, "zvqtse: Free statement handle.");
        vqtsCall<VQTSFreeFn>(s->stmt, VQTS_STMT_FREE);
        s->stmt = nullptr;
    }
    // A session that keeps transactions commits what it did.
    if (s->conn && s->txnCapable) {
        trace(s, "zvqtse: End transaction.");
        check(s, u"VQTSEndTran", vqtsCall<VQTSEndTranFn>(s->conn, VQTS_CONN_ENDTRAN, 0), kKindConn, s->conn);
        // Cleared so that a repeated end does not try to finish the transaction again.
        s->txnCapable = false;
    }
    if (s->connected) {
        trace(s, "zvqtse: Disconnect.");
        // The result is checked only for its message: a failed disconnect is reported, and the
        // handle is freed all the same.
        check(s, u"VQTSDisconnect", vqtsCall<VQTSFreeFn>(s->conn, VQTS_CONN_DISCONNECT), kKindConn, s->conn);
        s->connected = false;
    }
    if (s->conn) {
        trace(s, "zvqtse: Free connection handle.");
        vqtsCall<VQTSFreeFn>(s->conn, VQTS_CONN_FREE);
    }
    if (s->env) {
        trace(s, "zvqtse: Free environment handle.");
        vqtsCall<VQTSFreeFn>(s->env, VQTS_ENV_FREE);
    }
    s->conn = s->env = nullptr;
    if (s->ext) {
        trace(s, "zvqtse: Destroy VQTS.");
        // Unloaded only after the last driver call, since the handles' operations depend on it.
        vqExtensionUnload(s->ext);
        s->ext = nullptr;
    }
    // The journal and pool go after the checked calls above, because zvqtsm writes its messages
    // with them.
    if (s->journal && !isGlobal(s->journal)) {
        if (s->msg.journal == s->journal) s->msg.journal = nullptr;
        trace(s, "zvqtse: Send journal to ZAV log.");
        toLog(s->journal);
        trace(s, "zvqtse: Destroy journal.");
        jnlFree(s->journal);
    }
    s->journal = nullptr;
    if (s->pool) {
        // A buffer taken from the shared pool disappears with it, so it is forgotten here along
        // with the pool. If the record has a pool of its own, both are left for zvqtsme.
        if (s->msg.pool == s->pool) {
            s->msg.pool = nullptr;
            s->msg.buf = nullptr;
            s->msg.cap = 0;
        }
        trace(s, "zvqtse: Destroy memory pool.");
        poolDestroy(s->pool);
        s->pool = nullptr;
    }
    // Releases what the record made for itself; the shared parts have been cleared by now.
    zvqtsme(&s->msg);
    // Only the facts of the connection are reset. The name, connection string and options stay, so
    // zvqtsi can start the session again with the same settings.
    s->ncols = 0;
    s->nrows = 0;
    s->schemaName.clear();
    s->databaseName.clear();
    s->driverName.clear();
    s->maxStatement = 0;
    if (any) trace(s, "*** end zvqtse ***");
    return 0;
}
