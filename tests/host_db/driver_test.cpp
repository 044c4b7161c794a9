// The table-services driver through its handles, as the in-database client calls it: handles
// and their kinds, connecting (a wrong password, a server that is down or does not answer),
// driver information, executing rewritten text, describing, binding and fetching columns,
// transactions and diagnostics; a closed session kept for the next connect of the same string.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "host/core/format.h"
#include "host/core/modules.h"
#include "host/core/commands.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "host/db/connstr.h"
#include "host/db/session.h"
#include "pg_server.h"
#include "zav/vqts.h"

namespace {

// Call operation op of a handle as a client does: primary table, then fallback.
template <class Fn, class... A>
int op(VQTSHANDLE* h, int i, A... args) {
    // A null handle gets a code of its own here, so a test whose allocation failed sees
    // VQTS_BAD_HANDLE as a result and does not crash on h->primary.
    if (!h) return VQTS_BAD_HANDLE;
    // Both tables share one index space. The context handed to the routine comes from the entry
    // finally chosen, so a fallback routine gets the fallback's context and not that of the empty
    // primary entry.
    const VQTSENTRY* e = &h->primary[i];
    if (!e->routine && h->fallback) e = &h->fallback[i];
    if (!e->routine) return VQTS_NO_ROUTINE;
    // The cast is unchecked: Fn must be the exact signature of the routine in slot i. Callers
    // therefore cast literals and buffers themselves, as in (int64_t)4 or (void*)buf.
    return reinterpret_cast<Fn>(e->routine)(e->context, args...);
}

// One diagnostic record converted to UTF-8: the five-character SQLSTATE and the message.
struct Diag {
    std::string state, text;
};

// The diagnostic records of a handle.
std::vector<Diag> diags(VQTSHANDLE* h, int fieldOp, int recOp) {
    // Starting at -1 makes the loop below run zero times when the count cannot be read, so the
    // failure shows as a failed expectation and an empty list.
    int32_t count = -1, len = 0;
    EXPECT_EQ(op<VQTSGetDiagFieldFn>(h, fieldOp, 0, 2, (void*)&count, -6, &len), VQTS_OK);
    std::vector<Diag> v;
    // Records are numbered from 1. Record 0, asked above, stands for the handle as a whole and
    // gives the number of records.
    for (int i = 1; i <= count; ++i) {
        char16_t state[6], text[1000];
        int32_t native = 0;
        // Compared with VQTS_ERROR and not with VQTS_OK, so a record that comes with a mere notice
        // is still collected.
        EXPECT_NE(op<VQTSGetDiagRecFn>(h, recOp, i, state, &native, text, 1000, &len), VQTS_ERROR);
        // The state is a fixed five units and is cut by length, while the message is read up to
        // its terminator.
        v.push_back({zavh::toUtf8(std::u16string_view(state, 5)), zavh::toUtf8(std::u16string_view(text, zavh::u16len(text)))});
    }
    return v;
}
// Joins the records as "state text" lines. Tests use it as failure output, for exact comparisons,
// and to search the whole set of records for a password that must not appear.
std::string allText(const std::vector<Diag>& d) {
    std::string s;
    for (const Diag& x : d) s += x.state + " " + x.text + "\n";
    return s;
}

// An environment and a connection handle of the driver.
class Driver : public ::testing::Test {
protected:
    // Builds the chain extension, environment, connection. The statement is left out because it
    // needs an open connection; connectOk() allocates it. A failed ASSERT here skips the test
    // body, but GoogleTest still runs TearDown().
    void SetUp() override {
        zavh::hostInit();
        ext = zavh::loadExtension(zavh::toolkit(), u"vqedcm", nullptr);
        ASSERT_NE(ext, nullptr);
        // There is no handle to go through yet, so the first routine is taken straight from the
        // extension's own table and gets that table as its first argument. Later calls go through
        // op().
        ASSERT_EQ(reinterpret_cast<VQTSAllocEnvFn>(ext[VQTS_EXT_ALLOCENV])(ext, &env, 0), VQTS_OK);
        ASSERT_EQ(op<VQTSAllocFn>(env, VQTS_ENV_ALLOCCONNECT, &conn, 0), VQTS_OK);
    }
    // Frees children before parents and unloads the extension last, because the routines that free
    // the handles are reached through it. The null checks cover tests that stop before a statement
    // exists, such as those where the connect is refused.
    void TearDown() override {
        if (stmt) op<VQTSFreeFn>(stmt, VQTS_STMT_FREE);
        if (conn) op<VQTSFreeFn>(conn, VQTS_CONN_FREE);
        if (env) op<VQTSFreeFn>(env, VQTS_ENV_FREE);
        zavh::unloadExtension(ext);
    }
    // Returns the raw result code so that tests can expect a refusal. The buffer is zeroed first,
    // so out becomes an empty string if the driver writes nothing. Lengths are in UTF-16 units,
    // not bytes.
    int connect(const std::string& cs, std::string* out = nullptr) {
        std::u16string w = zavh::toUtf16(cs);
        char16_t buf[1024] = {};
        int32_t len = 0;
        int rc = op<VQTSDriverConnectFn>(conn, VQTS_CONN_DRIVERCONNECT, (void*)nullptr, w.c_str(), (int)w.size(), buf,
                                          1024, &len, 0);
        if (out) *out = zavh::toUtf8(std::u16string_view(buf, zavh::u16len(buf)));
        return rc;
    }
    // A failed ASSERT returns from this helper, not from the calling test. In that case stmt may
    // still be null, and later op() calls on it answer VQTS_BAD_HANDLE.
    void connectOk() {
        ASSERT_EQ(connect(pgServer().connectionString()), VQTS_OK) << allText(connDiags());
        ASSERT_EQ(op<VQTSAllocFn>(conn, VQTS_CONN_ALLOCSTMT, &stmt, 0), VQTS_OK);
    }
    // Connected as SQL a user passes through: unqualified names in the user's schema.
    void connectAsUser() {
        // The attribute has to be set before connectOk(), since the search path is chosen when the
        // session is made.
        ASSERT_EQ(op<VQTSSetAttrFn>(conn, VQTS_CONN_SETATTR, VQTS_ATTR_USER_PATH, (intptr_t)1, -5), VQTS_OK);
        connectOk();
    }
    // Hands the result code back unchecked, because many tests expect the statement to fail. The
    // text goes with an explicit length in UTF-16 units.
    int exec(const std::string& sql) {
        std::u16string w = zavh::toUtf16(sql);
        return op<VQTSExecDirectFn>(stmt, VQTS_STMT_EXECDIRECT, w.c_str(), (int)w.size());
    }
    std::vector<Diag> connDiags() { return diags(conn, VQTS_CONN_GETDIAGFIELD, VQTS_CONN_GETDIAGREC); }
    std::vector<Diag> stmtDiags() { return diags(stmt, VQTS_STMT_GETDIAGFIELD, VQTS_STMT_GETDIAGREC); }
    // Every row of the result as texts ("NULL" for NULL), columns separated by "|".
    std::vector<std::string> rows() {
        int32_t n = 0;
        op<VQTSNumResultColsFn>(stmt, VQTS_STMT_NUMRESULTCOLS, &n);
        std::vector<std::string> out;
        while (op<VQTSFetchFn>(stmt, VQTS_STMT_FETCH) != VQTS_NO_DATA) {
            std::string row;
            for (int c = 1; c <= n; ++c) {
                char buf[4096];
                int64_t ind = 0;
                op<VQTSGetDataFn>(stmt, VQTS_STMT_GETDATA, c, VQTS_C_CHAR, (void*)buf, (int64_t)sizeof buf, &ind);
                // ind holds either the NULL mark or the length in bytes, so the value is cut by
                // length without a terminator, and an empty text stays distinct from a NULL.
                row += (c > 1 ? "|" : "") + (ind == VQTS_NULL_DATA ? std::string("NULL") : std::string(buf, (size_t)ind));
            }
            out.push_back(row);
        }
        return out;
    }
    std::vector<std::string> query(const std::string& sql) {
        EXPECT_EQ(exec(sql), VQTS_OK) << sql << "\n" << allText(stmtDiags());
        return rows();
    }

    // The extension's entry table, indexed by the VQTS_EXT_ constants. The fixture owns it and the
    // three handles below, which stay null until allocated; TearDown() relies on that.
    void** ext = nullptr;
    VQTSHANDLE* env = nullptr;
    VQTSHANDLE* conn = nullptr;
    VQTSHANDLE* stmt = nullptr;
};

}  // namespace

TEST_F(Driver, HandlesCarryTheirKindsAndOperations) {
    EXPECT_EQ(env->kind, VQTS_KIND_ENV);
    EXPECT_EQ(conn->kind, VQTS_KIND_CONN);
    connectOk();
    EXPECT_EQ(stmt->kind, VQTS_KIND_STMT);
    // Looks at the primary table directly and not through op(), so a routine supplied by the
    // fallback table would not satisfy the check.
    for (int i : {VQTS_STMT_SETATTR, VQTS_STMT_DESCRIBECOL, VQTS_STMT_EXECDIRECT, VQTS_STMT_ROWCOUNT,
                  VQTS_STMT_NUMRESULTCOLS, VQTS_STMT_BINDCOL, VQTS_STMT_FETCH, VQTS_STMT_GETDIAGFIELD,
                  VQTS_STMT_GETDIAGREC, VQTS_STMT_CLOSECURSOR, VQTS_STMT_FREE})
        EXPECT_NE(stmt->primary[i].routine, nullptr) << i;
    // op() returns before calling a routine here, so the statement is not freed and TearDown() can
    // still free it.
    EXPECT_EQ(op<VQTSFreeFn>(stmt, 1), VQTS_NO_ROUTINE);   // an entry the driver has no routine for
}

TEST_F(Driver, ConnectGivesTheStringBackMaskedAndAnswersInformation) {
    std::string out;
    ASSERT_EQ(connect(pgServer().connectionString(), &out), VQTS_OK);
    // The returned string may be shown to a user or logged, so it must keep the PWD key but hold a
    // mask in place of the value.
    EXPECT_EQ(out.find(pgServer().password), std::string::npos);
    EXPECT_NE(out.find("PWD=********"), std::string::npos) << out;
    char16_t text[1000];
    int32_t len = 0;
    // Here the buffer size and the returned length count bytes: 1000 UTF-16 units are 2000 bytes,
    // and len is halved to get the number of characters.
    ASSERT_EQ(op<VQTSGetInfoFn>(conn, VQTS_CONN_GETINFO, VQTS_INFO_DRIVER_NAME, (void*)text, 2000, &len), VQTS_OK);
    EXPECT_EQ(zavh::toUtf8(std::u16string_view(text, (size_t)len / 2)), "vqedcm");
    ASSERT_EQ(op<VQTSGetInfoFn>(conn, VQTS_CONN_GETINFO, VQTS_INFO_SCHEMA_NAME, (void*)text, 2000, &len), VQTS_OK);
    EXPECT_EQ(zavh::toUtf8(std::u16string_view(text, (size_t)len / 2)), pgServer().database);
    int32_t n32 = -1;
    ASSERT_EQ(op<VQTSGetInfoFn>(conn, VQTS_CONN_GETINFO, VQTS_INFO_TXN_CAPABLE, (void*)&n32, -5, &len), VQTS_OK);
    EXPECT_EQ(n32, 2);
    ASSERT_EQ(op<VQTSGetInfoFn>(conn, VQTS_CONN_GETINFO, VQTS_INFO_ZAV_FORMATS, (void*)&n32, -5, &len), VQTS_OK);
    EXPECT_EQ(n32, 1);
    // The start value differs from the expected 0, so the check passes only if the driver really
    // wrote the answer. The length of 8 below confirms that it wrote a 64-bit number.
    int64_t n64 = -1;
    ASSERT_EQ(op<VQTSGetInfoFn>(conn, VQTS_CONN_GETINFO, VQTS_INFO_MAX_STATEMENT_LEN, (void*)&n64, -9, &len), VQTS_OK);
    EXPECT_EQ(n64, 0);
    EXPECT_EQ(len, 8);
    // The first connect on this handle is still open. The second is refused with SQLSTATE 08002
    // although the string is valid and has just worked.
    EXPECT_EQ(connect(pgServer().connectionString()), VQTS_ERROR);   // already connected
    EXPECT_EQ(connDiags()[0].state, "08002");
}

// The server's message may name the user, but the password that was tried must not turn up in the
// diagnostics. SQLSTATE 28000 tells a refused login from a server that cannot be reached, which
// gives 08001.
TEST_F(Driver, WrongPasswordIsRefusedWithoutShowingIt) {
    const PgServer& s = pgServer();
    std::string wrong = "Wr0ng-Passw0rd-4-Test";
    std::string cs = zavh::db::makeConnectionString({{"SERVER", s.dir}, {"UID", s.user}, {"PWD", wrong}});
    ASSERT_EQ(connect(cs), VQTS_ERROR);
    auto d = connDiags();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].state, "28000");
    EXPECT_NE(d[0].text.find("password authentication failed for user \"zav_user\""), std::string::npos) << d[0].text;
    EXPECT_EQ(allText(d).find(wrong), std::string::npos);
}

TEST_F(Driver, ServerDownIsRefusedAtOnce) {
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(connect("SERVER=/tmp/zav-no-server-here;UID=a;PWD=SecretOfDown;TIMEOUT=5"), VQTS_ERROR);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The bound of 3 seconds lies below the TIMEOUT of 5 in the string, so passing shows that the
    // missing socket was reported directly and not after waiting out the timeout.
    EXPECT_LT(secs, 3.0);
    auto d = connDiags();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[0].state, "08001");
    EXPECT_NE(d[0].text.find("Could not connect to the database server /tmp/zav-no-server-here: "), std::string::npos)
        << d[0].text;
    EXPECT_EQ(allText(d).find("SecretOfDown"), std::string::npos);
}

// A server whose socket takes the connection but never answers: the connect timeout ends it.
TEST_F(Driver, ServerThatDoesNotAnswerEndsWithTheTimeout) {
    // The process id in the name keeps test runs going on at the same time from sharing the
    // directory and its socket.
    std::string dir = std::filesystem::temp_directory_path().string() + "/zavhang" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // PostgreSQL clients look in the server directory for a socket named .s.PGSQL. followed by the
    // port. The connection string below gives no PORT, so the name has to carry the default 5432.
    std::string path = dir + "/.s.PGSQL.5432";
    // The address was zeroed above, so copying at most one byte less than the array leaves a
    // terminator in place.
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(bind(fd, (sockaddr*)&a, sizeof a), 0);
    // The socket listens but accept() is not called. The kernel still completes the connection
    // into the backlog, so the client gets through and then waits for a reply that does not come.
    ASSERT_EQ(listen(fd, 4), 0);
    auto t0 = std::chrono::steady_clock::now();
    int rc = connect("SERVER=" + dir + ";UID=a;PWD=SecretOfHang;TIMEOUT=2");
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The socket and directory are removed before the first ASSERT on the result, so a failing
    // test leaves nothing behind.
    close(fd);
    std::filesystem::remove_all(dir);
    ASSERT_EQ(rc, VQTS_ERROR);
    // The lower bound shows that the driver really waited and was not refused at once. The upper
    // bound shows that the 2-second timeout ended the wait, with room for a slow machine.
    EXPECT_GE(secs, 1.5);
    EXPECT_LT(secs, 10.0);
    auto d = connDiags();
    EXPECT_NE(allText(d).find("timeout"), std::string::npos) << allText(d);
    EXPECT_EQ(allText(d).find("SecretOfHang"), std::string::npos);
}

TEST_F(Driver, MalformedConnectionStringNamesThePlaceNotTheValue) {
    // The brace opens a quoted value that has no end. The exact comparison below proves two
    // things: the fault is found in the string itself and not reported as a failed connect, and
    // the message names the key without its value.
    ASSERT_EQ(connect("SERVER=x;PWD={unclosed-Secret"), VQTS_ERROR);
    auto d = connDiags();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].text, "The quoted value of PWD in the connection string is not closed.");
}

TEST_F(Driver, ExecuteDescribeBindFetch) {
    connectOk();
    // The four columns cover an integer, a text with a declared length, a double and a NULL. The
    // leading "sel" also shows that the text is rewritten before it reaches the server.
    ASSERT_EQ(exec("sel 7 as n, 'abc'::varchar(5) as t, 2.5::float8 as x, null::int as z"), VQTS_OK);
    int32_t ncols = 0;
    op<VQTSNumResultColsFn>(stmt, VQTS_STMT_NUMRESULTCOLS, &ncols);
    EXPECT_EQ(ncols, 4);
    char16_t name[1000];
    int32_t namelen = 0, type = 0, digits = 0, nullable = 0;
    int64_t size = 0;
    // Columns are numbered from 1, so this describes t. Unlike the byte length of the information
    // call, namelen counts UTF-16 units and is used unhalved. The size 5 comes from varchar(5).
    ASSERT_EQ(op<VQTSDescribeColFn>(stmt, VQTS_STMT_DESCRIBECOL, 2, name, 1000, &namelen, &type, &size, &digits,
                                    &nullable),
              VQTS_OK);
    EXPECT_EQ(zavh::toUtf8(std::u16string_view(name, (size_t)namelen)), "t");
    EXPECT_EQ(type, VQTS_SQL_VARCHAR);
    EXPECT_EQ(size, 5);
    int32_t n = 0;
    char t[8];
    double x = 0;
    int64_t indN = 0, indT = 0, indZ = 0;
    int32_t z = 0;
    // Binding after the execution is enough, since the buffers are filled by the fetch. They must
    // stay alive until then, because the driver keeps their addresses.
    ASSERT_EQ(op<VQTSBindColFn>(stmt, VQTS_STMT_BINDCOL, 1, VQTS_C_LONG, (void*)&n, (int64_t)4, &indN), VQTS_OK);
    ASSERT_EQ(op<VQTSBindColFn>(stmt, VQTS_STMT_BINDCOL, 2, VQTS_C_CHAR, (void*)t, (int64_t)sizeof t, &indT), VQTS_OK);
    // Column 3 is not NULL, so it can be bound without an indicator. Column 4 needs one: the NULL
    // is reported through indZ and not through the value.
    ASSERT_EQ(op<VQTSBindColFn>(stmt, VQTS_STMT_BINDCOL, 3, VQTS_C_DOUBLE, (void*)&x, (int64_t)8, VQTS_NO_INDICATOR),
              VQTS_OK);
    ASSERT_EQ(op<VQTSBindColFn>(stmt, VQTS_STMT_BINDCOL, 4, VQTS_C_LONG, (void*)&z, (int64_t)4, &indZ), VQTS_OK);
    ASSERT_EQ(op<VQTSFetchFn>(stmt, VQTS_STMT_FETCH), VQTS_OK);
    EXPECT_EQ(n, 7);
    // Termination was not asked for, so the text is cut by the length in indT and not read as a C
    // string.
    EXPECT_EQ(std::string(t, (size_t)indT), "abc");
    EXPECT_EQ(x, 2.5);
    EXPECT_EQ(indZ, VQTS_NULL_DATA);
    EXPECT_EQ(op<VQTSFetchFn>(stmt, VQTS_STMT_FETCH), VQTS_NO_DATA);
    // Fetching again past the end gives the same answer as the first time, and reaching the end
    // counts as a normal result that leaves no diagnostic record.
    EXPECT_EQ(op<VQTSFetchFn>(stmt, VQTS_STMT_FETCH), VQTS_NO_DATA);
    EXPECT_TRUE(stmtDiags().empty());
    int64_t count = 0;
    op<VQTSRowCountFn>(stmt, VQTS_STMT_ROWCOUNT, &count);
    EXPECT_EQ(count, 1);
}

TEST_F(Driver, NullTerminationAndCutValues) {
    connectOk();
    // With termination on, a buffer of 4 bytes holds 3 characters and the terminator: 'abcdef'
    // arrives as "abc". The indicator still gives the full length 6, so a caller can tell how much
    // was cut, and the fetch answers VQTS_SUCCESS_INFO with state 01004.
    ASSERT_EQ(op<VQTSSetAttrFn>(stmt, VQTS_STMT_SETATTR, VQTS_ATTR_NULL_TERMINATE, (intptr_t)1, -5), VQTS_OK);
    ASSERT_EQ(exec("select 'abcdef' as t"), VQTS_OK);
    char t[4];
    int64_t ind = 0;
    ASSERT_EQ(op<VQTSBindColFn>(stmt, VQTS_STMT_BINDCOL, 1, VQTS_C_CHAR, (void*)t, (int64_t)4, &ind), VQTS_OK);
    ASSERT_EQ(op<VQTSFetchFn>(stmt, VQTS_STMT_FETCH), VQTS_SUCCESS_INFO);
    EXPECT_STREQ(t, "abc");
    EXPECT_EQ(ind, 6);
    EXPECT_EQ(stmtDiags()[0].state, "01004");
}

TEST_F(Driver, ColumnNumbersOutOfRange) {
    connectOk();
    ASSERT_EQ(exec("select 1 as a, 2 as b"), VQTS_OK);
    int32_t v;
    // The result has columns 1 and 2, so 0 and 3 are the nearest numbers outside. Finding exactly
    // one record on the second pass as well shows that the record of the first refusal was
    // cleared.
    for (int col : {0, 3}) {
        EXPECT_EQ(op<VQTSBindColFn>(stmt, VQTS_STMT_BINDCOL, col, VQTS_C_LONG, (void*)&v, (int64_t)4, nullptr),
                  VQTS_ERROR);
        auto d = stmtDiags();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].state, "07009");
        EXPECT_EQ(d[0].text, "The column number " + std::to_string(col) + " is not one of the 2 result columns.");
    }
}

TEST_F(Driver, MissingTableAndStatementFailures) {
    connectOk();
    // The server's own SQLSTATE and message come through unchanged, 42P01 being PostgreSQL's code
    // for a missing table.
    ASSERT_EQ(exec("sel * from no_such_table"), VQTS_ERROR);
    auto d = stmtDiags();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].state, "42P01");
    EXPECT_EQ(d[0].text, "relation \"no_such_table\" does not exist");
    // The failed execution leaves no open result, so a fetch is an error with state 24000 and not
    // VQTS_NO_DATA, which would look like an empty table.
    EXPECT_EQ(op<VQTSFetchFn>(stmt, VQTS_STMT_FETCH), VQTS_ERROR);
    EXPECT_EQ(stmtDiags()[0].state, "24000");
    // The message is about the TOP form and not about a missing table t: the text is refused for
    // its form.
    ASSERT_EQ(exec("select top 5 percent * from t"), VQTS_ERROR);
    EXPECT_EQ(stmtDiags()[0].text, "SELECT TOP n PERCENT cannot be run on the TERADATA server.");
}

// A password that a statement happens to hold is masked in the server's message too.
TEST_F(Driver, PasswordInAStatementIsMasked) {
    connectOk();
    // The password is put where the server expects an expression, so the server's error message
    // can quote it back.
    ASSERT_EQ(exec("select " + pgServer().password + "x from t"), VQTS_ERROR);
    EXPECT_EQ(allText(stmtDiags()).find(pgServer().password), std::string::npos) << allText(stmtDiags());
}

TEST_F(Driver, AutocommitOffAndEndTransaction) {
    // Set before connecting, so the session works in transactions from its first statement.
    ASSERT_EQ(op<VQTSSetAttrFn>(conn, VQTS_CONN_SETATTR, VQTS_ATTR_AUTOCOMMIT, (intptr_t)0, -5), VQTS_OK);
    connectAsUser();
    ASSERT_EQ(exec("create table tx_t (a int)"), VQTS_OK);
    // Operation 0 commits and 1 rolls back. The new table is committed first; otherwise the
    // rollback further down would undo the table along with the row.
    ASSERT_EQ(op<VQTSEndTranFn>(conn, VQTS_CONN_ENDTRAN, 0), VQTS_OK);
    ASSERT_EQ(exec("insert into tx_t values (1)"), VQTS_OK);
    ASSERT_EQ(op<VQTSEndTranFn>(conn, VQTS_CONN_ENDTRAN, 1), VQTS_OK);   // rolled back
    EXPECT_EQ(query("sel count(*) from tx_t"), std::vector<std::string>{"0"});
    ASSERT_EQ(exec("insert into tx_t values (2)"), VQTS_OK);
    // PostgreSQL marks the whole transaction as failed after an error, and a commit then acts as a
    // rollback. The driver must report this as an error with state 40000, because the row with 2,
    // inserted without error, is lost too.
    ASSERT_EQ(exec("select 1/0"), VQTS_ERROR);
    EXPECT_EQ(op<VQTSEndTranFn>(conn, VQTS_CONN_ENDTRAN, 0), VQTS_ERROR);   // the failed transaction is undone
    EXPECT_EQ(connDiags()[0].state, "40000");
    EXPECT_EQ(query("sel count(*) from tx_t"), std::vector<std::string>{"0"});
    ASSERT_EQ(exec("drop table tx_t"), VQTS_OK);
    // Autocommit is off, so without this commit the drop would be undone when the session ends and
    // the table would still be there for the next run.
    ASSERT_EQ(op<VQTSEndTranFn>(conn, VQTS_CONN_ENDTRAN, 0), VQTS_OK);
}

// Volatile tables as the push-down extensions make and use them, in one session.
TEST_F(Driver, VolatileTablesOfTheExtensions) {
    connectOk();
    ASSERT_EQ(exec("create volatile table zav_korInfo (\"weights\" Blob(60000), \"idd\" integer not null) no "
                   "primary Index on commit preserve rows;"),
              VQTS_OK)
        << allText(stmtDiags());
    // The row is still there for the next statement because the table preserves its rows on
    // commit. Two doubles take 16 bytes; the packed value is expected to have 24, so it holds more
    // than the bare numbers.
    ASSERT_EQ(exec("insert into zav_korInfo values (zav_tovb(1.5, 2.5), 1)"), VQTS_OK) << allText(stmtDiags());
    EXPECT_EQ(query("sel octet_length(\"weights\") from zav_korInfo where idd=1;"), std::vector<std::string>{"24"});
    ASSERT_EQ(exec("delete from zav_korInfo all"), VQTS_OK);
    EXPECT_EQ(query("sel count(*) from zav_korInfo"), std::vector<std::string>{"0"});
    // Without ON COMMIT PRESERVE ROWS a volatile table keeps Teradata's default: its rows go at commit.
    ASSERT_EQ(exec("create volatile table v_del (a int)"), VQTS_OK);
    // With autocommit on, the insert is a transaction of its own. Its commit empties the table, so
    // the count that follows finds 0 rows.
    ASSERT_EQ(exec("insert into v_del values (1)"), VQTS_OK);
    EXPECT_EQ(query("sel count(*) from v_del"), std::vector<std::string>{"0"});
}

// HELP TABLE and DBC.Columns give Teradata's type codes of a table's columns.
TEST_F(Driver, HelpTableAndDbcColumnsGiveTheTypes) {
    connectAsUser();
    // One column for each type to be mapped, in the order of the expected rows below, since HELP
    // TABLE lists columns as they were defined.
    ASSERT_EQ(exec("create table types_t (i integer, s smallint, b bigint, f float, r real, d decimal(9,2), "
                   "c char(3), v varchar(10), t text, y date, ts timestamp(3), bb bytea, bo boolean, "
                   "iv interval day to second, j json)"),
              VQTS_OK)
        << allText(stmtDiags());
    std::vector<std::string> help = query("help table types_t");
    // Each row reads name, type code padded to two characters, and further on the length, digits
    // and fraction digits. For decimal(9,2) that is D with 4 bytes, 9 and 2; timestamp(3) has just
    // the 3. A real is reported like a float with 8 bytes, text gets the length 64000, and boolean
    // and json come as UT without a length.
    std::vector<std::string> expected = {
        "i|I |NULL|Y|NULL|NULL|4|NULL|NULL|NULL|NULL|N|T|NULL|NULL",
        "s|I2|NULL|Y|NULL|NULL|2|NULL|NULL|NULL|NULL|N|T|NULL|NULL",
        "b|I8|NULL|Y|NULL|NULL|8|NULL|NULL|NULL|NULL|N|T|NULL|NULL",
        "f|F |NULL|Y|NULL|NULL|8|NULL|NULL|NULL|NULL|N|T|NULL|NULL",
        "r|F |NULL|Y|NULL|NULL|8|NULL|NULL|NULL|NULL|N|T|NULL|NULL",
        "d|D |NULL|Y|NULL|NULL|4|9|2|NULL|NULL|N|T|NULL|NULL",
        "c|CF|NULL|Y|NULL|NULL|3|NULL|NULL|NULL|NULL|N|T|NULL|2",
        "v|CV|NULL|Y|NULL|NULL|10|NULL|NULL|NULL|NULL|N|T|NULL|2",
        "t|CV|NULL|Y|NULL|NULL|64000|NULL|NULL|NULL|NULL|N|T|NULL|2",
        "y|DA|NULL|Y|NULL|NULL|4|NULL|NULL|NULL|NULL|N|T|NULL|NULL",
        "ts|TS|NULL|Y|NULL|NULL|10|NULL|3|NULL|NULL|N|T|NULL|NULL",
        "bb|BV|NULL|Y|NULL|NULL|64000|NULL|NULL|NULL|NULL|N|T|NULL|NULL",
        "bo|UT|NULL|Y|NULL|NULL|NULL|NULL|NULL|NULL|NULL|N|T|NULL|NULL",
        "iv|DS|NULL|Y|NULL|NULL|8|NULL|NULL|NULL|NULL|N|T|NULL|NULL",
        "j|UT|NULL|Y|NULL|NULL|NULL|NULL|NULL|NULL|NULL|N|T|NULL|NULL"};
    EXPECT_EQ(help, expected);
    // The query of the column-type check, with the names in the case the host has them.
    std::vector<std::string> cols =
        query(" select \"ColumnType\", \"ColumnName\", \"ColumnLength\", \"DecimalTotalDigits\", "
              "\"DecimalFractionalDigits\" from DBC.Columns where DatabaseName='ZAV_USER' and TableName='TYPES_T' "
              "order by ColumnId");
    // DBC.Columns must list as many columns as HELP TABLE. Three rows then stand for the rest: an
    // integer, a decimal with its digits and a varchar with its length.
    ASSERT_EQ(cols.size(), expected.size());
    EXPECT_EQ(cols[0], "I |i|4|NULL|NULL");
    EXPECT_EQ(cols[5], "D |d|4|9|2");
    EXPECT_EQ(cols[7], "CV|v|10|NULL|NULL");
}

TEST_F(Driver, HelpTableOfAMissingTable) {
    connectOk();
    // A missing table has the same SQLSTATE here as in a SELECT, but the message speaks of an
    // object, in Teradata's manner, and not of a relation.
    ASSERT_EQ(exec("help table no_such_t"), VQTS_ERROR);
    auto d = stmtDiags();
    EXPECT_EQ(d[0].state, "42P01");
    EXPECT_EQ(d[0].text, "Object 'no_such_t' does not exist.");
}

// The published-function queries of the function check, as the client sends them.
TEST_F(Driver, FunctionCheckQueries) {
    connectOk();
    // The names come back in upper case, as the client asks for them. In the order, ZAV_TOVB
    // precedes ZAV_TOVBS because it is a prefix of it.
    EXPECT_EQ(query("select distinct functionname from dbc.functions where functionname in ('ZAV_PUT', "
                    "'ZAV_TOVBS','ZAV_TOVB') and (databasename=DATABASE or databasename='SYSLIB') order by 1;"),
              (std::vector<std::string>{"ZAV_PUT", "ZAV_TOVB", "ZAV_TOVBS"}));
    std::string list = "'ZAV_KORVA', 'ZAV_TOVBS','ZAV_TOVB'";
    // The names asked for stand on the left of an outer join with the published ones. A function
    // that is not published therefore still gives a row, with "No", and does not vanish from the
    // answer.
    std::string one =
        "select all_names.functionname, (case when published_names.functionname is not null then 'Yes' else 'No' "
        "end) as yes_or_no from (select cast( 'ZAV_KORVA' as varchar(30)) as functionname from dbc.dbcinfov where "
        "infokey='Release' union select cast(  'ZAV_TOVBS' as varchar(30)) as functionname from dbc.dbcinfov where "
        "infokey='Release' union select cast( 'ZAV_TOVB' as varchar(30)) as functionname from dbc.dbcinfov where "
        "infokey='Release') as all_names left outer join (select distinct functionname from dbc.functions where "
        "functionname in (" + list + ") and (databasename=DATABASE or databasename='SYSLIB')) as published_names on "
        "all_names.functionname=published_names.functionname order by 1";
    // The extension publishes the table function zav_korva (an aggregate) with the packing functions.
    EXPECT_EQ(query(one), (std::vector<std::string>{"ZAV_KORVA|Yes", "ZAV_TOVB|Yes", "ZAV_TOVBS|Yes"}));
    // zav_put of a double, of a numeric and of a text.
    EXPECT_EQ(query("select distinct specificname from dbc.functions where (functionname='ZAV_PUT') and "
                    "(databasename=DATABASE or databasename='SYSLIB');").size(),
              3u);
}

// The one-row format checks of the in-database client: zav_put (or zav_puti) over a column of
// the table, and a format the server's zav_put does not know.
TEST_F(Driver, FormatCheckQueries) {
    connectAsUser();
    // The table name and column c are written without quotes here, while the checks below quote
    // them in upper case as "FMT_T" and "C". The checks succeed only if such names still find the
    // table and column.
    ASSERT_EQ(exec("create table fmt_t (\"X\" float, c varchar(4))"), VQTS_OK);
    ASSERT_EQ(exec("insert into fmt_t values (1234.567, 'ab')"), VQTS_OK);
    // DOLLAR12.2 rounds 1234.567 to $1,234.57, which is 9 characters, and three blanks on the left
    // fill the width of 12.
    EXPECT_EQ(query("select top 1  cast( zav_put(\"X\", 'DOLLAR12.2') as char(12) ) from \"ZAV_USER\".\"FMT_T\""),
              std::vector<std::string>{"   $1,234.57"});
    // BEST12. keeps the value's own decimals: 1234.567 is 8 characters, so four blanks come before
    // it.
    EXPECT_EQ(query("select top 1  cast( zav_puti(\"X\", 'BEST12.', 'en_GB', 'wlatin1') as char(12) ), "
                    "\"C\" from \"ZAV_USER\".\"FMT_T\""),
              std::vector<std::string>{"    1234.567|ab"});
    // The refusal comes from the server function, and the message gives the format's name without
    // its width: YYMMDD for YYMMDD10.
    ASSERT_EQ(exec("select top 1  cast( zav_put(\"X\", 'YYMMDD10.') as char(10) ) from \"ZAV_USER\".\"FMT_T\""),
              VQTS_ERROR);
    auto d = stmtDiags();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].state, "22023");
    EXPECT_EQ(d[0].text, "The format YYMMDD is not known.");
}

// Values bound to the parameter markers "?" of the next text: each stays a value whatever it
// holds, a "?" inside a literal, a quoted name or a comment is no marker, a NULL is a NULL; the
// values serve one execution; a count that does not match, or a text of several statements,
// is refused with SQLSTATE 07002.
TEST_F(Driver, BoundParameters) {
    connectOk();
    // A null pointer is bound as an SQL NULL through the length argument. Other values go with
    // their length in bytes.
    auto bind = [&](int n, const char* v) {
        return op<VQTSBindParamFn>(stmt, VQTS_STMT_BINDPARAM, n, VQTS_C_CHAR, (const void*)v,
                                   v ? (int64_t)std::strlen(v) : VQTS_NULL_DATA);
    };
    // Holds a quote, a backslash, a closing parenthesis, a semicolon, a comment start and a
    // question mark. Pasted into the text as it stands, it would end the literal and begin another
    // statement; it must come back unchanged as one value.
    const char* hostile = "O'Ne\\il'); drop table x; -- ?";
    ASSERT_EQ(bind(1, hostile), VQTS_OK);
    ASSERT_EQ(bind(2, nullptr), VQTS_OK);
    // The text has five question marks but two markers. Had the one in the literal, the comment or
    // the quoted name been counted, the count would not match the two bound values and the
    // execution would be refused.
    EXPECT_EQ(query("sel ?, ?, '?' /* ? */, \"?\".a from (select 1 as a) as \"?\""),
              (std::vector<std::string>{std::string(hostile) + "|NULL|?|1"}));
    // Forgotten after the execution: the text then goes as it stands, and the server refuses
    // a bare marker.
    EXPECT_EQ(exec("select ?"), VQTS_ERROR);
    EXPECT_EQ(allText(stmtDiags()), "42601 syntax error at end of input\n");
    ASSERT_EQ(bind(1, "a"), VQTS_OK);
    ASSERT_EQ(bind(2, "b"), VQTS_OK);
    EXPECT_EQ(exec("select ?"), VQTS_ERROR);
    EXPECT_EQ(allText(stmtDiags()), "07002 The SQL text has 1 parameter markers and 2 values are bound.\n");
    ASSERT_EQ(bind(1, "a"), VQTS_OK);
    EXPECT_EQ(exec("select ?; select 2"), VQTS_ERROR);
    EXPECT_EQ(allText(stmtDiags()), "07002 Bound values go with an SQL text of one statement.\n");
    // Parameter numbers start at 1, so 0 is refused. The next line has a valid number but a C type
    // that is not accepted for parameters.
    EXPECT_EQ(op<VQTSBindParamFn>(stmt, VQTS_STMT_BINDPARAM, 0, VQTS_C_CHAR, (const void*)"a", (int64_t)1), VQTS_ERROR);
    EXPECT_EQ(op<VQTSBindParamFn>(stmt, VQTS_STMT_BINDPARAM, 1, VQTS_C_LONG, (const void*)"a", (int64_t)1), VQTS_ERROR);
    // A plain query works again, which shows that neither the refused binds nor the value bound
    // for the refused text is still waiting for the next execution.
    EXPECT_EQ(query("select 3"), (std::vector<std::string>{"3"}));
}

namespace {

// One value of a query on a session.
std::string oneValue(zavh::db::Session& s, const std::string& sql) {
    // EXPECT is used because an ASSERT cannot stand in a function that returns a value. After a
    // failure the helper goes on, and a missing row then reads as "NULL", like a real NULL.
    std::string e;
    EXPECT_TRUE(s.exec(sql, &e, true)) << sql << ": " << e;
    zavh::db::Row r;
    EXPECT_EQ(s.fetch(&r, &e), 1) << sql << ": " << e;
    return !r.empty() && r[0] ? *r[0] : "NULL";
}

}  // namespace

// The search path a session is made with: the host's own statements search pg_catalog, syslib
// and the session's temporary schema only, and DATABASE as a value is still the default
// database; SQL a user passes through searches the DATABASE= schema (the user's own without it),
// public and syslib. The choice is made before connecting.
TEST(DriverSearchPath, TheHostsOwnSessionsSearchTrustedSchemasOnly) {
    zavh::hostInit();
    const PgServer& sv = pgServer();
    const std::string withDb = sv.connectionString();
    const std::string withoutDb = "SERVER=" + sv.dir + ";PORT=" + sv.port + ";UID=" + sv.user + ";PWD=" + sv.password + ";";
    // Each connection string is paired with both search paths. The cs members are references, so
    // the two strings above must outlive the table. Without a database the user's path holds
    // "$user", which PostgreSQL resolves to the login's own schema, so DATABASE is zav_user there
    // too.
    const struct {
        const char* id;
        const std::string& cs;
        zavh::db::SearchPath path;
        const char* searched;
        const char* database;   // DATABASE as a value
    } cases[] = {
        {"own", withDb, zavh::db::SearchPath::Trusted, "pg_catalog, syslib, pg_temp", "zav_user"},
        {"own-no-database", withoutDb, zavh::db::SearchPath::Trusted, "pg_catalog, syslib, pg_temp", "zav_user"},
        {"user", withDb, zavh::db::SearchPath::User, "zav_user, public, syslib", "zav_user"},
        {"user-no-database", withoutDb, zavh::db::SearchPath::User, "\"$user\", public, syslib", "zav_user"},
    };
    zavh::runStep("TEST", [&] {
        for (const auto& c : cases) {
            // A new session object for each case, since the path is an argument of connect(). A
            // failed ASSERT inside leaves the lambda, so the remaining cases are then skipped.
            zavh::db::Session s;
            std::string e;
            ASSERT_TRUE(s.connect(c.cs, &e, true, c.path)) << c.id << ": " << e;
            EXPECT_EQ(oneValue(s, "show search_path"), c.searched) << c.id;
            zavh::db::Row r;
            // The conditions run in order: the row is fetched only if the statement ran, and its
            // first value is looked at only if there is a row.
            ASSERT_TRUE(s.exec("select database", &e) && s.fetch(&r, &e) == 1 && r[0]) << c.id << ": " << e;
            EXPECT_EQ(*r[0], c.database) << c.id;
        }
    });
}

// A session a connection closed while a step runs is taken by the next connect of the same
// string in the step, as a new login would be: no transaction, temporary table, prepared statement,
// cursor, advisory lock, changed setting or in-database blob of the earlier user is left. Without
// reuse, after the kept sessions end and outside a step, a connect logs in anew.
TEST(DriverReuse, AClosedSessionServesTheNextConnectAsANewLogin) {
    zavh::hostInit();
    const std::string cs = pgServer().connectionString();
    // Declared outside the step because the process id is compared once more after the step has
    // ended.
    std::string e, pid;
    zavh::runStep("TEST", [&] {
        zavh::db::Session a;
        ASSERT_TRUE(a.connect(cs, &e, true, zavh::db::SearchPath::User)) << e;
        // The id of the server process identifies the login: the same id later means the same
        // session was taken again, a different one means a new login.
        pid = oneValue(a, "select pg_backend_pid()");
        const std::string path = oneValue(a, "show search_path");
        // Each statement leaves something behind that a new login would not have. The order
        // matters: the settings are made before "begin", so a mere rollback would not undo them,
        // and the cursor comes after it because it needs an open transaction. One temporary table
        // is committed and the other is still pending when the session closes.
        for (const char* sql : {"create temp table reuse_t (x int)", "prepare reuse_p as select 1",
                                "set DateStyle = 'SQL, DMY'", "set search_path to public", "set statement_timeout = 1234",
                                "set standard_conforming_strings = off", "set jit = on", "select pg_advisory_lock(4711)",
                                "select syslib.zav_buildvars('\\x0102'::bytea, 1)", "begin",
                                "declare reuse_c cursor for select 1", "create temp table reuse_u (x int)"})
            ASSERT_TRUE(a.exec(sql, &e, true)) << sql << ": " << e;
        a.close();
        zavh::db::Session b;
        ASSERT_TRUE(b.connect(cs, &e, true, zavh::db::SearchPath::User)) << e;
        EXPECT_EQ(oneValue(b, "select pg_backend_pid()"), pid) << "the session was not reused";
        EXPECT_EQ(oneValue(b, "select count(*) from pg_class where relname in ('reuse_t', 'reuse_u') and relpersistence = 't'"), "0");
        EXPECT_EQ(oneValue(b, "select count(*) from pg_prepared_statements"), "0");
        EXPECT_EQ(oneValue(b, "select count(*) from pg_cursors"), "0");
        EXPECT_EQ(oneValue(b, "select count(*) from pg_locks where locktype = 'advisory' and pid = pg_backend_pid()"), "0");
        EXPECT_EQ(oneValue(b, "show DateStyle"), "ISO, YMD");
        EXPECT_EQ(oneValue(b, "show search_path"), path);
        EXPECT_EQ(oneValue(b, "show statement_timeout"), "0");
        EXPECT_EQ(oneValue(b, "show standard_conforming_strings"), "on");
        EXPECT_EQ(oneValue(b, "show jit"), "off") << "the driver's sessions compile no query";
        EXPECT_EQ(oneValue(b, "select current_setting('zav.blob', true)"), "") << "the earlier user's blob is left";
        // now() is the start of the transaction and statement_timestamp() that of the statement.
        // They agree when the query is its own transaction; in one left open, now() would be
        // earlier.
        EXPECT_EQ(oneValue(b, "select now() = statement_timestamp()"), "t") << "a transaction was left open";
        b.close();
        // A login of its own: another process, and not kept.
        zavh::db::Session c;
        // The third argument turns reuse off. The session b gave back is waiting at this point,
        // and still c must get a login of its own.
        ASSERT_TRUE(c.connect(cs, &e, false, zavh::db::SearchPath::User)) << e;
        EXPECT_NE(oneValue(c, "select pg_backend_pid()"), pid);
        c.close();
        zavh::db::Session d;
        ASSERT_TRUE(d.connect(cs, &e, true, zavh::db::SearchPath::User)) << e;
        // Getting the first process again shows two things: the session of b was still waiting,
        // and that of c was not put in its place.
        EXPECT_EQ(oneValue(d, "select pg_backend_pid()"), pid) << "the kept session was not the one taken";
        d.close();
        zavh::db::endIdleSessions();
        zavh::db::Session f;
        ASSERT_TRUE(f.connect(cs, &e, true, zavh::db::SearchPath::User)) << e;
        EXPECT_NE(oneValue(f, "select pg_backend_pid()"), pid) << "an ended session was taken";
        // From here pid is the session of f, the one kept when the step ends, so the check after
        // the step compares with the right process.
        pid = oneValue(f, "select pg_backend_pid()");
        f.close();
    });
    // The step ended its kept sessions; outside a step none is kept.
    zavh::db::Session g;
    // Reuse is asked for, so a new process here means that no kept session was left to take once
    // the step was over.
    ASSERT_TRUE(g.connect(cs, &e, true, zavh::db::SearchPath::User)) << e;
    const std::string outside = oneValue(g, "select pg_backend_pid()");
    EXPECT_NE(outside, pid) << "a session outlived its step";
    g.close();
    zavh::db::Session h;
    // The same string and path right after g was closed: within a step this would take g's session
    // again, as b did with a's.
    ASSERT_TRUE(h.connect(cs, &e, true, zavh::db::SearchPath::User)) << e;
    EXPECT_NE(oneValue(h, "select pg_backend_pid()"), outside) << "a session was kept outside a step";
    h.close();
}

// A kept session the server ended meanwhile is not handed out: the connect logs in anew.
TEST(DriverReuse, AKeptSessionTheServerEndedIsNotTaken) {
    zavh::hostInit();
    const std::string cs = pgServer().connectionString();
    std::string e;
    zavh::runStep("TEST", [&] {
        zavh::db::Session a;
        ASSERT_TRUE(a.connect(cs, &e, true, zavh::db::SearchPath::User)) << e;
        const std::string pid = oneValue(a, "select pg_backend_pid()");
        a.close();
        zavh::db::Session admin;
        // A separate login with the administrator's string and without reuse, so it cannot take
        // the kept session it is about to end.
        ASSERT_TRUE(admin.connect(pgServer().adminConnectionString(), &e, false, zavh::db::SearchPath::User)) << e;
        EXPECT_EQ(oneValue(admin, "select pg_terminate_backend(" + pid + ")"), "t");
        // pg_terminate_backend() answers true once the signal is sent, not when the process is
        // gone. The loop waits up to 250 times 20 ms, that is 5 seconds, for it to disappear;
        // without the wait, the connect below might still find the session alive.
        for (int i = 0; i < 250 && oneValue(admin, "select count(*) from pg_stat_activity where pid = " + pid) != "0"; ++i)
            usleep(20000);
        admin.close();
        zavh::db::Session b;
        ASSERT_TRUE(b.connect(cs, &e, true, zavh::db::SearchPath::User)) << e;
        EXPECT_NE(oneValue(b, "select pg_backend_pid()"), pid);
        // A new process id alone would not show that the session works, so a statement is run on
        // it too.
        EXPECT_EQ(oneValue(b, "select 41 + 1"), "42");
        b.close();
    });
}
