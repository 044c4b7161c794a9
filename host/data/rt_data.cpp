// The data routine sub-table (ZRT_DATA): each routine checks its arguments and calls the data
// services of the host.
#include <cmath>
#include <cstring>

#include "host/core/catalog.h"
#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/memory.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "host/data/blockread.h"
#include "host/data/data_init.h"
#include "host/data/dataset.h"
#include "host/data/dsutil.h"
#include "host/data/getput.h"
#include "host/db/dboptions.h"
#include "host/db/dsinfo.h"
#include "host/db/libname.h"
#include "zav/missing.h"
#include "zav/rt_core.h"

namespace zavh::data {

namespace {

// xvallvr: prepare every variable; their count.
int h_vallvr(ZDATASET* ds, int* count) {
    Dataset* d = datasetOf(ds);
    if (!d) return ZST_BADARG;
    if (count) *count = (int)d->cols.size();
    return 0;
}

// xvsele: select the prepared variables (nothing to do here).
int h_vsele(ZDATASET* ds) { return datasetOf(ds) ? 0 : ZST_BADARG; }

// xvfind: a variable's number by name.
int h_vfind(ZDATASET* ds, const char* name, int len, int* number, int) {
    if (number) *number = 0;
    Dataset* d = datasetOf(ds);
    if (!d || !name || len < 0) return ZST_BADARG;
    int k = d->findColumn(std::string_view(name, (size_t)len));
    if (!k) return ZST_NOTFOUND;
    if (number) *number = k;
    return 0;
}

// xvname: the host descriptor of a variable.
int h_vname(ZDATASET* ds, int number, ZVARDESC** desc) {
    if (desc) *desc = nullptr;
    Dataset* d = datasetOf(ds);
    if (!d || !desc) return ZST_BADARG;
    if (number < 1 || number > (int)d->cols.size()) return ZST_NOTFOUND;
    *desc = d->descriptor((size_t)number - 1);
    return 0;
}

// xvnamei: initialise a column descriptor.
int h_vnamei(ZVARDESC* desc) {
    if (!desc) return ZST_BADARG;
    *desc = ZVARDESC{};
    std::memset(desc->fmtname, ' ', sizeof desc->fmtname);
    std::memset(desc->infmtname, ' ', sizeof desc->infmtname);
    desc->type = ZVT_NUM;
    desc->length = 8;
    desc->fwidth = 12;
    desc->dwidth = 12;
    return 0;
}

// Resolve a variable list for xvlcount and xvlget (an ERROR when it cannot be).
int listCommon(ZDATASET* ds, const char* a, int al, const char* b, int bl, int kind, std::vector<int>* out) {
    std::string error;
    std::string_view first = a && al > 0 ? std::string_view(a, (size_t)al) : std::string_view();
    std::string_view second = b && bl > 0 ? std::string_view(b, (size_t)bl) : std::string_view();
    if (!expandVariableList(ds, kind, first, second, out, &error)) {
        reportDataError(datasetOf(ds), error);
        return ZST_BADLIST;
    }
    return 0;
}

// xvlcount: the number of variables of a list.
int h_vlcount(ZDATASET* ds, ZVLIST*, int, int, const char* a, int al, const char* b, int bl, int kind) {
    std::vector<int> v;
    int st = listCommon(ds, a, al, b, bl, kind, &v);
    return st ? st : (int)v.size();
}

// xvlget: the variables of a list into the list record.
int h_vlget(void*, ZDATASET* ds, int, const char* a, int al, const char* b, int bl, ZVLIST* list, int, int kind, int) {
    if (!list) return ZST_BADARG;
    std::vector<int> v;
    int st = listCommon(ds, a, al, b, bl, kind, &v);
    if (st) return st;
    list->count = (int32_t)v.size();
    list->capacity = (int32_t)v.size();
    list->items = nullptr;
    if (!v.empty()) {
        list->items = (int32_t*)allocate(generalAllocator(), v.size() * sizeof(int32_t), 0x3004);
        if (!list->items) return VQ_NOMEM;
        for (size_t i = 0; i < v.size(); ++i) list->items[i] = v[i];
    }
    return 0;
}

// xvfmtlist: the variables that have a format.
int h_vfmtlist(ZDATASET* ds, int* count, int32_t** list, int* other, int, int, int, int) {
    Dataset* d = datasetOf(ds);
    if (!d || !count || !list) return ZST_BADARG;
    std::vector<int32_t> v;
    for (size_t i = 0; i < d->cols.size(); ++i)
        if (d->cols[i].format.kind != FormatKind::None) v.push_back((int32_t)i + 1);
    *count = (int)v.size();
    *list = nullptr;
    // The second count: the variables whose stored format cannot be resolved (kept without one).
    if (other) *other = d->data ? (int)d->data->layout().unresolvedFormats : 0;
    if (!v.empty()) {
        *list = (int32_t*)allocate(generalAllocator(), v.size() * sizeof(int32_t), 0x3004);
        if (!*list) return VQ_NOMEM;
        std::memcpy(*list, v.data(), v.size() * sizeof(int32_t));
    }
    return 0;
}

// xvgeti: begin a get request.
int h_vgeti(ZDATASET* ds, int n, ZGETREQ** r) { return getBegin(ds, n, r); }
// xvgetd: define a slot of a get request.
int h_vgetd(ZGETREQ* r, int num, int64_t off, void* buf, int len, int kind, int, int) {
    return getDefine(r, num, off, buf, len, kind);
}
// xvgete: end a get request's definition.
int h_vgete(ZGETREQ* r) { return getEnd(r); }
// XVGET: transfer the current observation.
int h_XVGET(ZGETREQ* r, void* buf) {
    return r ? transferObservation(static_cast<GetRequest*>(r->host), buf) : ZST_BADARG;
}
// xvgett: release a get request.
int h_vgett(ZGETREQ* r) { return getRelease(r); }

// xvputi: begin a put request.
int h_vputi(ZDATASET* ds, int n, int f, ZPUTREQ** p) { return putBegin(ds, n, f, p); }
// xvputd: declare a column of a put request.
int h_vputd(ZPUTREQ* p, ZVARDESC* d, int64_t off, void* st, int len, int* num, int) {
    return putDefine(p, d, off, st, len, num);
}
// xvpute: end a put request's definition.
int h_vpute(ZPUTREQ* p) { return putEnd(p); }
// XVPUT: move the bound values into the pending row.
int h_XVPUT(ZPUTREQ* p, void* buf) { return p ? moveToRow(static_cast<PutRequest*>(p->host), buf) : ZST_BADARG; }
// xvputt: release a put request.
int h_vputt(ZPUTREQ* p) { return putRelease(p); }
// xvflags: carry variables of an input data set.
int h_vflags(ZPUTREQ* p, ZDATASET* in, const int* l, int n, int f) { return putCarry(p, in, l, n, f); }

// xorewind: back to the start of the data (of the group).
int h_orewind(ZIOREC* io) {
    Dataset* d = io ? datasetOf(io->ds) : nullptr;
    if (!d || d->mode != OpenMode::Input) return ZST_NOTOPEN;
    d->rewind();
    io->status = 0;
    io->obs = nullptr;
    return 0;
}

// xoiostat: act on a read or add status.
int h_oiostat(ZIOREC* io, int status, int mode) {
    if (!io || !io->ds) return ZST_BADARG;
    io->status = status;
    if (status == 0) return 0;
    ZDATASET* ds = io->ds;
    if (mode == ZIOS_READ) ds->curobs = nullptr;
    // A failure reported once (the add step reports its own) is not reported again.
    if (status != ZST_EOF && !(ds->flags & ZDS_ERROR)) {
        ds->flags |= ZDS_ERROR;
        const std::string* t = codeFormat((uint32_t)status);
        std::string what = t ? *t : format("status 0x%08X", (unsigned)status);
        theLog().write(format("%%1zThe data set %s could not be %s: ", dataSetName(ds).c_str(),
                              mode == ZIOS_ADD ? "written" : "read") + what);
    }
    return 1;
}

// xonext: read the next observation and make it current.
int h_onext(ZIOREC* io) {
    if (!io || !io->ds) return ZST_BADARG;
    ZDATASET* r = io->ds;
    io->mode = 11;
    int st = r->methods->read(io);
    r->status = st;
    io->status = st;
    if (st == 0) {
        ++r->nread;
        r->curobs = io->obs;
        return 0;
    }
    h_oiostat(io, st, ZIOS_READ);
    return st;
}

// xoread: the out-of-line read step (as xonext).
int h_oread(ZIOREC* io) { return h_onext(io); }

// xomode: prepare a sequential read from the start.
int h_omode(ZDATASET* ds, int mode) {
    Dataset* d = datasetOf(ds);
    if (!d) return ZST_BADARG;
    if (d->mode == OpenMode::Input) d->rewind();
    (void)mode;
    return 0;
}

// XOADD: append the pending row.
int h_OADD(ZDATASET* ds) {
    Dataset* d = datasetOf(ds);
    if (!d || d->mode != OpenMode::Output || !d->writer) return ZST_NOTOPEN;
    std::string e;
    if (!d->addRow(&e)) {
        if (!(ds->flags & ZDS_ERROR)) reportDataError(d, e);
        return ZST_WRITEERR;
    }
    return 0;
}

// Append a counted text, or copy a text blank-padded into a field.
void putText(void* value, size_t n, std::string_view s) {
    char* p = (char*)value;
    std::memset(p, ' ', n);
    std::memcpy(p, s.data(), std::min(n, s.size()));
}

template <class C>
void putCounted(void* value, std::string_view s) {
    C* c = (C*)value;
    size_t n = std::min(sizeof c->text, s.size());
    c->len = (uint16_t)n;
    std::memcpy(c->text, s.data(), n);
}

// xoinfo: data-set information by code.
int h_oinfo(ZDATASET* ds, int code, void* value) {
    Dataset* d = datasetOf(ds);
    if (!d) return ZST_BADARG;
    if (!value && code != 88) return ZST_BADARG;
    switch (code) {
    case ZOI_NAME:
    case ZOI_DSNAME: putCounted<ZCOUNTED64>(value, dataSetName(ds)); return 0;
    case ZOI_NOBS:
    case ZOI_NROWS: *(int64_t*)value = d->countObs(); return 0;
    case ZOI_LIBREF: putText(value, 8, d->name.libref); return 0;
    case ZOI_MEMBER: putCounted<ZCOUNTED32>(value, d->name.member); return 0;
    case ZOI_TYPE: std::memcpy(value, ds->type, 8); return 0;
    case ZOI_ENGINE: std::memcpy(value, ds->engine, 8); return 0;
    case ZOI_SETTYPE: {
        if (d->mode != OpenMode::Output) return ZST_NOTOPEN;
        std::string t((const char*)value, 8);
        d->layout.type = std::string(trimBlanks(t));
        putText(ds->type, 8, d->layout.type);
        return 0;
    }
    case ZOI_SETLABEL: {
        if (d->mode != OpenMode::Output) return ZST_NOTOPEN;
        const uint16_t len = *(const uint16_t*)value;
        d->layout.label.assign((const char*)value + 2, std::min<size_t>(len, 256));
        return 0;
    }
    case ZOI_OBSOPT: *(int64_t*)value = d->mode == OpenMode::Input && d->last < d->data->nobs() ? d->last : -1; return 0;
    case ZOI_FIRSTOBS: *(int64_t*)value = d->first + 1; return 0;
    case ZOI_SHORTNAME: putText(value, 8, d->name.member); return 0;
    case ZOI_WHERE: *(void**)value = d->where.get(); return 0;
    case ZOI_WHERESQL: {
        auto* w = (ZWHERESQL*)value;
        const std::string t = d->where ? d->where->sqlText() : std::string();
        w->len = (int64_t)t.size();
        if (w->buf && w->cap > 0) std::memcpy(w->buf, t.data(), (size_t)std::min<int64_t>(w->cap, w->len));
        return 0;
    }
    case ZOI_DBCOLUMNS: {
        auto* w = (ZWHERESQL*)value;
        const std::string t = d->databaseSelectList();
        w->len = (int64_t)t.size();
        if (w->buf && w->cap > 0) std::memcpy(w->buf, t.data(), (size_t)std::min<int64_t>(w->cap, w->len));
        return 0;
    }
    case ZOI_BLOCKOK: *(int32_t*)value = blockReadable(d) ? 1 : 0; return 0;
    case ZOI_BLKTHREADS: *(int32_t*)value = blockThreads(); return 0;
    case ZOI_NVARS: *(int32_t*)value = (int32_t)d->cols.size(); return 0;
    case ZOI_MEMTYPE: std::memcpy(value, d->data && d->data->layout().view ? "VIEW    " : "DATA    ", 8); return 0;
    case ZOI_LIBCOUNT: *(int32_t*)value = 1; return 0;
    case ZOI_DBIXOE: *(ZDBIXOE**)value = d->dbAccess; return 0;
    case ZOI_DBTABLE: {
        auto* t = (ZDBTEXT*)value;
        const bool known = d->lib.engine == Engine::Teradata && d->mode == OpenMode::Input && d->data;
        const std::string* name = known ? &d->data->layout().sourceTable : nullptr;
        t->text = name ? name->data() : nullptr;
        t->len = name ? (int64_t)name->size() : 0;
        return 0;
    }
    case ZOI_SQLGEN: {
        db::Connection c;
        *(int32_t*)value = d->lib.engine == Engine::Teradata && db::teradataLibrary(d->lib.ref, &c)
                               ? db::sqlgenerationCode(c)
                               : 0;
        return 0;
    }
    case ZOI_DSFLAGS:
    case ZOI_GENMAX:
    case ZOI_GENNUM:
    case ZOI_OPENKIND: *(int32_t*)value = 0; return 0;
    case ZOI_DBMS: *(int32_t*)value = d->lib.engine == Engine::Teradata ? 1 : 0; return 0;
    case ZOI_DBCONNSTR:
    case ZOI_DBCONNOPT:
    case ZOI_DBSCHEMA:
    case ZOI_DBOPTION:
    case ZOI_DBCONNOPTMASK: return db::teradataInfo(d->lib.ref, code, value);
    case ZOI_LABEL: {
        const std::string& l = d->mode == OpenMode::Input ? d->data->layout().label : d->layout.label;
        putCounted<ZCOUNTED256>(value, l);
        return 0;
    }
    default:
        return ZST_BADARG;
    }
}

// xoattr: every attribute this host knows answers 0.
int h_oattr(ZDATASET* ds, int) { return datasetOf(ds) ? 0 : ZST_BADARG; }

// xodscmp: compare a data set with the training data.
int h_odscmp(ZDATASET* a, ZDATASET* b) {
    Dataset* x = datasetOf(a);
    Dataset* y = datasetOf(b);
    if (!x || !y) return 1;
    int r = 0;
    for (const Column& c : x->cols) {
        int k = y->findColumn(c.name);
        if (!k) continue;
        const Column& o = y->cols[(size_t)k - 1];
        if (o.type != c.type) return 1;
        if (o.length != c.length || formatText(o.format) != formatText(c.format)) r = 2;
    }
    return r;
}

// xobygrp: the next BY group.
int h_obygrp(ZDATASET* ds) {
    Dataset* d = datasetOf(ds);
    return d ? d->nextGroup() : 0;
}

// xoreqnew: match an input data set to the training data's current BY group.
int h_oreqnew(ZDATASET* train, ZDATASET* in, void*) {
    Dataset* t = datasetOf(train);
    Dataset* d = datasetOf(in);
    if (!t || !d || d->mode != OpenMode::Input) return 3;
    if (t->by.empty() || t->bystate != 1) {
        d->bystate = 0;
        d->gbeg = d->first;
        d->gend = d->last;
        d->rewind();
        return 0;
    }
    std::vector<int> cols;
    for (int b : t->by) {
        const Column& tc = t->cols[(size_t)b];
        int k = d->findColumn(tc.name);
        if (!k) return 1;
        if (d->cols[(size_t)k - 1].type != tc.type) return 2;
        cols.push_back(k - 1);
    }
    const uint8_t* key = t->recordAt(t->gbeg);
    auto same = [&](const uint8_t* r) {
        for (size_t i = 0; i < cols.size(); ++i) {
            const Column& tc = t->cols[(size_t)t->by[i]];
            const Column& c = d->cols[(size_t)cols[i]];
            if (c.type == 1) {
                double x, y;
                std::memcpy(&x, key + tc.offset, 8);
                std::memcpy(&y, r + c.offset, 8);
                bool mx = std::isnan(x), my = std::isnan(y);
                if (mx != my || (mx && zavmiss::rank(x) != zavmiss::rank(y)) || (!mx && x != y)) return false;
            } else {
                std::string_view a(reinterpret_cast<const char*>(key) + tc.offset, (size_t)tc.length);
                std::string_view b(reinterpret_cast<const char*>(r) + c.offset, (size_t)c.length);
                if (trimBlanks(a) != trimBlanks(b)) return false;
            }
        }
        return true;
    };
    int64_t s = d->first;
    while (s < d->last && !(same(d->recordAt(s)) && (!d->where || d->where->matches(d->recordAt(s))))) ++s;
    if (s >= d->last) return 3;
    int64_t e = s + 1;
    while (e < d->last && same(d->recordAt(e))) ++e;
    d->gbeg = s;
    d->gend = e;
    d->bystate = 1;
    d->rewind();
    return 0;
}

// xoblkopen: open a block read.
int h_oblkopen(ZDATASET* ds, ZBLKREQ* r) { return blockOpen(ds, r); }
// xoblkrun: run a block read.
int h_oblkrun(ZBLKREQ* r, void* ctx) { return blockRun(r, ctx); }
// xoblkend: release a block read.
int h_oblkend(ZBLKREQ* r) { return blockEnd(r); }

// xtrans: the WHERE= clause as SQL text in the caller's allocator.
int h_trans(ZDATASET* ds, void* where, ZALLOC* a, char** text, int* len) {
    if (text) *text = nullptr;
    if (len) *len = 0;
    if (!datasetOf(ds) || !text || !len || !a) return ZST_BADARG;
    if (!where) return 0;
    std::string s = static_cast<WhereClause*>(where)->sqlText();
    char* p = (char*)allocate(a, s.size() + 1, 0x3004);
    if (!p) return VQ_NOMEM;
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = 0;
    *text = p;
    *len = (int)s.size();
    return 0;
}

// xoopenrec: open a data set by name record.
int h_oopenrec(ZDSNAMEREC* r, ZDATASET** out) {
    if (out) *out = nullptr;
    if (!r || !out || r->memlen > 32) return ZST_BADARG;
    DataSetName n;
    n.libref = upperName(trimBlanks(std::string_view(r->libref, 8)));
    if (n.libref.empty()) n.libref = "WORK";
    n.member = upperName(trimBlanks(std::string_view(r->member, r->memlen)));
    if (!validLibref(n.libref) || !validMember(n.member)) return ZST_BADNAME;
    std::string e;
    ZDATASET* ds = openDataSet(n, r->mode == 2 ? OpenMode::Output : OpenMode::Input, DataSetOptions{}, &e);
    if (!ds) {
        theLog().write("%1z" + e);
        return ZST_NOTFOUND;
    }
    *out = ds;
    return 0;
}

// xorel: release (close) a data set.
int h_orel(ZDATASET* ds) {
    if (!datasetOf(ds)) return ZST_BADARG;
    std::string e;
    if (!closeDataSet(ds, true, &e)) {
        theLog().write("%1z" + e);
        return ZST_WRITEERR;
    }
    return 0;
}

ZRTDATA g_table = {
    h_vallvr, h_vsele, h_vfind, h_vname, h_vnamei, h_vflags, h_vlcount, h_vlget, h_vfmtlist,
    h_vgeti, h_vgetd, h_vgete, h_XVGET, h_vgett,
    h_vputi, h_vputd, h_vpute, h_XVPUT, h_vputt,
    h_orewind, h_onext, h_oread, h_oiostat, h_omode, h_OADD, h_oinfo, h_oattr, h_odscmp, h_obygrp, h_oreqnew,
    h_oblkopen, h_oblkrun, h_oblkend,
    h_trans, h_oopenrec, h_orel,
};

}  // namespace

// The ZRT_DATA sub-table.
ZRTDATA* dataTable() { return &g_table; }

}  // namespace zavh::data
