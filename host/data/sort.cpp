// PROC SORT: a data set sorted by BY variables.
//
//   PROC SORT DATA=lib.member [OUT=lib.member] [NODUPKEY] [SORTSIZE=n[K|M|G]];
//     BY [DESCENDING] variable [[DESCENDING] variable ...];
//   RUN;
//
// Choices of this procedure:
// - The sort is stable: observations with equal BY values keep their order in DATA=. NODUPKEY
//   keeps the first observation of each BY value and deletes the others (a NOTE counts them).
// - Numbers are ordered with the missing values first (._ below ., below .A to .Z) and -0 equal
//   to 0; texts by their bytes (blank-padded, so "a" before "a1" before "b").
// - The observations are gathered up to SORTSIZE= bytes (default: a quarter of the memory
//   available, from 1 MiB to 1 GiB); a data set larger than that is sorted in runs that go to a
//   utility file (mode 0600, unlinked at once, in the UTILPATH directory or WORK) and are merged
//   from there, so a data set of any size is sorted in that memory.
// - OUT= is written like every output of a step: a temporary file that takes the member's place
//   when the step ends cleanly. Without OUT= the sorted data replace DATA= the same way; a step
//   that fails (a utility file that cannot be written, a damaged block of DATA=) leaves DATA=
//   and OUT= as they were. The output keeps DATA='s variables, their attributes, its label and
//   its TYPE.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "host/core/closest.h"
#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/modules.h"
#include "host/core/options.h"
#include "host/core/source.h"
#include "host/core/step.h"
#include "host/core/strings.h"
#include "host/data/dataset.h"
#include "host/data/dsutil.h"
#include "host/data/library.h"
#include "host/data/sort_runs.h"
#include "host/data/step_statements.h"

namespace zavh::data {

namespace {

struct SortSpec {
    std::string data, out;
    Place dataAt, outAt, procAt;
    bool nodupkey = false;
    int64_t sortsize = 0;          // 0: the default
    struct ByVar {
        std::string name;
        Place at;
        bool descending = false;
    };
    std::vector<ByVar> by;
    Place byAt;
    bool hasBy = false;
};

[[noreturn]] void stop(const Place& at, const std::string& msg, int code) {
    theLog().write(format("%%1z%s%s", placeText(at).c_str(), msg.c_str()));
    raiseStepCode(code);
    throw StepAbort{code};
}

[[noreturn]] void fail(const std::string& msg, int code) {
    theLog().write("%1z" + msg);
    raiseStepCode(code);
    throw StepAbort{code};
}

// SORTSIZE=: a whole number of bytes with an optional K, M or G; -1 when the text is not one.
int64_t parseSize(const std::string& v) {
    size_t i = 0;
    int64_t n = 0;
    while (i < v.size() && std::isdigit((unsigned char)v[i])) {
        if (n > (INT64_MAX >> 31)) return -1;
        n = n * 10 + (v[i++] - '0');
    }
    if (i == 0) return -1;
    if (i == v.size()) return n;
    if (i + 1 != v.size()) return -1;
    switch (std::toupper((unsigned char)v[i])) {
        case 'K': return n << 10;
        case 'M': return n << 20;
        case 'G': return n << 30;
        default: return -1;
    }
}

// Read the statements of a SORT step.
SortSpec readSortStep() {
    const StepSource& src = stepSource();
    std::vector<StepStatement> stmts;
    std::string err;
    if (!splitStepStatements(src.text, src.line, src.column, &stmts, &err)) fail(err, ZRC_SYNTAX);
    SortSpec spec;
    bool first = true;
    for (const StepStatement& s : stmts) {
        if (first) {
            first = false;
            spec.procAt = s.keywordAt;
            std::vector<StepOption> opts;
            if (!readStepOptions(s, {"NODUPKEY", "EQUALS"}, "PROC SORT", &opts, &err)) fail(err, ZRC_SYNTAX);
            for (const StepOption& o : opts) {
                const bool valued = o.name == "DATA" || o.name == "OUT" || o.name == "SORTSIZE";
                if (valued && !o.hasValue) fail(missingValueText(o), ZRC_SYNTAX);
                if (o.name == "DATA") {
                    spec.data = o.value;
                    spec.dataAt = o.valueAt;
                } else if (o.name == "OUT") {
                    spec.out = o.value;
                    spec.outAt = o.valueAt;
                } else if (o.name == "NODUPKEY") {
                    spec.nodupkey = true;
                } else if (o.name == "EQUALS") {
                    // The sort is always stable.
                } else if (o.name == "SORTSIZE") {
                    spec.sortsize = parseSize(o.value);
                    if (spec.sortsize < 1)
                        stop(o.valueAt, "SORTSIZE= takes a whole number of bytes, optionally followed by K, M or G "
                                        "(such as 64M); not " + o.value + ".",
                             ZRC_SYNTAX);
                } else {
                    stop(o.nameAt, "the option " + o.name + " is not known to PROC SORT (DATA=, OUT=, NODUPKEY, "
                                   "SORTSIZE=)" + closestOrPeriod(o.name, {"DATA=", "OUT=", "NODUPKEY", "SORTSIZE=", "EQUALS"}),
                         ZRC_SYNTAX);
                }
            }
            continue;
        }
        if (s.keyword != "BY")
            stop(s.keywordAt,
                 "the statement " +
                     (s.keyword.empty() ? shownCharacter(std::string_view(s.text).substr(s.rest)) : s.keyword) +
                     " is not known to PROC SORT (BY)" + closestOrPeriod(s.keyword, {"BY"}),
                 ZRC_SYNTAX);
        if (spec.hasBy) stop(s.keywordAt, "the BY statement is given twice.", ZRC_SYNTAX);
        spec.hasBy = true;
        spec.byAt = s.keywordAt;
        // BY [DESCENDING] name ...: DESCENDING applies to the name after it.
        bool desc = false;
        Place descAt;
        size_t i = s.rest;
        const std::string& t = s.text;
        while (i < t.size()) {
            while (i < t.size() && std::isspace((unsigned char)t[i])) ++i;
            if (i >= t.size()) break;
            size_t b = i;
            while (i < t.size() && (std::isalnum((unsigned char)t[i]) || t[i] == '_')) ++i;
            if (i == b)
                stop(s.at[b],
                     "a variable name is expected in the BY statement, not \"" +
                         shownCharacter(std::string_view(t).substr(b)) + "\".",
                     ZRC_SYNTAX);
            std::string w = t.substr(b, i - b);
            if (upperCase(w) == "DESCENDING" && !desc) {
                desc = true;
                descAt = s.at[b];
                continue;
            }
            spec.by.push_back({w, s.at[b], desc});
            desc = false;
        }
        if (desc) stop(descAt, "DESCENDING must be followed by a BY variable.", ZRC_SYNTAX);
        if (spec.by.empty()) stop(s.keywordAt, "the BY statement needs at least one variable.", ZRC_SYNTAX);
    }
    if (spec.data.empty()) stop(spec.procAt, "PROC SORT needs DATA=.", ZRC_SYNTAX);
    if (!spec.hasBy) stop(spec.procAt, "PROC SORT needs a BY statement.", ZRC_SYNTAX);
    return spec;
}

// The directory of the utility files: UTILPATH, else the WORK library.
std::string utilityDir() {
    if (const std::string* u = optionText("UTILPATH", 0)) {
        std::string d(trimBlanks(*u));
        if (!d.empty()) return d;
    }
    Library w;
    std::string e;
    if (!findLibrary("WORK", &w, &e)) fail(e, ZRC_FAIL);
    return w.dir;
}

// PROC SORT: read the statements, sort DATA= into OUT= (or DATA= itself).
void runSort() {
    SortSpec spec = readSortStep();
    std::string err;
    ZDATASET* in = openDataSet(spec.data, OpenMode::Input, DataSetOptions{}, &err);
    if (!in) stop(spec.dataAt, err, ZRC_READFAIL);
    Dataset* d = datasetOf(in);

    std::vector<SortKey> keys;
    for (const SortSpec::ByVar& b : spec.by) {
        int k = d->findColumn(b.name);
        if (!k) {
            stop(b.at, "variable " + b.name + " is not in " + dataSetName(in) + d->nearColumn(b.name),
                 ZRC_SYNTAX);
        }
        const Column& c = d->cols[(size_t)k - 1];
        keys.push_back({c.offset, c.length, c.type == 1, b.descending});
    }
    for (size_t i = 0; i < spec.by.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (sameName(spec.by[i].name, spec.by[j].name))
                stop(spec.by[i].at, "the BY variable " + spec.by[i].name + " is named twice.", ZRC_SYNTAX);

    const StoredLayout& inl = d->data->layout();
    int64_t memory = spec.sortsize;
    if (memory == 0) memory = std::clamp<int64_t>(availableMemoryBytes() / 4, int64_t{1} << 20, int64_t{1} << 30);
    RecordSorter sorter(inl.reclen, keys, memory, utilityDir());

    // The output opens before the pass, so that a name it cannot take ends the step at once.
    const std::string& outName = spec.out.empty() ? spec.data : spec.out;
    DataSetOptions oo;
    oo.label = inl.label;
    oo.type = inl.type;
    ZDATASET* out = openDataSet(outName, OpenMode::Output, oo, &err);
    if (!out) stop(spec.out.empty() ? spec.dataAt : spec.outAt, err, ZRC_FAIL);
    Dataset* od = datasetOf(out);
    // In place, a CSV member of a library of another engine stays a CSV file: a data set written
    // beside it would hide it from later reads and leave two versions of the member.
    od->csvFile = d->csvFile && od->lib.dir == d->lib.dir && sameName(od->name.member, d->name.member);
    StoredLayout outl = inl;
    if (!od->importLayout(outl, &err)) fail(err, ZRC_FAIL);

    d->rewind();
    int64_t r;
    while (d->nextRecord(&r)) {
        const uint8_t* rec = d->recordAt(r);
        if (d->damaged) break;
        if (!sorter.add(rec, &err)) fail(err, ZRC_FAIL);
    }
    if (d->damaged) raiseStepCode(ZRC_READFAIL);   // reported by the read; ends the step

    int64_t dropped = 0;
    std::vector<uint8_t> last;   // the last record written (NODUPKEY)
    std::vector<uint8_t> kept;
    const size_t w = (size_t)inl.reclen;
    bool ok = sorter.finish([&](const uint8_t* recs, int64_t n, std::string* e) {
        if (!spec.nodupkey) return od->appendImported(recs, n, e);
        kept.clear();
        for (int64_t i = 0; i < n; ++i) {
            const uint8_t* p = recs + (size_t)i * w;
            if (!last.empty() && compareRecords(keys, last.data(), p) == 0) {
                ++dropped;
                continue;
            }
            last.assign(p, p + w);
            kept.insert(kept.end(), p, p + w);
        }
        return kept.empty() || od->appendImported(kept.data(), (int64_t)(kept.size() / w), e);
    }, &err);
    if (!ok) fail(err, ZRC_FAIL);

    std::string how = sorter.runs() == 0
                          ? std::string("in memory")
                          : "in " + countOf(sorter.runs(), "sorted run") + " merged from utility files" +
                                (sorter.mergePasses() > 1 ? " in " + countOf(sorter.mergePasses(), "pass", "passes") : "");
    theLog().write(format("%%3zPROC SORT sorted %s of %s into %s (%s).", countOf(sorter.records(), "observation").c_str(),
                          dataSetName(in).c_str(), dataSetName(out).c_str(), how.c_str()));
    if (spec.nodupkey)
        theLog().write(format("%%3z%s with duplicate key values %s deleted.", countOf(dropped, "observation").c_str(),
                              dropped == 1 ? "was" : "were"));
}

}  // namespace

// Register PROC SORT as a procedure of the host.
void installSortProcedure() {
    registerHostProcedure("SORT", [] {
        try {
            runSort();
        } catch (const StepAbort&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;   // the step driver: out of memory, code 1016
        } catch (const std::exception& e) {
            fail(std::string("PROC SORT failed: ") + e.what(), ZRC_FAIL);
        }
    });
}

}  // namespace zavh::data
