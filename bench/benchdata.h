// Writing a benchmark's generated data: the records as a data set of the run's library and,
// when a path is given, the same numbers as raw doubles for the peer script of compare.sh.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/data/dataset.h"
#include "host/data/dataset_api.h"

// Write n records of layout l as the data set `member` (LIB.NAME) and, when rawPath is set, raw
// as doubles to that file; a failure is printed after `who` and answers false.
inline bool writeBenchData(const char* who, const char* member, const zavh::data::StoredLayout& l,
                           const zavh::data::RecordBytes& recs, int64_t n, const std::vector<double>& raw,
                           const char* rawPath) {
    using namespace zavh::data;
    std::string e;
    ZDATASET* out = openDataSet(member, OpenMode::Output, DataSetOptions{}, &e);
    if (!out || !datasetOf(out)->importRecords(l, recs.data(), n, &e) || !closeDataSet(out, true, &e)) {
        std::fprintf(stderr, "%s: %s\n", who, e.c_str());
        return false;
    }
    if (raw.empty()) return true;
    FILE* f = std::fopen(rawPath, "wb");
    if (!f || std::fwrite(raw.data(), 8, raw.size(), f) != raw.size()) {
        std::fprintf(stderr, "%s: cannot write %s\n", who, rawPath);
        if (f) std::fclose(f);
        return false;
    }
    return std::fclose(f) == 0;
}
