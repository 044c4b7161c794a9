// rsqpush: the extension's exports, its objects and the table-function path (rsqpush.h).
//
// RSQINFO: 16 int32 header words (0 the caller's word 0, 1 1 for an interval target, 2 the
// caller's word 2, 3 m, 4 n), m int32 slots holding the level counts of the class variables
// among the inputs in list order (the rest zero), zero bytes up to a multiple of 8, then n
// widths, n lower bounds and n fill values (doubles).
//
// The query: with tab1([_frq, ][_wgt,]_vrs) as (select <frequency>, <weight>, zav_tovbs(<the
// inputs>, <the target>) from <table> where "y" is not null [and <WHERE>]) select * from TABLE(
// zav_peltor2(1, <values>, tab1._frq | 1., tab1._wgt | 1., tab1._vrs)) as tf1(ampnum, nresult,
// res); a class value is its level number, the reference level's for any other level.
#include "pushdown/rsqpush/rsqpush.h"
#include "pushdown/rsqpush/rsqparts.h"

#include <cstring>
#include <string>
#include <vector>

#include "frame/support/vercon.h"
#include "indb/zmdesc.h"
#include "indb/zsqlconn.h"
#include "pushdown/frame/pushframe.h"
#include "pushdown/frame/pushquery.h"
#include "zav/image.h"
#include "zav/sqlquote.h"

namespace rsq {

std::u16string integer(int64_t x) {
    std::string s = std::to_string(x);
    return std::u16string(s.begin(), s.end());
}

std::u16string quoted(const ZVARNODE* v) { return zsqlQuoted(std::u16string_view(v->name, (size_t)v->namelen), u'"'); }

}  // namespace rsq

using rsq::integer;
using rsq::quoted;

void rsqpushflags(RSQPUSHOBJ* o) {
    for (const ZVARNODE* v = o->mdesc->vartab->first; v; v = v->next) {
        if (v->role == ZVR_FREQ) o->flags[RF_FREQ] = 1;
        else if (v->role == ZVR_WEIGHT) o->flags[RF_WEIGHT] = 1;
        else if (v->role == ZVR_INPUT || v->role == ZVR_TARGET) {
            if (v->levelkind == ZVL_INTERVAL || (v->levelkind == ZVL_CLASS && v->valuekind == 1)) o->flags[RF_NUMERIC] = 1;
            if (v->levelkind == ZVL_CLASS && v->valuekind == 0) o->flags[RF_CHARACTER] = 1;
        }
    }
}

RSQRESROW* rsqpushrowstart(RSQPUSHOBJ* o) {
    RSQRESROW* r = o->row;
    r->bound = r->buffer;
    r->byteorder = o->inst->stmt->byteorder;
    return r;
}

int rsqpushopen(RSQPUSHOBJ* o) {
    if (pushopen(o->inst, o->mdesc, o->conn, o->openreq, "rsqpush")) return 1;
    rsqpushflags(o);
    return 0;
}

int rsqpushcase(QWINST* q, const ZVARNODE* v, bool target) {
    const ZVARSTAT* s = v->stats;
    if (!s || s->nlevels < 1 || !s->levels) return pushfail(q, "A class variable of rsqpush has no levels.");
    const int32_t r = s->reflevel ? *s->reflevel : -1;
    if (s->nlevels == 1 && r == 0) return pushappend(q, u" 0.0");
    if (pushcase(q, v)) return 1;
    std::u16string w;
    for (int32_t i = 0; i < s->nlevels; ++i) {
        if (i == r) continue;
        w += u" when  " + pushlevel(s, i) + u" then " + integer(target && i > r && r >= 0 ? i - 1 : i) + u".0";
    }
    w += target || r < 0 || r >= s->nlevels ? u" end" : u" else " + integer(r) + u".0 end";
    return pushappend(q, w);
}

namespace {

constexpr int kSlots = 15;

int rsqpushfree(RSQPUSHOBJ* o) {
    if (!o) return 0;
    pushobjend(o->ext, &o->inst, o->pool);
    return 0;
}

// The inputs (the first ninputs variables of the list, weight and frequency skipped) and the
// target (the variable after them).
bool inputsAndTarget(const RSQPUSHOBJ* o, std::vector<const ZVARNODE*>* in, const ZVARNODE** target) {
    *target = nullptr;
    for (const ZVARNODE* v = o->mdesc->vartab->first; v; v = v->next) {
        if (v->role == ZVR_FREQ || v->role == ZVR_WEIGHT) continue;
        if ((int32_t)in->size() < o->ninputs) in->push_back(v);
        else {
            *target = v;
            break;
        }
    }
    return *target && (int32_t)in->size() == o->ninputs;
}

void put32(uint8_t* p, int32_t v, bool swap) {
    std::memcpy(p, &v, 4);
    if (swap) pushswap(p, 4);
}

// The blob, uploaded into zav_pr2Info and read by zav_buildvars.
int rsqpushinfo(RSQPUSHOBJ* o, const std::vector<const ZVARNODE*>& in) {
    QWINST* q = o->inst;
    if (o->m < 0 || o->n < 0 || (o->n > 0 && (!o->lower || !o->widths || !o->fills)))
        return pushfail(q, "rsqpush was given no level-count slots or arrays for its inputs.");
    const int64_t head = (64 + 4 * (int64_t)o->m + 7) / 8 * 8, size = head + 24 * (int64_t)o->n;
    if (size > RSQPUSH_BLOBMAX)
        return pushfail(q, "The variable information is " + std::to_string(size) + " bytes; zav_pr2Info holds at most " +
                               std::to_string(RSQPUSH_BLOBMAX) + ".");
    VQPOOL* pool = pushpool();
    if (!pool) return pushfail(q, "rsqpush is out of memory.");
    auto* blob = static_cast<uint8_t*>(poolAlloc(pool, (size_t)size, VQPOOL_ZERO));
    int rc = 1;
    if (!blob) {
        pushfail(q, "rsqpush is out of memory.");
    } else {
        const bool swap = o->byteorder != 0;
        put32(blob, o->hdr0, swap);
        put32(blob + 4, o->targetkind == 'V' ? 1 : 0, swap);
        put32(blob + 8, o->hdr2, swap);
        put32(blob + 12, o->m, swap);
        put32(blob + 16, o->n, swap);
        int32_t slot = 0;
        for (const ZVARNODE* v : in)
            if (v->levelkind == ZVL_CLASS && slot < o->m) put32(blob + 64 + 4 * slot++, v->stats ? v->stats->nlevels : 0, swap);
        for (int32_t k = 0; k < o->n; ++k) {
            const double x[3] = {o->widths[k], o->lower[k], o->fills[k]};
            for (int a = 0; a < 3; ++a) {
                double d = x[a];
                if (swap) d = pushgetd(&d);
                std::memcpy(blob + head + 8 * ((int64_t)a * o->n + k), &d, 8);
            }
        }
        PUSHUPLOAD u{};
        u.create = u"create volatile table zav_pr2Info(cc blob(256000), idd integer) primary index(idd) on commit "
                   u"preserve rows;";
        u.insert = u"insert into zav_pr2Info values(?,?);";
        u.read = u"sel zav_buildvars(\"cc\",1) from zav_pr2Info where idd=1;";
        u.table = nullptr;
        u.keyfirst = 0;
        u.capacity = RSQPUSH_BLOBMAX;
        rc = pushupload(q, u, blob, size, nullptr);
    }
    poolDestroy(pool);
    return rc;
}


// The row callback: the vector's checks, then the caller's callback.
int rsqpushrow(void* ctx, int64_t rownum) {
    auto* o = static_cast<RSQPUSHOBJ*>(ctx);
    QWINST* q = o->inst;
    const QWSTMT* s = q->stmt;
    RSQRESROW* r = rsqpushrowstart(o);
    if (s->ncols < 3) return pushfail(q, "The result of zav_peltor2 has fewer than 3 columns.");
    for (int i = 1; i <= 3; ++i)
        if (s->collen[i] < 0) return pushfail(q, "A result row of zav_peltor2 has a NULL in column " + std::to_string(i) + ".");
    if (s->collen[3] > r->size)
        return pushfail(q, "A result row of zav_peltor2 is " + std::to_string(s->collen[3]) + " bytes; the row record holds " +
                               std::to_string(r->size) + ".");
    if (r->nresult < 0 || s->collen[3] != 8 * (int64_t)r->nresult + 80)
        return pushfail(q, "A result row of zav_peltor2 is " + std::to_string(s->collen[3]) + " bytes, not 80 and " +
                               std::to_string(r->nresult) + " doubles.");
    return o->rowfn ? o->rowfn(r, r->nresult, rownum) : 0;
}

// The query and its rows.
int rsqpushqry(RSQPUSHOBJ* o, const std::vector<const ZVARNODE*>& in, const ZVARNODE* target) {
    QWINST* q = o->inst;
    const ZVARTAB* t = o->mdesc->vartab;
    if (!o->row || !o->row->buffer || o->row->size <= 80) return pushfail(q, "rsqpush was given no row record.");
    o->row->caller = o->caller;
    q->quiet = o->showsql == 0 ? 1 : 0;
    if (qwBegin(q)) return 1;
    std::u16string w = u" with tab1(";
    if (t->freq) w += u"_frq, ";
    if (t->weight) w += u"_wgt,";
    w += u"_vrs) as (select ";
    if (t->freq) w += u"cast(cast(" + quoted(t->freq) + u" as integer) as float) as _frq, ";
    if (t->weight) w += quoted(t->weight) + u" as _wgt, ";
    if (pushappend(q, w)) return 1;
    const int32_t nvalues = (int32_t)in.size() + 1;
    PUSHPACK pack{};
    if (pushpackbegin(&pack, q, nvalues, true)) return 1;
    bool castDone = false;   // the group's first interval value was cast to float
    auto value = [&](const ZVARNODE* v, bool isTarget) {
        if (pack.count % QW_GROUP == 0) castDone = false;   // each group starts the cast rule anew
        if (pushpacknext(&pack)) return 1;
        if (v->levelkind == ZVL_CLASS) return rsqpushcase(q, v, isTarget);
        if (v->levelkind != ZVL_INTERVAL) return pushfail(q, "rsqpush takes class and interval variables only.");
        // The first interval value of a group is cast to float.
        if (!castDone) {
            castDone = true;
            return pushappend(q, u" cast( " + quoted(v) + u" as float)");
        }
        return qwColumn(q, v);
    };
    for (const ZVARNODE* v : in)
        if (value(v, false)) return 1;
    if (value(target, true) || pushpackend(&pack)) return 1;
    if (qwClause(q, QW_CLAUSE_TABLE)) return pushfail(q, "rsqpush was given no table.");
    w = u"where " + quoted(target) + u" is not null";
    if (o->where && o->wherelen > 0) w += u" and (" + std::u16string(o->where, (size_t)o->wherelen) + u")";
    w += u") select * from TABLE( zav_peltor2(1," + integer(nvalues) + u",";
    w += t->freq ? u"tab1._frq," : u"1.,";
    w += t->weight ? u"tab1._wgt, " : u"1.,";
    w += u"tab1._vrs))as tf1(ampnum,nresult,res);";
    if (pushappend(q, w)) return 1;
    const PUSHCOL cols[3] = {{QWB_INTRESULT, QWS_INTEGER, &o->row->ampnum, 4},
                             {QWB_INTRESULT, QWS_INTEGER, &o->row->nresult, 4},
                             {QWB_BINARY, QWS_VARBINARY, o->row->buffer, o->row->size}};
    return pushquery(q, QWM_QUERY3, cols, rsqpushrow, o, "rsqpush");
}

// The table-function path: blob, read, query; zav_pr2Info goes on every path.
int rsqpushexec(RSQPUSHOBJ* o) {
    if (!o || !o->inst) return 1;
    QWINST* q = o->inst;
    if (rsqpushopen(o)) return 1;
    std::vector<const ZVARNODE*> in;
    const ZVARNODE* target = nullptr;
    if (!inputsAndTarget(o, &in, &target)) return pushfail(q, "rsqpush found no target after its inputs.");
    int rc = rsqpushinfo(o, in) || rsqpushqry(o, in, target) ? 1 : 0;
    if (dbsVolatile(q->stmt, u"zav_pr2Info", 11)) rc = 1;
    return rc;
}


RSQPUSHOBJ* rsqpushnew(void** ext, ZSQLCONN* conn) {
    auto* o = pushobjnew<RSQPUSHOBJ>(ext, conn);
    if (!o) return nullptr;
    o->byteorder = o->inst->stmt ? o->inst->stmt->byteorder : 0;
    o->exec = rsqpushexec;
    o->sums = rsqpushsums;
    o->free = rsqpushfree;
    pushobjborn(ext);
    return o;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void** rsqpush(void*, VQJOURNAL* sink) {
    return pushextnew(sink, kSlots, RSQPUSH_EXT_NEW, reinterpret_cast<void*>(&rsqpushnew), PUSH_NOQRYWRIGHT);
}

extern "C" __attribute__((visibility("default"))) void vqvercn1(void* record) {
    const ZVERCON v = zmakevercon("rsqpush", "EXTENSION RSQPUSH in-database R-square sums");
    std::memcpy(record, &v, sizeof v);
}
