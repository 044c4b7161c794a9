// The checks every PMML test shares: the PMML 4.4 schema's verdict on a document and the
// independent scorer (score_pmml.py, written from the PMML 4.4 standard).
#pragma once

#include <string>
#include <vector>

// The PMML 4.4 schema, kept with the tests (tests/codegen_pmml/schema).
extern const std::string kPmmlSchema;

// A file's text.
std::string slurp(const std::string& file);
// The schema's verdict on a document file: empty when valid, else libxml2's first complaint.
std::string validate(const std::string& doc);
// Expect the schema to accept the document file (id names the case). Where the schema is absent
// a run that requires it (ZAV_REQUIRE_PMML_SCHEMA set, as CI sets it) fails; any other run marks
// the test skipped with a line naming the document that was not validated, and the test's other
// checks still run.
void expectValid(const std::string& doc, const std::string& id);

// The scorer's output fields (header) and their values per row of a CSV file.
struct Scored {
    std::vector<std::string> names;               // the output fields scored
    std::vector<std::vector<std::string>> rows;   // per data row, one text per field
};
Scored scorePmml(const std::string& doc, const std::string& csv);
