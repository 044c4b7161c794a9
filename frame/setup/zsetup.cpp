// The set-up of a KORVA step and the reading of its statements.
#include <algorithm>
#include <cstring>

#include "codegen/codlist.h"
#include "codegen/zdec.h"
#include "design/effect.h"
#include "fitting/blasone.h"
#include "fitting/selecttest.h"
#include "fitting/threadopt.h"
#include "frame/grammar/zgrammar.h"
#include "frame/setup/services.h"
#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "frame/support/messages.h"
#include "frame/support/procenv.h"
#include "frame/utilfile/utilfiles.h"
#include "indb/mlpush.h"
#include "indb/zindbset.h"
#include "results/tabreq.h"
#include "zav/calls.h"

namespace {

constexpr int kNamelenSlot = 52;   // NAMELEN= in the first statement's option block
constexpr int kNamelenDefault = 20;
constexpr int kMaxThreads = 64;
// Slots and flags of the PERFORMANCE statement's utility-file options.
constexpr int kPerfBufsize = 2, kPerfBufno = 3, kPerfObsCutoff = 4, kPerfParmsCutoff = 5;
constexpr int kPerfNoUtil = 11, kPerfBlock = 12, kPerfLine = 13, kPerfSparse = 14, kPerfDense = 15;

// Called by the parser after every statement: the first time, the effect-parsing context is made
// with the step's NAMELEN=.
int znamelencb() {
    ZPROCENV* env = zcurenv();
    if (env->parsestat) xsteprc(ZRC_SYNTAX, 0);
    int* cell = env->namelencell;
    if (!cell || *cell) return 0;
    int len = kNamelenDefault;
    if (auto* first = static_cast<const ZSTMT*>(env->stmts)) {
        len = (int)zpnumber(first, kNamelenSlot, kNamelenDefault);
        *cell = len;
    }
    effctxnew(len, 1);
    return 0;
}

// The step's clean-up, run by the host when the step ends, normally or not: the naming bridge,
// the optimizer bridge, the utility files and the step's pool are released, and the BLAS
// library's thread count is given back.
void zcleancb(void* arg) {
    zblasstepend();
    auto* st = static_cast<ZSTATE*>(arg);
    if (!st) return;
    zufrelease(st);   // page files that held overflowing rows, their paths and extensions
    auto* nm = reinterpret_cast<ZNMBLOCK*>(st->nmbridge);
    if (nm->release) {
        nm->release(nm);
        nm->release = nullptr;
    }
    if (nm->module) {
        xmodfree(nm->module);
        nm->module = nullptr;
    }
    if (st->optbr) {
        auto* bridge = static_cast<uint8_t*>(st->optbr);
        void* problem = *reinterpret_cast<void**>(bridge + 72);
        auto** methods = *reinterpret_cast<void***>(bridge + 96);
        if (problem && methods && methods[0]) reinterpret_cast<int (*)(void*)>(methods[0])(bridge);
        st->optbr = nullptr;
    }
    zindbfree(st);
    zcodefree(st);
    if (st->decision) {
        zdecfree(static_cast<ZDEC*>(st->decision));
        st->decision = nullptr;
    }
    if (st->workpool) {
        xpooldel(st->workpool);
        st->workpool = nullptr;
    }
    if (st->bypool) {
        xpooldel(st->bypool);
        st->bypool = nullptr;
    }
    if (st->pool) {
        poolDestroy(reinterpret_cast<VQPOOL*>(st->pool));
        st->pool = nullptr;
    }
    xmfree(zav_host->galloc, st, -1, 4);
}

// The procedure's output manager on a new root object.
void outputManager(ZSTATE* st) {
    ZOUTOBJ* root = nullptr;
    int rc = xoutnew(&root, ztaskhandle());
    if (rc < 0 || !root) {
        if (rc < 0) zrcchk(rc);
        return;
    }
    st->outroot = root;
    OUTITEM c[4] = {outText(OUTK_SYSTEM, "ulk"), outText(OUTK_KIND, "manager"), outReceive(OUTK_RECEIVE),
                    outInt(OUTK_MSGSET, 675)};
    if (ztreqsend(root, OUTREQ_CREATE, 4, c) < 0) return;
    st->outmgr = c[2].v.p;
    OUTITEM t[2] = {outInt(OUTK_POSITION, -1), outTextObj(OUTK_TEXT, xtmsg(0, 11))};
    ztreqsend(static_cast<ZOUTOBJ*>(st->outmgr), OUTREQ_TEXT, 2, t);
}

// Threads of the step: the system options and the PERFORMANCE statement, capped at 64 unless
// FORCE is given; then the utility-file options of the statement. The BLAS library keeps to one
// thread to the step's end: a step on one thread has no more to give it (PERFORMANCE CPUCOUNT=1
// or NOTHREADS under a host budget of several), and a step that runs threads of its own runs
// each BLAS call on the thread that makes it.
void threads(ZSTATE* st, const ZSTMT* first) {
    zperform(first, st);
    st->nthreads = std::max(st->nthreads, 1);
    if (st->nthreads > kMaxThreads && !st->perfforce) {
        st->nthreads = kMaxThreads;
        xmsgn(675, 954);
    }
    zblasonestep();
    st->obscutoff = 500;
    st->parmscutoff = 50;
    st->ufon = st->threadson;
    st->ufblock = st->threadson;
    st->ufthreads = st->ufnfiles = st->nthreads;
    st->ufnote = 1;
    st->ufsparse = st->ufdense = 0;
    st->ubufsize = st->ubufno = 0;
    if (const auto* perf = static_cast<const ZSTMT*>(st->perfstmt)) {
        st->ubufsize = (int32_t)zpnumber(perf, kPerfBufsize, 0);
        st->ubufno = (int32_t)zpnumber(perf, kPerfBufno, 0);
        if (zpflag(perf, kPerfNoUtil)) st->ufon = 0;
        if (zpflag(perf, kPerfBlock) && st->ufblock) st->ufblock = 2;   // asked for
        if (zpflag(perf, kPerfLine)) st->ufblock = 0;
        if (zpflag(perf, kPerfSparse)) st->ufsparse = 1;
        if (zpflag(perf, kPerfDense)) st->ufdense = 1;
        st->obscutoff = (int32_t)zpnumber(perf, kPerfObsCutoff, 500);
        st->parmscutoff = (int32_t)zpnumber(perf, kPerfParmsCutoff, 50);
    }
    st->ufpool = (st->ufon || st->ufblock) ? xpoolnew(0, 1024, 4) : nullptr;
}

// A record store of type UTILITY.
void* utilityMember() {
    ZRSDESC desc{};
    std::memset(desc.name, ' ', 8);
    std::memset(desc.desc, ' ', 32);
    std::memcpy(desc.type, "UTILITY ", 8);
    desc.flags = 0x80000008u;
    void* store = nullptr;
    if (xrsopen(&desc, &store) != 0) store = nullptr;
    return store;
}

}  // namespace

int zparse(ZSTATE* st) {
    ZPROCENV* env = zcurenv();
    int namelen = 0;
    env->namelencell = &namelen;
    ZPARSECB callbacks{};
    callbacks.stmtend = &znamelencb;
    effsetcb(env);
    ZGRAMMAR* g = zgrammar();
    if (!g) return 1;
    zparsrun(g, &callbacks);
    env->namelencell = nullptr;
    if (env->parsestat) xsteprc(env->parsestat, 0);

    outputManager(st);
    xtermcb(&zcleancb, st);

    auto* first = static_cast<const ZSTMT*>(env->stmts);
    if (!first) return 1;
    if (zprocopt(st, first) != 0) return 1;
    for (const ZSTMT* n = first->next; n; n = n->next) {
        if (std::memcmp(n->name, "SCORE   ", 8) == 0) {
            zscorest(st, n);
        } else if (std::memcmp(n->name, "NLOPTION", 8) == 0) {
            znloptions(st, n);
        } else if (std::memcmp(n->name, "CODE    ", 8) == 0) {
            zcodestmt(st, n);
        } else if (std::memcmp(n->name, "DECISION", 8) == 0) {
            zdecstmt(st, n);
        } else if (std::memcmp(n->name, "REMOTE  ", 8) == 0) {
            zremote(st, n);
        }
    }
    threads(st, first);
    zdecchoose(st);
    zdeccostvars(st);
    return 0;
}

int zsetup(ZSTATE* st) {
    std::memset(st, 0, sizeof *st);
    VQPOOLSPEC spec{};
    spec.flags = 0x80000000u;
    VQPOOL* pool = vqPoolCreate(ztoolkit(), &spec, nullptr, "WORKPOOL");
    if (!pool) return 1;
    st->pool = reinterpret_cast<ZALLOC*>(pool);
    if (zparse(st) != 0) return 1;
    if (st->choose == 12) st->choose = st->validds ? 5 : 0;   // CHOOSE= not given
    st->workpool = xpoolnew(0, 1024, 0x1004);
    st->util1 = utilityMember();
    if (st->codehead || st->outterms) st->util2 = utilityMember();
    if (st->anysel) st->util3 = utilityMember();
    if (st->estiter > 0) st->util4 = utilityMember();
    st->scorestat = static_cast<double*>(xmalloc(zav_host->galloc, 8 * sizeof(double), 0x3006));
    if (!st->noprint) {
        if (st->simple) st->simpletab = xmalloc(zav_host->alloc, sizeof(void*), 0x3006);
        ztabglobal(st);
        st->type3tab = ztabtype3(st, 0);
        if (st->anysel && st->details) {
            st->efftoenter = ztabtype3(st, 1);
            st->efftoremove = ztabtype3(st, 2);
        }
    }
    if (zdesign(st) != 0) return 1;
    zindbset(st);   // a TERADATA library's table: could its passes run in the database?
    // Where they do, the likelihood fits evaluate there.
    st->mleval = st->indb && st->pushobj ? &zmlpushevaluator : nullptr;
    // CODING=GLM with RULE=NONE: an effect that needs the effects it contains enters with them.
    if (st->coding == 2 && st->hierrule == 0 && st->anysel) {
        ZDESREC* d = st->desctx.design;
        for (int32_t e = 0; e < d->nmeff; ++e)
            if (d->meff[e].menclass > 1) {
                st->forcemult = 1;
                xmsgn(675, 120 + st->selmethod);
                break;
            }
    }
    if (!st->linear && (st->nominal || (st->target && st->target->nlev > 2))) st->ufon = 0;
    zselkeep(st);
    return 0;
}
