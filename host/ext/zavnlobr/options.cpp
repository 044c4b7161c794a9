// The options record: its defaults, the NLOPTIONS statement read into it (nlbParse), and the
// settings of a run resolved from it.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "host/ext/zavnlobr/bridge.h"
#include "host/ext/zavnlobr/settings.h"
#include "zav/missing.h"

namespace nlob {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kMissing = zavmiss::value('.');

// An option that was not set holds a missing value, which is a NaN, so 0 and negative numbers
// count as given and need their own range checks.
bool given(double v) { return !std::isnan(v); }

// The slots and flags of the NLOPTIONS statement node.
enum Slot : int {
    // INHESSIAN and DAMPSTEP have both a slot and a flag: the flag says that the keyword stands in
    // the statement, the slot holds its optional value. The slots ending in N hold the counts that
    // go with the criteria.
    S_ABSCONV = 1, S_ABSFCONV = 2, S_ABSGCONV = 3, S_ABSXCONV = 4, S_ASINGULAR = 5, S_DAMPSTEP = 10,
    S_FCONV2 = 11, S_FCONV = 12, S_FSIZE = 17, S_GCONV2 = 19, S_GCONV = 20, S_HESCAL = 22, S_INFSTEP = 23,
    S_INHESSIAN = 24, S_INSTEP = 25, S_LCDEACT = 26, S_LCEPSILON = 27, S_LCSINGULAR = 28, S_LSPRECISION = 29,
    S_MAXFUNC = 30, S_MAXITER = 31, S_MAXSTEP = 32, S_MAXTIME = 33, S_MINITER = 34, S_MSINGULAR = 35,
    S_RANDOM = 36, S_RESTART = 37, S_SINGULAR = 39, S_LINESEARCH = 40, S_TECHNIQUE = 41, S_UPDATE = 42,
    S_VERSION = 43, S_VSINGULAR = 44, S_XCONV = 45, S_XSIZE = 46, S_COVFUZZ = 47, S_SOCKET = 48,
    S_ABSFCONVN = 70, S_ABSGCONVN = 71, S_ABSXCONVN = 72, S_FCONV2N = 73, S_FCONVN = 74, S_GCONV2N = 75,
    S_GCONVN = 76, S_MAXITER2 = 77, S_MAXSTEP2 = 78, S_XCONVN = 79
};
enum Flag : int {
    F_DAMPSTEP = 1, F_DIAHES = 2, F_INHESSIAN = 6, F_NOMISS = 7, F_NOPRINT = 8, F_PALL = 9, F_PHISTORY = 10,
    F_PLONG = 12, F_PSHORT = 13, F_PSUMMARY = 14, F_PHISTPARMS = 17
};

// Why a technique is refused.
const char* refusal(int tech) {
    // Each text completes a note that begins with TECHNIQUE= and the keyword, so it starts with a
    // verb and has no full stop.
    switch (tech) {
        case NLB_TECH_HYQUAN: return "needs the residuals of a least-squares objective, which the objective does not provide";
        case NLB_TECH_QUADAS:
        case NLB_TECH_LICOMP: return "needs a quadratic objective, which the objective is not known to be";
        case NLB_TECH_VMCWD: return "is a technique for nonlinear constraints, which the problem does not have";
        default: return "is not a technique of this optimizer";
    }
}

// Both nlbParse, for its note, and resolveSettings, for its fallback, ask this function, so the
// log and the run agree on which updates are ignored.
bool updateFits(int tech, int upd) {
    switch (tech) {
        case NLB_TECH_QUANEW: return upd == NLB_UPD_DBFGS || upd == NLB_UPD_DDFP || upd == NLB_UPD_BFGS || upd == NLB_UPD_DFP;
        case NLB_TECH_DBLDOG: return upd == NLB_UPD_DBFGS || upd == NLB_UPD_DDFP;
        case NLB_TECH_CONGRA: return upd == NLB_UPD_PB || upd == NLB_UPD_FR || upd == NLB_UPD_PR || upd == NLB_UPD_CD;
        default: return false;
    }
}

const char* updateKeyword(int upd) {
    switch (upd) {
        case NLB_UPD_DBFGS: return "DBFGS";
        case NLB_UPD_DDFP: return "DDFP";
        case NLB_UPD_BFGS: return "BFGS";
        case NLB_UPD_DFP: return "DFP";
        case NLB_UPD_PB: return "PB";
        case NLB_UPD_FR: return "FR";
        case NLB_UPD_PR: return "PR";
        case NLB_UPD_CD: return "CD";
        default: return "?";
    }
}

int32_t toInt(double v) {
    // The negated test also catches NaN, so a missing value becomes INT32_MIN, which the range
    // checks in resolveSettings treat like an option not given. The two limits come before the
    // cast because converting an out-of-range double to int32_t is undefined; in between, the
    // fraction is cut off, 2.9 to 2.
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v > 2147483647.0) return INT32_MAX;
    return (int32_t)v;
}

}  // namespace

void defaultOptions(NLBOPTIONS* o) {
    // Zeroed integers mean "not given" for most options. HESCAL= needs -1 instead, since 0 is one
    // of its modes, and the doubles listed below need a missing value, since 0 would pass given().
    // A new double option has to join that list or it starts out as an explicit 0.
    std::memset(o, 0, sizeof *o);
    o->size = (int32_t)sizeof *o;
    o->stamp = NLB_VERSION;
    o->statuslines = 1;
    o->hescal = -1;
    o->sense = 1;
    double* doubles[] = {&o->inhessval, &o->dampval,   &o->instep,    &o->lsprecision, &o->maxstep,   &o->absconv,
                         &o->absfconv,  &o->absgconv,  &o->absxconv,  &o->fconv,       &o->fconv2,    &o->gconv,
                         &o->gconv2,    &o->xconv,     &o->fsize,     &o->xsize,       &o->maxtime,   &o->infstep,
                         &o->singular,  &o->asingular, &o->msingular, &o->vsingular,   &o->lcepsilon, &o->lcdeact,
                         &o->lcsingular, &o->covfuzz,  &o->maxfunc,   &o->maxiter,     &o->maxiter2,  &o->restart};
    for (double* d : doubles) *d = kMissing;
}

int nlbParse(ZOPTBR* br, void* options, const ZSTMT* node) {
    // Without a caller's record the statement goes into the object's own. A caller's separate
    // record is first overwritten with the object's options, or with the defaults when there is no
    // object. The return value is 0 even for a refused technique; the verdict tells: 0 nothing to
    // note, 1 something is ignored, 2 technique refused.
    Bridge* b = bridgeOf(br);
    auto* o = static_cast<NLBOPTIONS*>(options);
    if (!o) {
        if (!b) return NLB_RC_NOSETUP;
        o = &b->options;
    } else if (b && o != &b->options) {
        std::memcpy(o, &b->options, sizeof *o);   // the statement adds to what the object holds
    } else if (!b) {
        defaultOptions(o);
    }
    o->verdict = 0;
    if (!node) return 0;

    auto has = [&](int s) { return zphas(node, s); };
    auto num = [&](int s) { return zpnumber(node, s, kMissing); };
    // Only options present in the statement are written, so several statements add up. An option
    // given as missing overwrites an earlier number and so brings back the default.
    auto setNum = [&](int s, double* field) {
        if (has(s)) *field = num(s);
    };
    auto setCount = [&](int s, int32_t* field) {
        if (has(s)) *field = toInt(num(s));
    };

    if (has(S_TECHNIQUE)) o->technique = toInt(num(S_TECHNIQUE));
    if (has(S_UPDATE)) o->update = toInt(num(S_UPDATE));
    if (has(S_VERSION)) o->version = toInt(num(S_VERSION));
    if (has(S_LINESEARCH)) o->linesearch = toInt(num(S_LINESEARCH));
    setNum(S_INSTEP, &o->instep);
    setNum(S_LSPRECISION, &o->lsprecision);
    setNum(S_MAXSTEP, &o->maxstep);
    setCount(S_MAXSTEP2, &o->maxstep2);
    if (zpflag(node, F_DAMPSTEP)) {
        o->dampstep = 1;
        // DAMPSTEP without a value also clears the value of an earlier statement; resolveSettings
        // then takes 2.
        o->dampval = has(S_DAMPSTEP) ? num(S_DAMPSTEP) : kMissing;
    }
    setNum(S_INFSTEP, &o->infstep);
    if (has(S_MAXITER)) {
        double v = num(S_MAXITER);
        // An explicit missing value means no iteration limit, which differs from leaving MAXITER=
        // out. A later number clears nolimit again.
        o->nolimit = std::isnan(v) ? 1 : 0;
        o->maxiter = std::isnan(v) ? kMissing : v;
    }
    setNum(S_MAXITER2, &o->maxiter2);
    setNum(S_MAXFUNC, &o->maxfunc);
    setNum(S_ABSCONV, &o->absconv);
    setNum(S_ABSFCONV, &o->absfconv);
    setNum(S_ABSGCONV, &o->absgconv);
    setNum(S_ABSXCONV, &o->absxconv);
    setNum(S_GCONV, &o->gconv);
    setNum(S_XCONV, &o->xconv);
    setNum(S_FCONV, &o->fconv);
    setNum(S_FCONV2, &o->fconv2);
    setNum(S_GCONV2, &o->gconv2);
    setCount(S_ABSFCONVN, &o->absfconvn);
    setCount(S_ABSGCONVN, &o->absgconvn);
    setCount(S_ABSXCONVN, &o->absxconvn);
    setCount(S_GCONVN, &o->gconvn);
    setCount(S_XCONVN, &o->xconvn);
    setCount(S_FCONVN, &o->fconvn);
    setCount(S_FCONV2N, &o->fconv2n);
    setCount(S_GCONV2N, &o->gconv2n);
    setNum(S_MAXTIME, &o->maxtime);
    setNum(S_FSIZE, &o->fsize);
    setNum(S_XSIZE, &o->xsize);
    setCount(S_MINITER, &o->miniter);
    setNum(S_RESTART, &o->restart);
    if (zpflag(node, F_INHESSIAN)) {
        o->inhessian = 1;
        // The 0 for a bare INHESSIAN is not a usable value: resolveSettings accepts only positive
        // ones and sets starthess instead.
        o->inhessval = has(S_INHESSIAN) ? num(S_INHESSIAN) : 0.0;
    }
    setNum(S_SINGULAR, &o->singular);
    setCount(S_HESCAL, &o->hescal);
    setNum(S_ASINGULAR, &o->asingular);
    setNum(S_MSINGULAR, &o->msingular);
    setNum(S_VSINGULAR, &o->vsingular);
    setNum(S_LCEPSILON, &o->lcepsilon);
    setNum(S_LCDEACT, &o->lcdeact);
    setNum(S_LCSINGULAR, &o->lcsingular);
    setNum(S_COVFUZZ, &o->covfuzz);
    setCount(S_RANDOM, &o->random);
    if (const ZOPTSLOT* s = zpslot(node, S_SOCKET); s && s->present && s->ptr) {
        // Copying one byte less than the field holds keeps the last zero byte, so a name that is
        // too long is cut but still terminated.
        std::memset(o->socket, 0, sizeof o->socket);
        std::strncpy(o->socket, static_cast<const char*>(s->ptr), sizeof o->socket - 1);
    }
    if (zpflag(node, F_DIAHES)) o->diahes = 1;
    if (zpflag(node, F_NOMISS)) o->nomiss = 1;
    const std::pair<int, int32_t> printFlags[] = {{F_PSUMMARY, NLB_PR_SUMMARY}, {F_PSHORT, NLB_PR_SHORT},
                                                  {F_PHISTORY, NLB_PR_HISTORY}, {F_PLONG, NLB_PR_LONG},
                                                  {F_PALL, NLB_PR_ALL},         {F_PHISTPARMS, NLB_PR_HISTPARMS}};
    // The bits are only ever added, so the print options of earlier statements stay in force.
    for (auto [flag, bit] : printFlags)
        if (zpflag(node, flag)) o->printflags |= bit;
    if (zpflag(node, F_NOPRINT)) {
        o->stamp = 0;
        o->tablesoff = 1;
    }

    // What the statement asks for that this optimizer cannot do.
    if (o->technique >= 1 && !techniqueOffered(o->technique)) {
        // The test reads the merged record, so a technique refused in an earlier statement is
        // noted again here. A value below 1 means that none was chosen and passes. A technique
        // without a keyword is shown by its number.
        std::string kw = techniqueKeyword(o->technique);
        logNote("NLOPTIONS: TECHNIQUE=" + (kw.empty() ? std::to_string(o->technique) : kw) + " " +
                refusal(o->technique) + ".");
        o->verdict = 2;
    }
    if (o->update != 0 && o->verdict < 2) {
        // With no technique chosen yet the update may still fit the one picked later, so it stays
        // in the record and only a note is written. A refused technique skips this check, as
        // verdict 2 must not drop to 1.
        int tech = o->technique;
        if (tech < 1 || !updateFits(tech, o->update)) {
            std::string why = tech < 1 ? "without TECHNIQUE=, the technique depends on the number of parameters"
                                       : std::string("TECHNIQUE=") + techniqueKeyword(tech) + " does not use it";
            logNote(std::string("NLOPTIONS: UPDATE=") + updateKeyword(o->update) + " is ignored where the technique" +
                    " has no such update (" + why + ").");
            o->verdict = 1;
        }
    }
    std::string unused;
    const std::pair<int, const char*> inert[] = {
        {S_LCEPSILON, "LCEPSILON="}, {S_LCDEACT, "LCDEACT="},   {S_LCSINGULAR, "LCSINGULAR="}, {S_ASINGULAR, "ASINGULAR="},
        {S_VSINGULAR, "VSINGULAR="}, {S_COVFUZZ, "COVFUZZ="},   {S_INFSTEP, "INFSTEP="},       {S_VERSION, "VERSION="},
        {S_RANDOM, "RANDOM="},       {S_SOCKET, "SOCKET="},     {S_MAXITER2, "the second value of MAXITER="},
        {S_MAXSTEP2, "the second value of MAXSTEP="}};
    // This looks at the slots of the present statement, not at the record, so inherited values are
    // not reported again. All names found share one note.
    for (auto [slot, name] : inert)
        if (has(slot)) unused += (unused.empty() ? "" : ", ") + std::string(name);
    if (zpflag(node, F_NOMISS)) unused += (unused.empty() ? "" : ", ") + std::string("NOMISS");
    if (!unused.empty()) {
        logNote("NLOPTIONS: " + unused + " have no effect on this optimizer.");
        if (o->verdict < 1) o->verdict = 1;
    }
    return 0;
}

bool secondOrder(int tech) {
    // OLDRAP is not listed although it is a Newton technique: it builds its Hessian from gradient
    // differences and does not call the Hessian callback.
    return tech == NLB_TECH_TRUREG || tech == NLB_TECH_NEWRAP || tech == NLB_TECH_NRRIDG || tech == NLB_TECH_LEVMAR;
}

bool simplexTechnique(int tech) { return tech == NLB_TECH_NMSIMP || tech == NLB_TECH_NMSIM2; }

Settings resolveSettings(const NLBOPTIONS& o, int n, int tech) {
    // The technique is passed in because the record may name none. Values out of range fall back
    // to defaults without a note, and fields not set below keep what Settings starts with.
    Settings s;
    s.n = n;
    s.technique = tech;
    s.sense = o.sense < 0 ? -1 : 1;
    bool simplex = simplexTechnique(tech);

    // Updates and line searches.
    if (tech == NLB_TECH_QUANEW || tech == NLB_TECH_DBLDOG || tech == NLB_TECH_CONGRA) {
        s.update = updateFits(tech, o.update) ? o.update : tech == NLB_TECH_CONGRA ? NLB_UPD_PB : NLB_UPD_DBFGS;
    }
    if (tech == NLB_TECH_NEWRAP || tech == NLB_TECH_QUANEW || tech == NLB_TECH_CONGRA) {
        int dflt = tech == NLB_TECH_NEWRAP ? 1 : 2;
        // Only 1 and 2 come out of this: LINESEARCH=5 becomes 2, while 0 or 9 takes the
        // technique's default. The precision default below depends on s.update, so the update has
        // to be settled first.
        s.linesearch = o.linesearch >= 1 && o.linesearch <= 8 ? (o.linesearch == 1 ? 1 : 2) : dflt;
        double c2 = 0.9;
        if (tech == NLB_TECH_QUANEW) c2 = (s.update == NLB_UPD_DDFP || s.update == NLB_UPD_DFP) ? 0.06 : 0.4;
        if (tech == NLB_TECH_CONGRA) c2 = 0.1;
        s.lsprec = given(o.lsprecision) && o.lsprecision > 0 && o.lsprecision < 1 ? o.lsprecision : c2;
    }

    // Convergence criteria.
    double absconv = given(o.absconv) ? o.absconv : -s.sense * 1.34078e154;
    // Stored in the minimization sense: ABSCONV=5 in a maximization becomes -5. The default's sign
    // cancels here, so it is -1.34078e154 for either sense.
    s.absconv = s.sense * absconv;
    s.absfconv = given(o.absfconv) ? o.absfconv : 0.0;
    s.absgconv = given(o.absgconv) ? o.absgconv : 1e-5;
    s.absxconv = given(o.absxconv) ? o.absxconv : 0.0;
    // The default is the machine epsilon of a double. Thresholds that are given are taken as they
    // are, even 0 or negative.
    s.fconv = given(o.fconv) ? o.fconv : 2.220446049250313e-16;
    s.fconv2 = given(o.fconv2) ? o.fconv2 : simplex ? 1e-6 : 0.0;
    s.gconv = given(o.gconv) ? o.gconv : 1e-8;
    s.gconv2 = given(o.gconv2) ? o.gconv2 : 0.0;
    s.xconv = given(o.xconv) ? o.xconv : simplex ? 1e-8 : 0.0;
    // An unset count is 0 and a missing one INT32_MIN; both become 1.
    auto count = [](int32_t c) { return c >= 1 ? (int)c : 1; };
    s.nabsf = count(o.absfconvn);
    s.nabsg = count(o.absgconvn);
    s.nabsx = count(o.absxconvn);
    s.nf = count(o.fconvn);
    s.nf2 = count(o.fconv2n);
    s.ng = count(o.gconvn);
    s.ng2 = count(o.gconv2n);
    s.nx = count(o.xconvn);
    // FSIZE= is a floor for the scale of the relative criteria: with f = 2 and FSIZE=10 they
    // divide by 10, and with 0 by |f| alone.
    s.fsize = given(o.fsize) && o.fsize > 0 ? o.fsize : 0.0;
    s.xsize = given(o.xsize) && o.xsize > 0 ? o.xsize : 0.0;

    // Limits.
    double iters = 50, funcs = 125;
    if (tech == NLB_TECH_QUANEW || tech == NLB_TECH_DBLDOG) iters = 200, funcs = 500;
    if (tech == NLB_TECH_CONGRA) iters = 400, funcs = 1000;
    if (simplex) iters = 1000, funcs = 3000;
    // One difference Hessian takes at least n + 1 gradients, and 50 is the default iteration
    // limit: for n = 3 the default rises from 125 to 325.
    if (tech == NLB_TECH_OLDRAP) funcs += 50.0 * (n + 1);   // its difference Hessians
    // The limit is a double so that it can be infinite; nolimit wins over any number, and 10.7
    // becomes 10.
    s.maxiter = o.nolimit ? kInf : given(o.maxiter) ? std::floor(o.maxiter) : iters;
    s.maxfunc = given(o.maxfunc) ? std::floor(o.maxfunc) : funcs;
    s.maxtime = given(o.maxtime) ? o.maxtime : kInf;
    s.miniter = o.miniter > 0 ? o.miniter : 0;

    // Steps.
    s.instep = given(o.instep) && o.instep > 0 ? o.instep : std::nan("");
    s.maxstep = given(o.maxstep) && o.maxstep > 0 ? o.maxstep : kInf;
    s.damp = o.dampstep ? (given(o.dampval) && o.dampval > 0 ? o.dampval : 2.0) : std::nan("");
    // Capping before the cast keeps a huge RESTART= within int. Without one, CONGRA restarts after
    // n.
    if (given(o.restart) && o.restart >= 1) s.restart = (int)std::min(o.restart, 2147483647.0);
    else if (tech == NLB_TECH_CONGRA) s.restart = n;
    s.singular = given(o.singular) && o.singular > 0 ? o.singular : 1e-8;
    s.msingular = given(o.msingular) && o.msingular > 0 ? o.msingular : 1e-12;
    // The -1 of the defaults and other values outside 0 to 3 land on the technique's own mode, 1
    // for LEVMAR and 0 (no rescaling) otherwise.
    s.hescal = o.hescal >= 0 && o.hescal <= 3 ? o.hescal : tech == NLB_TECH_LEVMAR ? 1 : 0;
    s.diahes = o.diahes != 0;
    s.inhessGiven = o.inhessian && given(o.inhessval) && o.inhessval > 0;
    s.inhessval = s.inhessGiven ? o.inhessval : 0.0;
    // INHESSIAN=3 gives the value 3 and leaves starthess to the record, while a bare INHESSIAN or
    // one that is not positive turns starthess on.
    s.starthess = o.starthess == 1 || (o.inhessian && !s.inhessGiven);
    s.warm = o.warm == 1;
    s.printflags = o.printflags;
    s.tablesoff = o.tablesoff != 0;
    s.statuslines = o.statuslines != 0;
    return s;
}

}  // namespace nlob
