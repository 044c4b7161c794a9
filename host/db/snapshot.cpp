// The step's snapshot of each server a step reads (snapshot.h).
#include "host/db/snapshot.h"

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "host/core/step.h"
#include "host/db/sqltext.h"

namespace zavh::db {

namespace {

// A session that holds a snapshot open, and the snapshot's name.
struct Holder {
    std::unique_ptr<Session> session;
    std::string id;
};

std::mutex g_mu;
std::map<std::pair<uint64_t, std::string>, Holder>& holders() {
    static std::map<std::pair<uint64_t, std::string>, Holder> m;
    return m;
}

// Run a statement and, when value is given, read its one value (empty when it gives none).
bool one(Session& s, const std::string& sql, std::string* value, std::string* error) {
    if (!s.exec(sql, error, true)) return false;
    if (!value) return true;
    Row r;
    const int got = s.fetch(&r, error);
    if (got < 0) return false;
    *value = got == 1 && !r.empty() && r[0] ? *r[0] : std::string();
    return true;
}

// The name of the step's snapshot of a server, its holder made when the step has none yet.
// False with a message.
bool stepSnapshot(uint64_t step, const std::string& connectionString, std::string* id, std::string* error) {
    std::lock_guard<std::mutex> g(g_mu);
    auto key = std::make_pair(step, connectionString);
    auto it = holders().find(key);
    if (it == holders().end()) {
        Holder h;
        h.session = std::make_unique<Session>();
        std::string e;
        // One round trip: the transaction and its snapshot's name.
        // A login of its own (none is kept yet when the step's first read begins), ended with
        // the step: a session that ends with the step need not be reset for another.
        if (!h.session->connect(connectionString, &e, false) ||
            !one(*h.session, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SELECT pg_catalog.pg_export_snapshot()",
                 &h.id, &e) ||
            h.id.empty()) {
            *error = "The step's view of the tables could not be made: " + e;
            return false;
        }
        it = holders().emplace(key, std::move(h)).first;
    }
    *id = it->second.id;
    return true;
}

}  // namespace

std::thread holdStepSnapshotAsync(const std::string& connectionString) {
    if (!inStep()) return std::thread();
    return std::thread([step = currentStepId(), connectionString] {
        std::string id, ignored;
        stepSnapshot(step, connectionString, &id, &ignored);
    });
}

bool joinStepSnapshot(Session& s, const std::string& connectionString, std::string* error) {
    if (!inStep()) return true;
    std::string id;
    if (!stepSnapshot(currentStepId(), connectionString, &id, error)) return false;
    // One round trip: the transaction and its snapshot (a failure leaves the session in a failed
    // transaction or none; the roll-back ends either).
    if (!one(s, "BEGIN ISOLATION LEVEL REPEATABLE READ; SET TRANSACTION SNAPSHOT " + sqlString(id), nullptr, error)) {
        std::string ignored;
        s.exec("ROLLBACK", &ignored, true);
        return false;
    }
    return true;
}

void leaveStepSnapshot(Session& s) {
    std::string ignored;
    if (inStep() && s.connected()) s.exec("ROLLBACK", &ignored, true);
}

void endStepSnapshots(uint64_t step) {
    std::vector<Holder> ending;
    {
        std::lock_guard<std::mutex> g(g_mu);
        for (auto it = holders().begin(); it != holders().end();) {
            if (it->first.first == step) {
                ending.push_back(std::move(it->second));
                it = holders().erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Holder& h : ending) h.session->close();   // the transaction ends with its session
}

}  // namespace zavh::db
