// The threaded block read (xoblkopen, xoblkrun, xoblkend).
#pragma once

#include "zav/rt_data.h"

namespace zavh::data {

class Dataset;

int blockThreads();                       // threads a block or CSV read may use (THREADS, CPUCOUNT)
bool blockReadable(const Dataset* d);     // no WHERE= clause, an input data set
int blockOpen(ZDATASET* ds, ZBLKREQ* req);
int blockRun(ZBLKREQ* req, void* ctx);
int blockEnd(ZBLKREQ* req);

}  // namespace zavh::data
