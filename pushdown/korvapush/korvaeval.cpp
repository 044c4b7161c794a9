// korvapush's evaluations: the blob of the current parameters into zav_korInfo, the kept
// zav_korva query, and the units' result rows added into the caller's arrays.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "pushdown/frame/pushframe.h"
#include "pushdown/korvapush/korterms.h"
#include "pushdown/korvapush/korvapush.h"

namespace {

constexpr int64_t kInfoCapacity = 60000;   // the blob column of zav_korInfo

// A result row: the sums, a gradient fragment or a Hessian fragment.
int korvapushrow(void* ctx, int64_t) {
    auto* obj = static_cast<KORPUSHOBJ*>(ctx);
    QWINST* q = obj->inst;
    KORPUSHPARM* parm = obj->parm;
    PUSHROW r;
    if (pushrowread(q, obj->res, obj->bufsize, obj->swap, &r)) return 1;
    const int64_t p = parm->p;
    switch (r.kind) {
    case KORPUSH_ROW_SUMS:
        if (r.n < 3) return pushfail(q, "A result row of the likelihood holds fewer than 3 sums.");
        *parm->f += pushrowd(r, 0);
        parm->total += pushrowd(r, 1);
        parm->correct += pushrowd(r, 2);
        return 0;
    case KORPUSH_ROW_GRADIENT:
        return obj->mode >= KORPUSH_FG && parm->g ? pushrowadd(q, r, parm->g, p) : 0;
    case KORPUSH_ROW_HESSIAN:
        return obj->mode == KORPUSH_FGH && parm->h ? pushrowadd(q, r, parm->h, p * (p + 1) / 2) : 0;
    case KORPUSH_ROW_EXTREMES:
        // Per group of four: the least, the greatest, the least, the greatest.
        if (!obj->extremes) return 0;
        if (r.n != obj->nextremes) return pushfail(q, "A result row of extremes holds " + std::to_string(r.n) + " values, not " +
                                                          std::to_string(obj->nextremes) + ".");
        for (int32_t i = 0; i < r.n; ++i) {
            const double v = pushrowd(r, i);
            double& x = obj->extremes[i];
            x = i % 2 == 0 ? std::min(x, v) : std::max(x, v);
        }
        return 0;
    default:
        return pushfail(q, "A result row of the likelihood is of kind " + std::to_string(r.kind) + ", which is not known.");
    }
}

// Run the kept query (never shown: it is the same at every evaluation) and add up its rows;
// afterwards the texts are shown again as the note level asks.
int korvapushrun(KORPUSHOBJ* obj) {
    QWINST* q = obj->inst;
    q->quiet = 1;
    const char16_t* text = obj->query;
    if (dbsExecText(q->stmt, QWM_QUERY5, &text) != 0) return 1;
    pushbindrows(q->stmt, &obj->ampnum, &obj->vtype, &obj->offset, &obj->fragnum, obj->res, obj->bufsize, korvapushrow,
                 obj);
    const int rc = dbsFetchAll(q->stmt);
    q->stmt->rowfn = nullptr;
    q->stmt->ctx = nullptr;
    if (rc != 0) return 1;
    pushquiet(q, obj->notelevel);
    return 0;
}

// One evaluation in mode.
int evaluate(KORPUSHOBJ* obj, int32_t mode) {
    KORPUSHPARM* parm = obj->parm;
    if (!obj->prepared || !parm->f || !parm->x) return pushfail(obj->inst, "The object is not prepared for an evaluation.");
    obj->mode = mode;
    *parm->f = 0;
    parm->total = parm->correct = 0;
    const size_t p = (size_t)parm->p;
    if (mode >= KORPUSH_FG && parm->g) std::fill(parm->g, parm->g + p, 0.0);
    if (mode == KORPUSH_FGH && parm->h) std::fill(parm->h, parm->h + p * (p + 1) / 2, 0.0);
    for (int32_t i = 0; obj->extremes && i < obj->nextremes; ++i) obj->extremes[i] = i % 2 == 0 ? HUGE_VAL : -HUGE_VAL;
    if (korvapushsend(obj, false)) return 1;
    return korvapushrun(obj);
}

}  // namespace

int korvapushfeed(int64_t token, void* ctx, const void** data, int64_t* length) {
    return pushfeed(token, ctx, data, length);
}

// The blob of the current parameters into zav_korInfo: with create the table is made first
// (the preparation), else its row is replaced (an evaluation).
int korvapushsend(KORPUSHOBJ* obj, bool create) {
    if (korvapushblob(obj, obj->mode) != 0)
        return pushfail(obj->inst, "The information for the database is " + std::to_string(obj->blobsize) +
                                       " bytes; its buffer holds " + std::to_string(obj->bufsize) + ".");
    PUSHUPLOAD u{};
    u.create = create ? u"create volatile table zav_korInfo (\"weights\" Blob(60000), \"idd\" integer not null) no primary "
                        u"Index on commit preserve rows;"
                      : u"delete from zav_korInfo all";
    u.insert = u"insert into zav_korInfo values(?,?);";
    u.read = u"sel zav_buildvars(\"weights\",1) from zav_korInfo where idd=1;";
    u.table = nullptr;   // kept for the later evaluations
    u.keyfirst = 0;
    u.capacity = kInfoCapacity;
    return pushupload(obj->inst, u, obj->blob, obj->blobsize, korvapushfeed);
}

int korvapushf(KORPUSHOBJ* obj) { return evaluate(obj, KORPUSH_F); }
int korvapushfg(KORPUSHOBJ* obj) { return evaluate(obj, KORPUSH_FG); }
int korvapushfgh(KORPUSHOBJ* obj) { return evaluate(obj, KORPUSH_FGH); }
