// tirnpush's query over zav_tirn and its row callback.
//
//   with tab1([frq, ][wgt, ][vfmt, ][vf, ][vc]) as ( select <frequency, weight, the
//   formatted class values, the numeric values, the character values> from <table> [where ..] )
//   select * from table(zav_tirn(0, frq | 1., wgt | 1., 1, vfmt | null, vc | null, vf | null
//   [,1])) as tf1(oType, oAmp, oName, oLevel, orLevel, ofreq, omiss, oMaxx, oMinx, oSumx,
//   oSumxx, oSumxxx, oSumxxxx) order by oType, oName;
//
// The lists come from qrywright: kind 6 the formatted class variables, kind 2 the numeric
// variables (packed by zav_tovbs), kind 3 the character class variables, each in the order of
// the variable table's list.
#include "pushdown/tirnpush/tirnquery.h"

#include <string>
#include <vector>

#include "indb/zmdesc.h"
#include "indb/zsqlconn.h"
#include "pushdown/frame/pushframe.h"
#include "pushdown/frame/pushquery.h"
#include "zav/sqlquote.h"

namespace {

// A variable's name as a quoted name.
std::u16string quoted(const ZVARNODE* v) {
    return zsqlQuoted(std::u16string_view(v->name, (size_t)v->namelen), u'"');
}

// The row callback: the lengths into the row record, then the caller's callback.
int tirnpushrow(void* ctx, int64_t rownum) {
    auto* o = static_cast<TIRNPUSHOBJ*>(ctx);
    const QWSTMT* s = o->inst->stmt;
    TIRNROW* r = o->row;
    // Result columns by number: 1 oType, 2 oAmp, 3 oName, 4 oLevel, 5 orLevel, 6 ofreq, 7 omiss,
    // 8 oMaxx, 9 oMinx, 10-13 the sums; the row record's lengths are in its own order.
    static const int kColumnOf[13] = {6, 7, 9, 8, 10, 11, 12, 13, 1, 3, 4, 5, 2};
    for (int k = 0; k < 13; ++k) {
        int col = kColumnOf[k];
        r->len[k] = col <= s->ncols ? (int32_t)s->collen[col] : -1;
    }
    if (r->len[TL_TYPE] <= 0) return 1;
    return o->rowfn ? o->rowfn(r, rownum) : 0;
}

// The numeric inputs and targets (intervals and numeric class variables) packed in zav_tovbs
// calls of QW_GROUP values, joined by zav_joinvbs when there are more: the list qrywright's
// numeric expression list writes, each column as a double through zav_float rather than cast
// through text on the server.
int numberList(QWINST* q, const ZVARTAB* t) {
    std::vector<const ZVARNODE*> vars;
    for (const ZVARNODE* v = t->first; v; v = v->next)
        if ((v->role == ZVR_INPUT || v->role == ZVR_TARGET) &&
            (v->levelkind == ZVL_INTERVAL || (v->levelkind == ZVL_CLASS && v->valuekind == 1))) {
            if (!v->name || v->namelen <= 0) return 1;
            vars.push_back(v);
        }
    if (vars.empty()) return pushappend(q, u" null");
    const bool joined = vars.size() > (size_t)QW_GROUP;
    if ((joined && pushappend(q, u"zav_joinvbs( ")) || pushappend(q, u"zav_tovbs(")) return 1;
    for (size_t i = 0; i < vars.size(); ++i) {
        if (i > 0 && pushappend(q, i % (size_t)QW_GROUP == 0 ? u"), zav_tovbs(" : u", ")) return 1;
        if (pushnumber(q, vars[i])) return 1;
    }
    return pushappend(q, joined ? u"))" : u")");
}

}  // namespace

int tirnpushqry(TIRNPUSHOBJ* o) {
    QWINST* q = o->inst;
    TIRNROW* r = o->row;
    const ZVARTAB* t = o->mdesc->vartab;
    const bool fmt = o->flags[TF_FORMATTED], frq = o->flags[TF_FREQ], num = o->flags[TF_NUMERIC],
               chr = o->flags[TF_CHARACTER], wgt = o->flags[TF_WEIGHT];
    r->caller = o->caller;
    pushquiet(q, o->notelevel);

    // The columns of the row record.
    const PUSHCOL cols[13] = {{QWB_CHAR, QWS_CHAR, r->oType, 2},        {QWB_INTRESULT, QWS_INTEGER, &r->oAmp, 4},
                          {QWB_CHAR, QWS_CHAR, r->oName, 33},       {QWB_CHAR, QWS_CHAR, r->oLevel, 257},
                          {QWB_CHAR, QWS_CHAR, r->orLevel, 257},    {QWB_DOUBLE, QWS_DOUBLE, &r->ofreq, 8},
                          {QWB_DOUBLE, QWS_DOUBLE, &r->omiss, 8},   {QWB_DOUBLE, QWS_DOUBLE, &r->oMaxx, 8},
                          {QWB_DOUBLE, QWS_DOUBLE, &r->oMinx, 8},   {QWB_DOUBLE, QWS_DOUBLE, &r->oSumx, 8},
                          {QWB_DOUBLE, QWS_DOUBLE, &r->oSumxx, 8},  {QWB_DOUBLE, QWS_DOUBLE, &r->oSumxxx, 8},
                          {QWB_DOUBLE, QWS_DOUBLE, &r->oSumxxxx, 8}};

    if (qwBegin(q)) return 1;
    std::u16string w = u" with tab1(";
    if (frq) w += u"frq, ";
    if (wgt) w += u"wgt, ";
    if (fmt) w += num || chr ? u"vfmt, " : u"vfmt";
    if (num) w += chr ? u"vf, " : u"vf";
    if (chr) w += u"vc ";
    w += u") ";
    w += u" as ( select ";
    if (frq) w += u" syslib.zav_float(" + quoted(t->freq) + u") as \"frq\", ";
    if (wgt) w += u" syslib.zav_float(" + quoted(t->weight) + u") as \"wgt\", ";
    if (pushappend(q, w)) return 1;
    if (fmt) {
        QWEXPRSPEC none{};
        if (qwExprList(q, &none, 6)) return pushfail(q, "The formatted values cannot be listed.");
        if (pushappend(q, num || chr ? u" as vfmt,  " : u" as vfmt  ")) return 1;
    }
    if (num) {
        if (numberList(q, t)) return pushfail(q, "The numeric values cannot be listed.");
        if (pushappend(q, chr ? u" as vf,  " : u" as vf ")) return 1;
    }
    if (chr) {
        QWEXPRSPEC spec{};
        spec.mdesc = o->mdesc;
        if (qwExprList(q, &spec, 3)) return pushfail(q, "The character values cannot be listed.");
        if (pushappend(q, u" as vc ")) return 1;
    }
    if (o->where && o->wherelen > 0 &&
        pushappend(q, u" where " + std::u16string(o->where, (size_t)o->wherelen)))
        return 1;
    if (qwClause(q, QW_CLAUSE_TABLE)) return pushfail(q, "tirnpush was given no table to summarize.");
    w = u" ) select *  from table(zav_tirn(0, ";
    w += frq ? u"\"tab1\".\"frq\" ," : u" 1., ";
    w += wgt ? u" \"tab1\".\"wgt\" ," : u" 1., ";
    w += u" 1, ";
    w += fmt ? u" \"tab1\".\"vfmt\" ," : u" null, ";
    w += chr ? u" \"tab1\".\"vc\", " : u" null, ";
    w += num ? u" \"tab1\".\"vf\"" : u" null";
    w += pushencclass(o->conn ? o->conn->encid : 0) ? u",1))" : u"))";
    w += u" as tf1(oType, oAmp, oName, oLevel,  orLevel, ofreq, omiss, oMaxx, oMinx, oSumx, oSumxx, oSumxxx, "
         u"oSumxxxx) order by oType, oName;";
    if (pushappend(q, w)) return 1;
    return pushquery(q, QWM_DEFER, cols, tirnpushrow, o, "tirnpush");
}
