// The PMML RegressionModel document of the final model of a CODE statement with PMML.
#pragma once

#include <string>

struct ZSTATE;
struct ZCOD;

// Build the document of the final model into *doc: 0, 1016 out of memory, 2000 when the model
// or one of its inputs has no PMML form (the reason is in the log; *doc is empty), 1012 when the
// XML writer failed.
int zcodpmml(ZSTATE* st, ZCOD* c, std::string* doc);
