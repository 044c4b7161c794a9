// Open data sets: opening by name with data-set options, the read cursor and BY groups, the
// output rows, and the step-end commit or discard.
#include "host/data/dataset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "host/core/closest.h"
#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/memory.h"
#include "host/core/strings.h"
#include "host/core/step.h"
#include "host/data/blockread.h"
#include "host/data/csv.h"
#include "host/db/dboptions.h"
#include "host/db/engine.h"
#include "host/db/libname.h"
#include "host/data/dsutil.h"
#include "host/data/getput.h"
#include "host/data/step_commit.h"
#include "host/data/tempmark.h"
#include "host/output/delivery.h"
#include "zav/missing.h"
#include "zav/sqlquote.h"

namespace zavh::data {

namespace {

std::mutex g_mu;
// The data sets open now, each owned here until it is closed.
std::vector<std::unique_ptr<Dataset>>& openSets() {
    static std::vector<std::unique_ptr<Dataset>> v;
    return v;
}

// Slot 0 of the method object: the next record of the group that satisfies WHERE=.
int readRoutine(ZIOREC* io) {
    Dataset* d = datasetOf(io->ds);
    if (!d || d->mode != OpenMode::Input) {
        io->obs = nullptr;
        return ZST_NOTOPEN;
    }
    int64_t i;
    if (!d->nextRecord(&i)) {
        io->obs = nullptr;
        return d->damaged ? ZST_READERR : ZST_EOF;
    }
    io->obs = d->data->record(i);
    return 0;
}

const ZDSMETHODS kMethods = {readRoutine};

// Copy a text into a blank-padded field of n bytes.
void blankPad(char* dst, size_t n, std::string_view s) {
    std::memset(dst, ' ', n);
    std::memcpy(dst, s.data(), std::min(n, s.size()));
}

// A new stored variable of an output column (its offset is set when it is placed), made in its
// place at the end of the layout's variables.
StoredVar& addStoredVar(StoredLayout* l, const Column& c) {
    StoredVar& v = l->vars.emplace_back();
    v.name = c.name;
    v.type = c.type;
    v.length = c.length;
    v.label = c.label;
    if (c.format.kind != FormatKind::None) v.format = formatText(c.format);
    v.informat = c.informat;
    return v;
}

// True when a regular file exists at the path.
bool fileExists(const std::string& p) {
    struct stat sb{};
    return stat(p.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

// Order of two numbers as BY values: missing values first (._ . .A-.Z), then numbers.

}  // namespace

// The host object behind a data-set record.
Dataset* datasetOf(const ZDATASET* ds) { return ds ? static_cast<Dataset*>(ds->host) : nullptr; }

Dataset::Dataset() {
    rec.methods = &kMethods;
    rec.host = this;
}

Dataset::~Dataset() { discard(); }

// The number (1-based) of the column of that name, 0 when absent.
std::string Dataset::nearColumn(std::string_view n) const {
    std::vector<std::string> names;
    for (const Column& c : cols) names.push_back(c.name);
    return closestOrPeriod(n, names);
}

int Dataset::findColumn(std::string_view n) const {
    // A few columns are scanned; a data set of many keeps a table, so that declaring or looking
    // up its columns one by one (a model of thousands of inputs, a DATA step of thousands of
    // variables) takes time in proportion to them, not to their square.
    constexpr size_t kIndexFrom = 64;
    auto scan = [&] {
        for (size_t i = 0; i < cols.size(); ++i)
            if (sameName(cols[i].name, n)) return (int)i + 1;
        return 0;
    };
    if (cols.size() < kIndexFrom) return scan();
    if (colIndexed > cols.size() ||
        (colIndexed > 0 && (cols[0].name != colIndexEnds[0] || cols[colIndexed - 1].name != colIndexEnds[1])))
        forgetColumnTable();
    auto nameOf = [this](int k) -> std::string_view { return cols[(size_t)k].name; };
    if (colIndexed < cols.size()) {
        colIndex.reserve(cols.size());
        for (; colIndexed < cols.size(); ++colIndexed) colIndex.insert(cols[colIndexed].name, (int)colIndexed, nameOf);
        colIndexEnds[0] = cols.front().name;
        colIndexEnds[1] = cols.back().name;
    }
    bool other = false;
    if (int k = colIndex.find(n, nameOf, &other); k >= 0) return k + 1;
    if (!other) return 0;
    // A column of the name's hash has another name: the columns may have changed under the
    // table, which is made again.
    ++colScans;
    forgetColumnTable();
    return scan();
}

// Drop findColumn's table (the columns were replaced as a whole).
void Dataset::forgetColumnTable() const {
    colIndex.clear();
    colIndexed = 0;
}

// Bring the host descriptors made so far in line with the columns (addresses kept); those of
// new columns are made when asked for.
void Dataset::rebuildDescriptors() {
    std::lock_guard<std::mutex> g(descMu);
    descs.resize(cols.size());
    for (size_t i = 0; i < cols.size(); ++i)
        if (descs[i]) describeColumn(i);
    rec.nvars = (int32_t)cols.size();
}

// The host descriptor of column i, made on first use.
ZVARDESC* Dataset::descriptor(size_t i) {
    std::lock_guard<std::mutex> g(descMu);
    if (i >= cols.size()) return nullptr;
    if (descs.size() < cols.size()) descs.resize(cols.size());
    if (!descs[i]) describeColumn(i);
    return &descs[i]->d;
}

// The host descriptor of column i from the column (made when it has none yet).
void Dataset::describeColumn(size_t i) {
    if (!descs[i]) descs[i] = std::make_unique<DescHolder>();
    DescHolder& h = *descs[i];
    const Column& c = cols[i];
    ZVARDESC& d = h.d;
    uint16_t flags = d.flags;
    int32_t fmtid = d.fmtid;
    void* formatter = d.formatter;
    bool sameFormat = d.number == (int32_t)i + 1;
    d = ZVARDESC{};
    d.flags = flags;
    d.formatter = formatter;
    if (sameFormat) d.fmtid = fmtid;
    blankPad(d.fmtname, 32, c.format.kind == FormatKind::None ? "" : c.format.name);
    d.fmtlen = (uint8_t)(c.format.kind == FormatKind::None ? 0 : c.format.name.size());
    if (c.format.kind == FormatKind::Plain) d.fmtlen = 0;
    d.fmtw = (int16_t)c.format.width;
    d.fmtd = (int16_t)c.format.decimals;
    d.length = c.length;
    std::memcpy(d.namebuf, c.name.data(), std::min<size_t>(32, c.name.size()));
    d.name = d.namebuf;
    d.namelen = (uint16_t)std::min<size_t>(32, c.name.size());
    d.type = c.type;
    FormatSpec eff = c.format.kind == FormatKind::None ? defaultFormat(c.type, c.length) : c.format;
    d.fwidth = formatWidth(eff, c.length);
    h.label = c.label;
    d.label = h.label.empty() ? nullptr : h.label.data();
    d.labellen = (uint16_t)h.label.size();
    d.number = (int32_t)i + 1;
    d.dwidth = c.type == 1 ? 12 : c.length;
    blankPad(d.infmtname, 32, c.informat);
    d.infmtlen = (uint8_t)std::min<size_t>(32, c.informat.size());
    d.offset = c.offset;
    d.host = this;
}

// ---- reading ------------------------------------------------------------------------------------

// Check the block of record i against its checksum (once per block and data set).
void Dataset::checkBlockOf(int64_t i) {
    int64_t bad = 0;
    windowed = false;
    if (inOrder) {
        switch (data->readBlock(i, &window, &bad)) {
        case StoredData::BlockRead::Good:
            data->blockSpan(i, &checkedLo, &checkedHi);
            windowed = true;
            return;
        case StoredData::BlockRead::Damaged: damagedBlock(bad); return;
        case StoredData::BlockRead::Unread: break;   // the mapped image, as other readers
        }
    }
    if (!data->checkRecords(i, i + 1, &bad)) {
        damagedBlock(bad);
        return;
    }
    data->blockSpan(i, &checkedLo, &checkedHi);
}

// A damaged block: an ERROR naming the data set and the block, and the step ends with 1008 (at
// once on the step's thread; elsewhere reading stops and the step thread acts after the join).
void Dataset::damagedBlock(int64_t block) {
    if (!damaged) reportDataError(this, data->damagedBlockText(block));
    damaged = true;
    pos = gend;
    raiseStepCode(ZRC_READFAIL);
}

// The next record of the current group that satisfies WHERE=; false at the group's end.
bool Dataset::nextRecord(int64_t* index) {
    while (pos < gend) {
        int64_t i = pos++;
        const uint8_t* r = recordAt(i);
        if (damaged) return false;
        if (where && !where->matches(r)) continue;
        *index = i;
        return true;
    }
    return false;
}

// Back to the start of the current group, with no current observation.
void Dataset::rewind() {
    pos = gbeg;
    rec.curobs = nullptr;
    rec.nread = 0;
}

// Observations the data set (its current group) delivers.
// The select list of a TERADATA table whose variables do not all carry their columns' names or
// values (a column of a type other than character read as the text the host keeps).
std::string Dataset::databaseSelectList() const {
    if (lib.engine != Engine::Teradata || mode != OpenMode::Input || !data) return {};
    const auto& vars = data->layout().vars;
    std::string t;
    bool differs = false;
    for (const Column& c : cols) {
        if (c.stored < 0 || (size_t)c.stored >= vars.size()) continue;
        const StoredVar& v = vars[(size_t)c.stored];
        const std::string& src = v.source.empty() ? v.name : v.source;
        differs = differs || src != c.name || !v.sourceText.empty();
        t += (t.empty() ? "" : ", ") + (v.sourceText.empty() ? zsqlQuoted(src, '"') : v.sourceText) + " AS " +
             zsqlQuoted(c.name, '"');
    }
    return differs ? t : std::string();
}

int64_t Dataset::countObs() const {
    if (mode != OpenMode::Input) return rec.nobs;
    int64_t a = bystate == 1 ? gbeg : first, b = bystate == 1 ? gend : last;
    if (bystate == 2) return 0;
    if (!where) return b - a;
    int64_t n = 0;
    for (int64_t i = a; i < b; ++i)
        if (where->matches(const_cast<Dataset*>(this)->recordAt(i))) ++n;
    return n;
}

// Make the next BY group current (xobygrp): 1, or 0 at the end or after an unsorted group.
int Dataset::nextGroup() {
    if (mode != OpenMode::Input || bystate == 2) return 0;
    int64_t start = bystate == 0 ? first : gend;
    int64_t s = start;
    while (s < last && where && !where->matches(recordAt(s))) ++s;
    if (s >= last) {
        bystate = 2;
        gbeg = gend = pos = last;
        rec.curobs = nullptr;
        if (!by.empty()) out::setByGroup({});
        return 0;
    }
    if (by.empty()) {
        if (bystate == 1) {
            bystate = 2;
            gbeg = gend = pos = last;
            rec.curobs = nullptr;
            return 0;
        }
        bystate = 1;
        gbeg = first;
        gend = last;
        rewind();
        return 1;
    }
    const uint8_t* key = recordAt(s);
    auto cmpKeys = [&](const uint8_t* a, const uint8_t* b) {
        for (size_t k = 0; k < by.size(); ++k) {
            const Column& c = cols[(size_t)by[k]];
            int r;
            if (c.type == 1) {
                double x, y;
                std::memcpy(&x, a + c.offset, 8);
                std::memcpy(&y, b + c.offset, 8);
                r = zavmiss::compare(x, y);
            } else {
                r = std::memcmp(a + c.offset, b + c.offset, (size_t)c.length);
                r = r < 0 ? -1 : r > 0 ? 1 : 0;
            }
            if (bydesc[k]) r = -r;
            if (r) return r;
        }
        return 0;
    };
    if (bystate == 1 && !notsorted && prevkey && cmpKeys(prevkey, key) > 0) {
        std::string vals;
        for (const out::ByValue& b : byValues(key)) vals += (vals.empty() ? "" : " ") + b.name + "=" + b.shown;
        bystate = 2;
        gbeg = gend = pos = last;
        rec.curobs = nullptr;
        out::setByGroup({});
        reportDataError(this, "Data set " + dataSetName(&rec) + " is not sorted by the BY variables: observation " +
                                  std::to_string(s + 1) + " (" + vals +
                                  ") comes after a later group. Sort the data (PROC SORT), or use NOTSORTED.");
        raiseStepCode(ZRC_FAIL);
        return 0;
    }
    int64_t e = s + 1;
    while (e < last) {
        const uint8_t* r = recordAt(e);
        if (where && !where->matches(r)) {
            ++e;
            continue;
        }
        if (cmpKeys(r, key) != 0) break;
        ++e;
    }
    gbeg = s;
    gend = e;
    prevkey = key;
    bystate = 1;
    rewind();
    out::setByGroup(byValues(key));   // the listing and the JSON tables name the group
    return 1;
}

// The BY values of a record: each BY variable's name, value and formatted value.
std::vector<out::ByValue> Dataset::byValues(const uint8_t* r) const {
    std::vector<out::ByValue> v;
    for (int b : by) {
        const Column& c = cols[(size_t)b];
        out::ByValue x;
        x.name = c.name;
        if (c.type == 1) {
            double d;
            std::memcpy(&d, r + c.offset, 8);
            x.value = out::Value::number(d);
            formatNumber(c.format.kind == FormatKind::None ? defaultFormat(1, 8) : c.format, d, &x.shown);
        } else {
            std::string t((const char*)r + c.offset, (size_t)c.length);
            if (c.format.kind != FormatKind::None) formatText(c.format, t.data(), t.size(), &x.shown);
            else x.shown = t;
            x.value = out::Value::text(std::string(trimRight(t)));
        }
        x.shown = std::string(trimBlanks(x.shown));
        v.push_back(std::move(x));
    }
    return v;
}

// ---- writing ------------------------------------------------------------------------------------

// Declare an output column, or widen/rebind one of the same name; its number, 0 on failure.
int Dataset::addColumn(const Column& c, std::string* error) {
    int k = findColumn(c.name);
    if (!k && appendColumn(c)) return (int)cols.size();
    StoredLayout old = layout;
    if (k) {
        Column& have = cols[(size_t)k - 1];
        if (have.type != c.type) {
            *error = "The column " + have.name + " of data set " + dataSetName(&rec) + " is " +
                     (have.type == 1 ? "numeric" : "character") + "; it cannot be redefined as " +
                     (c.type == 1 ? "numeric" : "character") + ".";
            return 0;
        }
        if (c.type == 2 && c.length > have.length) {
            have.length = c.length;
            layout.vars[(size_t)k - 1].length = c.length;
        } else {
            return k;
        }
    } else {
        cols.push_back(c);
        addStoredVar(&layout, c);
        k = (int)cols.size();
    }
    assignOffsets(&layout);
    for (size_t i = 0; i < cols.size(); ++i) cols[i].offset = layout.vars[i].offset;
    if (!writer->relayout(old, layout, error)) {
        failed = true;
        return 0;
    }
    // The pending row keeps its values by name.
    std::vector<uint8_t> nrow((size_t)layout.reclen);
    blankRecord(layout, nrow.data());
    if (!row.empty())
        for (size_t i = 0; i < old.vars.size(); ++i) {
            const StoredVar& ov = old.vars[i];
            const StoredVar& nv = layout.vars[i];
            std::memcpy(nrow.data() + nv.offset, row.data() + ov.offset, (size_t)std::min(ov.length, nv.length));
        }
    row.swap(nrow);
    layoutChanged();
    rebuildDescriptors();
    return k;
}

// A new column at the end of a layout whose columns lie one after another and of which no
// record is written yet: the columns before it keep their places, so the layout, the pending
// row and the blank row grow by the new column alone (a step of many variables declares them in
// time proportional to their number). False, with nothing changed, when the layout is not so.
bool Dataset::appendColumn(const Column& c) {
    const int64_t end = layout.vars.empty() ? 0 : (int64_t)layout.vars.back().offset + layout.vars.back().length;
    const int32_t reclen = layout.vars.empty() ? 8 : layout.reclen;
    if (writer->rows() != 0 || layout.vars.size() != cols.size() || descs.size() != cols.size() ||
        (int64_t)reclen != std::max<int64_t>(8, (end + 7) / 8 * 8) || row.size() != (size_t)reclen ||
        blankRow.size() != (size_t)reclen || end + c.length > INT32_MAX - 8)
        return false;
    const int32_t newlen = (int32_t)((end + c.length + 7) / 8 * 8);
    std::string error;
    StoredLayout grown;   // the writer learns the record length only (it has no rows to move)
    grown.reclen = newlen;
    if (!writer->relayout(grown, grown, &error)) return false;
    // The new column's bytes (and the padding after it) blank, a number missing.
    auto extend = [&](std::vector<uint8_t>* r) {
        r->resize((size_t)newlen);
        std::memset(r->data() + end, ' ', (size_t)(newlen - end));
        if (c.type == 1) {
            const double m = zavmiss::value('.');
            std::memcpy(r->data() + end, &m, 8);
        }
    };
    extend(&row);
    extend(&blankRow);
    layout.reclen = newlen;
    addStoredVar(&layout, c).offset = (int32_t)end;
    cols.push_back(c);
    cols.back().offset = layout.vars.back().offset;
    rec.reclen = newlen;
    descs.emplace_back();   // made when asked for
    rec.nvars = (int32_t)cols.size();
    return true;
}

// Room for n more columns (at most kReserveColumns at a time: n comes from the caller).
size_t Dataset::reserveColumns(int64_t n) {
    constexpr int64_t kReserveColumns = 1 << 17;
    if (n <= 0) return 0;
    const size_t more = (size_t)std::min(n, kReserveColumns);
    reserveMapped(cols, cols.size() + more);
    reserveMapped(layout.vars, cols.size() + more);
    descs.reserve(cols.size() + more);
    colIndex.reserve(cols.size() + more);
    return more;
}

// The blank row and the record length of the layout as it now is.
void Dataset::layoutChanged() {
    blankRow.assign((size_t)layout.reclen, 0);
    blankRecord(layout, blankRow.data());
    rec.reclen = layout.reclen;
}

// Append the pending row and start a fresh one.
bool Dataset::addRow(std::string* error) {
    if (failed) {
        *error = "The data set " + dataSetName(&rec) + " could not be written before.";
        return false;
    }
    if (row.empty()) {
        // Rows without any column: records of 8 blank bytes.
        if (layout.reclen == 0) assignOffsets(&layout);
        row.resize((size_t)layout.reclen);
        blankRecord(layout, row.data());
        if (!writer->relayout(layout, layout, error)) {
            failed = true;
            return false;
        }
        layoutChanged();
    }
    if (!writer->append(row.data(), error)) {
        failed = true;
        return false;
    }
    if (blankRow.size() != row.size()) layoutChanged();
    std::memcpy(row.data(), blankRow.data(), row.size());
    ++rec.nobs;
    return true;
}

// Take a whole layout and its records into a new output data set.
bool Dataset::importRecords(const StoredLayout& l, const uint8_t* recs, int64_t n, std::string* error) {
    return importLayout(l, error) && appendImported(recs, n, error);
}

// Give a new output data set the layout of records to be imported.
bool Dataset::importLayout(const StoredLayout& l, std::string* error) {
    if (mode != OpenMode::Output || !writer || !cols.empty()) {
        *error = "Records can be imported only into a new output data set.";
        return false;
    }
    StoredLayout old = layout;
    layout.vars = l.vars;
    layout.reclen = l.reclen;
    cols.reserve(l.vars.size());
    for (const StoredVar& v : l.vars) {
        Column c;
        c.name = v.name;
        c.type = v.type;
        c.length = v.length;
        c.offset = v.offset;
        c.label = v.label;
        if (!v.format.empty()) parseFormat(v.format, &c.format, error);
        cols.push_back(std::move(c));
    }
    if (!writer->relayout(old, layout, error)) return false;
    row.assign((size_t)layout.reclen, 0);
    blankRecord(layout, row.data());
    layoutChanged();
    rebuildDescriptors();
    return true;
}

// Append records of the imported layout (after importLayout), in blocks as they come.
bool Dataset::appendImported(const uint8_t* recs, int64_t n, std::string* error, int threads) {
    if (mode != OpenMode::Output || !writer) {
        *error = "Records can be imported only into a new output data set.";
        return false;
    }
    if (!writer->appendMany(recs, n, error, threads)) {
        failed = true;
        return false;
    }
    rec.nobs += n;
    return true;
}

// Finish the output and stage it to take the member's place (CSV in a CSV library).
bool Dataset::commit(std::string* error) {
    if (mode != OpenMode::Output || !writer) return true;
    if (failed) {
        discard();
        *error = "The data set " + dataSetName(&rec) + " was not written, because a write failed.";
        return false;
    }
    if (layout.reclen == 0) assignOffsets(&layout);
    if (writer->rows() == 0) writer->relayout(layout, layout, error);
    if (lib.engine == Engine::Teradata) return db::writeTeradataTable(*this, error);
    std::string stem = lowerName(name.member);
    StagedChange c;
    c.what = "The data set " + dataSetName(&rec);
    c.note = format("The data set %s has %s and %s.", dataSetName(&rec).c_str(),
                    countOf(rec.nobs, "observation").c_str(), countOf((long long)cols.size(), "variable").c_str());
    if (lib.engine == Engine::Csv || csvFile) {
        int fd = makeTempFile(lib.dir, stem, &c.tmp, error);
        if (fd < 0) {
            discard();
            return false;
        }
        bool ok = writeCsv(fd, layout, [&](const std::function<bool(const uint8_t*)>& fn) {
            return writer->forEachRow(layout.reclen, fn, error);
        }, error);
        ok = ok && fsync(fd) == 0;
        ::close(fd);
        c.target = lib.dir + "/" + stem + ".csv";
        discard();
        if (!ok) {
            if (error->empty()) *error = "The file " + c.target + " cannot be written: " + std::strerror(errno) + ".";
            unlink(c.tmp.c_str());
            return false;
        }
    } else {
        if (!writer->finish(layout, error)) {
            discard();
            return false;
        }
        c.tmp = writer->path();
        c.target = lib.dir + "/" + stem + ".zds";
        writer->forget();
        writer.reset();
    }
    return stageChange(std::move(c), error);
}

// Drop the output's temporary file.
void Dataset::discard() {
    if (writer) {
        writer->discard();
        writer.reset();
    }
}

// An ERROR on the log, remembered in the data set's error flag.
void reportDataError(Dataset* d, const std::string& text) {
    if (d) d->rec.flags |= ZDS_ERROR;
    theLog().write("%1z" + text);
}

// ---- opening ------------------------------------------------------------------------------------

// "LIB.MEMBER" of an open data set.
std::string dataSetName(const ZDATASET* ds) {
    const Dataset* d = datasetOf(ds);
    if (!d) return "(unknown)";
    return d->name.libref + "." + d->name.member;
}

namespace {

// The variables of an input data set after KEEP=, DROP=, RENAME=, and its FIRSTOBS=, OBS=, WHERE=.
bool applyInputOptions(Dataset* d, const DataSetOptions& o, std::string* error) {
    // All stored variables first, so that KEEP=/DROP= lists resolve over them.
    const StoredLayout& l = d->data->layout();
    reserveMapped(d->cols, l.vars.size());
    for (size_t i = 0; i < l.vars.size(); ++i) {
        const StoredVar& v = l.vars[i];
        Column c;
        c.name = v.name;
        c.type = v.type;
        c.length = v.length;
        c.offset = v.offset;
        c.label = v.label;
        c.informat = v.informat;
        c.stored = (int)i;
        if (!v.format.empty()) {
            std::string e;
            if (!parseFormat(v.format, &c.format, &e)) c.format = FormatSpec{};
        }
        d->cols.push_back(std::move(c));
    }
    d->rebuildDescriptors();
    std::vector<bool> keep(d->cols.size(), o.keep.empty());
    for (const std::string& k : o.keep) {
        std::vector<int> nums;
        if (!expandVariableListText(&d->rec, k, &nums, error)) {
            *error = "KEEP= of " + dataSetName(&d->rec) + ": " + *error;
            return false;
        }
        for (int n : nums) keep[(size_t)n - 1] = true;
    }
    for (const std::string& k : o.drop) {
        std::vector<int> nums;
        if (!expandVariableListText(&d->rec, k, &nums, error)) {
            *error = "DROP= of " + dataSetName(&d->rec) + ": " + *error;
            return false;
        }
        for (int n : nums) keep[(size_t)n - 1] = false;
    }
    // Without KEEP=, DROP= and RENAME= the columns and their descriptors stay as they are (a data
    // set of many variables is not copied).
    const bool reshaped = !o.keep.empty() || !o.drop.empty() || !o.rename.empty();
    std::vector<Column> all, kept;   // reshaped: every stored variable renamed, those kept
    if (reshaped) {
        all = d->cols;
        for (const auto& [from, to] : o.rename) {
            int k = d->findColumn(from);
            if (!k) {
                *error = "RENAME= of " + dataSetName(&d->rec) + ": the variable " + from + " is not in the data set" + d->nearColumn(from);
                return false;
            }
            if (!validMember(to)) {
                *error = "RENAME= of " + dataSetName(&d->rec) + ": \"" + to + "\" is not a valid variable name.";
                return false;
            }
            all[(size_t)k - 1].name = to;
        }
        kept.reserve(all.size());
        for (size_t i = 0; i < all.size(); ++i)
            if (keep[i]) kept.push_back(all[i]);
    }
    const std::vector<Column>& named = reshaped ? all : d->cols;
    const std::vector<Column>& result = reshaped ? kept : d->cols;
    NameTable seen;   // each name's first kept variable
    seen.reserve(result.size());
    auto nameOf = [&result](int k) -> std::string_view { return result[(size_t)k].name; };
    for (size_t i = 0; i < result.size(); ++i)
        if (int first = seen.insert(result[i].name, (int)i, nameOf); first >= 0) {
            const size_t j = (size_t)first;
            // Two stored variables of one name (a damaged or foreign file), or a RENAME= that
            // gives a second variable a name already used.
            bool renamed = false;
            for (const auto& [from, to] : o.rename)
                if (sameName(to, result[i].name)) renamed = true;
            if (renamed)
                *error = "RENAME= of " + dataSetName(&d->rec) + " gives two variables the name " + result[i].name + ".";
            else
                *error = "The data set " + dataSetName(&d->rec) + " has two variables named " + result[i].name +
                         " (variables " + std::to_string(result[j].stored + 1) + " and " +
                         std::to_string(result[i].stored + 1) + ").";
            return false;
        }
    // WHERE= sees every stored variable, under its new name when renamed.
    std::vector<WhereColumn> wcols;
    if (!trimBlanks(o.where).empty()) {
        wcols.reserve(named.size());
        for (const Column& c : named) wcols.push_back({c.name, c.type, c.length, c.offset});
    }
    if (reshaped && (kept.size() != d->cols.size() || !o.rename.empty())) {
        d->cols = std::move(kept);
        d->forgetColumnTable();
        d->descs.clear();
        d->rebuildDescriptors();
    }
    // FIRSTOBS= and OBS=.
    if (o.firstobs < 1) {
        *error = "FIRSTOBS= must be 1 or more.";
        return false;
    }
    if (o.obs < -1) {
        *error = "OBS= must be 0 or more.";
        return false;
    }
    int64_t n = d->data->nobs();
    d->first = std::min(o.firstobs - 1, n);
    d->last = o.obs < 0 ? n : std::min(o.obs, n);
    if (d->last < d->first) d->last = d->first;
    d->gbeg = d->pos = d->first;
    d->gend = d->last;
    if (!trimBlanks(o.where).empty()) {
        d->where = std::make_unique<WhereClause>();
        std::string e;
        if (!d->where->compile(o.where, wcols, &e)) {
            *error = e + " (data set " + dataSetName(&d->rec) + ")";
            return false;
        }
    }
    return true;
}

// Fill the module-visible record of a data set just opened.
void fillRecord(Dataset* d) {
    ZDATASET& r = d->rec;
    blankPad(r.libref, 8, d->name.libref);
    blankPad(r.engine, 8, d->lib.engine == Engine::Csv ? "CSV" : d->lib.engine == Engine::Teradata ? "TERADATA" : "BASE");
    std::string type = d->mode == OpenMode::Input ? d->data->layout().type : d->layout.type;
    blankPad(r.type, 8, type);
    r.memlen = (uint16_t)d->name.member.size();
    std::memset(r.memname, 0, sizeof r.memname);
    std::memcpy(r.memname, d->name.member.data(), std::min<size_t>(32, d->name.member.size()));
    r.flags = d->mode == OpenMode::Input ? ZDS_INPUT : ZDS_OUTPUT;
    r.nvars = (int32_t)d->cols.size();
    if (d->mode == OpenMode::Input) {
        r.reclen = d->data->layout().reclen;
        r.nobs = d->data->nobs();
    }
}

}  // namespace

// Open a data set by name (see dataset_api.h).
ZDATASET* openDataSet(std::string_view text, OpenMode mode, const DataSetOptions& opts, std::string* error,
                      int* failure) {
    if (failure) *failure = 0;
    DataSetName n;
    if (!parseDataSetName(text, &n, error)) return nullptr;
    return openDataSet(n, mode, opts, error, failure);
}

// Open a data set by name (see dataset_api.h).
ZDATASET* openDataSet(const DataSetName& n, OpenMode mode, const DataSetOptions& opts, std::string* error,
                      int* failure) {
    int sysErrno = 0;   // the error of a system call that failed
    if (failure) *failure = 0;
    auto systemFailed = [&] {
        if (failure && sysErrno) *failure = sysErrno == ENOMEM ? ZRC_NOMEM : ZRC_FAIL;
        return nullptr;
    };
    auto d = std::make_unique<Dataset>();
    d->name = n;
    d->mode = mode;
    if (!validLibref(n.libref) || !validMember(n.member)) {
        *error = "The data-set name " + n.libref + "." + n.member + " is not valid.";
        return nullptr;
    }
    if (!findLibrary(n.libref, &d->lib, error)) return nullptr;
    std::string full = n.libref + "." + n.member;
    std::string stem = d->lib.dir + "/" + lowerName(n.member);
    if (!opts.dbms.empty() && (mode != OpenMode::Input || d->lib.engine != Engine::Teradata)) {
        *error = "The data-set option " + opts.dbms[0].first + "= applies to the tables of TERADATA libraries read "
                 "by a step only.";
        return nullptr;
    }
    if (mode == OpenMode::Input && d->lib.engine == Engine::Teradata) {
        d->data = db::readTeradataTable(d->lib, n.member, error);
        if (!d->data || !applyInputOptions(d.get(), opts, error)) return nullptr;
        db::Connection c;
        if (db::teradataLibrary(d->lib.ref, &c)) {
            std::shared_ptr<db::OptionArrays> arrays = db::makeOptionArrays(c, opts.dbms);
            d->dbAccess = db::accessBlock(*arrays);
            d->owned.push_back(std::move(arrays));
        }
    } else if (mode == OpenMode::Input) {
        std::string zds = stem + ".zds", csv = stem + ".csv";
        // The step reads the outputs it has already finished (they take their places at its end).
        if (std::string t = stagedFileFor(zds); !t.empty()) zds = t;
        if (std::string t = stagedFileFor(csv); !t.empty()) csv = t;
        bool haveZds = fileExists(zds), haveCsv = fileExists(csv);
        bool useCsv = haveCsv && (!haveZds || d->lib.engine == Engine::Csv);
        if (useCsv) {
            StoredLayout l;
            RecordBytes recs;
            int64_t nobs = 0;
            std::vector<std::string> notes;
            CsvReadOptions opt;
            opt.threads = blockThreads();   // the THREADS and CPUCOUNT options
            CsvFault fault = CsvFault::None;
            if (!readCsv(csv, opt, &l, &recs, &nobs, &notes, error, &fault)) {
                // Memory that ran out is the step's failure (1016), as for a data set not mapped.
                if (failure && fault == CsvFault::Memory) *failure = ZRC_NOMEM;
                return nullptr;
            }
            for (const std::string& s : notes) theLog().write("%3z" + s);
            d->data = StoredData::fromMemory(std::move(l), std::move(recs), nobs);
            d->csvFile = true;
        } else if (haveZds) {
            d->data = StoredData::openFile(zds, full, error, &sysErrno);
            if (!d->data) return systemFailed();
            if (!d->data->recordsChecked()) {
                theLog().write("%2zThe data set " + full +
                               " was written by an earlier version of this host, without checksums of its records: "
                               "they are read unchecked. Write it again (for example with zav export and zav "
                               "import) to protect it.");
                if (inStep()) raiseStepCode(ZRC_WARN);
            } else if (!inStep()) {
                // Outside a step (the zav commands) the whole data set is checked when it is opened.
                int64_t bad = 0;
                if (!d->data->checkRecords(0, d->data->nobs(), &bad)) {
                    *error = d->data->damagedBlockText(bad);
                    return nullptr;
                }
            }
        } else {
            struct stat sb{};
            bool catalog = stat((stem + ".zcat").c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
            *error = catalog ? full + " is a catalog, not a data set." : "The data set " + full + " does not exist.";
            return nullptr;
        }
        if (!applyInputOptions(d.get(), opts, error)) return nullptr;
    } else {
        d->layout.label = opts.label;
        d->layout.type = opts.type.substr(0, 8);
        d->outkeep = opts.keep;
        d->outdrop = opts.drop;
        d->outrename = opts.rename;
        cleanLibraryOnce(d->lib.dir);
        d->writer = std::make_unique<RecordWriter>();
        d->writer->setShown("The data set " + full);
        if (!d->writer->open(d->lib.dir, lowerName(n.member), error, &sysErrno)) return systemFailed();
    }
    fillRecord(d.get());
    d->step = currentStepId();
    ZDATASET* r = &d->rec;
    trackDataset(std::move(d));
    return r;
}

namespace {

// True when the member an output is to replace exists in its library folder (as a data set or a
// CSV file).
bool memberExists(const Dataset& d) {
    std::string stem = d.lib.dir + "/" + lowerName(d.name.member);
    return fileExists(stem + ".zds") || fileExists(stem + ".csv");
}

// Close an output for good: stage it (see Dataset::written), or leave the member as it was when
// the step never wrote it. That is said in a NOTE; how serious it is (a procedure that had
// nothing to write, or one that failed) the procedure's own messages and code tell.
bool closeOutput(Dataset* d, std::string* error) {
    if (d->mode == OpenMode::Output && d->writer && !d->written()) {
        bool before = memberExists(*d);
        theLog().write("%3zThe step did not write the data set " + dataSetName(&d->rec) +
                       " (no variable, no observation): " +
                       (before ? "its earlier version was kept." : "it was not made."));
        d->discard();
        return true;
    }
    return d->commit(error);
}

}  // namespace

// Own a data set until it is closed or its step ends.
void trackDataset(std::unique_ptr<Dataset> d) {
    std::lock_guard<std::mutex> g(g_mu);
    openSets().push_back(std::move(d));
}

// Close a data set now, committing or discarding an output.
bool closeDataSet(ZDATASET* ds, bool commit, std::string* error) {
    std::unique_ptr<Dataset> d;
    {
        std::lock_guard<std::mutex> g(g_mu);
        auto& v = openSets();
        for (auto it = v.begin(); it != v.end(); ++it)
            if (&(*it)->rec == ds) {
                d = std::move(*it);
                v.erase(it);
                break;
            }
    }
    if (!d) return true;
    std::string e;
    bool ok = true;
    if (commit) ok = closeOutput(d.get(), &e);
    else d->discard();
    if (!ok && error) *error = e;
    return ok;
}

// At every step end: the outputs of the step are put in place together (clean end) or dropped,
// then every data set of the step is released. An output the step never wrote (no variable, no
// row) keeps the member as it was (a NOTE says so).
void installDatasetLifecycle() {
    addStepEndHandler([](uint64_t step, bool ok) {
        std::vector<std::unique_ptr<Dataset>> mine;
        {
            std::lock_guard<std::mutex> g(g_mu);
            auto& v = openSets();
            for (auto it = v.begin(); it != v.end();) {
                if ((*it)->step == step) {
                    mine.push_back(std::move(*it));
                    it = v.erase(it);
                } else {
                    ++it;
                }
            }
        }
        ok = ok && stepCode() < ZRC_ENDSTEP;
        bool prepared = true;
        // Outputs first, in the order they were opened; then everything is released.
        for (auto& d : mine) {
            if (d->mode != OpenMode::Output) continue;
            if (!ok || !prepared) {
                if (d->writer && !ok) {
                    // A database table is not looked up: it is taken to exist.
                    bool before = d->lib.engine == Engine::Teradata || memberExists(*d);
                    theLog().write("%2zThe data set " + dataSetName(&d->rec) +
                                   (before ? " was not replaced" : " was not made") +
                                   ", because the step did not end cleanly.");
                }
                d->discard();
                continue;
            }
            std::string e;
            if (!closeOutput(d.get(), &e)) {
                theLog().write("%1z" + e);
                prepared = false;
            }
        }
        std::string e;
        if (!ok) {
            finishStagedChanges(step, false, &e);
        } else if (!prepared) {
            finishStagedChanges(step, false, &e);
            theLog().write("%1zNo output of the step was put in place.");
            raiseStepCode(ZRC_FAIL);
        } else if (!finishStagedChanges(step, true, &e)) {
            theLog().write("%1z" + e);
            raiseStepCode(ZRC_FAIL);
        }
    });
}

// ---- variables ------------------------------------------------------------------------------------

// Number of variables of an open data set.
int variableCount(const ZDATASET* ds) {
    const Dataset* d = datasetOf(ds);
    return d ? (int)d->cols.size() : 0;
}

// The host descriptor of a variable.
const ZVARDESC* variable(const ZDATASET* ds, int number) {
    Dataset* d = datasetOf(ds);
    if (!d || number < 1) return nullptr;
    return d->descriptor((size_t)number - 1);
}

// A variable's number by name.
int findVariable(const ZDATASET* ds, std::string_view name) {
    const Dataset* d = datasetOf(ds);
    return d ? d->findColumn(trimBlanks(name)) : 0;
}

// Set the BY variables of an input data set.
bool setByVariables(ZDATASET* ds, const std::vector<ByVariable>& by, bool notsorted, std::string* error) {
    Dataset* d = datasetOf(ds);
    if (!d || d->mode != OpenMode::Input) {
        *error = "BY variables need an input data set.";
        return false;
    }
    std::vector<int> cols;
    std::vector<bool> desc;
    for (const ByVariable& b : by) {
        int k = d->findColumn(b.name);
        if (!k) {
            *error = "The BY variable " + b.name + " is not in the data set " + dataSetName(ds) + d->nearColumn(b.name);
            return false;
        }
        cols.push_back(k - 1);
        desc.push_back(b.descending);
    }
    d->by = cols;
    d->bydesc = desc;
    d->notsorted = notsorted;
    return true;
}

// Declare a column of an output data set without a put request.
int createVariable(ZDATASET* ds, std::string_view name, int type, int length, std::string_view label,
                   std::string_view format, std::string* error) {
    Dataset* d = datasetOf(ds);
    if (!d || d->mode != OpenMode::Output) {
        *error = "Variables can be created only in an output data set.";
        return 0;
    }
    if (!validMember(trimBlanks(name))) {
        *error = "\"" + std::string(name) + "\" is not a valid variable name.";
        return 0;
    }
    Column c;
    c.name = std::string(trimBlanks(name));
    c.type = (uint8_t)type;
    c.length = type == 1 ? 8 : length;
    if (type == 2 && (length < 1 || length > 32767)) {
        *error = "The length of a character variable must be 1 to 32767.";
        return 0;
    }
    c.label = std::string(label.substr(0, 256));
    if (!format.empty() && !parseFormat(format, &c.format, error)) return 0;
    return d->addColumn(c, error);
}

// The formatted value of a variable of the current observation (or pending row).
std::string formattedValue(const ZDATASET* ds, int number) {
    const Dataset* d = datasetOf(ds);
    if (!d || number < 1 || number > (int)d->cols.size()) return {};
    const uint8_t* obs = d->mode == OpenMode::Input ? d->current() : d->row.data();
    const Column& c = d->cols[(size_t)number - 1];
    std::string out;
    if (!obs) return out;
    if (c.type == 1) {
        double v;
        std::memcpy(&v, obs + c.offset, 8);
        formatNumber(c.format.kind == FormatKind::None ? defaultFormat(1, 8) : c.format, v, &out);
    } else {
        formatText(c.format.kind == FormatKind::None ? defaultFormat(2, c.length) : c.format,
                   (const char*)obs + c.offset, (size_t)c.length, &out);
    }
    return out;
}

}  // namespace zavh::data
