// The zav commands of the data services: import, export and contents.
//
//   zav [--lib REF=DIR]... import FILE.csv LIB.MEMBER [--type NAME=num|char]...
//   zav [--lib REF=DIR]... export LIB.MEMBER FILE.csv
//   zav [--lib REF=DIR]... contents LIB.MEMBER
// Exit status: 0 done; 2 the data could not be read or written (an ERROR says why); 5 the
// command line could not be used.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/core/commands.h"
#include "host/core/format.h"
#include "host/core/log.h"
#include "host/data/csv.h"
#include "host/data/dataset.h"
#include "host/data/dsutil.h"

namespace zavh::data {

namespace {

int fail(const std::string& e) {
    theLog().write("%1z" + e);
    return 2;
}

int importCmd(const std::vector<std::string>& args) {
    std::vector<std::string> pos;
    CsvReadOptions opt;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--type" && i + 1 < args.size()) {
            std::string v = args[++i];
            size_t eq = v.find('=');
            std::string t = eq == std::string::npos ? "" : upperName(v.substr(eq + 1));
            if (eq == std::string::npos || (t != "NUM" && t != "CHAR")) {
                std::fprintf(stderr, "zav import: --type needs NAME=num or NAME=char\n");
                return 5;
            }
            opt.types[upperName(v.substr(0, eq))] = t == "NUM" ? 1 : 2;
        } else {
            pos.push_back(args[i]);
        }
    }
    if (pos.size() != 2) {
        std::fprintf(stderr, "usage: zav import FILE.csv LIB.MEMBER [--type NAME=num|char]...\n");
        return 5;
    }
    DataSetName n;
    std::string e;
    if (!parseDataSetName(pos[1], &n, &e)) return fail(e);
    StoredLayout l;
    std::vector<uint8_t> recs;
    int64_t nobs = 0;
    std::vector<std::string> notes;
    if (!readCsv(pos[0], opt, &l, &recs, &nobs, &notes, &e)) return fail(e);
    for (const std::string& s : notes) theLog().write("%3z" + s);
    ZDATASET* out = openDataSet(n, OpenMode::Output, DataSetOptions{}, &e);
    if (!out) return fail(e);
    if (!datasetOf(out)->importRecords(l, recs.data(), nobs, &e)) {
        closeDataSet(out, false);
        return fail(e);
    }
    if (!closeDataSet(out, true, &e)) return fail(e);
    theLog().write(format("%%3zThe data set %s.%s has %lld observations and %d variables.", n.libref.c_str(),
                          n.member.c_str(), (long long)nobs, (int)l.vars.size()));
    return 0;
}

int exportCmd(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: zav export LIB.MEMBER FILE.csv\n");
        return 5;
    }
    std::string e;
    ZDATASET* in = openDataSet(args[0], OpenMode::Input, DataSetOptions{}, &e);
    if (!in) return fail(e);
    Dataset* d = datasetOf(in);
    StoredLayout l;
    for (const Column& c : d->cols) {
        StoredVar v;
        v.name = c.name;
        v.type = c.type;
        v.length = c.length;
        v.offset = c.offset;
        l.vars.push_back(v);
    }
    l.reclen = d->rec.reclen;
    std::string target = args[1];
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
    std::string stem = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string tmp;
    int fd = makeTempFile(dir, stem, &tmp, &e);
    if (fd < 0) {
        closeDataSet(in, false);
        return fail(e);
    }
    bool ok = writeCsv(fd, l, [&](const std::function<bool(const uint8_t*)>& fn) {
        int64_t i;
        while (d->nextRecord(&i))
            if (!fn(d->data->record(i))) return false;
        return true;
    }, &e);
    ok = ok && fsync(fd) == 0;
    fchmod(fd, 0644);
    ::close(fd);
    closeDataSet(in, false);
    if (!ok || rename(tmp.c_str(), target.c_str()) != 0) {
        if (e.empty()) e = "The file " + target + " cannot be written: " + std::strerror(errno) + ".";
        unlink(tmp.c_str());
        return fail(e);
    }
    theLog().write(format("%%3zThe data set %s was written to %s.", args[0].c_str(), target.c_str()));
    return 0;
}

int contentsCmd(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: zav contents LIB.MEMBER\n");
        return 5;
    }
    std::string e;
    ZDATASET* in = openDataSet(args[0], OpenMode::Input, DataSetOptions{}, &e);
    if (!in) return fail(e);
    Dataset* d = datasetOf(in);
    const StoredLayout& l = d->data->layout();
    std::string out;
    out += format("Data set       %s\n", dataSetName(in).c_str());
    out += format("Engine         %s\n", d->lib.engine == Engine::Csv || std::string(in->engine, 4) == "CSV " ? "CSV" : "BASE");
    out += format("Observations   %lld\n", (long long)d->data->nobs());
    out += format("Variables      %d\n", (int)d->cols.size());
    out += format("Record length  %d\n", (int)l.reclen);
    if (!l.label.empty()) out += "Label          " + l.label + "\n";
    if (!l.type.empty()) out += "Type           " + l.type + "\n";
    out += "\n    #  Variable                          Type  Len  Format        Label\n";
    for (size_t i = 0; i < d->cols.size(); ++i) {
        const Column& c = d->cols[i];
        std::string f = c.format.kind == FormatKind::None ? "" : formatText(c.format);
        out += format("%5d  %-32s  %-4s  %4d  %-12s  ", (int)i + 1, c.name.c_str(), c.type == 1 ? "Num" : "Char",
                      (int)c.length, f.c_str());
        out += c.label + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    closeDataSet(in, false);
    return 0;
}

}  // namespace

void installDataCommands() {
    registerCommand({"import", "FILE.csv LIB.MEMBER [--type NAME=num|char]...: a CSV file into a data set", importCmd});
    registerCommand({"export", "LIB.MEMBER FILE.csv: a data set into a CSV file", exportCmd});
    registerCommand({"contents", "LIB.MEMBER: the variables and attributes of a data set", contentsCmd});
}

}  // namespace zavh::data
