// The independent PMML scorer (tests/codegen_pmml/score_pmml.py) run on a document and a CSV file.
#pragma once

#include <string>

#include "../korva_ls/ls_fixture.h"

namespace e2e {

// The scorer's output fields as a table: one column per field it scores, one row per data row;
// the document is expected to be valid under the PMML 4.4 schema (tests/codegen_pmml/pmml_check.h).
lstest::Table pmmlScores(const std::string& doc, const std::string& csv);

}  // namespace e2e
