// What the push-down fit tests compare: OUTEST files of a step run in the database and on a
// local copy, and the step's temporary tables left in the server.
#pragma once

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
