// The test binary's database server.
#include "pg_server.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <mutex>

#include <gtest/gtest.h>

#include "host/core/commands.h"
#include "host/core/program.h"
#include "host/core/vector.h"
#include "host/db/connstr.h"
#include "host/db/session.h"

namespace {

// State of the one server: a non-empty failure is remembered, so later callers fail with the same
// text instead of running the script again.
struct Running {
    PgServer server;
    bool started = false;
    std::string failure;        // why it could not be started
    pid_t guard = -1;           // the guard process
    int pipe = -1;              // our end of its pipe

    // Close the pipe: the guard stops the server; wait for it.
    ~Running() {
        // The pipe is closed before the wait, because the guard acts only once the pipe ends;
        // waiting first would leave both processes waiting for each other.
        if (pipe >= 0) close(pipe);
        if (guard > 0) waitpid(guard, nullptr, 0);
    }
};

Running& running() {
    // A function-local static is built on the first call and destroyed at normal exit, and that is
    // when ~Running stops the server.
    static Running r;
    return r;
}

// Start the server and its guard.
void start(Running& r) {
    std::string script = std::string(ZAV_SOURCE_DIR) + "/scripts/pgtest.sh";
    std::string lib = std::string(ZAV_BINARY_DIR) + "/lib/pgsql/libzavpg.so";
    std::string sql = std::string(ZAV_BINARY_DIR) + "/share/zav/pgsql/zavpg.sql.in";
    // The quotes keep paths with spaces whole, and 2>&1 puts the script's error messages into the
    // output that becomes the failure text.
    std::string cmd = "'" + script + "' start '" + lib + "' '" + sql + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        r.failure = "pgtest.sh could not be run";
        return;
    }
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    std::map<std::string, std::string> kv;
    size_t b = 0;
    // Takes KEY=VALUE lines and skips lines without "=". The split is at the first "=", so "A=b=c"
    // gives key A and value "b=c"; a last line without a line end counts too.
    while (b < out.size()) {
        size_t e = out.find('\n', b);
        if (e == std::string::npos) e = out.size();
        std::string line = out.substr(b, e - b);
        size_t eq = line.find('=');
        if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
        b = e + 1;
    }
    // A script ended by a signal fails WIFEXITED. A missing ZAV_PG_DIR reads as empty through
    // kv[], so it counts as a failure even at exit code 0.
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0 || kv["ZAV_PG_DIR"].empty()) {
        r.failure = "the test server did not start:\n" + out;
        return;
    }
    PgServer& s = r.server;
    s.dir = kv["ZAV_PG_DIR"];
    s.port = kv["ZAV_PG_PORT"];
    s.user = kv["ZAV_PG_USER"];
    s.password = kv["ZAV_PG_PASSWORD"];
    s.database = kv["ZAV_PG_DATABASE"];
    s.admin = kv["ZAV_PG_ADMIN"];
    s.adminPassword = kv["ZAV_PG_ADMIN_PASSWORD"];
    // Exported before the fork, so the guard inherits these as well as programs started by the
    // tests. Keys looked up above but not printed by the script were inserted by kv[] and are set
    // to empty.
    for (const auto& [k, v] : kv) setenv(k.c_str(), v.c_str(), 1);
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
        // A session of its own keeps terminal signals such as Ctrl-C, sent to the binary's process
        // group, from ending the guard too.
        setsid();
        dup2(fds[0], 0);
        close(fds[0]);
        // The guard must not keep a copy of the write end: it would hold its own pipe open and
        // never see the end of file.
        close(fds[1]);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execl("/bin/bash", "bash", script.c_str(), "guard", s.dir.c_str(), (char*)nullptr);
        // Reached only when execl fails. _exit skips the static destructors and stdio buffers
        // copied from the parent, which belong to the parent alone.
        _exit(127);
    }
    close(fds[0]);
    // Without close-on-exec, a program started by a test would inherit the write end and keep the
    // pipe open after this binary has died.
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    r.guard = pid;
    r.pipe = fds[1];
    r.started = true;
}

}  // namespace

std::string PgServer::connectionString() const {
    return zavh::db::makeConnectionString(
        {{"SERVER", dir}, {"PORT", port}, {"UID", user}, {"PWD", password}, {"DATABASE", database}});
}

std::string PgServer::libnameOptions() const {
    return "server='" + dir + "' port=" + port + " user=" + user + " password='" + password + "' database=" + database;
}

std::string PgServer::adminConnectionString() const {
    // The database goes in as DBNAME here but as DATABASE in connectionString. The two keys are
    // not interchangeable: the bounds test passes both at once, with a schema in DATABASE.
    return zavh::db::makeConnectionString(
        {{"SERVER", dir}, {"PORT", port}, {"UID", admin}, {"PWD", adminPassword}, {"DBNAME", database}});
}

const PgServer& pgServer() {
    static std::mutex mu;
    // Held during the whole start, so a second thread waits for the first one's server instead of
    // starting another.
    std::lock_guard<std::mutex> g(mu);
    Running& r = running();
    if (!r.started && r.failure.empty()) start(r);
    // ADD_FAILURE does not stop the caller, which still gets a PgServer, with empty fields if the
    // script failed. ServerTest::SetUp checks dir for this reason.
    if (!r.started) ADD_FAILURE() << r.failure;
    return r.server;
}

bool adminSql(const std::string& sql, std::string* error) {
    zavh::hostInit();
    zavh::db::Session s;
    return s.connect(pgServer().adminConnectionString(), error, true, zavh::db::SearchPath::User) && s.exec(sql, error, true);
}

void serverSql(const std::string& sql, bool admin) {
    std::string e;
    if (admin) {
        // A failed ASSERT returns from this helper only: the calling test is marked as failed but
        // runs on.
        ASSERT_TRUE(adminSql(sql, &e)) << sql << "\n" << e;
        return;
    }
    zavh::hostInit();
    zavh::db::Session s;
    ASSERT_TRUE(s.connect(pgServer().connectionString(), &e, true, zavh::db::SearchPath::User)) << e;
    ASSERT_TRUE(s.exec(sql, &e, true)) << sql << "\n" << e;
}

void roleSql(const std::string& role, const std::string& password, const std::string& sql) {
    const PgServer& sv = pgServer();
    zavh::hostInit();
    zavh::db::Session s;
    std::string e;
    ASSERT_TRUE(s.connect(zavh::db::makeConnectionString({{"SERVER", sv.dir}, {"PORT", sv.port}, {"UID", role},
                                                          {"PWD", password}, {"DBNAME", sv.database}}),
                          &e, false, zavh::db::SearchPath::User))
        << role << ": " << e;
    ASSERT_TRUE(s.exec(sql, &e, true)) << role << ": " << sql << "\n" << e;
}

std::string adminValue(const std::string& sql) {
    zavh::hostInit();
    zavh::db::Session s;
    std::string e;
    zavh::db::Row r;
    EXPECT_TRUE(s.connect(pgServer().adminConnectionString(), &e, true, zavh::db::SearchPath::User)) << e;
    EXPECT_TRUE(s.exec(sql, &e, true)) << sql << "\n" << e;
    EXPECT_EQ(s.fetch(&r, &e), 1) << sql << "\n" << e;
    // Only the first column of the first row counts; an empty row gives "(null)" just as a NULL
    // does.
    return r.empty() || !r[0] ? std::string("(null)") : *r[0];
}

std::streamoff serverLogSize() {
    // Opened at the end, so tellg is the size in bytes. A log that cannot be opened gives 0, which
    // makes serverLogFrom read from the start.
    std::ifstream in(pgServer().dir + "/server.log", std::ios::ate);
    return in ? (std::streamoff)in.tellg() : 0;
}

std::string serverLogFrom(std::streamoff from) {
    std::ifstream in(pgServer().dir + "/server.log");
    in.seekg(from);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

LogCapture::LogCapture() {
    // The observer holds a pointer to this object, so it must be removed before the object goes,
    // as the destructor does.
    zavh::theLog().setObserver([this](const std::string& l) { lines_ += l + "\n"; }, false);
    zavh::theListing().setObserver([](std::string_view) {}, false);
}
LogCapture::~LogCapture() {
    // Sets no observer rather than restoring an earlier one, so captures are not meant to be
    // nested.
    zavh::theLog().setObserver(nullptr, true);
    zavh::theListing().setObserver(nullptr, true);
}
std::string LogCapture::text() const { return lines_; }

// Run a program in this process.
int run(const std::string& program) {
    zavh::hostInit();
    return zavh::runProgram(program, "test.zav").highest;
}

// The host, the server and the test's folder.
void ServerTest::SetUp() {
    zavh::hostInit();
    ASSERT_FALSE(pgServer().dir.empty());
    // The path holds the test's name but not its suite's, so tests of the same name in one area
    // share a folder.
    dir = std::string(ZAV_BINARY_DIR) + "/" + area_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Cleared at the start, not the end, so the files of the last run stay for inspection.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
}

ReplacedFunction::ReplacedFunction(const std::string& name, const std::string& args, const std::string& returns,
                                   const std::string& body, bool aggregate)
    : name_(name), args_(args), kind_(aggregate ? "aggregate" : "function") {
    // The rename comes first to free the name for the new function. The $zf$ quoting lets the body
    // hold single quotes and $$, but it must not contain $zf$ itself.
    serverSql("alter " + kind_ + " syslib." + name + "(" + args + ") rename to " + name + "_orig; create function syslib." +
                  name + "(" + args + ") returns " + returns + " language plpgsql as $zf$" + body +
                  "$zf$; grant execute on function syslib." + name + "(" + args + ") to zav_users",
              true);
}

ReplacedFunction::~ReplacedFunction() {
    // The replacement is dropped first, since the original can take its name back only when it is
    // free. It is a plain function even when the original is an aggregate, hence the fixed "drop
    // function".
    serverSql("drop function syslib." + name_ + "(" + args_ + "); alter " + kind_ + " syslib." + name_ + "_orig(" + args_ +
                  ") rename to " + name_,
              true);
}

std::vector<std::vector<std::string>> plainCsvRows(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        // Starting with one empty cell, "a,,b" gives three cells, "a," gives two and an empty line
        // gives one.
        std::vector<std::string> f(1);
        for (char c : line) {
            if (c == ',') f.emplace_back();
            else f.back().push_back(c);
        }
        rows.push_back(f);
    }
    return rows;
}

// {"A","1",""} and {"","2","3"} give "('A', 1, NULL), (NULL, 2, 3)". Cells are not escaped: the
// first must hold no single quote and the others must be valid SQL as they stand. No rows give an
// empty string.
std::string valuesSql(const std::vector<std::vector<std::string>>& rows) {
    std::string sql;
    for (const auto& r : rows) {
        sql += sql.empty() ? "(" : ", (";
        for (size_t k = 0; k < r.size(); ++k)
            sql += (k ? ", " : "") + (r[k].empty() ? std::string("NULL") : k == 0 ? "'" + r[k] + "'" : r[k]);
        sql += ")";
    }
    return sql;
}

// Leaves hostInit to the caller, unlike serverSql. A row of 5, NULL and x becomes "5|NULL|x" with
// the default separator.
std::vector<std::string> userQuery(const std::string& sql, const char* sep) {
    zavh::db::Session s;
    std::string e;
    std::vector<std::string> out;
    EXPECT_TRUE(s.connect(pgServer().connectionString(), &e, true, zavh::db::SearchPath::User)) << e;
    EXPECT_TRUE(s.exec(sql, &e, true)) << sql << "\n" << e;
    zavh::db::Row r;
    while (s.fetch(&r, &e) == 1) {
        std::string line;
        for (size_t k = 0; k < r.size(); ++k) line += (k ? sep : "") + (r[k] ? *r[k] : std::string("NULL"));
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> indbLines(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    std::string line;
    bool reasons = false;
    while (std::getline(in, line)) {
        const bool note = line.find(" INDB: ") != std::string::npos;
        const bool reason = reasons && std::regex_search(line, std::regex("^ +[0-9]+\\) "));
        if (note || reason) out.push_back(line);
        // A note opens or closes the list of reasons, and any other line that is not a reason
        // closes it. After a note with "for these reasons:", the lines "  1) a", "  2) b",
        // "other", "  3) c" keep only the first two.
        reasons = note ? line.find("for these reasons:") != std::string::npos : reason && reasons;
    }
    return out;
}
