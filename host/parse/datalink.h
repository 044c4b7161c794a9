// What the statement parser needs of data sets: open them (with data-set options), name them,
// and find variables and variable lists in them. The host's data services answer by default;
// tests may put an in-memory stand-in in their place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/data/dataset_api.h"

namespace zavh::parse {

class DataLink {
public:
    virtual ~DataLink() = default;
    // Open a data set named as written ("lib.member" or "member"); null with *error, and in
    // *failure a completion code when the system failed rather than the statement (a full disk:
    // ZRC_FAIL; memory: ZRC_NOMEM; else 0).
    virtual void* open(std::string_view name, bool output, const data::DataSetOptions& opts,
                       std::string* error, int* failure) = 0;
    // The full name "LIB.MEMBER" of an open data set.
    virtual std::string name(void* ds) = 0;
    // Variable number by name (case-blind), 0 when absent.
    virtual int find(void* ds, std::string_view var) = 0;
    // Append the variables of a list item (kind ZVL_*) to *out; false with *error.
    virtual bool expand(void* ds, int kind, std::string_view first, std::string_view second,
                        std::vector<int>* out, std::string* error) = 0;
    // Make the BY variables (numbers, each with its DESCENDING mark) the data set's BY groups;
    // false with *error.
    virtual bool setBy(void* ds, const std::vector<std::pair<int, bool>>& vars, bool notsorted,
                       std::string* error) {
        return true;
    }
    // True when a data set of that name exists (for picking a new WORK.DATAn).
    virtual bool exists(std::string_view name) { return false; }
    // The names of the variables of an open data set, in order (for suggesting a name).
    virtual std::vector<std::string> variableNames(void* ds) { return {}; }
};

// The data link in use (the host's data services unless a test set another).
DataLink& dataLink();
// Put a stand-in in place (null: back to the host's data services).
void setDataLink(DataLink* link);

// The name the DATA= default opens: the last data set a step created ("" when none).
std::string lastDataSet();
// Record the last data set a step created.
void setLastDataSet(std::string name);
// The name of a new output data set for an absent OUT=: WORK.DATAn with the next free n.
std::string newDataSetName();

}  // namespace zavh::parse
