// The PROC, MODEL, CLASS, FREQ and BY options: they share the procedure statement's node, and one
// routine turns them into the procedure state.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "design/dalloc.h"
#include "design/desctx.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "numeric/normal.h"
#include "zav/calls.h"

namespace {

// Slots and flags of the procedure statement's node.
enum : int {
    // S_CONT, S_CLASS and S_EFFECTS are not read in these routines: their numbers go to zdesbuild,
    // which looks them up in the node itself. The other slots used here go through zpslot, zphas,
    // zpnumber or dataOf.
    S_BY = 0, S_CONT = 1, S_CLASS = 2, S_TARGET = 4, S_EFFECTS = 5, S_DATA = 6, S_TIRNCAT = 7,
    S_INEST = 8, S_OUTMAP = 9, S_OUTEST = 10, S_TESTDATA = 11, S_VALIDATA = 12, S_ALPHA = 13,
    S_CHOOSE = 15, S_CODING = 16, S_ERROR = 17, S_HIER = 18, S_INCLUDE = 19, S_LINK = 20,
    S_MAXSTEP = 21, S_MISCCONV = 22, S_LEVEL = 23, S_RULE = 24, S_SELECTION = 25, S_SINGULAR = 26,
    S_SLENTRY = 27, S_SLSTAY = 28, S_START = 29, S_STARTMISC = 30, S_STOP = 31, S_FREQ = 32,
    S_ESTITER = 34, S_MINIMAL = 36, S_VPARAM = 38, S_PARAM = 39, S_VREF = 41, S_VREFTEXT = 42,
    S_REF = 43, S_VCPREFIX = 45, S_CPREFIX = 46, S_VLPREFIX = 48, S_LPREFIX = 49,
    S_XCBNBUF = 53, S_OUTTERMS = 54
};
// Flags are numbered apart from the slots, so 17 is both F_MINIMAL and S_ERROR; pass these to
// zpflag only. MINIMAL uses both kinds: the flag says it was given, the slot holds its value.
enum : int {
    F_COVOUT = 1, F_DESCENDING = 3, F_NOPRINT = 4, F_SIMPLE = 6, F_CLPARM = 8, F_CORRB = 9,
    F_COVB = 10, F_DETAILS = 11, F_NODESPRINT = 13, F_NOINT = 14, F_SEQUENTIAL = 15,
    F_MINIMAL = 17, F_NOSCALING = 18, F_XCBMINOPT = 20, F_SHORT = 21
};
// Value codes of ERROR=, LEVEL= and LINK=.
constexpr int kErrBinomial = 0, kErrNormal = 1;
// These start at 1; responseModel uses -1 for an option that was not given, because 0 is a real
// code for ERROR= and LINK=.
constexpr int kLevNominal = 1, kLevOrdinal = 2, kLevInterval = 3;
// The order must match linkNames in responseModel, which is indexed by these codes. kLinkIdentity
// also marks the least-squares model, for which no optimizer bridge is loaded.
constexpr int kLinkLogit = 0, kLinkProbit = 1, kLinkCloglog = 2, kLinkIdentity = 3, kLinkMlogit = 4;

// Keeps the highest code seen, so a later, milder problem cannot lower the step's result.
void raise(ZSTATE* st, int code) { st->rc = std::max(st->rc, code); }

// End the step with a message of set 675 and a completion code (1008 and above do not return).
template <class... A>
void fail(ZSTATE* st, int code, int msg, A... a) {
    xmsgn(675, msg, a...);
    // The code is recorded before xsteprc, since that call may not come back.
    raise(st, code);
    xsteprc(code, 0);
}

// A data set whose variables have other types than in DATA= ends the step.
void incompatible(ZSTATE* st, const char* option) {
    xlogf("%1zThe %s data set has variables of another type than the DATA= data set.", option);
    raise(st, ZRC_FAIL);
    xsteprc(ZRC_FAIL, 0);
}

// Null covers both an option not given and a slot holding something other than a data set, so
// callers test the result alone to see whether the option applies.
ZDATASET* dataOf(const ZSTMT* n, int slot) {
    const ZOPTSLOT* o = zpslot(n, slot);
    return (o && o->present && o->holds == ZPS_DATASET) ? static_cast<ZDATASET*>(o->dataset) : nullptr;
}

// Split TIRNCAT= into its library (blank-padded to 32 characters, the first 8 being the libref)
// and the catalog name (at most 32 characters), both upper case. False when a level is empty or
// too long for its field; *levels receives the number of levels written.
bool splitCatalogName(const char* text, int len, char lib[32], ZQMNAME* cat, int* levels) {
    // Both fields are blanked first, so the shorter names copied in below are already padded.
    std::memset(lib, ' ', 32);
    std::memset(cat->text, ' ', sizeof cat->text);
    cat->len = 0;
    const char* parts[3];
    int lens[3], n = 0, start = 0;
    // The loop runs one past the text so that its end closes the last level like a period does.
    // "MYLIB.CAT1" closes at i = 5 and i = 10, giving lengths 5 and 4; an empty text gives one
    // level of length 0, which is refused below.
    for (int i = 0; i <= len; ++i) {
        if (i == len || text[i] == '.') {
            if (n < 3) {
                parts[n] = text + start;
                lens[n] = i - start;
            }
            // Counts beyond the three stored parts, so the caller can tell that a name had too
            // many levels.
            ++n;
            start = i + 1;
        }
    }
    *levels = n;
    // Only the first two levels are checked and used: "A.B.C" is read as A.B, with *levels set to
    // 3.
    int used = std::min(n, 2);
    for (int i = 0; i < used; ++i)
        if (lens[i] <= 0) return false;
    // A one-level name is taken as a catalog in WORK.
    const char* libtxt = used == 2 ? parts[0] : "WORK";
    int liblen = used == 2 ? lens[0] : 4;
    const char* cattxt = used == 2 ? parts[1] : parts[0];
    int catlen = used == 2 ? lens[1] : lens[0];
    // Checked before the copies, which rely on it to stay inside their fields. The library is held
    // to 8 characters although its field has 32.
    if (liblen > 8 || catlen > (int)sizeof cat->text) return false;
    std::memcpy(lib, libtxt, (size_t)liblen);
    std::memcpy(cat->text, cattxt, (size_t)catlen);
    cat->len = (uint16_t)catlen;
    xupcase(lib, 32);
    xupcase(cat->text, catlen);
    return true;
}

// Read the summary-database catalog named by TIRNCAT=. Without TIRNCAT= the step goes on without
// a catalog: a design with class variables counts their levels and the ranges of the training
// data itself (a note says so), and the step's completion code is not raised for it.
void readCatalog(ZSTATE* st, const ZSTMT* n) {
    const ZOPTSLOT* o = zpslot(n, S_TIRNCAT);
    if (!o || !o->present || !o->ptr) return;   // the design notes what it counts (zdesprep)
    char lib[32];
    ZQMNAME cat{};
    int levels = 0;
    if (!splitCatalogName(static_cast<const char*>(o->ptr), o->textlen, lib, &cat, &levels))
        fail(st, ZRC_SYNTAX, 856);
    // Extra levels are only reported; the read goes on with the first two.
    if (levels > 2) xmsgn(675, 857);
    ZQMARENA* arena = nullptr;
    // Each call runs only when the one before returned 0, so the arena is not passed on after a
    // failed zcatinfo. A null arena counts as a failure even with code 0.
    int rc = zcatinfo(lib, &cat, &arena, 1);
    if (rc == 0) rc = zcatclas(arena, 0);
    if (rc == 0) rc = zcatlevl(arena);
    if (rc != 0 || !arena) fail(st, ZRC_READFAIL, 858);
    // Must be set before frequency runs, which takes the default frequency variable from this
    // catalog.
    st->catalog = arena;
    // ModelInfo names the catalog: library and name, blank-padded.
    ZFITWORK* fw = zfitwork(st);
    zumovpad(lib, 8, fw->catlib, (int32_t)sizeof fw->catlib);
    zumovpad(cat.text, cat.len, fw->catname, (int32_t)sizeof fw->catname);
}

// The class-coding options: global, then copied to every class variable, then per variable.
void classOptions(ZSTATE* st, const ZSTMT* n, ZDESREC* d) {
    // Applies fn to the class variables with this variable number. A number that is not among the
    // class variables changes nothing and gives no message.
    auto forVar = [&](int32_t varnum, auto&& fn) {
        for (int32_t i = 0; i < d->nclass; ++i)
            if (d->classv[i].vdesc && d->classv[i].vdesc->number == varnum) fn(d->classv[i]);
    };
    if (zphas(n, S_PARAM)) {
        // The sign of the code is dropped. Code 6 is stored as coding 0 with ZDF_REDUCED cleared,
        // so the caller must have set that flag beforehand; any other code leaves the flag alone
        // and sets nosql.
        int code = std::abs((int)zpnumber(n, S_PARAM, 0));
        if (code == 6) {
            d->desflags &= (uint8_t)~ZDF_REDUCED;
            code = 0;
        } else {
            st->nosql = 1;
        }
        d->defcoding = code;
    }
    // The global value goes to every class variable first and the per-variable values overwrite it
    // after, so the two loops must stay in this order. The reference level and both prefixes below
    // follow the same pattern.
    for (int32_t i = 0; i < d->nclass; ++i) d->classv[i].paramcode = d->defcoding;
    for (const ZOPTITEM& it : zpvalues(zpslot(n, S_VPARAM))) {
        int code = std::abs(it.code);
        // Code 6 is not applied to a single variable: it keeps the global coding, and nosql is not
        // set on its account.
        if (code == 6) continue;
        st->nosql = 1;
        forVar(it.varnum, [&](ZDESVAR& v) { v.paramcode = code; });
    }
    d->deforder = 'F';
    if (zphas(n, S_REF)) {
        // Only code 1, with either sign, selects the first level; any other value, including the
        // default 2, selects the last.
        d->defref = std::abs((int)zpnumber(n, S_REF, 2)) == 1 ? ZREF_FIRST : ZREF_LAST;
        st->nosql = 1;
    }
    for (int32_t i = 0; i < d->nclass; ++i) d->classv[i].ref = d->defref;
    for (const ZOPTITEM& it : zpvalues(zpslot(n, S_VREF))) {
        st->nosql = 1;
        int code = std::abs(it.code);
        forVar(it.varnum, [&](ZDESVAR& v) {
            // Code 3 needs its text. Without one it falls to the else branch and selects the last
            // level.
            if (code == 3 && it.text) {
                v.ref = ZREF_QUOTED;
                v.reftext = static_cast<char*>(xmalloc(zav_host->alloc, 17, 0x3006));
                if (v.reftext) zumovpad(it.text, (uint32_t)std::max(it.textlen, 0), v.reftext, 16);
            } else {
                v.ref = code == 1 ? ZREF_FIRST : ZREF_LAST;
            }
        });
    }
    // A prefix length of -1 means that none was given.
    d->cprefix = zphas(n, S_CPREFIX) ? (int32_t)zpnumber(n, S_CPREFIX, -1) : -1;
    for (int32_t i = 0; i < d->nclass; ++i) d->classv[i].cprefix = d->cprefix;
    for (const ZOPTITEM& it : zpvalues(zpslot(n, S_VCPREFIX)))
        forVar(it.varnum, [&](ZDESVAR& v) { v.cprefix = (int32_t)it.number; });
    d->lprefix = zphas(n, S_LPREFIX) ? (int32_t)zpnumber(n, S_LPREFIX, -1) : -1;
    for (int32_t i = 0; i < d->nclass; ++i) d->classv[i].lprefix = d->lprefix;
    for (const ZOPTITEM& it : zpvalues(zpslot(n, S_VLPREFIX)))
        forVar(it.varnum, [&](ZDESVAR& v) { v.lprefix = (int32_t)it.number; });
}

// A variable descriptor of DATA= by name; null when absent.
ZVARDESC* findVar(ZDATASET* ds, const char* name, int len) {
    // The name is turned into a number and the number into a descriptor. The number is then stored
    // in the descriptor, because variables are matched by vdesc->number elsewhere in this setup.
    int num = 0;
    ZVARDESC* vd = nullptr;
    if (xvfind(ds, name, len, &num, 0) != 0 || xvname(ds, num, &vd) != 0) return nullptr;
    if (vd) vd->number = num;
    return vd;
}

// The frequency variable: the FREQ statement's, else the one the catalog names.
void frequency(ZSTATE* st, const ZSTMT* n) {
    ZDESCTX* x = &st->desctx;
    // Cleared at the start, so each early return below leaves the step without a frequency
    // variable.
    st->hasfreq = 0;
    std::memset(st->freqname.text, ' ', 32);
    st->freqname.len = 0;
    ZVARDESC* vd = nullptr;
    auto vars = zpvars(zpslot(n, S_FREQ));
    auto* cat = static_cast<ZQMARENA*>(st->catalog);
    // A name from the catalog that is not in the training data is no error: freqname keeps it, but
    // hasfreq stays 0.
    if (vars.empty()) {
        if (!cat || !cat->info.freqname[0]) return;
        int len = (int)zulentrim(cat->info.freqname, 32);
        std::memcpy(st->freqname.text, cat->info.freqname, (size_t)len);
        st->freqname.len = (int16_t)len;
        vd = findVar(st->train, st->freqname.text, len);
        if (!vd) return;
    } else {
        if (xvname(st->train, vars[0], &vd) != 0 || !vd) return;
        vd->number = vars[0];
        // freqname.text is filled to at most 32 characters, so a longer name is cut here.
        int len = std::min<int>(vd->namelen, 32);
        std::memcpy(st->freqname.text, vd->name, (size_t)len);
        st->freqname.len = (int16_t)len;
        // A character variable cannot give counts. The completion code rises to at least 4 and the
        // step goes on without frequencies.
        if (vd->type != ZVT_NUM) {
            xmsgn(675, 802, len, vd->name);
            raise(st, 4);
            return;
        }
    }
    auto* fv = static_cast<ZDESVAR*>(zdalloc(zav_host->galloc, 1, sizeof(ZDESVAR), ZA_ZERO));
    if (!fv) xsteprc(ZRC_NOMEM, 0);
    fv->vdesc = vd;
    // The context and the design share this one record, so a change through either pointer is seen
    // by both.
    x->freqvar = fv;
    x->design->freqv = fv;
    st->hasfreq = 1;
}

// The response model from ERROR=, LEVEL=, LINK= and the target's kind; false after the step's
// end was asked for (2000 or 1012).
bool responseModel(ZSTATE* st, const ZSTMT* n, bool classTarget) {
    // A given option with code 0, such as LINK=LOGIT, must differ from an absent one, hence the
    // separate presence tests and the -1 below.
    const bool hasErr = zphas(n, S_ERROR), hasLev = zphas(n, S_LEVEL), hasLink = zphas(n, S_LINK);
    const int err = hasErr ? (int)zpnumber(n, S_ERROR, 0) : -1;
    const int lev = hasLev ? (int)zpnumber(n, S_LEVEL, 0) : -1;
    const int link = hasLink ? (int)zpnumber(n, S_LINK, 0) : -1;
    static const char* const linkNames[] = {"LOGIT", "PROBIT", "CLOGLOG", "IDENTITY", "MLOGIT"};
    // Returns false so that a branch can report its conflict and leave in one statement.
    auto conflict = [&](int msg) {
        xmsgn(675, msg);
        raise(st, ZRC_CONFLICT);
        xsteprc(ZRC_CONFLICT, 0);
        return false;
    };
    auto conflictLink = [&](int msg) {
        // The clamp keeps the index inside the five names whatever code the node holds.
        xmsgn(675, msg, linkNames[std::clamp(link, 0, 4)]);
        raise(st, ZRC_CONFLICT);
        xsteprc(ZRC_CONFLICT, 0);
        return false;
    };
    // Sets linear and the identity link together. The likelihood branches refuse the identity
    // link, so after a successful return linear is 1 exactly when link is kLinkIdentity.
    auto linearModel = [&] {
        st->linear = 1;
        st->link = kLinkIdentity;
        return true;
    };
    // A likelihood model by link; mlogitNominal: MLOGIT makes the target nominal.
    auto likelihood = [&](int code) {
        // MLOGIT is kept as link 4 only with LEVEL=ORDINAL; otherwise it becomes the logit link.
        // In both cases nominal is 1, so link alone does not tell which model was asked for.
        if (link == kLinkMlogit) {
            st->nominal = 1;
            st->link = lev == kLevOrdinal ? 4 : kLinkLogit;
        } else {
            st->link = link < 0 ? kLinkLogit : code;
        }
        return true;
    };
    const bool binomial = hasErr && err == kErrBinomial;
    const bool normal = hasErr && err == kErrNormal;
    // A nominal target accepts no link, LOGIT or MLOGIT, and all three end as link 0 with nominal
    // set.
    if (lev == kLevNominal) {
        if (!classTarget) return conflict(201);
        if (normal) return conflict(203);
        if (link == kLinkProbit || link == kLinkCloglog || link == kLinkIdentity) return conflict(205);
        st->nominal = 1;
        st->link = kLinkLogit;
        return true;
    }
    if (lev == kLevOrdinal) {
        if (!classTarget) return conflict(202);
        // ERROR=NORMAL overrides the ordinal level: the class target is fitted by least squares
        // after message 875, unless a link other than IDENTITY was asked for.
        if (normal) {
            if (link < 0 || link == kLinkIdentity) {
                xmsgn(675, 875);
                return linearModel();
            }
            return conflictLink(872);
        }
        if (link == kLinkIdentity) return conflict(871);
        return likelihood(link < 0 ? kLinkLogit : link);
    }
    // The target's kind is not tested here, so LEVEL=INTERVAL gives a least-squares model even for
    // a class target.
    if (lev == kLevInterval) {
        if (binomial) return conflict(209);
        if (link < 0 || link == kLinkIdentity) return linearModel();
        return conflict(211);
    }
    // LEVEL= not given.
    if (binomial) {
        // The identity link is refused before the target's kind is looked at, so a request with
        // both problems gets message 871, not 101.
        if (link == kLinkIdentity) return conflict(871);
        likelihood(link < 0 ? kLinkLogit : link);
        if (!classTarget) {
            xmsgn(675, 101);
            raise(st, ZRC_FAIL);
            xsteprc(ZRC_FAIL, 0);
            return false;
        }
        return true;
    }
    if (normal) {
        if (link < 0 || link == kLinkIdentity) return linearModel();
        return conflictLink(872);
    }
    // With neither ERROR= nor LEVEL= deciding, the target's kind does: a class target gets a
    // likelihood model, logit by default, and an interval target gets least squares and allows no
    // link but IDENTITY.
    if (classTarget) {
        if (link == kLinkIdentity) return conflict(871);
        return likelihood(link < 0 ? kLinkLogit : link);
    }
    if (link < 0 || link == kLinkIdentity) return linearModel();
    return conflict(211);
}

// The host's optimizer bridge for the likelihood models; a bridge that cannot be loaded is only
// reported (a likelihood fit then has no bridge).
void loadOptimizerBridge(ZSTATE* st) {
    // The block is addressed by byte offsets here but cast to ZOPTBR in the NLOPTIONS and
    // status-line code, so these sizes and offsets must agree with the bridge's declared types.
    constexpr size_t kBridgeSize = 184, kOptionsSize = 768;
    st->optbr = xmalloc(zav_host->galloc, kBridgeSize, 0x3006);
    st->nlopts = xmalloc(zav_host->galloc, kOptionsSize, 0x3006);
    if (!st->optbr || !st->nlopts) xsteprc(ZRC_NOMEM, 0);
    auto* bridge = static_cast<uint8_t*>(st->optbr);
    void** handle = reinterpret_cast<void**>(bridge + 48);
    void* entry = nullptr;
    int local = 0;
    // The && chain fixes the order: load the module, check its handle, get the entry point, then
    // call it on the block. The first failure skips the rest, and the entry itself reports success
    // with 0.
    bool ok = xmodload(handle, "zavnlobr", 3, 1, 0, 1) == 0 && *handle && xmodentry(*handle, &entry) == 0 &&
              entry && reinterpret_cast<int (*)(void*, void*)>(entry)(bridge, &local) == 0;
    if (!ok) {
        xlogf("could not load %s bridge: Your installation of Zav is likely not correct.", "zavnlobr");
        return;
    }
    // Read only after the entry point has succeeded. A later NLOPTIONS statement copies its own
    // record over these options.
    auto* options = *reinterpret_cast<uint8_t**>(bridge + 32);
    if (options) {
        options[22] = 0;
        *reinterpret_cast<int32_t*>(options + 84) = 1;
    }
    zoptlines(st);   // the status lines and the heading of the bridge's output are the procedure's
}

}  // namespace

// Returns 0 when the state is ready and 1 when the request is refused. The order of the parts
// matters: the catalog comes before the frequency variable, the design before its class coding and
// the target lookup, and the response model before the MODEL options that depend on linear.
int zprocopt(ZSTATE* st, const ZSTMT* n) {
    ZDESCTX* x = &st->desctx;
    // The design context's binding record and the design record.
    x->bind = static_cast<ZDESBIND*>(zdalloc(zav_host->galloc, 1, sizeof(ZDESBIND), ZA_ZERO));
    auto* d = static_cast<ZDESREC*>(zdalloc(zav_host->galloc, 1, sizeof(ZDESREC), ZA_ZERO));
    if (!x->bind || !d) xsteprc(ZRC_NOMEM, 0);
    x->bind->alloc = zav_host->galloc;
    x->design = d;

    // DATA=.
    ZDATASET* train = dataOf(n, S_DATA);
    if (!train) fail(st, ZRC_READFAIL, 4);
    char type[8];
    std::memset(type, ' ', 8);
    xoinfo(train, ZOI_TYPE, type);
    // Training data of this type sets preindexed, and the two XCB options are then not read from
    // the node.
    if (std::memcmp(type, "TIRN", 4) == 0) {
        st->preindexed = 1;
    } else {
        st->xcbminopt = zpflag(n, F_XCBMINOPT);
        st->xcbnbuffers = (int32_t)zpnumber(n, S_XCBNBUF, 0);
    }
    x->bind->ds = train;
    st->train = train;
    st->trainsrc.ds = train;
    int nvars = 0;
    xvallvr(train, &nvars);
    xvsele(train);

    // TIRNCAT=.
    readCatalog(st, n);

    // TESTDATA= and VALIDATA=.
    if (ZDATASET* t = dataOf(n, S_TESTDATA)) {
        st->testds = t;
        // Result 1 of the comparison ends the step; result 2 only gives a message, and the data
        // set is still used. VALIDATA= is treated the same way.
        int cmp = xodscmp(t, train);
        st->testcmp = (uint8_t)cmp;
        if (cmp == 1) incompatible(st, "TESTDATA=");
        if (cmp == 2) xmsgn(675, 873, 9, "TESTDATA=");
        int nv = 0;
        xvallvr(t, &nv);
    }
    if (ZDATASET* v = dataOf(n, S_VALIDATA)) {
        st->validds = v;
        int cmp = xodscmp(v, train);
        st->validcmp = (uint8_t)cmp;
        if (cmp == 1) incompatible(st, "VALIDATA=");
        if (cmp == 2) xmsgn(675, 873, 9, "VALIDATA=");
        int nv = 0;
        xvallvr(v, &nv);
        st->validcrit = -1;
    }

    // Output data sets and PROC switches.
    st->outest = dataOf(n, S_OUTEST);
    st->outmap = dataOf(n, S_OUTMAP);
    st->outterms = dataOf(n, S_OUTTERMS);
    st->covout = zpflag(n, F_COVOUT);
    // COVOUT has nowhere to write without OUTEST=, so it is dropped with a message.
    if (st->covout && !st->outest) {
        st->covout = 0;
        xmsgn(675, 159);
    }
    st->descending = zpflag(n, F_DESCENDING);
    // MINIMAL without a value counts as 2, the value that switches options off near the end of
    // this routine.
    if (zpflag(n, F_MINIMAL)) st->minimal = (uint8_t)zpnumber(n, S_MINIMAL, 2);
    st->noscaling = zpflag(n, F_NOSCALING);
    st->noprintopt = st->noprint = zpflag(n, F_NOPRINT);
    // A first setting only: znloptions can change itprint again when it sets up the iteration
    // tables.
    st->itprint = !st->noprint;
    st->shortopt = zpflag(n, F_SHORT);
    st->simple = zpflag(n, F_SIMPLE) && !st->noprint;

    // INEST=.
    if (ZDATASET* in = dataOf(n, S_INEST)) {
        int cmp = xodscmp(in, train);
        if (cmp == 1) incompatible(st, "INEST=");
        // Stricter than for TESTDATA= and VALIDATA=: here result 2 ends the step as well.
        if (cmp == 2) fail(st, ZRC_FAIL, 413);
        auto* rec = static_cast<ZINEST*>(xmalloc(zav_host->alloc, sizeof(ZINEST), 0x3006));
        if (!rec) xsteprc(ZRC_NOMEM, 0);
        rec->ds = in;
        st->inest = rec;
    }

    // ESTITER= and the BY variables.
    st->estiter = zphas(n, S_ESTITER) ? (int32_t)zpnumber(n, S_ESTITER, -1) : -1;
    // The request depends on OUTEST=; without it estiter goes back to -1, its value when not
    // given.
    if (st->estiter >= 0 && !st->outest) {
        xmsgn(675, 416);
        st->estiter = -1;
    }
    st->nbyvars = (int32_t)zpbyvars(zpslot(n, S_BY)).size();

    // The target: every MODEL statement adds its target to the one slot, so a second statement
    // shows as a second target (its effects would otherwise join the first model's); a
    // statement without a target adds the variable number 0.
    auto targets = zpvars(zpslot(n, S_TARGET));
    if (targets.size() > 1) fail(st, ZRC_FAIL, 246);
    if (targets.empty() || targets[0] <= 0) fail(st, ZRC_FAIL, 2);

    // The design record and its class coding.
    st->hierrule = (int32_t)zpnumber(n, S_RULE, 0);
    st->hiertype = (int32_t)zpnumber(n, S_HIER, 0);
    st->rowcache = 1;
    // Must come before classOptions, which loops over the class variables built here. The cast is
    // needed because the builder takes a node that is not const.
    zdesbuild(d, train, S_CONT, S_CLASS, const_cast<ZSTMT*>(n), S_EFFECTS, 0, 0);
    // The starting value, which PARAM= code 6 or CODING= code 2 clears below.
    d->desflags |= ZDF_REDUCED;
    classOptions(st, n, d);
    // PARAM= code 6 takes precedence over CODING=. Either way the result is consistent: coding is
    // 2 exactly when ZDF_REDUCED is clear.
    if (!(d->desflags & ZDF_REDUCED)) {
        st->coding = 2;
    } else {
        st->coding = zphas(n, S_CODING) ? (int32_t)zpnumber(n, S_CODING, 0) : 0;
        if (st->coding == 2) d->desflags &= (uint8_t)~ZDF_REDUCED;
    }

    frequency(st, n);

    // The target: a class variable of the design, else an interval response.
    ZVARDESC* tvd = nullptr;
    xvname(train, targets[0], &tvd);
    if (!tvd) fail(st, ZRC_FAIL, 2);
    // The number is needed for the search below and for the check at the end that the target is
    // not also an input.
    tvd->number = targets[0];
    st->targetix = -1;
    for (int32_t i = 0; i < d->nclass; ++i)
        if (d->classv[i].vdesc && d->classv[i].vdesc->number == targets[0]) st->targetix = i;
    if (st->targetix >= 0) {
        // A class target has no separate response variable: st->target points into the design's
        // own classv array, so that array must stay in place while the target is used.
        x->nrespvar = 0;
        x->respvar = nullptr;
        st->target = &d->classv[st->targetix];
    } else {
        // An interval target is read as a number: a character one cannot be.
        if (tvd->type != ZVT_NUM) {
            xlogf("%1zThe target %*v is a character variable: name it in the CLASS statement, "
                  "or give a numeric target for a least-squares model.", (int)tvd->namelen, tvd->name);
            raise(st, ZRC_CONFLICT);
            xsteprc(ZRC_CONFLICT, 0);
            return 1;
        }
        auto* rv = static_cast<ZDESVAR*>(zdalloc(zav_host->galloc, 1, sizeof(ZDESVAR), ZA_ZERO));
        if (!rv) xsteprc(ZRC_NOMEM, 0);
        rv->vdesc = tvd;
        x->nrespvar = 1;
        x->respvar = rv;
        st->target = rv;
    }
    // Both take the index in classv, or -1 for an interval target.
    x->clstarget = st->targetix;
    x->sscp.ny = st->targetix;

    // Width of the effect-name columns.
    st->effnamewidth = 8;
    // The width starts at 8 and grows to the longest effect name; effects without continuous or
    // class variables are left out.
    for (int32_t i = 0; i < d->nmeff; ++i)
        if (d->meff[i].mename && d->meff[i].mencont + d->meff[i].menclass > 0)
            st->effnamewidth = std::max<int32_t>(st->effnamewidth, (int32_t)std::strlen(d->meff[i].mename));

    // The response model; likelihood models load the optimizer bridge.
    if (!responseModel(st, n, st->targetix >= 0)) return 1;
    if (st->link != kLinkIdentity) loadOptimizerBridge(st);

    // MODEL options.
    st->singular = zpnumber(n, S_SINGULAR, 1e-6);
    st->misccut = zphas(n, S_MISCCONV) ? zpnumber(n, S_MISCCONV, 0) : 0;
    if (st->misccut < 0) xmsgn(675, 320);
    if (st->misccut > 1) fail(st, ZRC_FAIL, 345, st->misccut);
    st->startmisc = zphas(n, S_STARTMISC) ? (int32_t)zpnumber(n, S_STARTMISC, -1) : -1;
    st->miscdone = 0;
    st->noint = zpflag(n, F_NOINT);
    // No intercept and no effects would leave a model with nothing to estimate.
    if (st->noint && d->neffs == 0) fail(st, ZRC_FAIL, 216);

    // Selection.
    const int sel = (int)zpnumber(n, S_SELECTION, 0);
    st->forward = sel == 1;
    st->backward = sel == 2;
    st->stepwise = sel == 3;
    st->anysel = sel != 0;
    // Bytes for neffs + 1 bits, rounded up: 7 effects need 8 bits and 1 byte, 8 effects need 9
    // bits and 2 bytes.
    if (st->stepwise) st->bitsetlen = (d->neffs + 1 + 7) / 8;
    const bool hasVal = st->validds != nullptr;
    if (zphas(n, S_CHOOSE)) {
        int c = (int)zpnumber(n, S_CHOOSE, 0);
        if (!sel) {
            xmsgn(675, 102);
            c = 0;
        } else {
            if ((c == 8 || c == 6) && st->targetix < 0) fail(st, ZRC_SYNTAX, 439);
            // Codes 3 and 4 are replaced by 5 and 7 before the validation check, so code 3 also
            // needs VALIDATA=. The resulting codes are the ones critLabel turns into labels.
            if (c == 3) c = 5;
            if (c == 4) c = 7;
            if ((c == 5 || c == 6 || c == 10) && !hasVal) fail(st, ZRC_SYNTAX, 438);
        }
        st->choose = c;
    } else {
        st->choose = 12;   // not given: decided once the DECISION statement is known
    }
    // The number of effects is the upper limit for INCLUDE=, START= and STOP= below.
    const int m = d->neffs;
    if (sel) {
        st->sequential = zpflag(n, F_SEQUENTIAL);
        // SEQUENTIAL gives way to hierarchy rule 2, with a message.
        if (st->sequential && st->hierrule == 2) {
            st->sequential = 0;
            xmsgn(675, 874);
        }
        if (zphas(n, S_MAXSTEP)) {
            if (st->stepwise)
                st->maxstep = (int32_t)zpnumber(n, S_MAXSTEP, 0);
            else
                xmsgn(675, 223);
        } else if (st->stepwise) {
            // The default allows two steps per effect, so 5 effects give at most 10 steps.
            st->maxstep = 2 * m;
        }
        // Set before the checks so that a level which does not apply to the method, such as
        // SLSTAY= with FORWARD, still holds 0.05 after its message.
        st->slentry = st->slstay = 0.05;
        auto level = [&](int slot, const char* name, double* out) {
            double v = zpnumber(n, slot, 0.05);
            if (v < 0 || v > 1) {
                xmsgn(675, 219, (int)std::strlen(name), name);
                v = 0.05;
            }
            *out = v;
        };
        if (st->backward && zphas(n, S_SLENTRY))
            xmsgn(675, 225);
        else
            level(S_SLENTRY, "SLENTRY", &st->slentry);
        if (st->forward && zphas(n, S_SLSTAY))
            xmsgn(675, 226);
        else
            level(S_SLSTAY, "SLSTAY", &st->slstay);
        st->details = zpflag(n, F_DETAILS);
        st->include = (int32_t)zpnumber(n, S_INCLUDE, 0);
        if (st->include > m) {
            xmsgn(675, 232);
            st->include = m;
        }
        // Backward selection starts from the full model by default, the other methods from none of
        // the effects.
        st->start = (int32_t)zpnumber(n, S_START, st->backward ? m : 0);
        if (st->start > m) {
            xmsgn(675, 188);
            st->start = m;
        }
        // The default end is the opposite one: backward selection may shrink to 0 effects, the
        // others may grow to all m.
        if (!zphas(n, S_STOP)) {
            st->stop = st->backward ? 0 : m;
        } else {
            int32_t s = (int32_t)zpnumber(n, S_STOP, 0);
            // A value above the number of effects is reported and then treated as if STOP= had not
            // been given.
            if (s > m) {
                xmsgn(675, 189);
                st->stop = st->backward ? 0 : m;
            } else if (st->forward) {
                st->stop = s;
                // Forward selection cannot stop below its start. With m = 6, START=4 and STOP=2
                // the stop becomes 6. START= is already limited to m here, so it must be handled
                // first.
                if (s < st->start) {
                    xmsgn(675, 228);
                    st->stop = m;
                }
            } else if (st->backward) {
                st->stop = s;
                // The mirror case: backward selection cannot stop above its start, so START=3 with
                // STOP=5 gives 0.
                if (s > st->start) {
                    xmsgn(675, 228);
                    st->stop = 0;
                }
            } else {
                // STOP= does not apply to the stepwise method; it is reported and the limit stays
                // at m.
                xmsgn(675, 228);
                st->stop = m;
            }
        }
    } else {
        // Without a selection method these options have no effect: each one given gets its
        // message, and nothing is stored.
        if (zpflag(n, F_DETAILS)) xmsgn(675, 220);
        if (zphas(n, S_MAXSTEP)) xmsgn(675, 223);
        if (zpflag(n, F_SEQUENTIAL)) xmsgn(675, 224);
        if (zphas(n, S_SLENTRY)) xmsgn(675, 225);
        if (zphas(n, S_SLSTAY)) xmsgn(675, 226);
        if (zphas(n, S_INCLUDE)) xmsgn(675, 222);
        if (zphas(n, S_START)) xmsgn(675, 227);
        if (zphas(n, S_STOP)) xmsgn(675, 228);
    }
    st->clparm = zpflag(n, F_CLPARM);
    st->alpha = zpnumber(n, S_ALPHA, 0.05);
    // The limits keep the argument of znormquant below between 0.50005 and 0.99995, where the
    // normal quantile is finite.
    if (st->alpha < 0.0001) {
        st->alpha = 0.0001;
        xmsgn(675, 353);
    } else if (st->alpha > 0.9999) {
        st->alpha = 0.9999;
        xmsgn(675, 354);
    }
    // The two-sided normal quantile for the confidence limits: alpha 0.05 asks for the 0.975
    // point, about 1.96.
    st->alphaz = znormquant(1.0 - st->alpha / 2.0);
    st->nodesprint = zpflag(n, F_NODESPRINT);
    st->covb = zpflag(n, F_COVB);
    st->corrb = zpflag(n, F_CORRB);
    // Set before the MINIMAL check, which may put it back to 0.
    st->selmethod = sel;
    // For a likelihood model, level 2 turns off COVOUT, selection, COVB, CORRB and CLPARM, with
    // one message for each that was asked for. For a linear model it is only reported. This must
    // follow the lines that set those switches.
    if (st->minimal == 2) {
        if (st->linear) {
            xmsgn(675, 109);
        } else {
            if (st->covout) {
                xmsgn(675, 103);
                st->covout = 0;
            }
            if (sel) {
                static const char* const names[] = {"", "FORWARD", "BACKWARD", "STEPWISE"};
                xmsgn(675, 104, names[sel]);
                // With anysel at 0 the iteration status line no longer shows a step or criterion,
                // even if CHOOSE= was stored above.
                st->forward = st->backward = st->stepwise = st->anysel = 0;
                st->selmethod = 0;
            }
            if (st->covb) {
                xmsgn(675, 105);
                st->covb = 0;
            }
            if (st->corrb) {
                xmsgn(675, 106);
                st->corrb = 0;
            }
            if (st->clparm) {
                xmsgn(675, 107);
                st->clparm = 0;
            }
        }
    }

    // The target must not be an input of the model.
    bool input = false;
    // An interval target is compared by variable number with the continuous variables. A class
    // target is looked for by its classv index in the variables of each effect, so it is also
    // found inside an interaction.
    if (st->targetix < 0) {
        for (int32_t i = 0; i < d->ncontv; ++i)
            if (d->contv[i].vdesc && d->contv[i].vdesc->number == tvd->number) input = true;
    } else {
        for (int32_t e = 0; e < d->nmeff; ++e)
            for (int32_t j = 0; j < d->meff[e].mencross; ++j)
                if (d->meff[e].mecrossl[j] == st->targetix) input = true;
    }
    if (input) {
        xmsgn(675, 143);
        // The refusal reaches the caller through the raised code and the return value 1.
        raise(st, ZRC_CONFLICT);
        return 1;
    }
    return 0;
}
