// The target's code: the warnings variable, the arrays of the target's level texts and values,
// the observed level _Y; and the posterior probabilities of a categorical model by its link, the
// error function, the residuals and the predicted level.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codegen/coddec.h"
#include "codegen/codempty.h"
#include "codegen/codreg.h"
#include "codegen/codvar.h"
#include "codegen/zcod.h"
#include "codegen/zdec.h"
#include "design/desrec.h"
#include "frame/catalog/descat.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"
#include "results/mlreport.h"
#include "zav/calls.h"

namespace {

// The target's class entry: the catalog's, or the one made from the design's levels.
const ZQMCLSENT* targetEntry(const ZSTATE* st) {
    // Null means the target has no catalog entry. storedLevel then gives the design level back
    // unchanged, so code that reads level values must test the entry first.
    return st->targetix >= 0 ? zdesclsent(const_cast<ZSTATE*>(st), st->targetix) : nullptr;
}

// The stored level of design level u of the target.
int32_t storedLevel(const ZSTATE* st, int32_t u) { return st->targetix >= 0 ? zdesstored(st, st->targetix, u) : u; }

// The raw value of stored level s as code: a number, or a quoted text.
std::string rawValue(const ZQMCLSENT* cls, int32_t s) {
    // Level values lie end to end, each w1 bytes wide, so level 3 of an 8-byte variable starts at
    // byte 24. The 64-bit product keeps the offset from overflowing with many wide levels.
    const char* p = cls->lev1 + (int64_t)s * cls->rec.w1;
    if (cls->rec.type == 1) {
        // The value is copied out because its place in the character buffer need not be aligned
        // for a double.
        double v;
        std::memcpy(&v, p, 8);
        return zcodnum(v);
    }
    return zcodquote(std::string_view(p, (size_t)cls->rec.w1), 1);
}

}  // namespace

// Tells whether the unformatted values go into the KVU array. A text qualifies only if its width
// is below half of the line size less 5: with a line size of 75 the limit is 35, so width 34
// passes and 35 does not. zcodtgt declares the array and zcodpost reads it on this same answer, so
// both must see the same line size.
bool zcodtgtraw(const ZSTATE* st, const ZCOD* c) {
    const ZQMCLSENT* cls = targetEntry(st);
    return cls && (cls->rec.type == 1 || cls->rec.w1 < (c->linesize - 5) / 2);
}

void zcodtgt(ZSTATE* st, ZCOD* c) {
    ZCodeLines& o = *c->lines;
    o.line("length _WARN_ $%i;", {4});
    zcodlab(c, "_WARN_", "Warnings");
    o.eol();
    // Without levels there is nothing to tabulate. _Y becomes a plain copy of the target variable,
    // and only when the error or the residuals will read it.
    if (st->targetix < 0 || !st->target) {
        if (c->error || c->residual) {
            std::string_view y = st->targetdesc && st->targetdesc->name
                                     ? std::string_view(st->targetdesc->name, st->targetdesc->namelen)
                                     : std::string_view();
            // The name comes from the target's description first; the design variable's
            // description is the second choice.
            if (y.empty() && st->target && st->target->vdesc)
                y = std::string_view(st->target->vdesc->name, st->target->vdesc->namelen);
            o.line("drop _Y;");
            o.line("_Y = %w%v%w ;", {ZCodeArg::name(y)});
            o.eol();
        }
        return;
    }
    const ZDESVAR& t = *st->target;
    const ZQMCLSENT* cls = targetEntry(st);
    const int32_t k = t.nlev;
    // zcodpost trims the same prefix in the same way, so the array names it refers to match those
    // declared here: prefix AB gives ABKVF and ABKVU.
    const std::string pre(zcodtrim(c->prefix, 16));
    std::string iname, ilabel, uname, ulabel;
    // zcodpost asks for the same two names, 10 and 28, and assigns the variables from KVF and from
    // the unformatted values. Here they only get their lengths, labels and format.
    zcodoutname(st, 10, -1, &iname, &ilabel);
    zcodoutname(st, 28, -1, &uname, &ulabel);
    o.line("length %w%v%w $ %i;", {ZCodeArg::name(iname), t.keyw});
    zcodlab(c, iname, ilabel);
    o.line("*** Target Values;");
    o.put("array %sKVF[%i] $ %i _temporary_ (", {pre, k, t.keyw});
    // The texts are written in design order, so design level u is element u + 1, which is how
    // zcodpost indexes the array with _IY.
    for (int32_t u = 0; u < k; ++u) zcodqs(c, zcodtrim(t.levtext[u], t.keyw), 0);
    o.line(");");
    zcodlab(c, uname, ulabel);
    if (cls) {
        std::string fmt;
        zcodfmt(&fmt, cls);
        // A format statement is written only if the entry holds a format name, a width or a number
        // of decimals.
        if (!zcodtrim(cls->rec.fmtname, 32).empty() || cls->rec.fmtw || cls->rec.fmtd)
            o.line("format %w%v%w %s;", {ZCodeArg::name(uname), fmt});
        if (cls->rec.type == 1) {
            o.line("*** Unnormalized target values;");
            o.put("ARRAY %sKVU[%i]  _TEMPORARY_ (", {pre, k});
            // Going through storedLevel keeps KVU parallel to KVF even where the catalog holds the
            // levels in another order than the design.
            for (int32_t u = 0; u < k; ++u) o.put("%w%s ", {rawValue(cls, storedLevel(st, u))});
            o.line(");");
        } else {
            o.line("length %w%v%w $ %i;", {ZCodeArg::name(uname), cls->rec.w1});
            // Texts too wide for the array are left out here; zcodpost then writes them as
            // literals in a select block.
            if (zcodtgtraw(st, c)) {
                o.line("*** Unnormalized target values;");
                o.put("array %sKVU[%i] $ %i _temporary_ (", {pre, k, cls->rec.w1});
                for (int32_t u = 0; u < k; ++u) o.put("%w%s ", {rawValue(cls, storedLevel(st, u))});
                o.line(");");
            }
        }
    }
    if ((c->error || c->residual) && cls) {
        // The observed level _Y: the design level of the stored level, counted from 0.
        const int32_t n = cls->rec.nlevels;
        // At least one element is allocated, so data() points at real storage even if the entry
        // has no levels.
        std::vector<double> value((size_t)std::max(n, 1), 0.0);
        // Every stored level starts as empty, and those the design uses are then cleared. With 4
        // stored levels and design levels 0, 1, 2 stored at 2, 0, 3, value becomes 1, 0, 0, 2 and
        // stored level 1 alone stays empty.
        std::vector<uint8_t> empty((size_t)std::max(n, 1), 1);
        for (int32_t u = 0; u < k; ++u) {
            const int32_t s = storedLevel(st, u);
            if (s < 0 || s >= n) continue;
            value[(size_t)s] = u;
            empty[(size_t)s] = 0;
        }
        // The from variable F_ takes the name and the label OUT= gives it.
        std::string tname(zcodtrim(cls->rec.name, 32)), y = "_Y", fname, flabel;
        zcodoutname(st, 11, -1, &fname, &flabel);
        const std::string root = zcodrootlabel(st);
        // These text records only point into the local strings, which must therefore stay alive
        // and unchanged until zcodvar returns.
        ZCTEXT namex{32, 2, y.data()};
        ZCTEXT xname{32, (uint16_t)fname.size(), fname.data()};
        ZCTEXT labelroot{256, (uint16_t)std::min<size_t>(root.size(), 256), const_cast<char*>(root.data())};
        ZIPVAR zv{};
        zv.name = ZCTEXT{32, (uint16_t)tname.size(), tname.data()};
        zv.namex = &namex;
        zv.dums = 1;
        zv.meta = const_cast<ZQMCLSENT*>(cls);
        // A count that is not negative makes zipcheck keep the values and empty marks set here
        // instead of deriving the coding from the entry.
        zv.cats = n;
        // An excluded level outside the stored range becomes -1, which stands for no missing
        // level.
        zv.levmiss = (cls->rec.exclevel >= 0 && cls->rec.exclevel < n) ? cls->rec.exclevel : -1;
        zv.value = value.data();
        zv.empty = empty.data();
        // The from variable's name and label are handed over only for residuals, together with the
        // ZCOD_FROM flag in the call below.
        if (c->residual) {
            zv.xname = &xname;
            zv.labelroot = &labelroot;
        }
        o.line("drop _Y;");
        zcodvar(c, &zv, zdescat(st), c->residual ? ZCOD_FROM : 0);
    }
    o.eol();
}

// The order of the written code matters: first the probabilities _P0 to _P(k-1), then the error
// and residuals, the decision code, and last the posterior outputs and predicted level, each
// reading what came before. The code expects _LP0, or one _LP per response function for a nominal
// target, to be assigned already. intercepts must hold k - 1 values.
void zcodpost(ZSTATE* st, ZCOD* c, int32_t K, const double* intercepts) {
    ZCodeLines& o = *c->lines;
    if (!st->target) return;
    const int32_t k = st->target->nlev;
    const std::string pre(zcodtrim(c->prefix, 16));
    // An infinite or NaN intercept is written as 0, since its printed form would not be a number
    // in the scoring code.
    auto ci = [&](int32_t i) { return std::isfinite(intercepts[i]) ? intercepts[i] : 0.0; };
    o.eol();
    o.line("*** Naive Posterior Probabilities;");
    o.put("drop _MAXP _IY");
    if (c->error) o.put("%w _PY");
    for (int32_t i = 0; i < k; ++i) o.put("%w _P%i", {i});
    o.line(";");
    // The maximum starts at 0 because the reference level's linear predictor is 0 and takes part
    // in the comparison.
    if (st->nominal) {
        o.line("drop _LPMAX;");
        o.line("_LPMAX= 0;");
    }
    if (k == 1) {
        o.line("_P0 = 1;");
    } else {
        // For the links that are not nominal, this loop leaves cumulative probabilities in _P0 to
        // _P(k-2); they are turned into single-level ones further down.
        for (int32_t i = 0; i <= k - 2; ++i) {
            if (st->nominal) {
                o.line("_LP%i = %g + _LP%i;", {i, ci(i), i});
                o.line("if _LPMAX < _LP%i then _LPMAX = _LP%i;", {i, i});
            } else if (st->link == 0) {
                // The logistic function is split by sign so that exp gets an argument of at most
                // 0. At _TEMP = 800, exp(_TEMP) would overflow, whereas 1 / (1 + exp(-800)) is
                // simply 1.
                o.line("_TEMP = %g + _LP0;", {ci(i)});
                o.line("if (_TEMP < 0) then do;");
                o.line("   _TEMP = exp(_TEMP);");
                o.line("   _P%i = _TEMP / (1 + _TEMP);", {i});
                o.line("end;");
                o.line("else _P%i = 1 / (1 + exp(-_TEMP));", {i});
            } else if (st->link == 1) {
                o.line("_P%i = probnorm((%g) + _LP0);", {i, ci(i)});
            } else {
                o.line("_P%i = 1 - exp(-exp(((%g) + _LP0)));", {i, ci(i)});
            }
        }
        if (!st->nominal) {
            // The last level takes what remains above the last cumulative value, so this must
            // precede the loop that overwrites _P(k-2).
            o.line("_P%i = 1.0 - _P%i;", {k - 1, k - 2});
            // Going downwards keeps _P(i-1) cumulative until it has been subtracted. With k = 3,
            // cumulative values 0.2 and 0.7 give 0.3 for level 2, then 0.5 for level 1, and level
            // 0 keeps 0.2.
            for (int32_t i = k - 2; i >= 1; --i) o.line("_P%i = _P%i - _P%i;", {i, i, i - 1});
            o.eol();
        } else {
            // Generalized logit: response function i is target level map(i), the reference level
            // (the last response) map(k - 1).
            auto map = [&](int32_t i) { return i < k - 1 ? zmlresplevel(st, i) : zmlreflevel(st); };
            const int32_t ref = map(k - 1);
            // Subtracting the maximum first keeps each exponent at or below 0, so the exponentials
            // cannot overflow.
            for (int32_t i = 0; i <= k - 2; ++i) o.line("_LP%i = exp(_LP%i - _LPMAX);", {i, i});
            // From here _LPMAX holds the reference level's scaled term, so this must follow the
            // lines that still need the maximum. Predictors 1 and 2 give terms 0.368 and 1, with
            // 0.135 for the reference.
            o.line("_LPMAX = exp(-_LPMAX);");
            // The reference probability holds the reciprocal of the sum of terms until the other
            // levels are multiplied by it, and gets its own term last. The terms 0.368, 1 and
            // 0.135 give 0.245, 0.665 and 0.090.
            o.put("_P%i = 1 / (_LPMAX", {ref});
            for (int32_t i = 0; i <= k - 2; ++i) o.put("%w + _LP%i", {i});
            o.line(");");
            for (int32_t i = 0; i <= k - 2; ++i) o.line("_P%i = _LP%i * _P%i;", {map(i), i, ref});
            o.line("_P%i = _LPMAX * _P%i;", {ref, ref});
            o.eol();
        }
    }
    // A jump to this label passes over the statements above, so the _P variables must be set
    // before jumping; the code below reads them.
    if (K) o.line("%sKV1:", {pre});
    o.eol();
    std::string ename, elabel, iname, ilabel, uname, ulabel;
    zcodoutname(st, 8, -1, &ename, &elabel);
    zcodoutname(st, 10, -1, &iname, &ilabel);
    zcodoutname(st, 28, -1, &uname, &ulabel);
    if (c->error || c->residual) {
        o.line(c->error && c->residual ? "*** Error Function and Residuals;" : c->error ? "*** Error Function;" : "*** Residuals;");
        // A missing observed level gives a missing error and missing residuals.
        o.line("if (_Y = .) then do;");
        if (c->error) o.line("   %w%v%w = .;", {ZCodeArg::name(ename)});
        std::vector<std::string> rn((size_t)k), rl((size_t)k);
        for (int32_t i = 0; i < k; ++i) zcodoutname(st, 7, i, &rn[(size_t)i], &rl[(size_t)i]);
        if (c->residual)
            for (int32_t i = 0; i < k; ++i) o.line("   %w%v%w = .;", {ZCodeArg::name(rn[(size_t)i])});
        o.line("end;");
        o.line("else do;");
        if (c->error) {
            o.put("    ");
            zcodlab(c, ename, elabel);
            o.line("   select( _Y );");
            for (int32_t i = 0; i < k; ++i) o.line("      when (%i)  _PY = _P%i;", {i, i});
            o.line("   end;");
            // Below 1e-10 the error follows the tangent of -LOG at that point, so it stays finite
            // and joins smoothly: both forms give about 23.03 at 1e-10, and a probability of 0
            // gives about 24.03.
            o.line("   if (_PY < 1e-10) then %w%v%w  = 1 + 10*LOG(10) - 1E10*_PY;", {ZCodeArg::name(ename)});
            o.line("   else %w%v%w = -LOG(_PY);", {ZCodeArg::name(ename)});
        }
        if (c->residual) {
            for (int32_t i = 0; i < k; ++i) {
                o.put("    ");
                zcodlab(c, rn[(size_t)i], rl[(size_t)i]);
            }
            // A residual is 1 for the observed level, or 0 for another, minus the probability.
            // Probabilities 0.2, 0.5, 0.3 with _Y = 1 give -0.2, 0.5 and -0.3.
            for (int32_t i = 0; i < k; ++i) o.line("   %w%v%w = - _P%i;", {ZCodeArg::name(rn[(size_t)i]), i});
            o.line("   select( _Y );");
            for (int32_t i = 0; i < k; ++i)
                o.line("      when (%i)  %w%v%w = %w%v%w + 1;", {i, ZCodeArg::name(rn[(size_t)i]), ZCodeArg::name(rn[(size_t)i])});
            o.line("   end;");
        }
        o.line("end;");
    }
    auto* dec = static_cast<ZDEC*>(st->decision);
    if (dec && dec->npostvar) {
        o.eol();
        zcoddecprior(dec, c);
        zcoddec(st, dec, c);
    }
    // With priors the posteriors and the predicted level are those adjusted to the priors, as in
    // the passes; the error function and the residuals above keep the model's probabilities.
    const bool adjusted = dec && dec->npostvar && dec->priors && dec->oldpriors;
    // With adjusted posteriors the tolerance is the one zdeccal uses to pick its predicted level.
    const double tol = adjusted ? dec->posttol : 1e-08;
    auto q = [&](int32_t i) { return adjusted ? zcoddecpost(dec, i) : "_P" + std::to_string(i); };
    o.eol();
    o.line("*** Posterior Probabilities and Predicted Level;");
    std::vector<std::string> pn((size_t)k), pl((size_t)k);
    for (int32_t i = 0; i < k; ++i) {
        zcodoutname(st, 9, i, &pn[(size_t)i], &pl[(size_t)i]);
        zcodlab(c, pn[(size_t)i], pl[(size_t)i]);
    }
    // Level 0 starts the search for the maximum without a test, so the target needs at least one
    // level.
    o.line("%w%v%w = %s;", {ZCodeArg::name(pn[0]), q(0)});
    o.line("_MAXP = %s;", {q(0)});
    // _IY counts from 1 because it indexes the arrays, while _Y counts from 0.
    o.line("_IY = 1;");
    for (int32_t i = 1; i < k; ++i) {
        o.line("%w%v%w = %s;", {ZCodeArg::name(pn[(size_t)i]), q(i)});
        // A later level wins only if it exceeds the current maximum by more than the tolerance, so
        // near ties go to the earlier level, as in zdecbest.
        o.line("if (%s >  _MAXP + %g) then do;", {q(i), tol});
        o.line("   _MAXP = %s;", {q(i)});
        o.line("   _IY = %i;", {i + 1});
        o.line("end;");
    }
    o.line("%w%v%w = %sKVF[_IY];", {ZCodeArg::name(iname), pre});
    const ZQMCLSENT* cls = targetEntry(st);
    if (!cls) {
        // No catalog entry: the target has no unformatted values to give.
    } else if (zcodtgtraw(st, c)) {
        // This array was declared by zcodtgt under the same zcodtgtraw test.
        o.line("%w%v%w = %sKVU[_IY];", {ZCodeArg::name(uname), pre});
    } else {
        o.line("select( _IY );");
        for (int32_t u = 0; u < k; ++u) {
            o.put("   when (%i)  %w%v%w = ", {u + 1, ZCodeArg::name(uname)});
            o.line("%s;", {rawValue(cls, storedLevel(st, u))});
        }
        o.line("end;");
    }
    o.eol();
}
