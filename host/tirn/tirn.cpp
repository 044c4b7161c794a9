// PROC TIRN: the summary-database catalog of a data set (QM_INFO, QM_CLASS, QM_LEVEL) and, with
// OUT=, the data set coded by it (type "TIRN").
//
// Choices this procedure makes where the catalog's reader leaves them open:
// - A class variable's levels are its distinct formatted values, normalised (left-justified,
//   upper case); missing values (a numeric missing value or an infinity, an all-blank text) are
//   not levels and are counted in the record's missing count. A level keeps the smallest of its
//   formatted texts (by bytes) and the smallest of its unformatted values (numbers ascending,
//   texts by bytes), so that the catalog does not depend on the order of the observations;
//   levels are ordered by that value and the level number is the position in that order
//   (0-based). No stored level is left out of the design (the excluded level of the class record
//   is QM_NOEXCL); the design chooses its reference level itself.
// - A variable named in TARGET but in neither CLASS nor VAR is a class variable.
// - The frequency (FREQ) weights every count, sum and frequency; an observation whose frequency
//   is missing, infinite or not positive is not used (it is counted in the QM_CLASS header).
// - Interval statistics: n = sum of frequencies of the non-missing values (an infinity counts as
//   missing), sum, uncorrected and corrected sums of squares (weighted Welford updates), variance
//   with divisor n - 1 and the standard deviation as the spread. Sums that overflow (a value
//   above sqrt(DBL_MAX) in absolute value, or many large ones) leave the moments that rest on them
//   missing, with a WARNING that names the variable; the mean, the extremes and the counts stay.
// - The entries carry a random identity of the run (layout version 2), so that a reader can tell
//   entries of two runs put together.
// - The class word is 2 for a target, 1 for an input; the target map marks each target's own
//   variable; there are no id variables.
// - OUT= holds the variables of CLASS, VAR, TARGET and FREQ in DATA= order, every class variable
//   replaced by its level number (a double; missing for a missing value), every observation of
//   DATA= included.
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/modules.h"
#include "host/core/options.h"
#include "host/core/strings.h"
#include "host/core/source.h"
#include "host/core/step.h"
#include "host/data/catalog_store.h"
#include "host/data/dataset.h"
#include "host/data/dsutil.h"
#include "host/data/formats.h"
#include "host/data/levelkey.h"
#include "host/db/libname.h"
#include "host/tirn/tirn_pushdown.h"
#include "host/tirn/tirn_reader.h"
#include "host/tirn/tirn_stats.h"
#include "zav/missing.h"
#include "zav/rt_cat.h"

namespace zavh::data {

namespace {

constexpr double kSquareMax = 1.3407807929942596e154;   // sqrt(DBL_MAX): a larger value's square overflows

using tirn::ClassVar;
using tirn::IntervalVar;
using tirn::Level;
using tirn::Place;
using tirn::TirnSpec;

[[noreturn]] void stop(const Place& at, const std::string& msg, int code) {
    theLog().write(format("%%1zline %i, column %i: %s", at.line, at.column, msg.c_str()));
    if (code == ZRC_NOMEM) raiseOutOfMemory();
    raiseStepCode(code);
    throw StepAbort{code};
}

[[noreturn]] void fail(const std::string& msg, int code) {
    theLog().write("%1z" + msg);
    raiseStepCode(code);
    throw StepAbort{code};
}

// Does SQLGENERATION= (the library's option, else the system option) send work to the database?
bool sqlGeneration(const db::Connection& c) {
    std::string v;
    for (const auto& [name, value] : c.options)
        if (name == "SQLGENERATION") v = value;
    if (v.empty())
        if (const std::string* o = optionText("SQLGENERATION", 4549)) v = *o;
    std::string u = upperCase(trimBlanks(v));
    return u == "DBMS" || u == "DBMUST" || u == "ALL";
}

// Copy a text into a blank-padded field.
void pad(char* dst, size_t n, std::string_view s) {
    std::memset(dst, ' ', n);
    std::memcpy(dst, s.data(), std::min(n, s.size()));
}

template <class T>
void append(std::vector<uint8_t>& b, const T& v) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    b.insert(b.end(), p, p + sizeof(T));
}
// Append a 32-byte blank-padded name.
void appendName(std::vector<uint8_t>& b, const std::string& name) {
    char n[32];
    pad(n, 32, name);
    b.insert(b.end(), n, n + 32);
}

// The identity of this run's catalog: random bytes (from the clock and the process when the
// system gives none), so that entries of two runs are told apart.
void runIdentity(uint8_t* id) {
    if (getrandom(id, QM_IDENTLEN, 0) == QM_IDENTLEN) return;
    const uint64_t t = (uint64_t)std::chrono::steady_clock::now().time_since_epoch().count();
    const uint64_t p = ((uint64_t)getpid() << 32) ^ (uint64_t)std::chrono::system_clock::now().time_since_epoch().count();
    std::memcpy(id, &t, 8);
    std::memcpy(id + 8, &p, 8);
}

// Resolve a statement's variable list (an ERROR and code 3000 when it cannot be).
std::vector<int> resolve(ZDATASET* ds, const std::string& list, const Place& at) {
    std::vector<int> v;
    std::string e;
    if (!list.empty() && !expandVariableListText(ds, list, &v, &e)) stop(at, e, ZRC_SYNTAX);
    return v;
}

// PROC TIRN: read the statements, summarize DATA=, write the catalog and OUT=.
void runTirn() {
    const StepSource& src = stepSource();
    TirnSpec spec;
    std::string err;
    if (!tirn::readTirnStep(src.text, src.line, src.column, &spec, &err)) fail(err, ZRC_SYNTAX);

    DataSetName catname;
    if (!parseDataSetName(spec.catalog, &catname, &err)) stop(spec.catalogAt, "CATALOG=: " + err, ZRC_SYNTAX);
    int failure = 0;   // the system's failure to open DATA= (a map refused: out of memory)
    ZDATASET* in = openDataSet(spec.data, OpenMode::Input, DataSetOptions{}, &err, &failure);
    if (!in) stop(spec.dataAt, err, failure ? failure : ZRC_READFAIL);
    Dataset* d = datasetOf(in);

    std::vector<int> cls = resolve(in, spec.classList, spec.classAt);
    std::vector<int> ivs = resolve(in, spec.varList, spec.varAt);
    std::vector<int> tgt = resolve(in, spec.targetList, spec.targetAt);
    std::vector<int> frq = resolve(in, spec.freqList, spec.freqAt);
    if (frq.size() > 1) stop(spec.freqAt, "FREQ names one variable.", ZRC_SYNTAX);
    for (int v : cls)
        if (std::find(ivs.begin(), ivs.end(), v) != ivs.end())
            stop(spec.varAt, "The variable " + d->cols[(size_t)v - 1].name + " is in both CLASS and VAR.", ZRC_SYNTAX);
    for (int v : ivs)
        if (d->cols[(size_t)v - 1].type != 1)
            stop(spec.varAt, "The VAR variable " + d->cols[(size_t)v - 1].name + " is character; VAR takes numeric variables.", ZRC_SYNTAX);
    for (int v : tgt)
        if (std::find(cls.begin(), cls.end(), v) == cls.end() && std::find(ivs.begin(), ivs.end(), v) == ivs.end())
            cls.push_back(v);
    int freqcol = frq.empty() ? -1 : frq[0] - 1;
    if (freqcol >= 0 && d->cols[(size_t)freqcol].type != 1)
        stop(spec.freqAt, "The FREQ variable " + d->cols[(size_t)freqcol].name + " is character.", ZRC_SYNTAX);

    std::vector<ClassVar> cv(cls.size());
    for (size_t i = 0; i < cls.size(); ++i) {
        const Column& c = d->cols[(size_t)cls[i] - 1];
        cv[i].col = cls[i] - 1;
        cv[i].target = std::find(tgt.begin(), tgt.end(), cls[i]) != tgt.end();
        cv[i].fmt = c.format.kind == FormatKind::None ? defaultFormat(c.type, c.length) : c.format;
        cv[i].width = formatWidth(cv[i].fmt, c.length);
    }
    std::vector<IntervalVar> iv(ivs.size());
    for (size_t i = 0; i < ivs.size(); ++i) {
        iv[i].col = ivs[i] - 1;
        iv[i].target = std::find(tgt.begin(), tgt.end(), ivs[i]) != tgt.end();
    }

    // The statistics: from the database of a TERADATA table when SQLGENERATION= asks for it
    // (and tirnpush can be had), else from a pass over DATA=.
    int64_t nread = 0, nskipped = 0;
    std::string text, key, display;
    int64_t r;
    bool pushed = false;
    if (const db::Connection* tdc = db::teradataConnection(d->name.libref); tdc && sqlGeneration(*tdc)) {
        tirn::PassCounts pc;
        switch (tirn::summarizeInDatabase(*d, *tdc, freqcol, cv, iv, &pc, &err)) {
        case tirn::PushResult::Done:
            nread = pc.nread;
            nskipped = pc.nskipped;
            pushed = true;
            theLog().write(format("%%3zPROC TIRN summarized %s.%s in its database (%.2f seconds).", d->name.libref.c_str(),
                                  d->name.member.c_str(), pc.dbseconds));
            break;
        case tirn::PushResult::Unavailable:
            theLog().write("%3zThe extension tirnpush cannot be had: PROC TIRN reads " + d->name.libref + "." +
                           d->name.member + " itself.");
            break;
        case tirn::PushResult::NotUsable:
            // As the in-database client notes a table it does not process in the database.
            theLog().write("%3z INDB: DATA=" + d->name.libref + "." + d->name.member +
                           " is not processed in the database, for these reasons:");
            theLog().write("   1) " + err);
            theLog().write("%3zPROC TIRN reads " + d->name.libref + "." + d->name.member + " itself.");
            break;
        case tirn::PushResult::Failed:
            fail(err, ZRC_FAIL);
        }
    }
    if (!pushed) d->rewind();
    while (!pushed && d->nextRecord(&r)) {
        const uint8_t* rec = d->data->record(r);
        ++nread;
        double f = 1;
        if (freqcol >= 0) {
            std::memcpy(&f, rec + d->cols[(size_t)freqcol].offset, 8);
            if (!std::isfinite(f) || f <= 0) {
                ++nskipped;
                continue;
            }
        }
        for (ClassVar& c : cv) {
            const Column& col = d->cols[(size_t)c.col];
            const uint8_t* p = rec + col.offset;
            double x = 0;
            if (col.type == 1) {
                std::memcpy(&x, p, 8);
                if (!std::isfinite(x)) {
                    ++c.nmiss;
                    continue;
                }
                formatNumber(c.fmt, x, &text);
            } else {
                std::string_view s((const char*)p, (size_t)col.length);
                if (trimBlanks(s).empty()) {
                    ++c.nmiss;
                    continue;
                }
                formatText(c.fmt, s.data(), s.size(), &text);
            }
            tirn::normalise(text, c.width, &key, &display);
            Level& l = tirn::addLevel(c, key, display, std::string_view((const char*)p, (size_t)col.length), x,
                                      col.type == 1);
            ++l.count;
            l.wfreq += f;
        }
        for (IntervalVar& v : iv) {
            double x;
            std::memcpy(&x, rec + d->cols[(size_t)v.col].offset, 8);
            if (!std::isfinite(x)) {
                v.nmiss += f;
                continue;
            }
            if (!v.any) {
                v.min = v.max = x;
                v.any = true;
            }
            v.min = std::min(v.min, x);
            v.max = std::max(v.max, x);
            if (std::fabs(x) > kSquareMax) ++v.nhuge;
            v.n += f;
            v.sum += f * x;
            v.uss += f * x * x;
            double delta = x - v.mean;
            v.mean += delta * f / v.n;
            v.m2 += f * delta * (x - v.mean);
        }
    }
    for (ClassVar& c : cv) {
        const Column& col = d->cols[(size_t)c.col];
        c.order.resize(c.levels.size());
        for (size_t i = 0; i < c.order.size(); ++i) c.order[i] = (int)i;
        std::stable_sort(c.order.begin(), c.order.end(), [&](int a, int b) {
            const Level& x = c.levels[(size_t)a];
            const Level& y = c.levels[(size_t)b];
            if (col.type == 1) return x.firstnum < y.firstnum;
            return x.raw < y.raw;
        });
        c.rank.assign(c.levels.size(), 0);
        for (size_t i = 0; i < c.order.size(); ++i) c.rank[(size_t)c.order[i]] = (int)i;
    }

    // QM_INFO.INFO
    const std::string& memname = d->name.member;
    QM_INFOHDR h{};
    h.nclass = (int32_t)cv.size();
    h.ninterval = (int32_t)iv.size();
    h.ntarget = (int32_t)tgt.size();
    h.nid = 0;
    h.version = 2;
    runIdentity(h.ident);
    pad(h.library, 8, d->name.libref);
    h.memlen = (int16_t)memname.size();
    pad(h.member, 32, memname);
    h.hasfreq = freqcol >= 0 ? 1 : 0;
    pad(h.freqname, 32, freqcol >= 0 ? d->cols[(size_t)freqcol].name : "");
    std::vector<uint8_t> info;
    append(info, h);
    for (const IntervalVar& v : iv) appendName(info, d->cols[(size_t)v.col].name);
    for (const ClassVar& c : cv) appendName(info, d->cols[(size_t)c.col].name);
    for (const ClassVar& c : cv) append(info, (int32_t)(c.target ? QM_ROLE_TARGET : QM_ROLE_INPUT));
    // QM_INFO.TARGET
    std::vector<uint8_t> target;
    for (int t : tgt) appendName(target, d->cols[(size_t)t - 1].name);
    for (const ClassVar& c : cv)
        for (int t : tgt) target.push_back(c.col == t - 1 ? 1 : 0);
    for (const IntervalVar& v : iv)
        for (int t : tgt) target.push_back(v.col == t - 1 ? 1 : 0);
    // QM_CLASS.CLASSES
    std::vector<uint8_t> classes;
    QM_CLASSHDR ch{(int32_t)std::min<int64_t>(nread, INT32_MAX), (int32_t)std::min<int64_t>(nskipped, INT32_MAX)};
    append(classes, ch);
    for (const IntervalVar& v : iv) {
        QM_INTREC ir{};
        pad(ir.name, 32, d->cols[(size_t)v.col].name);
        ir.type = 1;
        double miss = zavmiss::value('.');
        ir.min = v.any ? v.min : miss;
        ir.max = v.any ? v.max : miss;
        ir.n = v.n;
        ir.nmiss = v.nmiss;
        ir.mean = v.n > 0 ? v.mean : miss;
        ir.sum = v.sum;
        ir.uss = v.uss;
        ir.css = v.m2;
        ir.var = v.n > 1 ? v.m2 / (v.n - 1) : miss;
        ir.spread = v.n > 1 ? std::sqrt(v.m2 / (v.n - 1)) : miss;
        if (!std::isfinite(v.sum) || !std::isfinite(v.uss) || !std::isfinite(v.m2)) {
            // The sums overflowed: the moments that rest on them are not known.
            const std::string& name = d->cols[(size_t)v.col].name;
            const std::string many = format("%.0f observations", v.nhuge);
            theLog().write(format(
                "%%2zThe sums of squares of %s overflow: its values are too large (%s). Its uncorrected and corrected "
                "sums of squares, variance and standard deviation are missing in the catalog.",
                name.c_str(),
                v.nhuge == 1   ? "one observation above 1.3407807929942596E154 in absolute value"
                : v.nhuge > 1 ? (many + " above 1.3407807929942596E154 in absolute value").c_str()
                               : "their sums exceed the largest double"));
            if (!std::isfinite(v.sum)) ir.sum = miss;
            ir.uss = ir.css = ir.var = ir.spread = miss;
        }
        append(classes, ir);
    }
    std::vector<uint8_t> levels;
    for (const ClassVar& c : cv) {
        const Column& col = d->cols[(size_t)c.col];
        QM_CLASSREC cr{};
        pad(cr.name, 32, col.name);
        cr.type = col.type;
        cr.length = col.length;
        int32_t k = (int32_t)c.levels.size();
        cr.nlevels = k;
        cr.w1 = col.type == 1 ? 8 : col.length;
        cr.nmiss = (int32_t)std::min<int64_t>(c.nmiss, INT32_MAX);
        cr.w2 = cr.w3 = c.width;
        pad(cr.fmtname, 32, c.fmt.name);
        cr.fmtw = c.width;
        cr.fmtd = c.fmt.decimals;
        cr.exclevel = QM_NOEXCL;
        cr.order = 1;
        append(classes, cr);
        for (int i : c.order) append(classes, (int32_t)std::min<int64_t>(c.levels[(size_t)i].count, INT32_MAX));
        for (int32_t i = 0; i < k; ++i) append(classes, i);
        for (int i : c.order) append(classes, c.levels[(size_t)i].wfreq);
        for (int i : c.order) levels.insert(levels.end(), c.levels[(size_t)i].raw.begin(), c.levels[(size_t)i].raw.end());
        for (int i : c.order) levels.insert(levels.end(), c.levels[(size_t)i].key.begin(), c.levels[(size_t)i].key.end());
        for (int i : c.order) levels.insert(levels.end(), c.levels[(size_t)i].display.begin(), c.levels[(size_t)i].display.end());
    }
    // OUT= is opened before the catalog is written: a name that cannot be opened ends the step
    // before anything is made.
    ZDATASET* out = nullptr;
    if (!spec.out.empty()) {
        DataSetOptions o;
        o.type = "TIRN";
        out = openDataSet(spec.out, OpenMode::Output, o, &err, &failure);
        if (!out) stop(spec.outAt, err, failure == ZRC_NOMEM ? ZRC_NOMEM : ZRC_FAIL);
    }
    // Every other entry ends with the run's identity, which the reader checks against INFO's.
    for (std::vector<uint8_t>* e : {&target, &classes, &levels}) e->insert(e->end(), h.ident, h.ident + QM_IDENTLEN);
    const std::string& lib = catname.libref, &cat = catname.member;
    bool dotted = spec.catalog.find('.') != std::string::npos;
    std::string libref = dotted ? lib : "";
    if (!writeCatalogEntry(libref, cat, "QM_INFO", "INFO", info, &err) ||
        (!tgt.empty() && !writeCatalogEntry(libref, cat, "QM_INFO", "TARGET", target, &err)) ||
        !writeCatalogEntry(libref, cat, "QM_CLASS", "CLASSES", classes, &err) ||
        !writeCatalogEntry(libref, cat, "QM_LEVEL", "LEVELS", levels, &err) ||
        !replaceWholeCatalog(libref, cat, &err))   // no entry of an earlier summary stays
        stop(spec.catalogAt, err, ZRC_FAIL);

    // OUT=: the coded data set.
    if (out) {
        Dataset* od = datasetOf(out);
        struct Map {
            int incol;
            int outcol;
            const ClassVar* cls;
        };
        std::vector<Map> map;
        for (size_t k = 0; k < d->cols.size(); ++k) {
            const ClassVar* cp = nullptr;
            for (const ClassVar& c : cv)
                if (c.col == (int)k) cp = &c;
            bool used = cp || (int)k == freqcol;
            for (const IntervalVar& v : iv)
                if (v.col == (int)k) used = true;
            if (!used) continue;
            const Column& c = d->cols[k];
            int n = createVariable(out, c.name, cp ? 1 : c.type, cp ? 8 : c.length, c.label,
                                   cp || c.format.kind == FormatKind::None ? "" : formatText(c.format), &err);
            if (!n) stop(spec.outAt, err, ZRC_FAIL);
            map.push_back({(int)k, n - 1, cp});
        }
        d->rewind();
        while (d->nextRecord(&r)) {
            const uint8_t* rec = d->data->record(r);
            uint8_t* row = od->row.data();
            for (const Map& m : map) {
                const Column& ic = d->cols[(size_t)m.incol];
                const Column& oc = od->cols[(size_t)m.outcol];
                if (!m.cls) {
                    std::memcpy(row + oc.offset, rec + ic.offset, (size_t)ic.length);
                    continue;
                }
                double code = zavmiss::value('.');
                bool missing;
                if (ic.type == 1) {
                    double x;
                    std::memcpy(&x, rec + ic.offset, 8);
                    missing = !std::isfinite(x);
                    if (!missing) formatNumber(m.cls->fmt, x, &text);
                } else {
                    std::string_view s((const char*)rec + ic.offset, (size_t)ic.length);
                    missing = trimBlanks(s).empty();
                    if (!missing) formatText(m.cls->fmt, s.data(), s.size(), &text);
                }
                if (!missing) {
                    tirn::normalise(text, m.cls->width, &key, &display);
                    auto it = m.cls->index.find(key);
                    // Levels come from used observations only: a value seen only with a zero
                    // frequency has no level and is coded missing.
                    if (it != m.cls->index.end()) code = (double)m.cls->rank[(size_t)it->second];
                }
                std::memcpy(row + oc.offset, &code, 8);
            }
            if (!od->addRow(&err)) stop(spec.outAt, err, ZRC_FAIL);
        }
    }
    theLog().write(format("%%3zPROC TIRN summarized %s of %s into catalog %s.%s: %d class and %s.",
                          countOf(nread - nskipped, "observation").c_str(), dataSetName(in).c_str(),
                          dotted ? lib.c_str() : "WORK", cat.c_str(), (int)cv.size(),
                          countOf((long long)iv.size(), "interval variable").c_str()));
}

}  // namespace

// Register PROC TIRN as a procedure of the host.
void installTirnProcedure() {
    registerHostProcedure("TIRN", [] {
        try {
            runTirn();
        } catch (const StepAbort&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;   // the step driver: out of memory, code 1016
        } catch (const std::exception& e) {
            fail(std::string("PROC TIRN failed: ") + e.what(), ZRC_FAIL);
        }
    });
}

}  // namespace zavh::data
