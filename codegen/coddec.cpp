// The decision code of the scoring program: after the posterior probabilities of a categorical
// target, the statements that choose the decision, its expected consequence and investment cost,
// and with the target known the computed and best possible consequences and the return on
// investment, as the decision computation of the prediction passes does.
#include "codegen/coddec.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codegen/codempty.h"
#include "codegen/codreg.h"
#include "codegen/pmmldoc.h"
#include "codegen/zcod.h"
#include "codegen/zdec.h"
#include "frame/catalog/descat.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"
#include "zav/calls.h"

namespace {

// Kinds of the output variables of the decisions.
enum : int { K_D = 27, K_EL = 29, K_BL = 30, K_CL = 31, K_EP = 32, K_BP = 33, K_CP = 34, K_IC = 35, K_ROI = 36 };

// Filled by zcodoutname in zcoddec, one for each output variable of the decisions.
struct Out {
    std::string name, label;
};

// The labels lie in one block of fixed-width cells, so with labelw 8 the label of decision 2 (from
// 0) starts at offset 16; the padding is trimmed.
std::string label(const ZDEC* d, int32_t k) {
    return std::string(zcodtrim(d->labels + (size_t)k * d->labelw, d->labelw));
}

// The array name<prefix> with the values, on continued lines.
void array(ZCodeLines& o, const std::string& name, const std::string& dims, const double* v, size_t n) {
    // dims is the subscript text, such as "3,2", and n must be its product. The array statement
    // fills the last subscript fastest, which matches the row-by-row storage of the decision
    // matrix.
    o.put("array %s[%s] _temporary_ (", {name, dims});
    for (size_t i = 0; i < n; ++i) o.put("%w %g", {v[i]});
    o.line(" );");
}

// References to locals of zcoddec, so a Names must not outlive that call.
struct Names {
    const Out &D, &EP, &BP, &CP, &IC, &ROI;
};

ZCodeArg var(const std::string& n) { return ZCodeArg::name(n); }

// The return on investment from the computed consequence and the investment cost.
void roiCode(ZCodeLines& o, const ZDEC* d, const Names& n) {
    // A cost within the tolerance of zero or below is never divided by: with cost 0, a consequence
    // of 5 gives .I, one of -5 gives .M, and one of 0 leaves the return at the missing value
    // zcoddec's code set before.
    o.eol();
    o.line("*** Return on Investment;");
    o.line("if %w%v%w <= %g then do;", {var(n.IC.name), d->dectol});
    o.line("   if %w%v%w > %g then %w%v%w = .I;", {var(n.CP.name), d->dectol, var(n.ROI.name)});
    o.line("   else if %w%v%w < %g then %w%v%w = .M;", {var(n.CP.name), -d->dectol, var(n.ROI.name)});
    o.line("end;");
    o.line("else %w%v%w = %w%v%w / %w%v%w;", {var(n.ROI.name), var(n.CP.name), var(n.IC.name)});
}

// The knot segment of the value of variable x: _lo and _hi (from 1), as the passes find it.
void segment(ZCodeLines& o, const ZDEC* d, const std::string& x) {
    const int32_t m = d->nknots;
    const double* k = d->knots;
    // A value at or below the first knot takes the first segment. A missing value compares low and
    // lands here too, so the interpolation after it yields missing rather than a bad subscript.
    o.line("if %w%v%w <= %g + %g then _hi = 2;", {var(x), k[0], d->dectol});
    o.line("else if %w%v%w >= %g - %g then _hi = %i;", {var(x), k[m - 1], d->dectol, m});
    // With knots 0, 10, 20 the value 4 gives _hi = 2, while 10 fails the test and falls to the
    // last else, _hi = 3: a value on an inner knot belongs to the segment above it. Two knots
    // write no test here.
    for (int32_t s = 1; s < m - 1; ++s) o.line("else if %w%v%w < %g - %g then _hi = %i;", {var(x), k[s], d->dectol, s + 1});
    o.line("else _hi = %i;", {m});
    o.line("_lo = _hi - 1;");
}

// out = the consequence of decision column col (a number or a variable) at x, less its cost.
void interp(ZCodeLines& o, const std::string& dema, const std::string& dekn, const std::string& deco,
            const std::string& out, const std::string& x, const std::string& col, bool costs) {
    // Reads _lo and _hi, so the code of segment for the same x must come first. Knots 0 and 10
    // with consequences 2 and 6 give 2 + (6 - 2) * 4 / 10 = 3.6 at x = 4. Beyond the end knots the
    // end segment is extended in a straight line: x = 15 gives 8.
    o.line("%w%v%w = %s[_lo,%s] + (%s[_hi,%s] - %s[_lo,%s]) * (%w%v%w - %s[_lo]) / (%s[_hi] - %s[_lo]);",
           {var(out), dema, col, dema, col, dema, col, var(x), dekn, dekn, dekn});
    if (costs) o.line("%w%v%w = %w%v%w - %s[%s];", {var(out), var(out), deco, col});
}

// The decision code of an interval target: the knots and the consequence matrix as arrays, the
// chosen decision by interpolation at the prediction, and with the target known the computed
// and best consequences at the target value. 0, or 1 with fewer than two knots.
int interval(ZSTATE* st, ZDEC* d, ZCOD* c, const Names& n, bool costs, bool res, const std::vector<std::string>&) {
    ZCodeLines& o = *c->lines;
    // A segment needs two ends. The test precedes all lines written here, and zcoddec turns the 1
    // into its status 1008.
    if (d->nknots < 2) {
        xmsgn(678, 52);
        return 1;
    }
    const std::string pre(zcodtrim(c->prefix, 16));
    const std::string dema = pre + "dema", dekn = pre + "dekn", deco = pre + "deco", deex = pre + "deex";
    const int32_t K = d->ndec, m = d->nknots;
    // The tolerance carries the sign of the comparison: a later decision must exceed the best so
    // far by more than dectol, or when minimizing fall below it by more than that. Near ties
    // therefore keep the earlier decision.
    const double t = d->maximize ? d->dectol : -d->dectol;
    const char* cmp = d->maximize ? ">" : "<";
    std::string pname, plabel;
    zcodoutname(st, 9, 0, &pname, &plabel);
    const std::string tname(d->tname, (size_t)d->tnamelen);
    o.eol();
    o.line("*** Decision Matrix;");
    array(o, dema, std::to_string(m) + "," + std::to_string(K), d->matrix, (size_t)m * K);
    o.line("*** Knot Vector;");
    array(o, dekn, std::to_string(m), d->knots, (size_t)m);
    o.line("drop _lo _hi;");
    o.line("*** Look Up Predicted Value;");
    segment(o, d, pname);
    o.line("*** Interpolate and Choose Decision;");
    // Decision 1 is the starting choice, and the loop below replaces it. _decnum must follow each
    // replacement, since the cost and the computed consequence are later looked up by it.
    o.line("_decnum = 1; drop _decnum;");
    zcodasgn(c, n.D.name, label(d, 0));
    interp(o, dema, dekn, deco, n.EP.name, pname, "1", costs);
    // With a single decision the code never uses _sum, and a drop of an unused variable would draw
    // a warning.
    if (K > 1) o.line("drop _sum;");
    for (int32_t k = 1; k < K; ++k) {
        interp(o, dema, dekn, deco, "_sum", pname, std::to_string(k + 1), costs);
        o.line("if _sum %s %w%v%w + %g then do;", {cmp, var(n.EP.name), t});
        o.line("   %w%v%w = _sum; _decnum = %i;", {var(n.EP.name), k + 1});
        o.put("   ");
        zcodasgn(c, n.D.name, label(d, k));
        o.line("end;");
    }
    if (costs) {
        o.line("*** Investment Cost for Chosen Decision;");
        o.line("%w%v%w = %s[_decnum];", {var(n.IC.name), deco});
    }
    if (!res) return 0;
    o.line("*** Check for Missing Numeric Target;");
    // The jump leaves the computed and best consequences and the return missing, as reset at the
    // start. zcoddec writes the label for it whenever res is set.
    o.line("if missing( %w%v%w ) then goto %s;", {var(tname), deex});
    o.line("*** Look Up Target Value;");
    // This overwrites _lo and _hi, so everything interpolated at the prediction must already be
    // done.
    segment(o, d, tname);
    o.line("*** Interpolate and Compute Consequence;");
    // The column is the variable _decnum, so the decision chosen from the prediction is now valued
    // at the actual target.
    interp(o, dema, dekn, deco, n.CP.name, tname, "_decnum", costs);
    o.line("*** Best Possible Consequence of Any Decision;");
    interp(o, dema, dekn, deco, n.BP.name, tname, "1", costs);
    for (int32_t k = 1; k < K; ++k) {
        interp(o, dema, dekn, deco, "_sum", tname, std::to_string(k + 1), costs);
        // Only the best consequence changes here; _decnum stays, as the choice was made without
        // knowing the target.
        o.line("if _sum %s %w%v%w + %g then %w%v%w = _sum;", {cmp, var(n.BP.name), t, var(n.BP.name)});
    }
    if (costs) roiCode(o, d, n);
    return 0;
}

}  // namespace

// The test on the priors is the one zcoddecprior makes, so that the name refers to a variable its
// code has set.
std::string zcoddecpost(const ZDEC* d, int32_t i) {
    return (d && d->priors && d->oldpriors ? "_DP" : "_P") + std::to_string(i);
}

// Each posterior is multiplied by new prior / old prior and the results are divided by their sum.
// Posteriors 0.4 and 0.6 with old priors 0.5 each and new ones 0.2 and 0.8 become 0.16 and 0.96,
// then about 0.143 and 0.857. This code must stand before that of zcoddec, which reads the _DP
// variables.
void zcoddecprior(const ZDEC* d, ZCOD* c) {
    if (!d || !d->priors || !d->oldpriors || d->nlev < 1) return;
    ZCodeLines& o = *c->lines;
    const int32_t L = d->nlev;
    o.line("*** Adjust Posterior Probabilities to the Prior Probabilities;");
    o.put("drop _DPSUM");
    for (int32_t l = 0; l < L; ++l) o.put("%w _DP%i", {l});
    o.line(";");
    for (int32_t l = 0; l < L; ++l) {
        const double old = d->oldpriors[l], pr = d->priors[l];
        // The ratio is worked out now and written as a constant, so an old prior near zero has to
        // be kept out: such a level passes its posterior on unchanged. A new prior near zero sets
        // the level to 0, and so does a tiny or missing posterior in the first case.
        if (std::abs(old) > d->posttol && pr > d->posttol)
            o.line("if _P%i > %g then _DP%i = %g * _P%i; else _DP%i = 0;", {l, d->posttol, l, pr / old, l, l});
        else if (std::abs(old) > d->posttol)
            o.line("_DP%i = 0;", {l});
        else
            o.line("_DP%i = _P%i;", {l, l});
    }
    o.put("_DPSUM = _DP0");
    for (int32_t l = 1; l < L; ++l) o.put("%w + _DP%i", {l});
    o.line(";");
    // When no level keeps any weight there is nothing to divide by; the else branch then marks
    // position 3 of _WARN_ and uses the priors themselves as posteriors.
    o.line("if _DPSUM > %g then do;", {2.2250738585072014e-308});
    for (int32_t l = 0; l < L; ++l) o.line("   _DP%i = _DP%i / _DPSUM;", {l, l});
    o.line("end;");
    o.line("else do;");
    o.line("   substr(_WARN_,3,1) = 'P';");
    for (int32_t l = 0; l < L; ++l) o.line("   _DP%i = %g;", {l, d->priors[l]});
    o.line("end;");
    o.eol();
}

// Writes labels, resets and costs for both target kinds, then the choice for a categorical target
// here or for an interval one through interval. The resets come before any goto, so an observation
// that jumps out keeps a blank decision or missing values, not those of an earlier step. Returns
// 0, or 1008 when interval fails.
int zcoddec(ZSTATE* st, ZDEC* d, ZCOD* c) {
    if (!d || !c->lines) return 0;
    if (c->pmml) {
        // A PMML document carries no decisions: the report reaches only the log.
        zpmmlmsg(nullptr, 1, "PMML does not support decision processing.");
        return 0;
    }
    // The rows of the decision matrix: levels for a categorical target, knots for an interval one.
    const int32_t R = d->npostvar ? d->nlev : d->nknots;
    if (R < 1) {
        xmsgn(678, 51);
        return 0;
    }
    ZCodeLines& o = *c->lines;
    const std::string pre(zcodtrim(c->prefix, 16));
    const std::string dema = pre + "dema", debe = pre + "debe", deco = pre + "deco", deex = pre + "deex";
    const int32_t L = d->nlev, K = d->ndec;
    const bool costs = !d->nocost && d->costrec && d->costrec->n > 0;
    const bool res = c->residual != 0;
    const bool profit = d->maximize != 0;
    // Set once a goto to the end label has been written; the label itself is written only then.
    bool jumps = false;
    if (K > 0) {
        Out D, EP, BP, CP, IC, ROI, F;
        zcodoutname(st, K_D, -1, &D.name, &D.label);
        // Maximizing and minimizing use different output variables; from here on EP, BP and CP
        // stand for whichever set applies.
        zcodoutname(st, profit ? K_EP : K_EL, -1, &EP.name, &EP.label);
        zcodoutname(st, profit ? K_BP : K_BL, -1, &BP.name, &BP.label);
        zcodoutname(st, profit ? K_CP : K_CL, -1, &CP.name, &CP.label);
        zcodoutname(st, K_IC, -1, &IC.name, &IC.label);
        zcodoutname(st, K_ROI, -1, &ROI.name, &ROI.label);
        zcodoutname(st, 11, -1, &F.name, &F.label);
        const double t = profit ? d->dectol : -d->dectol;
        const char* cmp = profit ? ">" : "<";
        auto name = [](const Out& v) { return ZCodeArg::name(v.name); };

        o.line("*** Decision Processing;");
        zcodlab(c, D.name, D.label);
        zcodlab(c, EP.name, EP.label);
        if (res) {
            zcodlab(c, BP.name, BP.label);
            zcodlab(c, CP.name, CP.label);
        }
        if (costs) zcodlab(c, IC.name, IC.label);
        if (costs && res) zcodlab(c, ROI.name, ROI.label);
        // The length must come before the first assignment, or the blank assigned below would fix
        // it at one character and cut the labels. It is at least 1, even with labelw 0.
        o.line("length %w%v%w $ %i;", {name(D), std::max(d->labelw, 1)});
        o.eol();
        o.line("%w%v%w = ' ';", {name(D)});
        o.line("%w%v%w = .;", {name(EP)});
        if (res) {
            o.line("%w%v%w = .;", {name(BP)});
            o.line("%w%v%w = .;", {name(CP)});
        }
        std::vector<std::string> costvars;
        if (costs) {
            const ZDECCOST* cr = d->costrec;
            o.eol();
            o.line("*** Cost Array;");
            o.put("array %w%s%w [%i] _temporary_ (", {deco, cr->n});
            for (int32_t i = 0; i < cr->n; ++i) {
                // A cost given by a variable only holds its place here; the assignments that
                // follow fill it for each observation.
                if (cr->isvar[i]) o.put("%w -0");
                else o.put("%w %g", {cr->number[i]});
            }
            o.line(" );");
            for (int32_t v = 0; v < cr->nvars; ++v) {
                costvars.emplace_back(zcodtrim(cr->names[v].name, cr->names[v].len));
                // varpos counts from 0 and the array from 1, so position 2 fills element 3.
                o.line("%w%s%w [%i] = %w%v%w ;", {deco, cr->varpos[v] + 1, ZCodeArg::name(costvars.back())});
            }
            o.line("%w%v%w = .;", {name(IC)});
            if (res) o.line("%w%v%w = .;", {name(ROI)});
            if (!costvars.empty()) {
                o.line("*** Check for Missing Cost Variables;");
                // One missing cost variable skips all decision code, even if the decision it
                // belongs to would not have been chosen, because the decisions could no longer be
                // compared.
                o.put("if nmiss( ");
                for (size_t v = 0; v < costvars.size(); ++v)
                    o.put(v ? "%w, %v" : "%w%v", {ZCodeArg::name(costvars[v])});
                o.line(" ) then do;");
                o.line("   substr(_WARN_,4,1) = 'C';");
                o.line("   goto %s;", {deex});
                o.line("end;");
                jumps = true;
            }
        }
        o.eol();
        if (!d->npostvar) {
            const Names n{D, EP, BP, CP, IC, ROI};
            if (interval(st, d, c, n, costs, res, costvars) != 0) return 1008;
            // interval writes its goto, the one for a missing target, only with res.
            jumps |= res;
        } else {
            o.line("*** Compute Expected Consequences and Choose Decision;");
            o.line("_decnum = 1; drop _decnum;");
            zcodasgn(c, D.name, label(d, 0));
            for (int32_t k = 0; k < K; ++k) {
                if (k == 1) o.line("drop _sum;");
                if (k == 0) o.put("%w%v%w = ", {name(EP)});
                else o.put("_sum = ");
                // Decision k's expected consequence sums posterior times matrix entry down column
                // k. Posteriors 0.7 and 0.3 with entries 10 and -5 give 7 - 1.5 = 5.5. The entries
                // are written as constants, so the matrix array is needed only further down.
                for (int32_t l = 0; l < L; ++l)
                    o.put(l ? "%w + %s * %g" : "%s * %g", {zcoddecpost(d, l), d->matrix[(size_t)l * K + k]});
                if (costs) {
                    const ZDECCOST* cr = d->costrec;
                    // A variable's cost is known only when the code runs and is read from the
                    // array; a fixed one is written as a number.
                    if (cr->isvar[k]) o.put("%w - %s [%i]", {deco, k + 1});
                    else o.put("%w - %g", {cr->number[k]});
                }
                o.line(";");
                if (k >= 1) {
                    o.line("if _sum %s %w%v%w + %g then do;", {cmp, name(EP), t});
                    o.line("   %w%v%w = _sum; _decnum = %i;", {name(EP), k + 1});
                    o.put("   ");
                    zcodasgn(c, D.name, label(d, k));
                    o.line("end;");
                }
            }
            if (costs) {
                o.eol();
                o.line("*** Investment Cost for Chosen Decision;");
                o.line("%w%v%w = %s[_decnum];", {name(IC), deco});
            }
            if (res) {
                o.eol();
                o.line("*** Decision Matrix;");
                array(o, dema, std::to_string(L) + "," + std::to_string(K), d->matrix, (size_t)L * K);
                o.eol();
                o.line("*** Find Index of Target Category;");
                // The decision's level texts are in upper case; the observed level keeps the
                // letter case of the data when the target's levels do (levels without a catalog).
                const ZQMCLSENT* te = st->targetix >= 0 ? zdesclsent(st, st->targetix) : nullptr;
                const bool keepcase = te && te->rec.type == 2 && zqmkeepcase(*te);
                o.line(keepcase ? "drop _tarnum; select( upcase(%w%v%w) );" : "drop _tarnum; select( %w%v%w );", {name(F)});
                for (int32_t l = 0; l < L; ++l) {
                    o.put("   when(");
                    // Level texts are fixed-width cells without terminators, so each is cut out by
                    // its width.
                    o.put("%s", {zcodquote(std::string_view(d->levtext + (size_t)l * d->levw, (size_t)d->levw), 1)});
                    o.line(") _tarnum = %i;", {l + 1});
                }
                o.line("   otherwise _tarnum = 0;");
                o.line("end;");
                // A target that matches no level, a missing one included, has no matrix row:
                // subscript 0 would be out of range.
                o.line("if _tarnum <= 0 then goto %s;", {deex});
                jumps = true;
                o.eol();
                o.line("*** Computed Consequence of Chosen Decision;");
                o.put("%w%v%w = %s[_tarnum,_decnum]", {name(CP), dema});
                if (costs) o.put(" - %s[_decnum]", {deco});
                o.line(";");
                o.eol();
                if (costs) {
                    // The best of the row less the costs, with the tolerance of the passes.
                    o.line("*** Best Possible Consequence of Any Decision with Cost;");
                    // Costs may differ by observation, so the best is searched when the code runs,
                    // comparing consequences net of cost.
                    o.line("%w%v%w = %s[_tarnum,1] - %s[1];", {name(BP), dema, deco});
                    for (int32_t k = 1; k < K; ++k)
                        o.line("if %s[_tarnum,%i] - %s[%i] %s %w%v%w + %g then %w%v%w = %s[_tarnum,%i] - %s[%i];",
                               {dema, k + 1, deco, k + 1, cmp, name(BP), t, name(BP), dema, k + 1, deco, k + 1});
                } else {
                    o.line("*** Best Possible Consequence of Any Decision without Cost;");
                    std::vector<double> best((size_t)L);
                    for (int32_t l = 0; l < L; ++l) {
                        int32_t idx = 0;
                        // Without costs the best of a row depends on the level alone, so it is
                        // found now and the code only looks it up. The index of the winning
                        // decision is not used.
                        zdecbest(d->matrix + (size_t)l * K, K, d->maximize, d->dectol, &best[(size_t)l], &idx);
                    }
                    array(o, debe, std::to_string(L), best.data(), (size_t)L);
                    o.line("%w%v%w = %s[_tarnum];", {name(BP), debe});
                }
                if (costs) roiCode(o, d, Names{D, EP, BP, CP, IC, ROI});
            }
        }
    }
    // Stands after all the decision code, so the jumps for missing costs, a missing target and an
    // unknown level all end here.
    if (jumps) o.line("%s:;", {deex});
    o.line("*** End Decision Processing ;");
    o.eol();
    return 0;
}
