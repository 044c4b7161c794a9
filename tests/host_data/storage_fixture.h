// Helpers of the storage tests: a data set of n rows written through the host, byte images of
// files, and the files of a folder.
#pragma once

#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/error_status.h"
#include "data_fixture.h"
#include "host/data/dataset.h"
#include "zav/missing.h"

// Write lib.member with n rows: id (1..n), name ($3, "r" and the row number's last two digits),
// x (id / 4; missing in every seventh row). Call inside a step.
inline void writeRows(const std::string& name, int n) {
    using namespace zavh::data;
    std::string e;
    ZDATASET* out = openDataSet(name, OpenMode::Output, {}, &e);
    ASSERT_NE(out, nullptr) << e;
    ASSERT_TRUE(createVariable(out, "id", ZVT_NUM, 8, "", "", &e)) << e;
    ASSERT_TRUE(createVariable(out, "name", ZVT_CHAR, 3, "", "", &e)) << e;
    ASSERT_TRUE(createVariable(out, "x", ZVT_NUM, 8, "", "", &e)) << e;
    Dataset* d = datasetOf(out);
    for (int i = 1; i <= n; ++i) {
        double id = i, x = i % 7 == 0 ? zavmiss::value('.') : i / 4.0;
        char nm[8];
        std::snprintf(nm, sizeof nm, "r%02d", i % 100);
        std::memcpy(d->row.data() + d->cols[0].offset, &id, 8);
        std::memcpy(d->row.data() + d->cols[1].offset, nm, 3);
        std::memcpy(d->row.data() + d->cols[2].offset, &x, 8);
        ASSERT_TRUE(d->addRow(&e)) << e;
    }
}

// The ids of an open input data set, read through the host's cursor.
inline std::vector<double> readIds(ZDATASET* ds) {
    using namespace zavh::data;
    Dataset* d = datasetOf(ds);
    std::vector<double> v;
    int64_t r;
    d->rewind();
    while (d->nextRecord(&r)) {
        double x;
        std::memcpy(&x, d->data->record(r) + d->cols[0].offset, 8);
        v.push_back(x);
    }
    return v;
}

inline std::string fileBytes(const std::string& p) {
    std::ifstream i(p, std::ios::binary);
    std::stringstream s;
    s << i.rdbuf();
    return s.str();
}

inline void putFileBytes(const std::string& p, const std::string& bytes) {
    std::ofstream o(p, std::ios::binary | std::ios::trunc);
    o << bytes;
}

// The mode bits of a file.
inline unsigned fileMode(const std::string& p) {
    struct stat sb{};
    stat(p.c_str(), &sb);
    return sb.st_mode & 0777;
}

struct ZavRun {
    int status = -1;
    std::string out;   // standard output and standard error together
};

// Run a shell script (in folder dir) in which "zav" is bin/zav: the script may set the
// environment or limits first ("ulimit -f 100; zav run p.zav"). A script whose status is that
// of one run (checked, the default) ends with a non-zero status when its output has an ERROR line.
inline ZavRun runShell(const std::string& dir, const std::string& script, bool checked = true) {
    std::string file = dir + "/run.sh";
    putFileBytes(file, "zav() { \"" + std::string(ZAV_BINARY_DIR) + "/bin/zav\" \"$@\"; }\n" + script + "\n");
    ZavRun r;
    FILE* p = popen(("/bin/bash " + file + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (checked) zavcheck::errorMeansFailure(r.status, r.out, "the script " + file);
    return r;
}

// Run a script in folder dir with the folder dir/folder on a tmpfs of size bytes of its own (in
// a user and mount namespace, so no privilege is needed): status 77 when no tmpfs can be mounted
// here. In the script "zav" names bin/zav as a command (not a shell function). The script runs
// several commands: its tests check the status of each run.
inline ZavRun runOnSmallDisk(const std::string& dir, const std::string& folder, const std::string& size,
                             const std::string& script) {
    return runShell(dir, "cd " + dir + "\n"
                         "unshare -rm /bin/bash -c '\n"
                         "  mount -t tmpfs -o size=" + size + " none " + folder + " || exit 77\n"
                         "  zav() { " + std::string(ZAV_BINARY_DIR) + "/bin/zav \"$@\"; }\n" + script + "\n'",
                    false);
}
