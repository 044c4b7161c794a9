// Output delivery of the host: the routine sub-table ZRT_OUT and what other parts of the host
// and the tests use of it.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/output/model.h"
#include "zav/rt_out.h"

namespace zavh {

// Install the ZRT_OUT sub-table and the step-end release of output objects (from hostInit).
void installOutputServices();

namespace out {

// The routine sub-table (also reachable through the host vector).
ZRTOUT* outputRoutines();

// The reason of the last refused request of this thread ("COLUMN: item 2 (key 289) ..."), or
// empty after a request that was answered.
const std::string& lastRequestError();

// The writer of XML documents that OUTREQ_XMLDOC hands over (the XML tagset module installs
// one): (document node) -> 0 or a negative status. Null removes it.
void setXmlDocumentWriter(std::function<int(void* node)> writer);

// What a table object holds so far: its name, label and columns (tests and diagnostics).
// False when t is not a live table.
bool describeTable(const ZOUTOBJ* t, Table* out);

// Release every output object and text object, whatever step made it (tests).
void releaseAll();

// Print lists for the host and the tests: a list of n entries whose range chain holds the
// given (first, last) ranges in order; freed with freePrintList.
ZPRTLIST* makePrintList(int nentries, const std::vector<std::pair<int, int>>& ranges);
void freePrintList(ZPRTLIST* list);

}  // namespace out
}  // namespace zavh
