// Sessions kept for reuse: a connection handle that disconnects hands its server session here
// instead of ending it, and the next connect with the same connection string and settings (the
// search path of the host's own statements, or a user's) takes it instead of
// logging in again (a login costs the server a process and both sides the password exchange).
// The session is reset on its way in, with one text sent without waiting for its answer: its
// transaction rolled back; its cursors, prepared statements, listeners, advisory locks, temporary
// tables and sequence state dropped; every setting back to its login value (the in-database
// functions' blob too); the driver's own settings made again. The taker reads that answer and
// takes the session only when every part of it succeeded and the server has not ended it since
// (else it ends the session and logs in), so a taken session is as a new login would be.
// Sessions are kept and taken only while a step runs, and the host ends the kept ones when the
// step ends (VQTS_EXT_ENDIDLE): no session outlives the step that used it, so what changes on the
// server between steps (a role's settings or password) is seen as by a new login.
#include <poll.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/ext/vqedcm/objects.h"

namespace dcm {

namespace {

// What DISCARD ALL does, in a form that may follow a ROLLBACK in one text; and the information
// blob of the project's in-database functions, a setting that RESET ALL leaves (zav_buildvars
// keeps it for the session: the next user must build its own).
constexpr const char* kReset =
    "CLOSE ALL; SET SESSION AUTHORIZATION DEFAULT; RESET ALL; RESET zav.blob; DEALLOCATE ALL; UNLISTEN *; "
    "SELECT pg_catalog.pg_advisory_unlock_all(); DISCARD PLANS; DISCARD TEMP; DISCARD SEQUENCES; ";

constexpr size_t kMostKept = 8;   // sessions kept at most (the oldest ends first)

struct Kept {
    std::string key;              // the settings and connection string it was made with
    PGconn* pg;
    std::unique_ptr<bool> ended;  // the server said it ends the session (its FATAL message came)
};

struct Pool {
    std::mutex mu;
    std::vector<Kept> kept;
    ~Pool() {
        for (Kept& k : kept) PQfinish(k.pg);
    }
};

Pool& pool() {
    static Pool p;
    return p;
}

// Notices of a kept session are nobody's; but a server that ends the session says so first (the
// message comes as a notice, the session being idle), and the session is not to be taken then.
void watchNotice(void* ended, const PGresult* r) {
    const char* sev = PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (sev && (std::strcmp(sev, "FATAL") == 0 || std::strcmp(sev, "PANIC") == 0)) *static_cast<bool*>(ended) = true;
}
void dropNotice(void*, const PGresult*) {}

}  // namespace

bool keepSession(const std::string& key, PGconn* pg, const std::string& setup) {
    if (!pg || PQstatus(pg) != CONNECTION_OK) return false;
    const PGTransactionStatusType st = PQtransactionStatus(pg);
    if (st != PQTRANS_IDLE && st != PQTRANS_INTRANS && st != PQTRANS_INERROR) return false;
    auto ended = std::make_unique<bool>(false);
    PQsetNoticeReceiver(pg, watchNotice, ended.get());
    std::string text = (st == PQTRANS_IDLE ? std::string() : std::string("ROLLBACK; ")) + kReset + setup;
    if (!PQsendQuery(pg, text.c_str())) return false;
    PGconn* oldest = nullptr;
    {
        Pool& p = pool();
        std::lock_guard<std::mutex> g(p.mu);
        if (p.kept.size() >= kMostKept) {
            oldest = p.kept.front().pg;
            p.kept.erase(p.kept.begin());
        }
        p.kept.push_back({key, pg, std::move(ended)});
    }
    if (oldest) PQfinish(oldest);
    return true;
}

PGconn* takeSession(const std::string& key) {
    for (;;) {
        PGconn* pg = nullptr;
        std::unique_ptr<bool> ended;
        {
            Pool& p = pool();
            std::lock_guard<std::mutex> g(p.mu);
            for (size_t i = p.kept.size(); i-- > 0;)
                if (p.kept[i].key == key) {
                    pg = p.kept[i].pg;
                    ended = std::move(p.kept[i].ended);
                    p.kept.erase(p.kept.begin() + (ptrdiff_t)i);
                    break;
                }
        }
        if (!pg) return nullptr;
        // The answer of its reset: every part must have succeeded.
        bool good = true;
        while (PGresult* r = PQgetResult(pg)) {
            const ExecStatusType st = PQresultStatus(r);
            if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) good = false;
            PQclear(r);
        }
        // Nothing may come after it on an idle session: a server that ended the session meanwhile
        // has said so (read now), or closed it.
        if (good && (!PQconsumeInput(pg) || PQisBusy(pg))) good = false;
        if (good) {
            pollfd p{PQsocket(pg), POLLIN, 0};
            if (p.fd < 0 || poll(&p, 1, 0) != 0) good = false;
        }
        PQsetNoticeReceiver(pg, dropNotice, nullptr);
        if (*ended) good = false;
        if (good && PQstatus(pg) == CONNECTION_OK && PQtransactionStatus(pg) == PQTRANS_IDLE) return pg;
        PQfinish(pg);   // gone bad while kept: the next kept one, else a login
    }
}

void endKeptSessions() {
    std::vector<Kept> ending;
    {
        Pool& p = pool();
        std::lock_guard<std::mutex> g(p.mu);
        ending.swap(p.kept);
    }
    for (Kept& k : ending) PQfinish(k.pg);
}

}  // namespace dcm
