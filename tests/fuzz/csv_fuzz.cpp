// libFuzzer target of the CSV reader: any bytes as a CSV file, read with the separator and the
// declared types the first byte picks. A read either gives records consistent with the layout
// or an error naming the file; anything else (a crash, a sanitizer report) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/data/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1 << 20)) return 0;
    const uint8_t sel = data[0];
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    zavh::data::CsvReadOptions opt;
    static const char kSeparators[] = {0, ',', ';', '\t', '|'};
    opt.delimiter = kSeparators[(sel & 7) % sizeof kSeparators];
    if (sel & 8) opt.types["A"] = 1;
    if (sel & 16) opt.types["B"] = 2;
    opt.threads = (sel & 32) ? 4 : 1;
    zavh::data::StoredLayout layout;
    zavh::data::RecordBytes records;
    int64_t nobs = -1;
    std::vector<std::string> notes;
    std::string error;
    zavh::data::CsvFault fault = zavh::data::CsvFault::None;
    if (zavh::data::readCsvBytes(bytes, "fuzz.csv", opt, &layout, &records, &nobs, &notes, &error, &fault)) {
        if (nobs < 0 || records.size() < (size_t)nobs * (size_t)layout.reclen) std::abort();
    } else if (error.rfind("File fuzz.csv", 0) != 0 || fault == zavh::data::CsvFault::None) {
        std::abort();
    }
    return 0;
}
