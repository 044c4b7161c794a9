// libFuzzer target of the CSV reader: any bytes as a CSV file, read with inferred or declared
// types, by one thread or several. The file lives in memory (memfd), so no file is left behind.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/data/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1 << 16)) return 0;
    // The first byte picks the threads and the declared types.
    uint8_t sel = data[0];
    int fd = memfd_create("csv_fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    size_t off = 1;
    while (off < size) {
        ssize_t n = write(fd, data + off, size - off);
        if (n <= 0) break;
        off += (size_t)n;
    }
    zavh::data::CsvReadOptions opt;
    opt.threads = (sel & 1) ? 2 : 1;
    if (sel & 2) opt.types["A"] = 1;
    if (sel & 4) opt.types["B"] = 2;
    zavh::data::StoredLayout layout;
    zavh::data::RecordBytes records;
    int64_t nobs = 0;
    std::vector<std::string> notes;
    std::string error;
    zavh::data::readCsv("/proc/self/fd/" + std::to_string(fd), opt, &layout, &records, &nobs, &notes, &error);
    close(fd);
    return 0;
}
