// What the PMML tests of PROC KORVA share: the schema's verdict and the independent scorer
// (pmml_check.h), and the comparison of the scorer's values with the OUT= data set of the same data.
#pragma once

#include <string>
#include <vector>

#include "tests/codegen_pmml/pmml_check.h"
#include "tests/host_datastep/datastep_fixture.h"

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
