// The decision computation for one observation: checks and prior adjustment of the posteriors,
// expected consequences, the chosen decision, and with a known target the computed and best
// possible consequences and the return on investment.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "codegen/zdec.h"
#include "zav/calls.h"
#include "zav/missing.h"

namespace {

constexpr int kSet = 676;

// Message 60 + i of set 676, once per step.
void once(ZDEC* d, int i) {
    // The flag stays set in the record, so later observations with the same problem do not repeat
    // the message.
    if (d->once[i]) return;
    d->once[i] = 1;
    xmsgn(kSet, 60 + i);
}

// Labels are fixed-width rows without terminators, so decoutlen carries the length copied. chosen
// must already be a valid decision index.
void chooseLabel(ZDEC* d) {
    const int32_t n = std::min<int32_t>(d->labelw, d->decoutw);
    std::memcpy(d->decout, d->labels + (size_t)d->chosen * d->labelw, (size_t)n);
    d->decoutlen = (uint16_t)n;
}

// Return on investment of the chosen decision.
void returnOnInvestment(ZDEC* d) {
    const double miss = zavmiss::value('.');
    // Both results start as missing, so the early returns below leave them that way.
    d->invcost = d->roi = miss;
    if (d->nocost) return;
    d->invcost = d->costs[d->chosen];
    if (std::isnan(d->invcost)) return;
    // A cost at or below the tolerance cannot serve as a divisor. A gain then gives the special
    // missing value I, a loss M, and a consequence within the tolerance keeps the ordinary missing
    // value.
    if (d->invcost <= d->dectol) {
        if (d->conseq > d->dectol) d->roi = zavmiss::value('I');
        else if (d->conseq < -d->dectol) d->roi = zavmiss::value('M');
    } else {
        d->roi = d->conseq / d->invcost;
    }
}

// No consequence for this observation.
int noConsequence(ZDEC* d, int r) {
    const double miss = zavmiss::value('.');
    d->conseq = d->best = d->roi = miss;
    // chosen may still be -1 here, so it is tested before it indexes the costs.
    d->invcost = d->nocost || d->chosen < 0 ? miss : d->costs[d->chosen];
    return r;
}

// Nothing usable: every result missing.
int failure(ZDEC* d, int r, bool unusable) {
    const double miss = zavmiss::value('.');
    // Unusable posteriors raise the status to at least 108 and are wiped too; other failures leave
    // them as they are.
    if (unusable) {
        r = std::max(r, 108);
        if (d->post) std::fill(d->post, d->post + d->nlev, miss);
    }
    if (d->expecteds) std::fill(d->expecteds, d->expecteds + d->ndec, miss);
    d->conseq = d->best = d->invcost = d->roi = d->expected = miss;
    if (d->decout) std::memset(d->decout, ' ', (size_t)std::min<int32_t>(d->labelw, d->decoutw));
    d->decoutlen = (uint16_t)std::min<int32_t>(d->labelw, d->decoutw);
    // zdeccal reads -1 as no decision chosen yet.
    d->chosen = -1;
    return r;
}

// The posteriors replaced by the priors, the old priors or equal shares.
void fallback(ZDEC* d, int* r) {
    // Divides by nlev in the last case, so callers must have at least one level; 4 levels without
    // any priors get 0.25 each.
    d->warn[2] = 'P';
    *r = std::max(*r, 4);
    if (d->priors) {
        std::copy(d->priors, d->priors + d->nlev, d->post);
    } else if (d->oldpriors) {
        std::copy(d->oldpriors, d->oldpriors + d->nlev, d->post);
    } else {
        const double v = 1.0 / d->nlev;
        std::fill(d->post, d->post + d->nlev, v);
        xlogf("%2zThe posterior probabilities are unusable, but no prior probabilities have been specified,  will all "
              "be set to %g",
              v);
    }
}

}  // namespace

// Returns 0 and leaves the outputs untouched if there are no values. A later value must beat the
// current best by more than tol, so near ties keep the lower index: maximizing 5, 5.005, 5.02 with
// tol 0.01 passes over the second and picks the third.
int zdecbest(const double* v, int32_t n, int32_t maximize, double tol, double* best, int32_t* idx) {
    if (n < 1) return 0;
    int32_t b = 0;
    double thr = maximize ? v[0] + tol : v[0] - tol;
    for (int32_t k = 1; k < n; ++k) {
        if (maximize ? v[k] > thr : v[k] < thr) {
            b = k;
            thr = maximize ? v[k] + tol : v[k] - tol;
        }
    }
    *best = v[b];
    *idx = b;
    return 1;
}

// Each matrix row holds the consequences at one knot, interpolated linearly per decision. It needs
// at least two knots in strictly ascending order, since it divides by their distance. Values
// outside the knots extend the end segments: with knots 0, 10, 20 and x = 25, the segment from 10
// to 20 is used with factor 1.5.
void zdecinterp(const ZDEC* d, double x, double* out) {
    const int32_t m = d->nknots;
    const double* k = d->knots;
    int32_t s;
    if (x <= k[0] + d->dectol) s = 1;
    else if (x >= k[m - 1] - d->dectol) s = m - 1;
    else {
        // Stops at the first segment whose upper knot lies above x by more than the tolerance, so
        // a value on an inner knot uses the segment that starts there.
        s = 1;
        while (s < m - 1 && !(x < k[s] - d->dectol)) ++s;
    }
    const double* lo = d->matrix + (size_t)(s - 1) * d->ndec;
    const double* hi = d->matrix + (size_t)s * d->ndec;
    for (int32_t j = 0; j < d->ndec; ++j) out[j] = lo[j] + (hi[j] - lo[j]) * (x - k[s - 1]) / (k[s] - k[s - 1]);
}

// Works from posteriors if npostvar is set, otherwise from a predicted value. With chosen at -1 it
// picks the decision itself; a decision given on entry is kept and only its consequences are
// computed.
int zdeccal(ZDEC* d) {
    std::memset(d->warn, ' ', 4);
    int r = 0;
    bool unusable = false;
    if (!d->nocost) {
        d->costmiss = 0;
        // A missing cost does not end the call yet: with posteriors, the adjustment and the
        // predicted level are still worked out before the decision part gives up.
        for (int32_t k = 0; k < d->ndec; ++k) d->costmiss |= std::isnan(d->costs[k]) ? 1 : 0;
        if (d->costmiss) {
            once(d, 1);
            d->warn[3] = 'C';
            r = 4;
        }
    } else {
        d->costmiss = 0;
    }

    if (d->npostvar) {
        const int32_t L = d->nlev;
        d->postmiss = 0;
        for (int32_t l = 0; l < L; ++l) d->postmiss += std::isnan(d->post[l]) ? 1 : 0;
        // One missing posterior is enough to make the whole set unusable.
        if (d->postmiss) {
            once(d, 0);
            d->warn[2] = 'P';
            return failure(d, std::max(r, 4), true);
        }
        bool fatal = false;
        if (L < 1) {
            once(d, 3);
            unusable = true;
        } else {
            d->postneg = d->postpos = d->postover = 0;
            // Rounding noise within posttol is accepted: with a tolerance of 1e-8, a posterior of
            // -1e-9 counts neither as negative nor as positive.
            for (int32_t l = 0; l < L; ++l) {
                d->postneg += d->post[l] < -d->posttol;
                d->postpos += d->post[l] > d->posttol;
                d->postover += d->post[l] > 1 + d->posttol;
            }
            // A negative posterior ends the computation, whereas a set with no positive value can
            // still be replaced by the priors.
            if (d->postneg) {
                once(d, 2);
                unusable = fatal = true;
            } else if (!d->postpos) {
                once(d, 3);
                unusable = true;
            }
            if (d->postover) {
                once(d, 4);
                d->warn[2] = 'P';
                r = std::max(r, 4);
            }
        }
        if (fatal) {
            d->warn[2] = 'P';
            return failure(d, std::max(r, 4), true);
        }
        // Posteriors are adjusted and normalized only while no decision has been chosen; a given
        // decision leaves usable ones as they came.
        if (unusable) {
            if (L >= 1) fallback(d, &r);
        } else if (d->chosen == -1) {
            bool failed = false;
            double sum = 0.0;
            if (d->oldpriors && d->priors) {
                bool any = false;
                for (int32_t l = 0; l < L; ++l) {
                    // Each posterior is multiplied by new prior over old prior and later divided
                    // by the sum. Posteriors 0.6 and 0.4 with old priors 0.5 and 0.5 and new ones
                    // 0.9 and 0.1 become 1.08 and 0.08, then about 0.931 and 0.069.
                    if (std::fabs(d->oldpriors[l]) > d->posttol) {
                        d->post[l] = d->post[l] > d->posttol && d->priors[l] > d->posttol
                                         ? d->priors[l] / d->oldpriors[l] * d->post[l]
                                         : 0.0;
                    } else if (d->post[l] > d->posttol) {
                        // A level with an old prior of zero but a positive posterior has no usable
                        // ratio, so the whole adjustment is given up.
                        once(d, 6);
                        failed = true;
                    }
                    any |= d->post[l] > 0.0;
                    sum += d->post[l];
                }
                if (!any && !failed) {
                    once(d, 7);
                    failed = true;
                }
            } else {
                for (int32_t l = 0; l < L; ++l) sum += d->post[l];
            }
            // A sum this small cannot be divided by. Message 9 is held back when an earlier
            // message already explains the failure.
            if (sum <= DBL_MIN) {
                if (!failed) once(d, 9);
                fallback(d, &r);
            } else if (failed) {
                fallback(d, &r);
            } else {
                for (int32_t l = 0; l < L; ++l) d->post[l] /= sum;
            }
        }
        if (L >= 1) {
            double pmax;
            // Runs after the adjustment, so the predicted level reflects the new priors when they
            // are used.
            zdecbest(d->post, L, 1, d->posttol, &pmax, &d->intoidx);
            if (d->intoout && d->levtext) {
                // Blanks first, because the level text may be narrower than the output field.
                std::memset(d->intoout, ' ', (size_t)d->intow);
                std::memcpy(d->intoout, d->levtext + (size_t)d->intoidx * d->levw,
                            (size_t)std::min(d->intow, d->levw));
            }
        }
        if (d->chosen == -1) {
            // Without decisions the posteriors and the predicted level are the whole result.
            if (d->ndec == 0) return r;
            if (d->costmiss) return failure(d, r, false);
            for (int32_t k = 0; k < d->ndec; ++k) {
                double s = 0.0;
                // The expected consequence weights each level's matrix entry by its posterior.
                // Posteriors 0.3 and 0.7 with entries 10 and -2 give 1.6, and a cost of 1 leaves
                // 0.6.
                for (int32_t l = 0; l < L; ++l) s += d->post[l] * d->matrix[(size_t)l * d->ndec + k];
                d->expecteds[k] = d->nocost ? s : s - d->costs[k];
            }
            zdecbest(d->expecteds, d->ndec, d->maximize, d->dectol, &d->expected, &d->chosen);
            chooseLabel(d);
        }
        if (d->ndec == 0) return r;
        // This catches a missing cost when the decision was given and the block above was skipped.
        if (!d->nocost && d->costmiss) return failure(d, r, false);
        if (!d->obsflag) {
            d->obsidx = -1;
            return noConsequence(d, r);
        }
        // A valid level index is taken as it is; otherwise the observed text is compared over the
        // full levw bytes, so it must be padded to that width. A result of L means the level was
        // not found.
        int32_t lev = d->obslev;
        if (lev < 0 || lev >= L) {
            lev = L;
            for (int32_t l = 0; l < L && d->obstext && d->levtext; ++l)
                if (std::memcmp(d->obstext, d->levtext + (size_t)l * d->levw, (size_t)d->levw) == 0) {
                    lev = l;
                    break;
                }
        }
        d->obsidx = lev;
        if (lev == L) {
            once(d, 8);
            return noConsequence(d, r);
        }
        // With the true level known, its matrix row less the costs gives what each decision would
        // have yielded; best is the best choice in hindsight.
        for (int32_t k = 0; k < d->ndec; ++k) {
            const double v = d->matrix[(size_t)lev * d->ndec + k];
            d->rowbuf[k] = d->nocost ? v : v - d->costs[k];
        }
        d->conseq = d->rowbuf[d->chosen];
        zdecbest(d->rowbuf, d->ndec, d->maximize, d->dectol, &d->best, &d->bestidx);
        returnOnInvestment(d);
        return r;
    }

    if (d->npredvar) {
        if (std::isnan(*d->pred)) {
            d->predmiss = 1;
            once(d, 5);
            d->warn[2] = 'P';
            return failure(d, 4, false);
        }
        d->predmiss = 0;
        // Here r is nonzero only for a missing cost, and without costs no decision can be
        // compared.
        if (r) return failure(d, r, false);
        if (d->ndec && d->chosen == -1) {
            zdecinterp(d, *d->pred, d->expecteds);
            if (!d->nocost)
                for (int32_t k = 0; k < d->ndec; ++k) d->expecteds[k] -= d->costs[k];
            zdecbest(d->expecteds, d->ndec, d->maximize, d->dectol, &d->expected, &d->chosen);
            chooseLabel(d);
        }
        // The observed value is interpolated just like the prediction, giving the actual
        // consequences of each decision; a missing one falls through to missing results.
        if (d->ndec && d->obsflag && !std::isnan(*d->obsval)) {
            zdecinterp(d, *d->obsval, d->obsconseqs);
            if (!d->nocost)
                for (int32_t k = 0; k < d->ndec; ++k) d->obsconseqs[k] -= d->costs[k];
            d->conseq = d->obsconseqs[d->chosen];
            zdecbest(d->obsconseqs, d->ndec, d->maximize, d->dectol, &d->best, &d->bestidx);
            returnOnInvestment(d);
            return 0;
        }
        return noConsequence(d, r);
    }
    xlogf("%1zzdeccal: Either the POSTERIORS or the PREDICTED statement must be specified, i.e. either npostvar or "
          "npredvar must be non-zero");
    return failure(d, 2000, false);
}
