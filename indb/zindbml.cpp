// The likelihood preparation of the push-down driver.
#include "indb/zindbml.h"

#include "frame/state/zstate.h"
#include "indb/zindbset.h"
#include "indb/zmdesc.h"
#include "pushdown/korvapush/korpush.h"
#include "results/lsqfit.h"
#include "zav/calls.h"
#include "zav/qrywright.h"

// Relies on zindbprep having set c->effstat and, through zindbcount, c->total before the call.
int zindbprepml(ZSTATE* st, ZINDB* c, const ZINDBFIT* fit) {
    auto* o = static_cast<KORPUSHOBJ*>(c->korvaobj);
    auto* md = static_cast<ZMDESC*>(st->mdobj);
    if (!o || !o->count || !o->prep || !o->parm || !o->inst || !md) return 1;
    // The object reads and writes the database's count of parameters through the fit's cells.
    if (fit->nparms > 0 && fit->nparms != c->total) {
        xlogf("%1zINDB: The database counts %d parameters, the fit gives %lld.", (int)c->total, (long long)fit->nparms);
        return 1;
    }
    // One status character per term: its effect's.
    int32_t nterms = 0;
    for (const ZMDTERM* t = md->first; t; t = t->next) ++nterms;
    // The extra zeroed byte ends the string, also when there are no terms.
    auto* status = static_cast<char*>(poolAlloc(c->pool, (size_t)nterms + 1, VQPOOL_ZERO));
    if (!status) return 1;
    int32_t i = 0;
    // Status follows term order but is looked up by effect: if effect 0 is the intercept, the
    // first term has colnum 1 and status[0] tells whether effect 1 is in the model.
    for (const ZMDTERM* t = md->first; t; t = t->next, ++i) status[i] = zinmodel(c->effstat, t->colnum) ? '1' : '2';
    o->termstatus = status;
    o->modelkind = st->nominal ? KORPUSH_GLOGIT : KORPUSH_CUMULATIVE;
    KORPUSHPARM* p = o->parm;
    p->p = c->total;
    p->x = fit->parms;
    p->f = fit->objective;
    p->g = fit->gradient;
    p->h = fit->matrix;
    o->inst->mdesc = md;
    o->inst->table = c->table;
    o->inst->tablelen = c->tablelen;
    // Preparation runs only after a successful count; the journals are logged either way.
    int rc = o->count(o);
    if (rc == 0) rc = o->prep(o);
    zindblog(o, 0);
    return rc == 0 ? 0 : 1;
}
