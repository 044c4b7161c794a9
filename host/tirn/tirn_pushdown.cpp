// PROC TIRN in the database (see tirn_pushdown.h).
//
// The variables go to tirnpush as a model description: the FREQ variable (role 5), then every
// interval variable and every class variable (role 1 for a target, else 0) in DATA= order, each
// class variable with its format and flag bit 0 (formatted). The rows come back per unit, unit
// 0 to N-1; they are added up in unit order, so the result does not depend on the order in
// which the database returns them. A unit's sums are combined into the sum, the uncorrected and
// the corrected sum of squares (uss - sum * mean) of an interval variable.
#include "host/tirn/tirn_pushdown.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

#include "host/core/format.h"
#include "host/core/journaltext.h"
#include "host/core/modules.h"
#include "host/core/strings.h"
#include "host/core/vector.h"
#include "host/data/formats.h"
#include "host/data/levelkey.h"
#include "host/tirn/tirn_usable.h"
#include "indb/zmdesc.h"
#include "indb/zsqlconn.h"
#include "pushdown/tirnpush/tirnpush.h"
#include "zav/qrywright.h"
#include "zav/toolkit.h"

namespace zavh::tirn {

namespace {

// One result row as the callback saw it.
struct UnitRow {
    char type = 0;
    int amp = 0;
    std::string name, level, rlevel;
    bool hasLevel = false, hasRaw = false;
    double v[8] = {};      // ofreq, omiss, oMinx, oMaxx, oSumx, oSumxx, oSumxxx, oSumxxxx
    bool null[8] = {};
};

struct Collect {
    std::vector<UnitRow> rows;
};

// The row callback: keep the row.
int keepRow(TIRNROW* r, int64_t) {
    auto* c = static_cast<Collect*>(r->caller);
    UnitRow u;
    u.type = r->len[TL_TYPE] > 0 ? r->oType[0] : 0;
    u.amp = r->oAmp;
    auto text = [&](const char* p, int len, size_t cap) { return std::string(p, (size_t)std::clamp<int>(len, 0, (int)cap)); };
    u.name = text(r->oName, r->len[TL_NAME], 32);
    u.hasLevel = r->len[TL_LEVEL] >= 0;
    u.level = text(r->oLevel, r->len[TL_LEVEL], 256);
    u.hasRaw = r->len[TL_RLEVEL] >= 0;
    u.rlevel = text(r->orLevel, r->len[TL_RLEVEL], 256);
    const double* v = &r->ofreq;
    for (int k = 0; k < 8; ++k) {
        u.v[k] = v[k];
        u.null[k] = r->len[k] < 0;
    }
    c->rows.push_back(std::move(u));
    return 0;
}

// The variable records handed to tirnpush, and the texts they point to.
struct Description {
    std::vector<std::u16string> texts;
    std::vector<ZVARNODE> nodes;
    std::vector<ZVARNODE*> intvars;
    ZVARTAB tab{};
    ZMDESC desc{};

    void add(const data::Column& c, int role, int levelkind, const std::string& format, int width, uint32_t flags) {
        ZVARNODE n{};
        n.valuekind = c.type == 1 ? 1 : 0;
        n.levelkind = levelkind;
        n.role = role;
        n.number = (int32_t)nodes.size();
        texts.push_back(toUtf16(c.name));
        texts.push_back(toUtf16(format));
        n.namelen = (int64_t)texts[texts.size() - 2].size();
        n.formatlen = (int64_t)texts.back().size();
        n.flagword = flags;
        n.storagelen = c.length;
        n.fmtwidth = width;
        nodes.push_back(n);
    }
    // Link the records (after the last add).
    void finish() {
        texts.shrink_to_fit();
        for (size_t k = 0; k < nodes.size(); ++k) {
            ZVARNODE& n = nodes[k];
            n.name = texts[2 * k].c_str();
            n.format = texts[2 * k + 1].empty() ? nullptr : texts[2 * k + 1].c_str();
            n.next = k + 1 < nodes.size() ? &nodes[k + 1] : nullptr;
            n.prev = k > 0 ? &nodes[k - 1] : nullptr;
            if (n.levelkind == ZVL_INTERVAL && (n.role == ZVR_INPUT || n.role == ZVR_TARGET)) intvars.push_back(&n);
            if (n.role == ZVR_FREQ) tab.freq = &n;
        }
        tab.first = nodes.empty() ? nullptr : &nodes.front();
        tab.last = nodes.empty() ? nullptr : &nodes.back();
        tab.nvars = (int32_t)nodes.size();
        tab.nint = (int32_t)intvars.size();
        tab.intvars = intvars.data();
        tab.classified = 1;
        desc.vartab = &tab;
        desc.finished = 1;
    }
};

// Why a run failed: the first message of the database or of tirnpush in its statement's journal
// (the ones after it follow from it, as a transaction the first error aborted).
std::string runReason(TIRNPUSHOBJ* o) {
    const std::string all = o->inst && o->inst->stmt ? journalText(o->inst->stmt->jnl[0]) : "";
    std::string_view line(all);
    line = line.substr(0, line.find('\n'));
    if (line.substr(0, 6) == "INDB: ") line.remove_prefix(6);   // the extensions' tag
    return std::string(line);
}

}  // namespace

PushResult summarizeInDatabase(const data::Dataset& d, const db::Connection& conn, int freqcol,
                               std::vector<ClassVar>& cv, std::vector<IntervalVar>& iv, PassCounts* counts,
                               std::string* error) {
    if (!tirnFunctionsPublished(conn, error)) return PushResult::NotUsable;
    VQTOOLKIT* tk = toolkit();
    void** ext = tk ? loadExtension(tk, u"tirnpush", nullptr) : nullptr;
    if (!ext) return PushResult::Unavailable;
    struct Unload {
        void** ext;
        ~Unload() { unloadExtension(ext); }
    } unload{ext};

    // The connection record: the library's connection, and the table as the read of it found it
    // on the server, with the select list that reads its columns under the variables' names.
    const data::StoredLayout& src = d.data->layout();
    std::u16string conntext = toUtf16(conn.connectionString), libref = toUtf16(d.name.libref),
                   schema = toUtf16(src.sourceSchema.empty() ? conn.schema : src.sourceSchema),
                   table = toUtf16(src.sourceTable.empty() ? d.name.member : src.sourceTable),
                   columns = toUtf16(d.databaseSelectList());
    if (columns.size() > INT16_MAX) {
        *error = "The column list of " + d.name.libref + "." + d.name.member + " is too long for the database's query.";
        return PushResult::NotUsable;
    }
    char16_t encname[20] = u"utf-8", locname[20] = u"en_US";
    ZSQLCONN c{};
    c.conn = conntext.c_str();
    c.connlen = (int64_t)conntext.size();
    c.kind = 1;
    c.readsconn = 1;
    c.libref = libref.c_str();
    c.libreflen = (int16_t)libref.size();
    c.schema = schema.empty() ? nullptr : schema.c_str();
    c.schemalen = (int16_t)schema.size();
    c.table = table.c_str();
    c.tablelen = (int16_t)table.size();
    c.further = columns.empty() ? nullptr : columns.c_str();
    c.furtherlen = (int16_t)columns.size();
    c.encid = 20;
    c.encname = encname;
    c.encnamelen = 5;
    c.locname = locname;
    c.locnamelen = 5;
    c.multibyte = 1;
    c.encread = 1;
    std::memcpy(c.engine, "TERADATA", 8);
    auto create = reinterpret_cast<TIRNNEWFN>(ext[TIRNPUSH_EXT_NEW]);
    TIRNPUSHOBJ* o = create ? create(ext, &c) : nullptr;
    if (!o) return PushResult::Unavailable;

    Description m;
    if (freqcol >= 0) m.add(d.cols[(size_t)freqcol], ZVR_FREQ, ZVL_INTERVAL, "", 0, 0);
    for (const IntervalVar& v : iv)
        m.add(d.cols[(size_t)v.col], v.target ? ZVR_TARGET : ZVR_INPUT, ZVL_INTERVAL, "", 0, 0);
    for (const ClassVar& v : cv)
        m.add(d.cols[(size_t)v.col], v.target ? ZVR_TARGET : ZVR_INPUT, ZVL_CLASS, data::formatText(v.fmt), v.width, 1);
    m.finish();

    Collect rows;
    o->openreq = 1;
    o->limit = 128;
    o->notelevel = 0;
    o->mdesc = &m.desc;
    o->caller = &rows;
    o->rowfn = keepRow;
    const auto start = std::chrono::steady_clock::now();
    int rc = o->exec(o);
    counts->dbseconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string why = rc ? runReason(o) : "";
    o->free(o);
    if (rc) {
        *error = "The summary of " + d.name.libref + "." + d.name.member + " in its database failed" +
                 (why.empty() ? "." : ": " + why);
        return PushResult::Failed;
    }

    // Add the units up, unit by unit.
    std::stable_sort(rows.rows.begin(), rows.rows.end(), [](const UnitRow& a, const UnitRow& b) { return a.amp < b.amp; });
    auto intervalOf = [&](const std::string& name) -> IntervalVar* {
        for (IntervalVar& v : iv)
            if (sameNoCase(d.cols[(size_t)v.col].name, name)) return &v;
        return nullptr;
    };
    auto classOf = [&](const std::string& name) -> ClassVar* {
        for (ClassVar& v : cv)
            if (sameNoCase(d.cols[(size_t)v.col].name, name)) return &v;
        return nullptr;
    };
    std::string key, display;
    for (const UnitRow& r : rows.rows) {
        if (r.type == 'T') {
            counts->nread += (int64_t)r.v[4];
            counts->nskipped += (int64_t)r.v[1];
        } else if (r.type == 'I') {
            IntervalVar* v = intervalOf(r.name);
            if (!v) continue;
            v->n += r.v[0];
            v->nmiss += r.v[1];
            if (!r.null[2]) {
                v->min = v->any ? std::min(v->min, r.v[2]) : r.v[2];
                v->max = v->any ? std::max(v->max, r.v[3]) : r.v[3];
                v->any = true;
            }
            v->sum += r.v[4];
            v->uss += r.v[5];
        } else if (r.type == 'C') {
            ClassVar* v = classOf(r.name);
            if (!v) continue;
            if (!r.hasLevel) {
                v->nmiss += (int64_t)r.v[1];
                continue;
            }
            const data::Column& col = d.cols[(size_t)v->col];
            normalise(r.level, v->width, &key, &display);
            std::string raw;
            double x = 0;
            if (col.type == 1) {
                x = r.v[2];
                raw.assign(reinterpret_cast<const char*>(&x), 8);
            } else {
                raw = r.rlevel;
                raw.resize((size_t)col.length, ' ');
            }
            Level& l = addLevel(*v, key, display, raw, x, col.type == 1);
            l.count += (int64_t)r.v[1];
            l.wfreq += r.v[0];
        }
    }
    for (IntervalVar& v : iv) {
        v.mean = v.n > 0 ? v.sum / v.n : 0;
        v.m2 = v.n > 0 ? std::max(0.0, v.uss - v.sum * v.mean) : 0;
    }
    return PushResult::Done;
}

}  // namespace zavh::tirn
