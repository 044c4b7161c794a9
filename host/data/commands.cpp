// The zav commands of the data services: import, export and contents.
//
//   zav [--lib REF=DIR]... import FILE.csv|- LIB.MEMBER [--type NAME=num|char]... [--delimiter C]
//   zav [--lib REF=DIR]... export LIB.MEMBER|LIB.CATALOG.ENTRY[.TYPE] FILE.csv|- [--delimiter C]
//   zav [--lib REF=DIR]... contents LIB.MEMBER|LIB.CATALOG.ENTRY[.TYPE]
// A catalog entry of a summary catalog is shown and exported as a table (catalog_view.h).
// "-" is standard input (import) or standard output (export). Exit status: 0 done; 2 the data
// could not be read or written (an ERROR says why); 3 out of memory; 5 the command line could
// not be used.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "host/core/commands.h"
#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/strings.h"
#include "host/core/program.h"
#include "host/data/blockread.h"
#include "host/data/catalog_store.h"
#include "host/data/catalog_view.h"
#include "host/data/csv.h"
#include "host/data/dataset.h"
#include "host/data/dsutil.h"
#include "host/data/tempmark.h"
#include "host/output/listing.h"
#include "zav/host.h"

namespace zavh::data {

namespace {

constexpr int kDataFailed = 2;   // the data could not be read or written
constexpr int kUsage = 5;        // the command line could not be used

// An ERROR on the log; exit status 2.
int fail(const std::string& e) {
    theLog().write("%1z" + e);
    return kDataFailed;
}

// An ERROR for an allocation that failed; the exit status of a step ended out of memory.
int outOfMemory(const std::string& what) {
    theLog().write("%1z" + what + ": out of memory.");
    return exitStatus(ZRC_NOMEM);
}

// A line on standard error about the command line; exit status 5.
int usage(const char* cmd, const std::string& text) {
    std::fprintf(stderr, "zav %s: %s\n", cmd, text.c_str());
    return kUsage;
}

// The value of an option "--name VALUE" or "--name=VALUE" at args[*i]; false when args[*i] is
// not that option. *i is left at the value.
bool optionValue(const std::vector<std::string>& args, size_t* i, const std::string& name, std::string* value,
                 bool* missing) {
    const std::string& a = args[*i];
    *missing = false;
    if (a == name) {
        if (*i + 1 >= args.size()) {
            *missing = true;
            return true;
        }
        *value = args[++*i];
        return true;
    }
    if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
        *value = a.substr(name.size() + 1);
        return true;
    }
    return false;
}

// The separator of --delimiter, or 0 with a line on standard error.
char delimiterOption(const char* cmd, const std::string& v) {
    char d = csvDelimiter(v);
    if (!d)
        std::fprintf(stderr,
                     "zav %s: --delimiter takes one character other than a quote, a letter, a digit, a point or a "
                     "sign (such as ';' or '|'), or tab; not \"%s\"\n",
                     cmd, v.c_str());
    return d;
}

// Closes an open data set when the command ends early (an output is discarded).
struct DataSetCloser {
    ZDATASET* ds = nullptr;
    ~DataSetCloser() {
        if (ds) closeDataSet(ds, false);
    }
};

// zav import FILE.csv LIB.MEMBER [--type NAME=num|char]... [--delimiter C]
int importCmd(const std::vector<std::string>& args) {
    static const char* kUse = "usage: zav import FILE.csv|- LIB.MEMBER [--type NAME=num|char]... [--delimiter C]";
    std::vector<std::string> pos;
    CsvReadOptions opt;
    opt.threads = blockThreads();   // the THREADS and CPUCOUNT options
    for (size_t i = 0; i < args.size(); ++i) {
        std::string v;
        bool missing;
        if (optionValue(args, &i, "--type", &v, &missing)) {
            size_t eq = v.find('=');
            std::string t = eq == std::string::npos ? "" : upperName(v.substr(eq + 1));
            if (missing || eq == std::string::npos || eq == 0 || (t != "NUM" && t != "CHAR"))
                return usage("import", "--type needs NAME=num or NAME=char");
            opt.types[upperName(trimBlanks(v.substr(0, eq)))] = t == "NUM" ? 1 : 2;
        } else if (optionValue(args, &i, "--delimiter", &v, &missing)) {
            if (missing) return usage("import", "--delimiter needs a character");
            if (!(opt.delimiter = delimiterOption("import", v))) return kUsage;
        } else if (args[i].size() > 2 && args[i].compare(0, 2, "--") == 0) {
            return usage("import", "unknown option " + args[i] + "\n" + kUse);
        } else {
            pos.push_back(args[i]);
        }
    }
    if (pos.size() != 2) {
        std::fprintf(stderr, "%s\n", kUse);
        return kUsage;
    }
    DataSetName n;
    std::string e;
    if (!parseDataSetName(pos[1], &n, &e)) return fail(e);
    if (n.libref == "WORK")
        return usage("import", "the data set " + n.libref + "." + n.member +
                                   " would go to the WORK library, which is removed when the command ends; "
                                   "name it LIB." + n.member + " with a library given by --lib LIB=DIR");
    try {
        // The records go to the data set block by block as the file is read; the output opens
        // once the file's types are known, and is discarded on any failure.
        DataSetCloser out;
        int32_t nvars = 0;
        CsvSink sink;
        sink.layout = [&](const StoredLayout& l, std::string* err) {
            nvars = (int32_t)l.vars.size();
            out.ds = openDataSet(n, OpenMode::Output, DataSetOptions{}, err);
            return out.ds && datasetOf(out.ds)->importLayout(l, err);
        };
        sink.records = [&](const uint8_t* recs, int64_t k, std::string* err) {
            // On the calling thread: the reader builds the next block on the other threads.
            return datasetOf(out.ds)->appendImported(recs, k, err, 1);
        };
        sink.restart = [&](std::string*) {
            // The records of a first guess at the types: the output is discarded, and opened
            // again by the layout that follows.
            if (out.ds) closeDataSet(out.ds, false);
            out.ds = nullptr;
            return true;
        };
        int64_t nobs = 0;
        std::vector<std::string> notes;
        CsvFault fault = CsvFault::None;
        if (!streamCsv(pos[0], opt, sink, &nobs, &notes, &e, &fault)) {
            if (fault == CsvFault::Sink) return fail(e);
            theLog().write("%1z" + e);
            return fault == CsvFault::Memory ? exitStatus(ZRC_NOMEM) : fault == CsvFault::Usage ? kUsage : kDataFailed;
        }
        for (const std::string& s : notes) theLog().write("%3z" + s);
        ZDATASET* done = out.ds;
        out.ds = nullptr;
        if (!closeDataSet(done, true, &e)) return fail(e);
        theLog().write(format("%%3zThe data set %s.%s has %s and %s.", n.libref.c_str(), n.member.c_str(),
                              countOf(nobs, "observation").c_str(), countOf(nvars, "variable").c_str()));
        return 0;
    } catch (const std::bad_alloc&) {
        return outOfMemory("The file " + pos[0] + " cannot be imported");
    } catch (const std::length_error&) {
        return outOfMemory("The file " + pos[0] + " cannot be imported");
    }
}

// The permissions of a new finished file: read and write for whom the user's umask allows.
mode_t finishedFileMode() {
    mode_t m = umask(0);
    umask(m);
    return 0666 & ~m;
}

// Where an export writes: a regular file replaced as a whole (through a temporary file renamed
// into place), or an existing file that is not regular (a device, a pipe) written through.
struct ExportTarget {
    std::string path;          // the file that is written (symbolic links resolved)
    bool through = false;      // write into the existing file itself
    mode_t mode = 0644;        // permissions of a replaced or new regular file
    bool replaces = false;     // an existing regular file is replaced: keep its owner too
    uid_t uid = 0;             // its owner
    gid_t gid = 0;             // and group
};

// The target of an export to a path; false with an error text.
bool exportTarget(const std::string& dest, ExportTarget* t, std::string* error) {
    struct stat st{};
    if (stat(dest.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error = "The file " + dest + " cannot be written: it is a directory.";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            t->path = dest;
            t->through = true;
            return true;
        }
        t->mode = st.st_mode & 07777;   // a replaced file keeps its permissions and owner
        t->replaces = true;
        t->uid = st.st_uid;
        t->gid = st.st_gid;
        struct stat lst{};
        if (lstat(dest.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
            // A link to a regular file: the file it leads to is replaced, the link stays.
            std::unique_ptr<char, void (*)(void*)> real(realpath(dest.c_str(), nullptr), std::free);
            if (!real) {
                *error = "The file " + dest + " cannot be written: " + std::strerror(errno) + ".";
                return false;
            }
            t->path = real.get();
        } else {
            t->path = dest;
        }
        return true;
    }
    if (errno != ENOENT) {
        *error = "The file " + dest + " cannot be written: " + std::strerror(errno) + ".";
        return false;
    }
    struct stat lst{};
    if (lstat(dest.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        *error = "The file " + dest + " cannot be written: it is a symbolic link to a file that does not exist.";
        return false;
    }
    t->path = dest;
    t->mode = finishedFileMode();
    return true;
}

// Write all of a data set's rows to fd as CSV.
bool writeRows(Dataset* d, int fd, char delim, std::string* e) {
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
    return writeCsv(fd, l, [&](const std::function<bool(const uint8_t*)>& fn) {
        int64_t i;
        while (d->nextRecord(&i))
            if (!fn(d->data->record(i))) return false;
        return true;
    }, e, delim);
}

// What an export writes: the rows of a data set or of a catalog entry's table, as CSV.
struct ExportSource;
std::string writtenWhat(const ExportSource& src);

// What an export writes: the rows of a data set or of a catalog entry's table, as CSV.
struct ExportSource {
    std::string shown;                                         // LIB.MEMBER, LIB.CAT.ENTRY.TYPE
    std::function<bool(int fd, std::string* e)> write;         // all rows to fd
};

// "The data set D.X" or "The catalog entry D.C.E.T" (the subject of the closing note).
std::string writtenWhat(const ExportSource& src) {
    return std::string(std::count(src.shown.begin(), src.shown.end(), '.') >= 2 ? "The catalog entry " : "The data set ") +
           src.shown;
}

// Write a source to a file, to a device or pipe, or to standard output ("-"); t is the
// destination as exportTarget found it (unused for "-").
int exportTo(const ExportSource& src, const std::string& dest, const ExportTarget& t) {
    std::string e;
    const std::string& name = src.shown;
    if (dest == "-" || t.through) {
        int fd = 1;
        if (dest != "-") {
            fd = ::open(t.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) return fail("The file " + dest + " cannot be written: " + std::strerror(errno) + ".");
        }
        bool ok = src.write(fd, &e);
        if (fd != 1 && ::close(fd) != 0 && ok) {
            ok = false;
            e = "The file " + dest + " cannot be written: " + std::strerror(errno) + ".";
        }
        if (!ok) return fail(e.empty() ? "The data set " + name + " cannot be written to " + dest + "." : e);
        theLog().write(format("%%3z%s was written to %s.", writtenWhat(src).c_str(),
                              dest == "-" ? "standard output" : dest.c_str()));
        return 0;
    }
    size_t slash = t.path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : t.path.substr(0, slash);
    std::string stem = slash == std::string::npos ? t.path : t.path.substr(slash + 1);
    // What an export to this file that was killed left behind goes first.
    removeDeadTemporariesOf(dir, stem);
    std::string tmp;
    int fd = makeTempFile(dir, stem, &tmp, &e);
    if (fd < 0) return fail(e);
    struct TempFile {
        std::string path;   // removed at the end unless it was put in place
        ~TempFile() {
            if (!path.empty()) unlink(path.c_str());
        }
    } temp{tmp};
    bool ok = src.write(fd, &e);
    ok = ok && fsync(fd) == 0 && fchmod(fd, t.mode) == 0;
    // A replaced file keeps its owner where the user may give it back (a privileged user).
    if (ok && t.replaces && (t.uid != geteuid() || t.gid != getegid()))
        ok = fchown(fd, t.uid, t.gid) == 0 || errno == EPERM;
    if (::close(fd) != 0) ok = false;
    if (!ok || rename(tmp.c_str(), t.path.c_str()) != 0) {
        if (e.empty()) e = "The file " + dest + " cannot be written: " + std::strerror(errno) + ".";
        return fail(e);
    }
    temp.path.clear();
    theLog().write(format("%%3z%s was written to %s.", writtenWhat(src).c_str(), dest.c_str()));
    return 0;
}

// Export a data set, or the table of a catalog entry (a name of three or four levels).
int exportName(const std::string& name, const std::string& dest, char delim) {
    std::string e;
    ExportTarget t;
    if (dest != "-" && !exportTarget(dest, &t, &e)) return fail(e);
    if (std::count(name.begin(), name.end(), '.') >= 2) {
        CatalogEntryName cn;
        CatalogView v;
        if (!parseCatalogEntryName(name, &cn, &e) || !catalogEntryView(cn, &v, &e)) return fail(e);
        ExportSource src{v.shown, [&](int fd, std::string* err) {
                             return writeCsv(fd, v.layout, [&](const std::function<bool(const uint8_t*)>& fn) {
                                 for (int64_t r = 0; r < v.nrows; ++r)
                                     if (!fn(v.records.data() + (size_t)r * (size_t)v.layout.reclen)) return false;
                                 return true;
                             }, err, delim);
                         }};
        return exportTo(src, dest, t);
    }
    DataSetCloser in{openDataSet(name, OpenMode::Input, DataSetOptions{}, &e)};
    if (!in.ds) return fail(e);
    Dataset* d = datasetOf(in.ds);
    return exportTo({dataSetName(in.ds), [&](int fd, std::string* err) { return writeRows(d, fd, delim, err); }}, dest, t);
}

// zav export LIB.MEMBER FILE.csv [--delimiter C]
int exportCmd(const std::vector<std::string>& args) {
    static const char* kUse = "usage: zav export LIB.MEMBER|LIB.CATALOG.ENTRY[.TYPE] FILE.csv|- [--delimiter C]";
    std::vector<std::string> pos;
    char delim = ',';
    for (size_t i = 0; i < args.size(); ++i) {
        std::string v;
        bool missing;
        if (optionValue(args, &i, "--delimiter", &v, &missing)) {
            if (missing) return usage("export", "--delimiter needs a character");
            if (!(delim = delimiterOption("export", v))) return kUsage;
        } else if (args[i].size() > 2 && args[i].compare(0, 2, "--") == 0) {
            return usage("export", "unknown option " + args[i] + "\n" + kUse);
        } else {
            pos.push_back(args[i]);
        }
    }
    if (pos.size() != 2) {
        std::fprintf(stderr, "%s\n", kUse);
        return kUsage;
    }
    try {
        return exportName(pos[0], pos[1], delim);
    } catch (const std::bad_alloc&) {
        return outOfMemory("The data set " + pos[0] + " cannot be exported");
    } catch (const std::length_error&) {
        return outOfMemory("The data set " + pos[0] + " cannot be exported");
    }
}

// The attributes and variables of an open data set.
std::string dataSetContents(ZDATASET* in) {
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
    return out;
}

// The entries of a catalog directory ("entry.type" files; hidden temporaries left out).
std::string catalogContents(const DataSetName& n, const std::string& dir) {
    struct Entry {
        std::string name;   // entry name, upper case
        std::string type;   // entry type, upper case
        long long bytes;    // size of its file
    };
    std::vector<Entry> entries;
    if (DIR* dp = opendir(dir.c_str())) {
        while (dirent* de = readdir(dp)) {
            std::string f = de->d_name;
            size_t dot = f.find('.');
            if (f.empty() || f[0] == '.' || dot == std::string::npos || dot == 0) continue;
            struct stat st{};
            if (stat((dir + "/" + f).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            entries.push_back({upperName(f.substr(0, dot)), upperName(f.substr(dot + 1)), (long long)st.st_size});
        }
        closedir(dp);
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name != b.name ? a.name < b.name : a.type < b.type; });
    std::string out;
    out += format("Catalog        %s.%s\n", n.libref.c_str(), n.member.c_str());
    out += format("Entries        %d\n", (int)entries.size());
    out += "\n    #  Entry                             Type                Bytes\n";
    for (size_t i = 0; i < entries.size(); ++i)
        out += format("%5d  %-32s  %-16s  %7lld\n", (int)i + 1, entries[i].name.c_str(), entries[i].type.c_str(),
                      entries[i].bytes);
    return out;
}

// The directory of catalog LIB.MEMBER when it exists and no data set has that name.
bool catalogInstead(const DataSetName& n, std::string* dir) {
    std::string e, lib = libraryDir(n.libref);
    if (lib.empty() || !catalogDir(n.libref, n.member, dir, &e)) return false;
    struct stat st{};
    std::string stem = lib + "/" + lowerName(n.member);
    if (stat((stem + ".zds").c_str(), &st) == 0 || stat((stem + ".csv").c_str(), &st) == 0) return false;
    return stat(dir->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The contents of a catalog entry: its facts, then its tables.
std::string entryContents(const CatalogView& v) {
    size_t w = 13;   // "Catalog entry"
    for (const auto& f : v.facts) w = std::max(w, f.first.size());
    std::string out = "Catalog entry" + std::string(w - 13 + 2, ' ') + v.shown + "\n";
    for (const auto& [label, value] : v.facts) out += label + std::string(w - label.size() + 2, ' ') + value + "\n";
    out += "\n";
    for (const CatalogView::Part& p : v.parts) out += out::renderTable(viewPartTable(v, p), out::sessionListingOptions());
    return out;
}

// zav contents LIB.MEMBER: a data set's variables, or a catalog's entries; zav contents
// LIB.CATALOG.ENTRY[.TYPE]: the table of a catalog entry.
int contentsCmd(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: zav contents LIB.MEMBER | LIB.CATALOG.ENTRY[.TYPE]\n");
        return kUsage;
    }
    try {
        std::string e, out, cat;
        if (std::count(args[0].begin(), args[0].end(), '.') >= 2) {
            CatalogEntryName cn;
            CatalogView v;
            if (!parseCatalogEntryName(args[0], &cn, &e) || !catalogEntryView(cn, &v, &e)) return fail(e);
            out = entryContents(v);
            std::fwrite(out.data(), 1, out.size(), stdout);
            std::fflush(stdout);
            return 0;
        }
        DataSetName n;
        if (!parseDataSetName(args[0], &n, &e)) return fail(e);
        if (catalogInstead(n, &cat)) {
            out = catalogContents(n, cat);
        } else {
            DataSetCloser in{openDataSet(n, OpenMode::Input, DataSetOptions{}, &e)};
            if (!in.ds) return fail(e);
            out = dataSetContents(in.ds);
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
        return 0;
    } catch (const std::bad_alloc&) {
        return outOfMemory("The contents of " + args[0] + " cannot be listed");
    }
}

}  // namespace

// Register the zav commands of the data services.
void installDataCommands() {
    registerCommand({"import", "FILE.csv|- LIB.MEMBER [--type NAME=num|char]... [--delimiter C]: a CSV file into a data set", importCmd});
    registerCommand({"export", "LIB.MEMBER|LIB.CAT.ENTRY FILE.csv|- [--delimiter C]: a data set, or the table of a "
                               "summary-catalog entry, into a CSV file (-: standard output)", exportCmd});
    registerCommand({"contents", "LIB.MEMBER|LIB.CAT.ENTRY: the variables of a data set, the entries of a catalog, or "
                                 "the table of a summary-catalog entry", contentsCmd});
}

}  // namespace zavh::data
