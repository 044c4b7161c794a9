// What the push-down fit tests compare (fit_compare.h).
#include "fit_compare.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "host/core/log.h"
#include "host/db/records.h"
#include "host/db/session.h"
#include "pg_server.h"

// Compares a fit run on a database table with the same fit on a local copy, and checks that the
// work stayed in the database. runRemoteThenLocal fills a RemoteLocal with the listings, logs and
// row count, which expectLikelihoodInDatabase and expectSameListingOf then examine. Estimates
// saved as CSV are compared cell by cell, listings word by word, both with a numeric tolerance. A
// failed ASSERT leaves only the helper it stands in, so a caller goes on unless it checks for the
// failure itself.
std::vector<std::vector<std::string>> csvCells(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> out;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> r;
        std::stringstream s(line);
        for (std::string c; std::getline(s, c, ',');) r.push_back(c);
        out.push_back(r);
    }
    return out;
}

void expectSameEstimates(const std::string& a, const std::string& b, const std::string& id) {
    auto x = csvCells(a), y = csvCells(b);
    ASSERT_EQ(x.size(), y.size()) << id;
    ASSERT_FALSE(x.empty()) << id;
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(x[i].size(), y[i].size()) << id;
        for (size_t j = 0; j < x[i].size(); ++j) {
            char* e1 = nullptr;
            char* e2 = nullptr;
            const double u = std::strtod(x[i][j].c_str(), &e1), v = std::strtod(y[i][j].c_str(), &e2);
            // strtod stops at the end of an empty string just as it does after a full number, so
            // empty cells need their own test or they would pass as 0.
            if (x[i][j].empty() || *e1 || *e2 || y[i][j].empty()) {
                EXPECT_EQ(x[i][j], y[i][j]) << id << " row " << i << " column " << j;
                continue;
            }
            // Relative above 1 and absolute below: v = 250 allows 2.5e-8, v = 0.002 allows 1e-10.
            EXPECT_NEAR(u, v, 1e-10 * std::max(1.0, std::fabs(v))) << id << " row " << i << " column " << j;
        }
    }
}

// Returns the names of matching temporary relations, each followed by a space; an empty string
// means none were found. The catalog lists other sessions' temporary tables too, so a new session
// can look for them.
std::string leftovers() {
    zavh::db::Session s;
    std::string err, out;
    EXPECT_TRUE(s.connect(pgServer().adminConnectionString(), &err, true, zavh::db::SearchPath::User)) << err;
    EXPECT_TRUE(s.exec("select relname from pg_class where relname like 'zav_%' and relpersistence = 't'", &err, true)) << err;
    zavh::db::Row r;
    while (s.fetch(&r, &err) == 1) out += *r[0] + " ";
    return out;
}

// Splitting at white space makes column widths and line breaks irrelevant, but the number and
// order of words must match.
void expectSameListing(const std::string& a, const std::string& b, const std::string& id) {
    auto words = [](const std::string& t) {
        std::vector<std::string> w;
        std::istringstream in(t);
        for (std::string s; in >> s;) w.push_back(s);
        return w;
    };
    const auto x = words(a), y = words(b);
    ASSERT_EQ(x.size(), y.size()) << id << "\n" << a << "\n----\n" << b;
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i] == y[i]) continue;
        // Rules drawn with dashes may differ in length, since they follow the width of the text
        // around them.
        if (x[i].find_first_not_of('-') == std::string::npos && y[i].find_first_not_of('-') == std::string::npos)
            continue;
        char* e1 = nullptr;
        char* e2 = nullptr;
        const double u = std::strtod(x[i].c_str(), &e1), v = std::strtod(y[i].c_str(), &e2);
        const bool numbers = *e1 == 0 && *e2 == 0;
        // Two values both under 1e-8 count as equal zeros: 3e-9 against -2e-9 passes although the
        // gap of 5e-9 exceeds 1e-10.
        EXPECT_TRUE(numbers && (std::fabs(u - v) <= 1e-10 * std::max(1.0, std::fabs(v)) ||
                                (std::fabs(u) < 1e-8 && std::fabs(v) < 1e-8)))
            << id << ": word " << i << " is " << x[i] << " against " << y[i];
    }
}

void runRemoteThenLocal(const std::string& remote, const std::string& local, int code, const std::string& id,
                        RemoteLocal* out) {
    LogCapture log;
    std::string listing;
    zavh::theListing().setObserver([&](std::string_view t) { listing += t; }, false);
    // Declared after listing and so destroyed before it: the observer, which holds a reference to
    // listing, is removed first, even when an ASSERT returns early.
    struct Detach {
        ~Detach() { zavh::theListing().setObserver(nullptr, true); }
    } detach;
    // The counter is running, so only the difference across the remote run counts.
    const int64_t before = zavh::db::tableRowsRead();
    ASSERT_EQ(run(remote), code) << id << log.text();
    out->read = zavh::db::tableRowsRead() - before;
    out->remote = listing;
    out->remoteLog = log.text();
    listing.clear();
    ASSERT_EQ(run(local), code) << id << log.text();
    out->local = listing;
    // One capture spans both runs, so the local log is whatever follows the remote part.
    out->localLog = log.text().substr(out->remoteLog.size());
}

void expectLikelihoodInDatabase(const RemoteLocal& r, const std::string& id) {
    EXPECT_EQ(r.read, 0) << id << ": rows of the table were read into the procedure\n" << r.remoteLog;
    EXPECT_NE(r.remoteLog.find("zav_ols(2,"), std::string::npos) << id << ": no training pass in the database\n"
                                                                 << r.remoteLog;
    EXPECT_NE(r.remoteLog.find("sel zav_buildvars(\"weights\",1) from zav_korInfo"), std::string::npos)
        << id << ": the likelihood was not evaluated in the database\n" << r.remoteLog;
}

// The two runs name their table differently, as TD.CARS and LOC.CARS for a table cars, so both
// become LIB.T before the comparison. The name is used as regex text and should hold no special
// characters.
void expectSameListingOf(const RemoteLocal& r, const std::string& table, const std::string& id) {
    std::string upper = table;
    for (char& ch : upper) ch = (char)std::toupper((unsigned char)ch);
    expectSameListing(std::regex_replace(r.remote, std::regex("TD\\." + upper), "LIB.T"),
                      std::regex_replace(r.local, std::regex("LOC\\." + upper), "LIB.T"), id);
}
