// What the scoring-code tests share: the comparison of the SCORE statement's OUT= data with the
// data the generated code made, and the saved code of a model.
#pragma once

#include <string>
#include <vector>

#include "tests/host_datastep/datastep_fixture.h"

namespace codetest {

// a and b agree to tol relative (absolute below 1); two missing values agree.
bool close(double a, double b, double tol = 1e-12);
// s without trailing blanks.
std::string rtrim(std::string s);
// Every variable of data set out that data set coded has too holds the same values in every row
// (numbers to 1e-12 relative, texts but for trailing blanks); coded must have names.
void compareTables(DataStepTest& t, const std::string& id, const std::string& out, const std::string& coded,
                   const std::vector<std::string>& names);
// The code in file equals tests/korva_code/expected/<golden>; with ZAV_UPDATE_GOLDEN set the
// saved file is rewritten from it (on purpose only: review the difference like code).
void expectGolden(const std::string& file, const std::string& golden);

}  // namespace codetest
