// The push-down driver: the usability check, the model checks with their notes, and the
// in-database context. Every failure after the model checks is silent and releases all that
// was made: the step then runs its passes in the procedure.
#include "indb/zindbset.h"

#include <cstring>

#include "design/desrec.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"
#include "frame/support/capture.h"
#include "indb/wide.h"
#include "indb/zindbls.h"
#include "indb/zindbml.h"
#include "indb/zsqlconn.h"
#include "indb/zsqluse.h"
#include "pushdown/korvapush/korpush.h"
#include "pushdown/lsqpush/lsqpush.h"

namespace {

// Create slots of the push-down extensions.
constexpr int kKorvaCreate = 13, kLsqCreate = 14;
using PUSHNEW = void* (*)(void** ext, ZSQLCONN* conn);

// Refuse the model: its note (when it has one), then the closing note.
int refuse(const char* note) {
    if (note) xlogf("%3z INDB: %s", note);
    xlogf("%3z INDB: Proc korva will not continue with SQL.");
    return 1;
}

// The target's entry in the catalog: 1 interval, 2 class (with its used level count), 0 none.
int targetKind(ZSTATE* st, int32_t* usedLevels) {
    auto* cat = static_cast<ZQMARENA*>(st->catalog);
    const ZVARDESC* t = st->target ? st->target->vdesc : nullptr;
    if (!cat || !t) return 0;
    if (zqmfind(cat, t->name, t->namelen, 2)) return 1;
    auto* c = static_cast<ZQMCLSENT*>(zqmfind(cat, t->name, t->namelen, 1));
    if (!c) return 0;
    const int32_t k = c->rec.nlevels, r = c->rec.exclevel;
    *usedLevels = (r >= 0 && r < k) ? k - 1 : k;
    return 2;
}

// The model checks, in order: 0 accepted, 1 refused (with the notes).
int modelChecks(ZSTATE* st, int32_t* nresp, bool* lsq) {
    const ZDESREC* d = st->desctx.design;
    int32_t withVariables = 0;
    for (int32_t i = 0; d && i < d->nmeff; ++i) withVariables += d->meff[i].mencont + d->meff[i].menclass > 0;
    if (!st->target || withVariables == 0) return refuse("A model of the intercept alone is fitted by the procedure.");
    int32_t used = 0;
    const int kind = targetKind(st, &used);
    if (kind == 0)
        return refuse(st->catalog ? "The target is in neither table of the TIRNCAT= catalog."
                                  : "The passes in the database need the summary catalog of TIRNCAT=.");
    // The database's query covers the whole table: each BY group's passes run in the procedure.
    if (st->nbyvars > 0) return refuse("BY groups are fitted by the procedure, each on its own rows.");
    *lsq = kind == 1;
    *nresp = *lsq ? 1 : used - 1;
    if (st->noint) return refuse("No intercept option - is not yet supported");
    if (st->noscaling) return refuse("No scaling option - is not yet supported.");
    if (!*lsq && !st->nominal && used > 2) return refuse("Ordinal targets are not yet supported.");
    if (!*lsq && st->link != 0) return refuse("Only LOGIT link type is supported.");
    for (int32_t i = 0; i < d->nmeff; ++i) {
        const ZMEFF& e = d->meff[i];
        if (e.menclass > 1) return refuse("Interaction of class variables is not currently supported.");
        if (e.menest > 0) return refuse("Nested effects are not currently supported.");
        if (e.menclass > 0 && e.mencont > 0)
            return refuse("Interaction of class variables and continuous variables are not currently supported.");
    }
    return 0;
}

// A likelihood fit in the database makes one pass over the table per point of its optimizer,
// each with the server's start-up cost, where reading the table into the procedure is one pass:
// below the rows of the INDBMINROWS= system option (0: never) the table is read instead, unless
// SQLGENERATION=DBMUST insists on the database. 0 to go on, 1 refused (with the notes).
int rowsCheck(ZSTATE* st, const char* sqlgen) {
    double least = 0;
    if (xoptnum("INDBMINROWS", 0, &least, ztaskhandle()) != 0 || !(least >= 1)) return 0;
    if (sqlgen && sqlgen[0] && sqlgen[1] && sqlgen[2] && sqlgen[3] == 'U') return 0;
    const int64_t rows = st->train->nobs;
    if (rows < 0 || (double)rows >= least) return 0;
    xlogf("%3z INDB: The table has %lld rows, fewer than INDBMINROWS=%.0f: the likelihood fit reads them into the "
          "procedure rather than pass over the table in the database at each point of its optimizer.",
          (long long)rows, least);
    return refuse(nullptr);
}

// The data set's WHERE clause (w, from zwhere) as 16-bit text in the pool (none: null and 0).
void whereText(ZINDB* c, const ZWHERETXT& w) {
    if (!w.text) return;
    const std::u16string t = zsqlwide(std::string_view(w.text, w.len));
    auto* p = static_cast<char16_t*>(poolAlloc(c->pool, 2 * t.size() + 2, VQPOOL_ZERO));
    if (!p) return;
    std::memcpy(p, t.data(), 2 * t.size());
    c->where = p;
    c->wherelen = (int64_t)t.size();
}

// The context: extension, connection description, object. Null (everything released) on failure.
ZINDB* context(ZSTATE* st, bool lsq, const ZWHERETXT& where) {
    VQPOOLSPEC spec{};
    spec.flags = 0x80000000;
    VQPOOL* pool = vqPoolCreate(ztoolkit(), &spec, nullptr, "WORKPOOL");
    if (!pool) return nullptr;
    auto* c = static_cast<ZINDB*>(poolAlloc(pool, sizeof(ZINDB), VQPOOL_ZERO));
    if (!c) {
        poolDestroy(pool);
        return nullptr;
    }
    c->pool = pool;
    st->indb = c;
    void** ext = lsq ? vqExtensionLoad(ztoolkit(), u"lsqpush", 7, nullptr)
                     : vqExtensionLoad(ztoolkit(), u"korvapush", 9, nullptr);
    (lsq ? c->lsqext : c->korvaext) = ext;
    auto* conn = ext ? static_cast<ZSQLCONN*>(poolAlloc(pool, sizeof(ZSQLCONN), VQPOOL_ZERO)) : nullptr;
    if (conn) conn->pool = pool;
    if (conn && zsqllib(st->train, conn) == 1) {
        c->conn = conn;
        auto create = reinterpret_cast<PUSHNEW>(ext[lsq ? kLsqCreate : kKorvaCreate]);
        void* obj = create ? create(ext, conn) : nullptr;
        if (obj) {
            (lsq ? c->lsqobj : c->korvaobj) = obj;
            st->pushobj = obj;
            whereText(c, where);
            if (lsq) {
                auto* o = static_cast<LSQPUSHOBJ*>(obj);
                o->notelevel = zsqlnote();
                o->where = c->where;
                o->wherelen = c->wherelen;
            } else {
                auto* o = static_cast<KORPUSHOBJ*>(obj);
                o->notelevel = zsqlnote();
                o->where = c->where;
                o->wherelen = c->wherelen;
            }
            c->table = const_cast<char16_t*>(conn->table);
            c->tablelen = conn->tablelen;
            return c;
        }
    }
    zindbfree(st);
    return nullptr;
}

// Release a loaded extension.
void releaseExtension(void*** ext) {
    if (*ext) vqExtensionUnload(*ext);
    *ext = nullptr;
}

}  // namespace

// Set up push-down for the step.
int zindbset(ZSTATE* st) {
    if (!st || !st->train) return 0;
    ZSQLUSE u{};
    u.ds = st->train;
    u.funclist = st->linear ? ZSQL_FUNCS_OLS : ZSQL_FUNCS_KORVA;
    const int use = zsqluse1(&u, 2);
    if (!use && u.why.count > 0) {
        xlogf("%3z INDB: %s is not processed in the database, for these reasons:", u.display);
        zsqlwhylog(&u.why);
    }
    int rc = 0;
    if (use) {
        int32_t nresp = 0;
        bool lsq = false;
        ZWHERETXT where{};
        if (modelChecks(st, &nresp, &lsq) != 0 || (!lsq && rowsCheck(st, u.sqlgen) != 0)) {
            rc = 1;
        } else if (const int wrc = zwhere(st->train, &where); wrc != 0) {
            // The rows of the passes are those of the clause: without its text, no push-down.
            rc = refuse(wrc == 9999 ? "The SQL text of the WHERE= clause is longer than 65,535 bytes."
                                    : "The WHERE= clause could not be turned into SQL.");
        } else if (!context(st, lsq, where)) {
            xlogf("%3z INDB: %s could not be set up in the database (the push-down extension, its connection or "
                  "its object failed); the data passes run in the procedure.",
                  u.display);
            rc = 1;
        } else {
            xlogf("%3z INDB: The data passes of %s run in the database (%s).", u.display,
                  lsq ? "least-squares crossproducts, lsqpush" : "likelihood evaluations, korvapush");
        }
        if (where.text) xmfree(zav_host->galloc, where.text, -1, 0);
    }
    zsqlwhyfree(&u.why);
    if (u.pool) poolDestroy(u.pool);
    return rc;
}

// Count the parameters of the in-database fit.
int zindbcount(ZSTATE* st, int32_t* perresp, int32_t* total) {
    *perresp = *total = 0;
    const ZDESREC* d = st->desctx.design;
    auto* cat = static_cast<ZQMARENA*>(st->catalog);
    int32_t used = 0;
    const int kind = targetKind(st, &used);
    const int32_t nresp = kind == 1 ? 1 : used - 1;
    const bool ordinal = kind == 2 && !st->nominal && used > 2;
    if (!d || d->nmeff < 1 || !cat || kind == 0) {
        xlogf("%1z Model is composed of only an intercept");
        return 1;
    }
    int32_t n = ordinal ? nresp : 1;
    for (int32_t i = 0; i < d->nmeff; ++i) {
        if (st->effstat && st->effstat[i] >= '2') continue;
        const ZMEFF& e = d->meff[i];
        const int32_t vars = e.mencont + e.menclass;
        if (vars == 1) {
            const ZDESVAR* v = e.mencont ? &d->contv[e.mecontl[0]] : &d->classv[e.meclassl[0]];
            const ZVARDESC* vd = v->vdesc;
            if (zqmfind(cat, vd->name, vd->namelen, 2)) {
                n += 1;
            } else if (auto* c = static_cast<ZQMCLSENT*>(zqmfind(cat, vd->name, vd->namelen, 1))) {
                const int32_t k = c->rec.nlevels, r = c->rec.exclevel;
                n += ((r >= 0 && r < k) ? k - 1 : k) - 1;
            } else {
                return 1;
            }
        } else if (vars > 1) {
            if (e.menclass > 1) return 1;
            n += 1;
        }
    }
    *perresp = n;
    *total = kind == 2 && !ordinal ? n * nresp : n;
    return 0;
}

// Prepare the object before a fit. Without a context (the extension could not be loaded) the
// fit runs in the procedure; a failed preparation releases the context and fails the fit.
int zindbprep(ZSTATE* st, const ZINDBFIT* fit) {
    auto* c = st ? static_cast<ZINDB*>(st->indb) : nullptr;
    if (!c || !fit) return 1;
    c->effstat = st->effstat;
    c->targettype = st->linear ? 1 : (!st->nominal && st->target && st->target->nlev > 2) ? 3 : 2;
    if (zindbcount(st, &c->perresp, &c->total) == 0) {
        if (fit->lsq && c->lsqobj && zindbprepls(st, c, fit) == 0) return 0;
        if (!fit->lsq && c->korvaobj && zindbprepml(st, c, fit) == 0) return 0;
    }
    zindbfree(st);
    return 1;
}

// Write the object's two DBMS message journals to the log (flag 1: an lsqpush object).
void zindblog(void* obj, int lsq) {
    if (!obj) return;
    QWINST* q = lsq ? static_cast<LSQPUSHOBJ*>(obj)->inst : static_cast<KORPUSHOBJ*>(obj)->inst;
    if (!q || !q->stmt) return;
    for (VQJOURNAL* j : q->stmt->jnl)
        if (j) {
            zulogcall(nullptr, j, ZULOG_LEVEL | ZULOG_TAGCOLON);
            jnlClear(j);
        }
}

// Release the context.
void zindbfree(ZSTATE* st) {
    auto* c = st ? static_cast<ZINDB*>(st->indb) : nullptr;
    if (!c) return;
    // The objects go through their destroy slots (instance, session and pools) before their
    // extensions are released.
    if (auto* k = static_cast<KORPUSHOBJ*>(c->korvaobj); k && k->destroy) k->destroy(k);
    c->korvaobj = nullptr;
    if (auto* o = static_cast<LSQPUSHOBJ*>(c->lsqobj); o && o->pushfree) o->pushfree(o);
    c->lsqobj = nullptr;
    st->mdobj = nullptr;   // it lived in the context's pool
    releaseExtension(&c->korvaext);
    releaseExtension(&c->lsqext);
    st->indb = nullptr;
    st->pushobj = nullptr;
    poolDestroy(c->pool);
}
