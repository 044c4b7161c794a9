// What the PMML tests share: the schema's verdict on a document, the independent scorer
// (score_pmml.py, written from the PMML 4.4 standard) and the comparison of its values with the
// OUT= data set of the same data.
#pragma once

#include <string>
#include <vector>

#include "tests/host_datastep/datastep_fixture.h"

// The PMML 4.4 schema (tests that validate skip validation where it is absent).
extern const std::string kPmmlSchema;

// A file's text.
std::string slurp(const std::string& file);
// The schema's verdict on a document: empty when valid, else libxml2's first complaint.
std::string validate(const std::string& doc);

// The scorer's output fields (header) and their values per row of a CSV file.
struct Scored {
    std::vector<std::string> names;               // the output fields scored
    std::vector<std::vector<std::string>> rows;   // per data row, one text per field
};
Scored scorePmml(const std::string& doc, const std::string& csv);

class PmmlTest : public DataStepTest {
public:
    // The scorer's value of every output field it scores equals OUT='s variable of that name for
    // every row: numbers to 1e-10, texts (predicted levels) exactly. want names a field that must
    // be among them.
    void compare(const std::string& id, const std::string& doc, const std::string& csv, const std::string& out,
                 const char* want);
    // The document equals the golden document of that name under tests/codegen_pmml/expected
    // (with ZAV_UPDATE_GOLDEN set in the environment, the golden document is replaced instead).
    void matchesGolden(const std::string& id, const std::string& doc, const char* golden);
};
