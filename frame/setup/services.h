// The fit and report services the procedure frame calls.
#pragma once

#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "fitting/sweep.h"
#include "results/report.h"
#include "results/role.h"
