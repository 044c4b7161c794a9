// Entries of a catalog as tables (see catalog_view.h).
#include "host/data/catalog_view.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "host/core/strings.h"
#include "host/data/catalog_store.h"
#include "host/data/dsutil.h"
#include "zav/missing.h"
#include "zav/rt_cat.h"

namespace zavh::data {

namespace {

using out::Value;

// The columns and rows of a view as they are made; pack() lays them out as records.
class ViewBuilder {
public:
    // The index returned is also the column's place in a row, in layout.vars after pack(), and in
    // Part::columns. Add every column before the first row, since row() pads only to the columns
    // known by then and pack() reads a cell for each column of each row.
    int col(const std::string& name, bool numeric, const std::string& label = std::string()) {
        cols_.push_back({name, numeric, label});
        return (int)cols_.size() - 1;
    }
    // A short row is filled up with default Values and a longer one is cut, so that pack() can
    // index any column of any row.
    void row(std::vector<Value> r) {
        r.resize(cols_.size());
        rows_.push_back(std::move(r));
    }
    // Before a call of row() this is the number the new row will get, which is how the views fill
    // Part::rows.
    int64_t rows() const { return (int64_t)rows_.size(); }
    void pack(CatalogView* v) const {
        // Two passes are needed: the width of a text column depends on all its rows, and the
        // offsets and record length depend on all the widths, so no byte can be placed before both
        // are known.
        StoredLayout& l = v->layout;
        l.vars.clear();
        for (size_t c = 0; c < cols_.size(); ++c) {
            StoredVar s;
            s.name = cols_[c].name;
            s.label = cols_[c].label;
            s.type = cols_[c].numeric ? 1 : 2;
            s.length = 8;
            if (!cols_[c].numeric) {
                // A text column is as wide as its longest value, at least 1 so that a column of
                // empty texts still has a byte, and at most 32767. With the values "input" and
                // "target" the width is 6, and "input" is stored with one blank after it.
                size_t w = 1;
                for (const auto& r : rows_) w = std::max(w, r[c].s.size());
                s.length = (int32_t)std::min<size_t>(w, 32767);
            }
            l.vars.push_back(s);
        }
        assignOffsets(&l);
        // The product is taken in size_t because reclen times the number of rows can pass the
        // range of a 32-bit integer.
        v->records.assign((size_t)l.reclen * rows_.size(), 0);
        for (size_t i = 0; i < rows_.size(); ++i) {
            uint8_t* rec = v->records.data() + i * (size_t)l.reclen;
            for (size_t c = 0; c < cols_.size(); ++c) {
                const StoredVar& s = l.vars[c];
                const Value& x = rows_[i][c];
                if (s.type == 1) {
                    // Integers are widened to double, as a numeric cell is 8 bytes of double. A
                    // value that is neither Number nor Integer is stored as the missing value.
                    double d = x.kind == Value::Number ? x.d : x.kind == Value::Integer ? (double)x.i : zavmiss::value('.');
                    std::memcpy(rec + s.offset, &d, 8);
                } else {
                    // The blanks go in first and the text over them, which pads short values; a
                    // text longer than the column is cut at its width.
                    std::memset(rec + s.offset, ' ', (size_t)s.length);
                    std::memcpy(rec + s.offset, x.s.data(), std::min(x.s.size(), (size_t)s.length));
                }
            }
        }
        v->nrows = (int64_t)rows_.size();
    }

private:
    struct Col {
        std::string name;
        bool numeric;
        std::string label;
    };
    std::vector<Col> cols_;
    std::vector<std::vector<Value>> rows_;
};

// A reader of an entry's bytes that refuses to read past their end.
class Bytes {
public:
    Bytes(const std::vector<uint8_t>& b, std::string shown) : b_(b), shown_(std::move(shown)) {}
    // Each read moves at_ forward by n, so callers must take the fields in the order they are
    // stored. The test compares n with the bytes left instead of adding it to at_, so a huge n
    // cannot wrap around. A refused read copies nothing and leaves at_ where it was.
    bool take(void* out, size_t n, const char* what, std::string* error) {
        if (n > b_.size() - at_) {
            *error = "The catalog entry " + shown_ + " ends inside " + what +
                     ": it is not a summary-catalog entry of the layout PROC TIRN writes.";
            return false;
        }
        std::memcpy(out, b_.data() + at_, n);
        at_ += n;
        return true;
    }
    // The string is first given its full length and then filled in place, so bytes of any value,
    // zeros included, are kept.
    bool text(size_t n, std::string* out, const char* what, std::string* error) {
        out->assign(n, ' ');
        return take(out->data(), n, what, error);
    }
    // The end of an entry whose run identity (layout version 2 on, ident the identity of
    // QM_INFO.INFO) ends it: those bytes, the same as INFO's.
    bool atEnd(const uint8_t* ident, std::string* error) const {
        // Without an identity to compare, the entry has to stop right after its last field.
        if (!ident) return atEnd(error);
        if (b_.size() - at_ == (size_t)QM_IDENTLEN) {
            // Entries of different runs can each be well formed and still not belong together: the
            // counts of one would be used to cut up the arrays of another.
            if (std::memcmp(b_.data() + at_, ident, (size_t)QM_IDENTLEN) == 0) return true;
            *error = "The catalog entry " + shown_ + " was written by another run of PROC TIRN than QM_INFO.INFO.";
            return false;
        }
        return atEnd(error);
    }
    bool atEnd(std::string* error) const {
        if (at_ == b_.size()) return true;
        *error = "The catalog entry " + shown_ + " holds " + std::to_string(b_.size() - at_) +
                 " bytes more than its layout gives: it is not a summary-catalog entry of the layout PROC TIRN "
                 "writes.";
        return false;
    }

private:
    // Only a reference is held, so the vector must outlive the reader and must not be resized
    // while it is in use.
    const std::vector<uint8_t>& b_;
    std::string shown_;
    size_t at_ = 0;
};

// Stored names fill a fixed width and need no terminating zero, so the width is passed in. The
// result is a copy and does not depend on the buffer.
std::string field(const char* p, size_t n) { return std::string(trimBlanks(std::string_view(p, n))); }

// A stored text without the blanks that pad it to its width.
std::string withoutPad(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    // A text made only of blanks comes out empty.
    return std::string(s);
}

Value num(double d) { return Value::number(d); }
Value txt(std::string s) { return Value::text(std::move(s)); }

// The shortest text that reads back as the number (raw numeric level values).
std::string shortest(double d) {
    // Only a NaN differs from itself. One whose kind is the letter A is shown as ".A", and one of
    // kind 0 as a plain ".".
    if (d != d) return zavmiss::kind(d) ? "." + std::string(1, (char)zavmiss::kind(d)) : ".";
    char b[64];
    // Without a precision, to_chars writes the fewest digits that give the same double back, so
    // 0.1 stays "0.1". Such a text fits well within 64 characters, and since no terminating zero
    // is written, r.ptr marks its end.
    auto r = std::to_chars(b, b + sizeof b, d);
    return std::string(b, r.ptr);
}

// QM_INFO.INFO as read: counts, names and roles.
struct Info {
    QM_INFOHDR h{};
    // The order is the stored one and carries meaning: cls[i], role[i] and the class record at
    // position i in QM_CLASS belong to the same variable, and interval names pair with the rows of
    // the target map in the same way.
    std::vector<std::string> interval, cls, ids;
    std::vector<int32_t> role;    // per class variable
};

bool readEntry(const CatalogEntryName& n, const std::string& entry, const std::string& type,
               std::vector<uint8_t>* b, std::string* error) {
    // Only the library and catalog come from n. The entry and type are passed separately because
    // one view reads several entries of the catalog, not just the one that was asked for.
    return readCatalogEntry(n.libref, n.catalog, entry, type, b, error);
}

std::string entryShown(const CatalogEntryName& n, const std::string& entry, const std::string& type) {
    return n.libref + "." + n.catalog + "." + entry + "." + type;
}

bool readInfo(const CatalogEntryName& n, Info* info, std::string* error) {
    std::vector<uint8_t> b;
    if (!readEntry(n, "QM_INFO", "INFO", &b, error)) return false;
    Bytes r(b, entryShown(n, "QM_INFO", "INFO"));
    if (!r.take(&info->h, sizeof info->h, "its header", error)) return false;
    const QM_INFOHDR& h = info->h;
    // These counts become loop limits and, cast to size_t, vector sizes, where a -1 would turn
    // into an enormous number.
    if (h.nclass < 0 || h.ninterval < 0 || h.nid < 0 || h.ntarget < 0) {
        *error = "The catalog entry " + entryShown(n, "QM_INFO", "INFO") + " has negative counts in its header.";
        return false;
    }
    // The lambda advances the shared reader by 32 bytes a name, so the calls must follow the
    // stored order: interval names, class names, class words, id names. Names are added one at a
    // time, so a count too large for the entry fails at the first name that is not there.
    auto names = [&](int32_t k, std::vector<std::string>* out, const char* what) {
        for (int32_t i = 0; i < k; ++i) {
            char nm[32];
            if (!r.take(nm, 32, what, error)) return false;
            out->push_back(field(nm, 32));
        }
        return true;
    };
    if (!names(h.ninterval, &info->interval, "its interval names")) return false;
    if (h.nclass > 0) {
        if (!names(h.nclass, &info->cls, "its class names")) return false;
        // The resize comes after the class names were read, so nclass is already known to fit:
        // that many names of 32 bytes were in the entry. With no class variable there are no class
        // words and role stays empty.
        info->role.resize((size_t)h.nclass);
        if (!r.take(info->role.data(), 4 * (size_t)h.nclass, "its class words", error)) return false;
    }
    // INFO carries the run identity in its header, so it has none at its end and the plain end
    // check applies.
    return names(h.nid, &info->ids, "its id names") && r.atEnd(error);
}

// Any word other than QM_ROLE_TARGET is shown as input.
const char* roleName(int32_t w) { return w == QM_ROLE_TARGET ? "target" : "input"; }

// The run identity that ends the other entries of a catalog of layout version 2 on (null before).
const uint8_t* identOf(const Info& info) { return info.h.version >= 2 ? info.h.ident : nullptr; }

// QM_INFO.TARGET: the target names and, per class and then interval variable, the targets that
// the map marks (none read when the header counts no target).
struct TargetMap {
    std::vector<std::string> targets;
    // The outer index is the variable and the inner one the target: interval[k][t] is the mark of
    // interval variable k for target t.
    std::vector<std::vector<uint8_t>> cls, interval;   // per variable: one mark per target
};

bool readTargets(const CatalogEntryName& n, const Info& info, TargetMap* tm, std::string* error) {
    const int32_t nt = info.h.ntarget;
    // The maps get an element per variable even when there is no target. The views index them by
    // variable, and an empty list of marks then reads as not a target.
    tm->cls.assign(info.cls.size(), std::vector<uint8_t>((size_t)nt));
    tm->interval.assign(info.interval.size(), std::vector<uint8_t>((size_t)nt));
    if (nt == 0) return true;
    std::vector<uint8_t> bytes;
    if (!readEntry(n, "QM_INFO", "TARGET", &bytes, error)) return false;
    Bytes r(bytes, entryShown(n, "QM_INFO", "TARGET"));
    for (int32_t t = 0; t < nt; ++t) {
        char nm[32];
        if (!r.take(nm, 32, "its target names", error)) return false;
        tm->targets.push_back(field(nm, 32));
    }
    // The map has the rows of the class variables first, then those of the interval variables,
    // each with one byte per target. With 2 targets, 3 class variables and 1 interval variable
    // that is 64 bytes of names, 6 bytes of class marks and 2 of interval marks.
    for (auto* list : {&tm->cls, &tm->interval})
        for (std::vector<uint8_t>& m : *list)
            if (!r.take(m.data(), (size_t)nt, "its target map", error)) return false;
    return r.atEnd(identOf(info), error);
}

// An empty list, as when the header counts no target, is not marked.
bool marked(const std::vector<uint8_t>& m) { return std::find(m.begin(), m.end(), 1) != m.end(); }

// A class variable's record and level arrays of QM_CLASS.
struct ClassPart {
    QM_CLASSREC rec{};
    // The arrays run in parallel, nlevels long: position i in each is the same level, and the
    // level texts of QM_LEVEL use the same positions.
    std::vector<int32_t> counts, numbers;
    std::vector<double> freqs;
};

bool readClasses(const CatalogEntryName& n, const Info& info, QM_CLASSHDR* hdr, std::vector<QM_INTREC>* ivs,
                 std::vector<ClassPart>* cps, std::string* error) {
    std::vector<uint8_t> b;
    if (!readEntry(n, "QM_CLASS", "CLASSES", &b, error)) return false;
    const std::string shown = entryShown(n, "QM_CLASS", "CLASSES");
    Bytes r(b, shown);
    if (!r.take(hdr, sizeof *hdr, "its header", error)) return false;
    // The numbers of records come from QM_INFO, so readInfo() must have filled info before this is
    // called.
    ivs->resize((size_t)info.h.ninterval);
    for (QM_INTREC& iv : *ivs)
        if (!r.take(&iv, sizeof iv, "an interval record", error)) return false;
    cps->resize((size_t)info.h.nclass);
    for (ClassPart& c : *cps) {
        if (!r.take(&c.rec, sizeof c.rec, "a class record", error)) return false;
        const int32_t k = c.rec.nlevels;
        // This is a coarse bound that keeps a wild count from reaching the resizes below. A level
        // needs 16 bytes here (4, 4 and 8), so a count above the entry's size in bytes can never
        // fit; the exact check is left to the reads.
        if (k < 0 || (size_t)k > b.size()) {
            *error = "The catalog entry " + shown + " gives " + std::to_string(k) + " levels for the class variable " +
                     field(c.rec.name, 32) + ".";
            return false;
        }
        c.counts.resize((size_t)k);
        c.numbers.resize((size_t)k);
        c.freqs.resize((size_t)k);
        // The arrays are stored whole, one after the other, not level by level: 3 levels take 12
        // bytes of counts, 12 of numbers and 24 of frequencies.
        if (!r.take(c.counts.data(), 4 * (size_t)k, "the level counts", error) ||
            !r.take(c.numbers.data(), 4 * (size_t)k, "the level numbers", error) ||
            !r.take(c.freqs.data(), 8 * (size_t)k, "the level frequencies", error))
            return false;
    }
    return r.atEnd(identOf(info), error);
}

// The level texts of QM_LEVEL: per class variable its raw values, keys and formatted texts.
struct LevelTexts {
    std::vector<std::string> raw, key, text;
};

bool readLevels(const CatalogEntryName& n, const Info& info, const std::vector<ClassPart>& cps,
                std::vector<LevelTexts>* lts, std::string* error) {
    std::vector<uint8_t> b;
    if (!readEntry(n, "QM_LEVEL", "LEVELS", &b, error)) return false;
    const std::string shown = entryShown(n, "QM_LEVEL", "LEVELS");
    Bytes r(b, shown);
    // The entry is cut up with the level counts and widths of the class records, so readClasses()
    // must have succeeded first.
    lts->resize(cps.size());
    for (size_t v = 0; v < cps.size(); ++v) {
        const QM_CLASSREC& c = cps[v].rec;
        // The widths stand in QM_CLASS, which is why the error names that entry, but they are
        // measured against the size of this one. They set the length of a string, so they are
        // checked before the first text is read.
        if (c.w1 < 0 || c.w2 < 0 || c.w3 < 0 || (size_t)c.w1 > b.size() || (size_t)c.w2 > b.size() ||
            (size_t)c.w3 > b.size()) {
            *error = "The catalog entry " + entryShown(n, "QM_CLASS", "CLASSES") +
                     " gives widths that do not fit for the class variable " + field(c.name, 32) + ".";
            return false;
        }
        LevelTexts& t = (*lts)[v];
        std::string s;
        // A variable's texts lie in three blocks: all raw values, then all keys, then all
        // formatted texts. With 2 levels and widths of 8, 4 and 6 the blocks take 16, 8 and 12
        // bytes, 36 in all, and the next variable follows.
        for (int32_t i = 0; i < c.nlevels; ++i) {
            if (!r.text((size_t)c.w1, &s, "the raw values", error)) return false;
            // The raw value of a numeric variable is the 8 bytes of a double, copied out because a
            // string's bytes may not be read as one directly. Anything else is taken as text.
            if (c.type == 1 && c.w1 == 8) {
                double d;
                std::memcpy(&d, s.data(), 8);
                t.raw.push_back(shortest(d));
            } else {
                t.raw.push_back(withoutPad(s));   // as stored: leading blanks are part of the value
            }
        }
        for (int32_t i = 0; i < c.nlevels; ++i) {
            if (!r.text((size_t)c.w2, &s, "the level keys", error)) return false;
            t.key.push_back(withoutPad(s));
        }
        for (int32_t i = 0; i < c.nlevels; ++i) {
            if (!r.text((size_t)c.w3, &s, "the formatted texts", error)) return false;
            t.text.push_back(withoutPad(s));
        }
    }
    return r.atEnd(identOf(info), error);
}

void infoFacts(const Info& info, CatalogView* v) {
    // The stored length is held between 0 and 32 before it is used as a size: a length of 40 reads
    // 32 characters and a length of -1 reads none.
    std::string mem(info.h.member, (size_t)std::clamp<int>(info.h.memlen, 0, 32));
    std::string lib = field(info.h.library, 8);
    // A blank library gives the member name alone, without a leading dot.
    v->facts.push_back({"Data set", (lib.empty() ? "" : lib + ".") + std::string(trimBlanks(mem))});
    v->facts.push_back({"Class variables", std::to_string(info.h.nclass)});
    v->facts.push_back({"Interval variables", std::to_string(info.h.ninterval)});
    if (info.h.hasfreq) v->facts.push_back({"Frequency variable", field(info.h.freqname, 32)});
}

bool classesView(const CatalogEntryName& n, CatalogView* v, std::string* error) {
    Info info;
    QM_CLASSHDR hdr{};
    std::vector<QM_INTREC> ivs;
    std::vector<ClassPart> cps;
    std::vector<LevelTexts> lts;
    TargetMap tm;
    // The order matters: QM_INFO gives the counts that size the target map and the class records,
    // and those records give the widths for the level texts. Facts and rows are added only after
    // all the reads succeed, so a damaged entry leaves no half-filled table.
    if (!readInfo(n, &info, error) || !readTargets(n, info, &tm, error) ||
        !readClasses(n, info, &hdr, &ivs, &cps, error) || !readLevels(n, info, cps, &lts, error))
        return false;
    infoFacts(info, v);
    v->facts.push_back({"Observations read", std::to_string(hdr.nread)});
    v->facts.push_back({"Observations not used", std::to_string(hdr.nskipped) + " (frequency missing or not positive)"});
    ViewBuilder b;
    // The order of these calls is the order of the columns in the records. There are 17, numbered
    // 0 to 16, and the rows below are built with that size, so a new column means a larger size
    // there too.
    const int cVar = b.col("Variable", false), cRole = b.col("Role", false), cKind = b.col("Kind", false);
    const int cLevel = b.col("Level", true, "Level number"), cValue = b.col("Value", false, "Formatted value");
    const int cCount = b.col("Count", true, "Observations"), cFreq = b.col("Frequency", true, "Frequency sum");
    const int cN = b.col("N", true, "Frequency sum of the values"),
              cNMiss = b.col("NMiss", true, "Frequency sum of the missing values");
    const int cMean = b.col("Mean", true), cStd = b.col("StdDev", true, "Standard deviation");
    const int cMin = b.col("Min", true), cMax = b.col("Max", true), cSum = b.col("Sum", true);
    const int cUSS = b.col("USS", true, "Uncorrected sum of squares"), cCSS = b.col("CSS", true, "Corrected sum of squares");
    const int cVar2 = b.col("Variance", true);
    // Class levels and interval variables share one table, and each part picks the columns that
    // have meaning for its rows. Kind, Sum, USS, CSS and Variance are in neither part and are
    // found only in the records.
    CatalogView::Part classes{"Class levels", "Zav.Contents.ClassLevels", {cVar, cRole, cLevel, cValue, cCount, cFreq}, {}};
    CatalogView::Part intervals{"Interval variables", "Zav.Contents.IntervalVariables",
                                {cVar, cRole, cN, cNMiss, cMean, cStd, cMin, cMax}, {}};
    const std::string missing(1, '.');
    for (size_t c = 0; c < cps.size(); ++c) {
        const ClassPart& cp = cps[c];
        const std::string name = field(cp.rec.name, 32);
        const std::string role = roleName(c < info.role.size() ? info.role[c] : QM_ROLE_INPUT);
        for (int32_t i = 0; i < cp.rec.nlevels; ++i) {
            // exclevel is compared with the stored position, not with the level number. That level
            // gets no row here, though levelsView() lists it; a value outside 0 to nlevels - 1
            // leaves nothing out.
            if (i == cp.rec.exclevel) continue;
            std::vector<Value> r(17);
            r[(size_t)cVar] = txt(name);
            r[(size_t)cRole] = txt(role);
            r[(size_t)cKind] = txt("class");
            // The number shown is the stored one, not the position i.
            r[(size_t)cLevel] = num(cp.numbers[(size_t)i]);
            r[(size_t)cValue] = txt(lts[c].text[(size_t)i]);
            r[(size_t)cCount] = num(cp.counts[(size_t)i]);
            r[(size_t)cFreq] = num(cp.freqs[(size_t)i]);
            classes.rows.push_back(b.rows());
            b.row(std::move(r));
        }
        std::vector<Value> r(17);   // the variable's missing values: no level
        r[(size_t)cVar] = txt(name);
        r[(size_t)cRole] = txt(role);
        r[(size_t)cKind] = txt("class");
        // This row is made even when the count is 0, so a class variable without levels still
        // appears.
        r[(size_t)cCount] = num(cp.rec.nmiss);
        classes.rows.push_back(b.rows());
        b.row(std::move(r));
    }
    for (size_t k = 0; k < ivs.size(); ++k) {
        const QM_INTREC& iv = ivs[k];
        const std::string name = field(iv.name, 32);
        std::vector<Value> r(17);
        r[(size_t)cVar] = txt(name);
        // An interval variable is a target when the target map marks it (the class words of
        // QM_INFO give the roles of class variables only).
        r[(size_t)cRole] = txt(k < tm.interval.size() && marked(tm.interval[k]) ? "target" : "input");
        r[(size_t)cKind] = txt("interval");
        r[(size_t)cN] = num(iv.n);
        r[(size_t)cNMiss] = num(iv.nmiss);
        r[(size_t)cMean] = num(iv.mean);
        // The standard deviation and the variance are both taken as stored, from spread and var;
        // neither is worked out from the other.
        r[(size_t)cStd] = num(iv.spread);
        r[(size_t)cMin] = num(iv.min);
        r[(size_t)cMax] = num(iv.max);
        r[(size_t)cSum] = num(iv.sum);
        r[(size_t)cUSS] = num(iv.uss);
        r[(size_t)cCSS] = num(iv.css);
        r[(size_t)cVar2] = num(iv.var);
        intervals.rows.push_back(b.rows());
        b.row(std::move(r));
    }
    // Packing comes after the last row because the text widths depend on every row. It keeps the
    // row order, so the numbers gathered in the parts still hold.
    b.pack(v);
    // A part without rows is left out: a catalog with no interval variables shows only the class
    // levels.
    if (!classes.rows.empty()) v->parts.push_back(std::move(classes));
    if (!intervals.rows.empty()) v->parts.push_back(std::move(intervals));
    return true;
}

bool levelsView(const CatalogEntryName& n, CatalogView* v, std::string* error) {
    Info info;
    QM_CLASSHDR hdr{};
    std::vector<QM_INTREC> ivs;
    std::vector<ClassPart> cps;
    std::vector<LevelTexts> lts;
    // QM_INFO.TARGET is not read, as no role is shown here. QM_INFO.INFO and QM_CLASS are still
    // needed for the counts, the widths and the run identity.
    if (!readInfo(n, &info, error) || !readClasses(n, info, &hdr, &ivs, &cps, error) ||
        !readLevels(n, info, cps, &lts, error))
        return false;
    ViewBuilder b;
    const int cVar = b.col("Variable", false), cLevel = b.col("Level", true, "Level number");
    const int cRaw = b.col("Raw", false, "Unformatted value"), cKey = b.col("Key", false, "Normalised formatted value");
    const int cText = b.col("Value", false, "Formatted value");
    CatalogView::Part all{"Levels", "Zav.Contents.Levels", {cVar, cLevel, cRaw, cKey, cText}, {}};
    // Rows follow the stored order, variable by variable, and no level is skipped.
    for (size_t c = 0; c < cps.size(); ++c)
        for (int32_t i = 0; i < cps[c].rec.nlevels; ++i) {
            std::vector<Value> r(5);
            r[(size_t)cVar] = txt(field(cps[c].rec.name, 32));
            r[(size_t)cLevel] = num(cps[c].numbers[(size_t)i]);
            r[(size_t)cRaw] = txt(lts[c].raw[(size_t)i]);
            r[(size_t)cKey] = txt(lts[c].key[(size_t)i]);
            r[(size_t)cText] = txt(lts[c].text[(size_t)i]);
            all.rows.push_back(b.rows());
            b.row(std::move(r));
        }
    b.pack(v);
    v->parts.push_back(std::move(all));
    return true;
}

bool infoView(const CatalogEntryName& n, CatalogView* v, std::string* error) {
    Info info;
    TargetMap tm;
    // The target map is needed as well because the class words give roles to class variables only;
    // an interval variable is a target when at least one target marks it.
    if (!readInfo(n, &info, error) || !readTargets(n, info, &tm, error)) return false;
    infoFacts(info, v);
    ViewBuilder b;
    const int cVar = b.col("Variable", false), cKind = b.col("Kind", false), cRole = b.col("Role", false);
    CatalogView::Part all{"Variables", "Zav.Contents.Variables", {cVar, cKind, cRole}, {}};
    auto add = [&](const std::string& name, const char* kind, const char* role) {
        all.rows.push_back(b.rows());
        b.row({txt(name), txt(kind), txt(role)});
    };
    for (size_t k = 0; k < info.interval.size(); ++k)
        add(info.interval[k], "interval", marked(tm.interval[k]) ? "target" : "input");
    // readInfo() reads one class word per class name, so c indexes both.
    for (size_t c = 0; c < info.cls.size(); ++c) add(info.cls[c], "class", roleName(info.role[c]));
    // An id variable has neither role, so its text is empty.
    for (const std::string& s : info.ids) add(s, "id", "");
    b.pack(v);
    v->parts.push_back(std::move(all));
    return true;
}

bool targetView(const CatalogEntryName& n, CatalogView* v, std::string* error) {
    Info info;
    TargetMap tm;
    if (!readInfo(n, &info, error)) return false;
    // This has to be tested first: with no target readTargets() succeeds without reading anything,
    // and the result would be a table with no rows instead of an error.
    if (info.h.ntarget == 0) {
        *error = "The catalog entry " + entryShown(n, "QM_INFO", "INFO") + " counts no target.";
        return false;
    }
    if (!readTargets(n, info, &tm, error)) return false;
    ViewBuilder b;
    const int cT = b.col("Target", false), cVar = b.col("Variable", false), cKind = b.col("Kind", false);
    CatalogView::Part all{"Targets", "Zav.Contents.Targets", {cT, cVar, cKind}, {}};
    auto add = [&](const std::vector<std::string>& vars, const std::vector<std::vector<uint8_t>>& m, const char* kind) {
        // Each marked pair gives a row, ordered by variable and then by target: a variable marked
        // for two targets appears twice, and one marked for none does not appear.
        for (size_t k = 0; k < vars.size(); ++k)
            for (size_t t = 0; t < tm.targets.size(); ++t)
                if (m[k][t]) {
                    all.rows.push_back(b.rows());
                    b.row({txt(tm.targets[t]), txt(vars[k]), txt(kind)});
                }
    };
    add(info.cls, tm.cls, "class");
    add(info.interval, tm.interval, "interval");
    b.pack(v);
    v->parts.push_back(std::move(all));
    return true;
}

// The types of an entry in a catalog directory.
std::vector<std::string> entryTypes(const std::string& dir, const std::string& entry) {
    std::vector<std::string> types;
    // A directory that cannot be opened gives an empty list, which the caller reports as a missing
    // entry.
    if (DIR* dp = opendir(dir.c_str())) {
        while (dirent* de = readdir(dp)) {
            std::string f = de->d_name;
            size_t dot = f.find('.');
            // This also passes over the directory's own "." and ".." and other names that begin
            // with a dot.
            if (f.empty() || f[0] == '.' || dot == std::string::npos) continue;
            // The name is split at its first dot and compared in upper case, so a file
            // qm_info.target counts as type TARGET of QM_INFO. The entry passed in must already be
            // in upper case.
            if (upperName(f.substr(0, dot)) == entry) types.push_back(upperName(f.substr(dot + 1)));
        }
        closedir(dp);
    }
    // readdir gives the names in no fixed order; sorting keeps the list in the error text, and the
    // type it suggests, the same from call to call.
    std::sort(types.begin(), types.end());
    return types;
}

}  // namespace

bool parseCatalogEntryName(const std::string& text, CatalogEntryName* n, std::string* error) {
    std::vector<std::string> parts;
    size_t b = 0;
    while (true) {
        size_t e = text.find('.', b);
        // Empty pieces are kept: "A..B" gives three parts with an empty one in the middle, so a
        // doubled dot is not silently read as one.
        parts.emplace_back(trimBlanks(text.substr(b, e == std::string::npos ? std::string::npos : e - b)));
        if (e == std::string::npos) break;
        b = e + 1;
    }
    if (parts.size() < 3 || parts.size() > 4) {
        *error = "The name " + text + " is not a catalog entry (LIB.CATALOG.ENTRY or LIB.CATALOG.ENTRY.TYPE).";
        return false;
    }
    for (size_t i = 0; i < parts.size(); ++i)
        if (!validName(parts[i], i == 0 ? 8 : 32)) {
            *error = "The name " + text + " is not a valid catalog entry name: \"" + parts[i] +
                     "\" is not a name (letters, digits and underscores, not starting with a digit" +
                     (i == 0 ? ", at most 8" : "") + ").";
            return false;
        }
    // The result is written only after every part has passed, so a refused name leaves n as it
    // was.
    n->libref = upperName(parts[0]);
    n->catalog = upperName(parts[1]);
    n->entry = upperName(parts[2]);
    n->type = parts.size() == 4 ? upperName(parts[3]) : std::string();
    return true;
}

bool catalogEntryView(const CatalogEntryName& name, CatalogView* view, std::string* error) {
    // A copy, because a type left out is filled in below and the caller's name must not change.
    CatalogEntryName n = name;
    std::string dir;
    if (!catalogDir(n.libref, n.catalog, &dir, error)) return false;
    if (n.type.empty()) {
        std::vector<std::string> types = entryTypes(dir, n.entry);
        if (types.empty()) {
            *error = "The catalog " + n.libref + "." + n.catalog + " has no entry " + n.entry + ".";
            return false;
        }
        // With both INFO and TARGET present, a request for QM_INFO alone is ambiguous. It is
        // refused with "INFO and TARGET" in the message and the first type as the example.
        if (types.size() > 1) {
            std::string list;
            for (size_t i = 0; i < types.size(); ++i)
                list += (i == 0 ? "" : i + 1 == types.size() ? " and " : ", ") + types[i];
            *error = "The catalog entry " + n.libref + "." + n.catalog + "." + n.entry + " has the types " + list +
                     ": name one (" + n.libref + "." + n.catalog + "." + n.entry + "." + types[0] + ").";
            return false;
        }
        n.type = types[0];
    }
    *view = CatalogView{};
    // Set before the entry is chosen, since the error at the end uses it too.
    view->shown = entryShown(n, n.entry, n.type);
    // The comparison is exact, so the name must be in upper case, as parseCatalogEntryName()
    // leaves it.
    const std::string key = n.entry + "." + n.type;
    if (key == "QM_CLASS.CLASSES") return classesView(n, view, error);
    if (key == "QM_LEVEL.LEVELS") return levelsView(n, view, error);
    if (key == "QM_INFO.INFO") return infoView(n, view, error);
    if (key == "QM_INFO.TARGET") return targetView(n, view, error);
    *error = "The catalog entry " + view->shown +
             " is not an entry of a summary catalog (QM_CLASS.CLASSES, QM_LEVEL.LEVELS, QM_INFO.INFO, "
             "QM_INFO.TARGET), which are the entries shown as tables.";
    return false;
}

out::Table viewPartTable(const CatalogView& v, const CatalogView::Part& p) {
    out::Table t;
    t.path = p.path;
    t.name = p.title;
    t.label = p.title;
    // The part's column and row numbers are used unchecked, so p must belong to v.
    for (int c : p.columns) {
        const StoredVar& s = v.layout.vars[(size_t)c];
        out::Column col;
        col.name = s.name;
        col.label = s.label;
        col.hasLabel = !s.label.empty();
        col.type = s.type == 1 ? out::ColType::Double : out::ColType::Char;
        // Only text columns pass on their stored length; a numeric column has width 0.
        col.width = s.type == 1 ? 0 : s.length;
        t.columns.push_back(col);
    }
    for (int64_t r : p.rows) {
        // Rows are found by arithmetic alone: with a record length of 40, row 3 starts at byte
        // 120.
        const uint8_t* rec = v.records.data() + (size_t)r * (size_t)v.layout.reclen;
        std::vector<Value> row;
        for (int c : p.columns) {
            const StoredVar& s = v.layout.vars[(size_t)c];
            if (s.type == 1) {
                double d;
                // Copied because a double inside a record may lie at an address that is not
                // aligned for it.
                std::memcpy(&d, rec + s.offset, 8);
                row.push_back(Value::number(d));
            } else {
                // The blanks that pack() added are taken off again; trailing blanks the value
                // itself had go with them.
                row.push_back(Value::text(std::string(trimRight(std::string_view((const char*)rec + s.offset, (size_t)s.length)))));
            }
        }
        t.rows.push_back(std::move(row));
    }
    return t;
}

}  // namespace zavh::data
