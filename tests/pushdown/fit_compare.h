// What the push-down fit tests compare: OUTEST files of a step run in the database and on a
// local copy, and the step's temporary tables left in the server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A CSV file's cells (plain cells, split at commas).
std::vector<std::vector<std::string>> csvCells(const std::string& path);
// Two OUTEST files alike: texts equal, numbers within 1e-10 relative.
void expectSameEstimates(const std::string& a, const std::string& b, const std::string& id);
// The temporary tables named zav_% that any session of the server holds.
std::string leftovers();
// Two listings alike word for word: texts equal, numbers within 1e-10 relative (values that are
// zero but for rounding, below 1e-8 in both, alike), rules of dashes of any length alike. The
// evaluations in the database add in another order, so a quantity that is 0 at the optimum
// (a gradient, a chi-square of no effect) shows its rounding, and "12" may print as "12.0000".
void expectSameListing(const std::string& a, const std::string& b, const std::string& id);

// A step run on a TERADATA table (program remote) and then on its local copy (program local),
// each asserted to end with code: their listings and logs, and the rows of the table read into
// the procedure by the first. (Call it under ASSERT_NO_FATAL_FAILURE.)
struct RemoteLocal {
    std::string remote, local, remoteLog, localLog;
    int64_t read = 0;
};
void runRemoteThenLocal(const std::string& remote, const std::string& local, int code, const std::string& id,
                        RemoteLocal* out);
// The KORVA step of r's first run (its SQL traced) made its training pass and its likelihood
// evaluations in the database and read no row of the table into the procedure.
void expectLikelihoodInDatabase(const RemoteLocal& r, const std::string& id);
// r's two listings alike (expectSameListing), the data set named LIB.T in both: TD.<table> in
// the first, LOC.<table> in the second.
void expectSameListingOf(const RemoteLocal& r, const std::string& table, const std::string& id);
