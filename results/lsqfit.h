// Inside the least-squares fit: the fit's statistics as its tables and rows read them, and the
// small numeric rules that the fit, its effect tests and its tables share.
#pragma once

#include <cstdint>

#include "numeric/missing.h"
#include "zav/missing.h"

struct ZSTATE;

// Least-squares quantities at or below this bound count as zero.
constexpr double ZLSQ_TINY = 1.491668147e-154;

// The statistics of one least-squares fit (missing where the fit leaves them missing).
struct ZLSQSTATS {
    int32_t modeldf;       // pivots swept, the intercept included
    int32_t degen;         // error DF 0, SSE or total SS not above ZLSQ_TINY
    double mse;            // error mean square
    double rsq;            // R-square
    double adjrsq;         // adjusted R-square
    double aic;            // Akaike's criterion
    double bic;            // Sawa's Bayesian criterion
    double sbc;            // Schwarz's criterion
    double cp;             // Mallows' C(p)
};

// The sums of a prediction pass: frequencies N, frequency times weight W, the weighted sums of
// r^2, r^4 and r^6 of the residuals r, the largest |r|, the frequency of correctly predicted
// levels (class targets), and on the training data with CHOOSE=XERROR the leave-one-out
// prediction sum of squares.
struct ZLSQSUMS {
    double n = 0, w = 0, s2 = 0, s4 = 0, s6 = 0, max = 0, ncor = 0, press = 0;
    double xn = 0, xcor = 0;   // XMISC: the frequency-weighted count and the correct part of it
    double nd = 0, prof = 0;   // decisions: the frequency of the observations with a computed
                               // consequence c, and the frequency-weighted sum of c
    bool decisions = false;    // decisions are computed
    double xdec = 0, xdn = 0;  // XDECDATA: the sum of f*w*c at the leave-one-out predictions and
                               // the frequency-weighted count of the consequences in it
};

struct ZFITSTAT;
// The training block of a fit-statistics record from a pass's sums; k the model DF. Every field
// is missing when the pass counted nothing.
void zlsqtrainblock(ZFITSTAT* fs, const ZLSQSUMS& s, double k, bool classtarget);
// The test (test true) or validation block from a pass's sums, with the limits of the test ASE
// from 200 observations on (missing when the squared errors do not vary).
void zlsqsecblock(ZFITSTAT* fs, const ZLSQSUMS& s, bool test, bool classtarget);

// The underscore missing value "._" (blank cells).
double zmissval(int letter);

// Upper tail of F(df1, df2) at x through the log tails: missing when they cannot be had, 0 when
// the log is below -708.3964185.
double zfupper(double x, double df1, double df2);

// Effect status characters: below '2' the effect is in the current model.
inline bool zinmodel(const char* effstat, int32_t e) { return effstat == nullptr || effstat[e] < '2'; }

// The prediction passes of every data-set role with the final model of a selection, which the
// final refit left swept in cpmat: passcode 1 when it is the last step's model, 2 an earlier one.
void zlsqfinalpass(ZSTATE* st, int32_t passcode);

// The tables of the least-squares fit (results/lstables.cpp).
void zlsqtabnew(ZSTATE* st);                                   // Anova and OlsFit objects
void zlsqprint(ZSTATE* st, const ZLSQSTATS& s);                // tables, tests, notes, CovB/CorrB
void zlsqoutest(ZSTATE* st, const ZLSQSTATS& s);               // the OUTEST= rows

// CovB and CorrB of a least-squares fit (results/covb.cpp).
int32_t ztabcovb(ZSTATE* st, double mse, const double* cov);
void ztabcorrb(ZSTATE* st, double* a, int32_t n, const char* names, int32_t width);
// CovB and CorrB of a likelihood fit: the positions i < np of the full design with shown[i] set,
// pos[i] their parameter in the packed covariance cov of the fit.
int32_t ztabcovbml(ZSTATE* st, const double* cov, const int32_t* pos, const uint8_t* shown, int32_t np);

// The display text of design level l of class variable i (catalog formatted value, else the
// variable's level text) into field of width w, left-justified; its length.
int32_t zleveltext(ZSTATE* st, int32_t i, int32_t l, char* field, int32_t w, bool coded);
