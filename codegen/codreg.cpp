// The regression scoring code: the driver of one CODE statement and the skeleton of the program
// (banners, missing inputs, input coding, linear predictor, predicted value and residual).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codegen/codby.h"
#include "codegen/coddec.h"
#include "codegen/codempty.h"
#include "codegen/codreg.h"
#include "codegen/codvar.h"
#include "codegen/pmmlreg.h"
#include "codegen/zcod.h"
#include "design/desrec.h"
#include "design/readers.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"
#include "zav/calls.h"

namespace {

// The intercept's entry of the effect table has no variables; the intercept is written apart.
bool isIntercept(const ZMEFF& m) { return m.mencont == 0 && m.menclass == 0; }

// The view points into the descriptor's own name and is empty when there is no descriptor or name.
// A caller that needs the text for longer must copy it.
std::string_view descName(const ZDESVAR& v) {
    return v.vdesc && v.vdesc->name ? std::string_view(v.vdesc->name, v.vdesc->namelen) : std::string_view();
}

void banner(ZCodeLines& o, const char* text) {
    o.line("*************************************;");
    o.line("%s", {text});
    o.line("*************************************;");
}

// A class target fitted by least squares: the predicted level is the prediction rounded to a
// level number, kept within the levels.
void classLevels(ZSTATE* st, ZCOD* c) {
    // The prediction counts levels from 0 while _IY counts from 1. With three levels, _LP0 = 1.4
    // gives 1 + INT(1.9) = 2; 7 gives 8, cut to 3; -2.3 gives 0, raised to 1. The clamps keep the
    // array subscript within 1 to k.
    ZCodeLines& o = *c->lines;
    const int32_t k = st->target->nlev;
    const std::string_view pre = zcodtrim(c->prefix, 16);
    std::string iname, ilabel, uname, ulabel;
    zcodoutname(st, 10, -1, &iname, &ilabel);
    zcodoutname(st, 28, -1, &uname, &ulabel);
    o.line("drop _IY;");
    o.line("_IY = 1 + INT(_LP0 + .5);");
    o.line("if (_IY < 1) THEN _IY = 1;");
    o.line("else if (_IY > %i) then _IY = %i;", {k, k});
    o.line("%w%v%w = %sKVF[_IY];", {ZCodeArg::name(iname), pre});
    // The second array is read only when the target code has made it; otherwise the subscript
    // would refer to an array that the program does not define.
    if (zcodtgtraw(st, c)) o.line("%w%v%w = %sKVU[_IY];", {ZCodeArg::name(uname), pre});
    o.eol();
}

}  // namespace

// Effect status characters: below '2' the effect is in the model.
bool zcodinmodel(const char* s, int32_t e) { return !s || s[e] < '2'; }

// One pass over the effects in the model sets a flag for each variable they touch, so the caller
// codes only the inputs it needs. An effect of one continuous and one class variable sets both
// bits, K = 3; the intercept sets nothing, so an intercept-only model has K = 0.
ZCODUSE zcoduse(const ZDESREC* d, const char* stat) {
    ZCODUSE u;
    u.crossed.assign((size_t)d->nclass, 0);
    u.nested.assign((size_t)d->nclass, 0);
    u.cont.assign((size_t)d->ncontv, 0);
    for (int32_t e = 0; e < d->nmeff; ++e) {
        if (!zcodinmodel(stat, e)) continue;
        const ZMEFF& m = d->meff[e];
        for (int32_t j = 0; j < m.mencont; ++j) {
            u.cont[(size_t)m.mecontl[j]] = 1;
            u.K |= 1;
        }
        for (int32_t j = 0; j < m.mencross; ++j) u.crossed[(size_t)m.mecrossl[j]] = 1;
        for (int32_t j = 0; j < m.menest; ++j) u.nested[(size_t)m.menestl[j]] = 1;
        if (m.menclass > 0) u.K |= 2;
    }
    return u;
}

std::string_view zcodcontname(const ZDESREC* d, int32_t i) { return descName(d->contv[i]); }
std::string_view zcodclassname(const ZDESREC* d, int32_t i) { return descName(d->classv[i]); }

// Opens the destination, writes the whole program or document, and only then closes it. The status
// pointer is moved for the duration of the writing and must be put back before returning, since
// the state outlives this call.
int zcodeout(ZSTATE* st, ZCOD* c) {
    // A warning of the open (a prefix or format mended) leaves a complete open: the code is
    // written all the same.
    const int open = zcodopen(c, "KORVA Scoring Code");
    if (open > ZCOD_WARNED || !c->lines) {
        zcoddiscard(c);
        return open;
    }
    // The status strings lie one after the other with one character per effect, so the second
    // starts nmeff characters in.
    const int32_t E = st->desctx.design ? st->desctx.design->nmeff : 0;
    char* saved = st->effstat;
    // The code is that of the model whose status is the second of the two status strings (the
    // effects that keep a column of the fit).
    if (st->effstat) st->effstat = st->effstat + E;
    std::string doc;
    char ownPrefix[16];
    const bool section = zcodbybegin(st, c, ownPrefix);
    const int wrote = c->pmml ? zcodpmml(st, c, &doc) : zcodreg(st, c);
    if (section) zcodbyend(c, ownPrefix);
    // In PMML mode the decision code is written here, because zcodreg, which writes it for text,
    // does not run.
    if (c->pmml && st->decision) zcoddec(st, static_cast<ZDEC*>(st->decision), c);
    st->effstat = saved;
    // Code that could not be written whole is not put anywhere: no destination shows a part of
    // a program.
    if (wrote != 0) {
        zcoddiscard(c);
        zcodbydoc(st, c, false);
        return std::max(open, wrote);
    }
    // PMML was gathered in doc and is handed over at closing, whereas text already sits in the
    // record's lines. The by-group document step follows only a clean close.
    const int closed = c->pmml ? zcodclosetext(c, doc) : zcodclose(c);
    const int replaced = c->pmml && closed == 0 ? zcodbydoc(st, c, true) : 0;
    return std::max({open, wrote, closed, replaced});
}

// Writes the program in the order in which it will run: target, input coding, the shortcut for
// missing inputs, linear predictor, prediction, residual. The generated names (_QM_BAD, _LP0, _Y,
// _R) link these parts, so moving one can leave a later one reading a variable not yet set.
int zcodreg(ZSTATE* st, ZCOD* c) {
    ZDESREC* d = st->desctx.design;
    ZCodeLines& o = *c->lines;
    // The variable names used below come from the design as bound to the training data, so the
    // binding has to come first.
    zdesbind(&st->desctx, &st->trainsrc, 0);
    const ZCODUSE u = zcoduse(d, st->effstat);
    const bool categorical = !st->linear;
    // The estimates hold r intercepts first, then rr slopes for each design column. A nominal
    // model with r = 3 and 4 columns has intercepts at 0 to 2 and slopes at 3 to 14.
    const int32_t r = st->linear ? 1 : std::max(st->nparm, 1);
    const int32_t rr = st->nominal ? r : 1;   // parameters per design column
    double* est = st->estbuf;
    auto* arena = static_cast<const ZQMARENA*>(st->catalog);

    banner(o, "*** begin scoring code for regression;");
    o.eol();
    zcodtgt(st, c);

    if (u.K > 0) {
        o.line("drop _QM_BAD;");
        o.line("_QM_BAD=0;");
    }
    // Continuous inputs.
    for (int32_t i = 0; i < d->ncontv; ++i) {
        if (!u.cont[(size_t)i]) continue;
        std::string name(zcodcontname(d, i));
        ZIPVAR zv{};
        // The entry borrows the characters of the local string, which therefore has to live until
        // zcodvar returns.
        zv.name = ZCTEXT{32, (uint16_t)name.size(), name.data()};
        zv.encode = 1;
        zv.miss = 1;
        zv.trans = 1;
        zv.meta = arena ? zqmfind(const_cast<ZQMARENA*>(arena), name.data(), (int)name.size(), 2) : nullptr;
        zcodvar(c, &zv, arena, ZCOD_WARN | ZCOD_BAD);
    }
    // Class inputs: their dummies.
    bool anyClass = false;
    std::vector<uint8_t> looked((size_t)d->nclass, 0);
    for (int32_t i = 0; i < d->nclass; ++i)
        if (u.crossed[(size_t)i]) {
            looked[(size_t)i] = zcodlevlookup(st, c, d, i);
            if (looked[(size_t)i]) zcodlevlook(st, c, i);
            else zcoddum(st, c, i, false);
            anyClass = true;
        }
    // A class variable used both crossed and nested is coded in both loops; the two sets of
    // dummies have different names (_i_j and _ni_j) and do not collide.
    for (int32_t i = 0; i < d->nclass; ++i)
        if (u.nested[(size_t)i]) {
            zcoddum(st, c, i, true);
            anyClass = true;
        }
    if (anyClass) o.eol();
    if (u.K > 0) {
        o.line("*** If missing inputs, use averages;");
        // A row with an unusable input gets an average instead of a computed predictor and jumps
        // over the effect terms. Input coding must come before this test, since it is what raises
        // _QM_BAD.
        o.line("if _QM_BAD > 0 then do;");
        if (categorical && st->target && st->lvlfreq) {
            const int32_t k = st->target->nlev;
            // Each level's frequency is divided by the entry after the last level: 30, 70 and 100
            // give _P0 = 0.3 and _P1 = 0.7.
            for (int32_t i = 0; i < k; ++i) o.line("   _P%i = %g;", {i, st->lvlfreq[i] / st->lvlfreq[k]});
        } else {
            o.line("   _LP0 = %g;", {st->ymean});
        }
        o.line("   goto %sKV1;", {zcodtrim(c->prefix, 16)});
        o.line("end;");
        o.eol();
    }
    // Linear predictor; slopes that are not finite count as 0.
    for (int64_t q = r; q < r + (int64_t)d->ncols * rr; ++q)
        if (!std::isfinite(est[q])) est[q] = 0.0;
    o.line("*** Compute Linear Predictor;");
    if (u.K > 0 || (categorical && st->link == 0)) o.line("drop _TEMP;");
    if (!st->nominal) {
        o.line("drop _LP0;");
        o.line("_LP0 = 0;");
    } else {
        o.put("drop _LP0 ");
        for (int32_t j = 1; j < r; ++j) o.put("%w _LP%i", {j});
        o.line(";");
        for (int32_t j = 0; j < r; ++j) o.line("_LP%i = 0;", {j});
    }
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        if (!zcodinmodel(st->effstat, e) || isIntercept(m)) continue;
        // The counts are tested first so that mecrossl[0] is read only when there is a crossed
        // variable. A looked-up variable has no dummies in the program, so its effect cannot go
        // through zcodeff.
        if (m.menclass == 1 && m.mencross == 1 && looked[(size_t)m.mecrossl[0]]) {
            zcodefflook(st, c, d, e, est + r, rr);
            continue;
        }
        // The lines written so far are incomplete at this point; zcodeout discards them when it
        // sees the nonzero result.
        if (zcodeff(st, c, d, e, est + r, rr) != 0) return 1;
    }
    if (categorical) {
        zcodpost(st, c, u.K, est);
    } else {
        const std::string_view pre = zcodtrim(c->prefix, 16);
        o.eol();
        if (!st->noint) {
            o.line("*--- Intercept ---*;");
            // The parentheses keep a negative intercept valid after the plus sign, as in _LP0 +
            // (-2.5).
            o.line("_LP0 = _LP0 + (%g);", {std::isfinite(est[0]) ? est[0] : 0.0});
            o.eol();
        }
        if (u.K > 0) {
            // The label stands after the intercept because the jump arrives with _LP0 already set
            // to the target mean; adding the intercept to it would give a wrong prediction. It is
            // written under the same condition as the goto, so neither appears without the other.
            o.line("%sKV1:", {pre});
            o.eol();
        }
        if (!c->error && !c->residual) o.line("*** Predicted Value;");
        else if (c->error && !c->residual) o.line("*** Predicted Value and Error;");
        else if (c->residual && !c->error) o.line("*** Predicted Value, Error, and Residual;");
        std::string pname, plabel;
        zcodoutname(st, 9, 0, &pname, &plabel);
        zcodlab(c, pname, plabel);
        o.line("%w%v%w = _LP0;", {ZCodeArg::name(pname)});
        o.eol();
        if (st->targetix >= 0 && st->target) classLevels(st, c);
        if (c->error || c->residual) {
            std::string ename, elabel, rname, rlabel;
            zcodoutname(st, 8, 0, &ename, &elabel);
            zcodoutname(st, 7, 0, &rname, &rlabel);
            o.line("drop _R;");
            // Without an observed target there is no residual, so the requested columns are set to
            // missing. Otherwise the error is the squared residual: _Y = 5 and _LP0 = 3.5 give _R
            // = 1.5 and an error of 2.25.
            o.line("if _Y = . then do;");
            if (c->error) o.line("   %w%v%w = .;", {ZCodeArg::name(ename)});
            if (c->residual) o.line("   %w%v%w = .;", {ZCodeArg::name(rname)});
            o.line("end;");
            o.line("else do;");
            o.line("   _R = _Y - _LP0;");
            if (c->error) {
                o.put("    ");
                zcodlab(c, ename, elabel);
                o.line("   %w%v%w = _R * _R;", {ZCodeArg::name(ename)});
            }
            if (c->residual) {
                o.put("    ");
                zcodlab(c, rname, rlabel);
                o.line("   %w%v%w = _R;", {ZCodeArg::name(rname)});
            }
            o.line("end;");
            o.eol();
        }
        if (st->decision && st->targetix < 0) zcoddec(st, static_cast<ZDEC*>(st->decision), c);
    }
    banner(o, "***** end scoring code for regression;");
    return 0;
}
