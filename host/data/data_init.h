// Installation of the host's data services: routine tables, LIBNAME, commands, PROC TIRN.
#pragma once

#include "zav/rt_cat.h"
#include "zav/rt_data.h"
#include "zav/rt_fmt.h"

namespace zavh::data {

ZRTDATA* dataTable();
ZRTFMT* fmtTable();
ZRTCAT* catTable();

// Install everything (once): called from zavh::hostInit.
void dataInit();

}  // namespace zavh::data
