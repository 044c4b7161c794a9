// The database server of a test binary: a server of its own (scripts/pgtest.sh), started on
// first use and stopped when the binary ends. A guard process holds the other end of a pipe of
// the binary, so the server is stopped and its folder removed however the binary ends (a failed
// assertion, a crash, a kill).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/core/log.h"

struct PgServer {
    std::string dir;            // the server's folder (its socket is in it)
    std::string port;
    std::string user, password, database;   // the tests' user, its password and default database
    std::string admin, adminPassword;       // the superuser

    // A connection string of the tests' user ("SERVER=...;UID=...;PWD=...;DATABASE=...;").
    std::string connectionString() const;
    // LIBNAME options of the tests' user (server=... user=... password=... database=...).
    std::string libnameOptions() const;
    // The same for the superuser.
    std::string adminConnectionString() const;
};

// The running server (started on first use; a failed start fails the test that asked).
const PgServer& pgServer();

// Run SQL as the superuser in the tests' database (table set-up); false with the message.
bool adminSql(const std::string& sql, std::string* error);
// Run SQL as the tests' user (or the superuser); a failure fails the test that asked.
void serverSql(const std::string& sql, bool admin = false);
// Run SQL logged in as another role of the server (made with LOGIN PASSWORD password); a
// failure fails the test that asked.
void roleSql(const std::string& role, const std::string& password, const std::string& sql);
// One value of a query run by the superuser ("(null)" for NULL); a failure fails the test.
std::string adminValue(const std::string& sql);
// The size of the server's log, and its lines from a byte offset on (where a test started
// reading): what the server's functions said with RAISE WARNING, which stays said when their
// statement is rolled back.
std::streamoff serverLogSize();
std::string serverLogFrom(std::streamoff from);

// A plpgsql function of a test in the place of a function or aggregate of schema syslib (made by
// the superuser, run by the members of zav_users): the original is kept as NAME_orig (which the
// body may call) and is put back when the object goes.
class ReplacedFunction {
public:
    ReplacedFunction(const std::string& name, const std::string& args, const std::string& returns,
                     const std::string& body, bool aggregate = false);
    ~ReplacedFunction();
    ReplacedFunction(const ReplacedFunction&) = delete;
    ReplacedFunction& operator=(const ReplacedFunction&) = delete;

private:
    std::string name_, args_, kind_;
};

// The rows of a CSV file of plain cells (no quoting), its header line left out.
std::vector<std::vector<std::string>> plainCsvRows(const std::string& path);
// The rows as SQL VALUES tuples "(..), (..)": an empty cell is NULL, the first column a text.
std::string valuesSql(const std::vector<std::vector<std::string>>& rows);

// Log lines written while an object lives (the log and the listing are not echoed meanwhile).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::string text() const;   // every line, each ended by a line end
private:
    std::string lines_;
};

// The rows of a query run as the tests' user, the columns of a row joined by sep (NULL as
// "NULL"); a failure fails the test that asked.
std::vector<std::string> userQuery(const std::string& sql, const char* sep = "|");

// The lines of a log that the in-database client wrote: its notes (" INDB: ") and the numbered
// reasons after the note that lists them.
std::vector<std::string> indbLines(const std::string& log);

// Run a program in this process; its highest completion code.
int run(const std::string& program);

// A test of a server binary: the host set up, the server running, and an empty folder of the
// test's own under the build tree, <build>/<area>/<test name>.
class ServerTest : public ::testing::Test {
protected:
    explicit ServerTest(const char* area) : area_(area) {}
    void SetUp() override;
    std::string dir;    // the test's folder

private:
    const char* area_;
};
