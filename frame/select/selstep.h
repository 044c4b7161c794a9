// What the forward, backward and final selection steps share: the saved step models, the
// special missing values of the step table, the step groups and notes of the listing, the
// effect lists, and the hierarchy of the model effects.
#pragma once

#include <cstdint>
#include <functional>

struct ZSTATE;
struct ZSTEPREC;
struct ZTEXTOBJ;

// A special missing value from a character: "_" and "-" the underscore missing value, "." and
// any other character the ordinary one, a letter its own.
double zspecmiss(char c);

// A new saved step model appended at the tail of the BY group's list (from the group's pool),
// with the effect bit set of the effects now in the model in stepwise selection.
ZSTEPREC* zstepnew(ZSTATE* st);

// The saved model of step 0 (the starting model) and its output group; null when it cannot be
// made.
ZSTEPREC* zstepzero(ZSTATE* st);

// Close the output group of the last step and open the group of step n (printing only).
void zstepgroup(ZSTATE* st, int32_t n);

// A note of the selection in the listing (printing only): space lines before it and its text.
void zselnote(ZSTATE* st, int32_t space, ZTEXTOBJ* text);

// One listing line with the names of the effects whose status is below mark ('<'), or equal to
// it ('='); with below, the intercept names first.
void zsteplist(ZSTATE* st, char mode, char mark);

// The model effect's name and its length.
const char* zeffname(const ZSTATE* st, int32_t e, int32_t* len);

// The effect-name cell of an EffectToEnter or EffectToRemove row: the name blank-padded, or
// "<=name" for a group.
void zselrowname(ZSTATE* st, int32_t e, bool group);

struct ZOUTOBJ;
struct ZSELTEST;
// A candidate's test into the row record of the EffectToEnter and EffectToRemove tables, and the
// row into table when one is open (the name "<=name" for a group).
void zseltestrow(ZSTATE* st, ZOUTOBJ* table, int32_t e, const ZSELTEST& t, bool group);

// Containment of model effects under HIERARCHY=: 1 when effect a contains effect b (b is
// inside a), built on first use for the BY group's design.
bool zcontains(ZSTATE* st, int32_t a, int32_t b);

// The saved step model that CHOOSE= picks among the BY group's steps, or null when none has a
// usable value: CHOOSE=NONE the last step whose refit completed it; otherwise the smallest
// criterion (ties within a relative 1.11e-13 to fewer parameters, then to the earlier step). A
// step whose refit failed, or whose criterion could not be computed, is never chosen; a missing
// AIC or SBC counts as the smallest value only for a perfect fit.
ZSTEPREC* zselchoose(const ZSTATE* st);

// Set the parameter positions of effect e in mask to mark (one byte per position; 0 clears them).
void zmarkeffect(const ZSTATE* st, int32_t e, uint8_t* mask, uint8_t mark = 1);

// The CHOOSE= criterion of the model just fitted (from the fit statistics), missing when CHOOSE=
// has none.
double zstepcrit(const ZSTATE* st);

// Save the likelihood fit of the model after the last step into the step store (its estimates,
// covariance and effect status) with its criterion; the step becomes choosable only when the
// record was written whole. The final refit saves nothing.
void zmlstepsave(ZSTATE* st);

// The final refit of the chosen likelihood model (its _STEP_ in the OUTEST= statistics): the
// leave-one-out criterion of CHOOSE=XERROR, XMISC or XDECDATA that its step saved, which the
// refit's passes do not compute again.
void zstepxcrit(ZSTATE* st);

// The leave-one-out criterion of CHOOSE=XERROR (the frequency-weighted sum of -log P(observed
// level) at the one-step leave-one-out predictors), XMISC (the frequency share misclassified by
// them) or XDECDATA (the total consequence of the decisions made on them, by the profit rule of
// the prediction passes) of the current likelihood fit of a binary target; missing when it
// cannot be computed (a leave-one-out denominator that is not positive gives XERROR a note and
// no value).
double zmlxvalid(ZSTATE* st);

struct ZMLFIT;
// A denominator of the one-step leave-one-out prediction at or below this fails.
constexpr double kMlLooTiny = 1.491668147e-154;
// The one-step leave-one-out linear predictor *loo of the likelihood fit of a binary target for
// an observation with design columns row, observed level lev and frequency (times weight) fw; x
// is a work vector of the fit's parameter count. *den is the step's denominator 1 - h fw d1;
// when it is not above kMlLooTiny there is no prediction and *loo is the fitted predictor.
// False when the link cannot be evaluated.
bool zmlloo(const ZMLFIT* fit, const double* row, int32_t lev, double fw, double* x, double* loo, double* den);

// The CHOOSE=XDECDATA criterion of the current likelihood fit of a binary target, from one read
// of the BY group's training data; missing when no observation has a consequence.
double zmlxdecdata(ZSTATE* st);

// One training observation of the leave-one-out read.
struct ZXVOBS {
    const double* row;     // its design columns (0-based, the intercept excluded)
    int32_t lev;           // its target level, 0 (the event) or 1
    double fw;             // frequency times weight
    int32_t rowmiss;       // unusable inputs in the model's own effects: 1 missing, 2 a new
                           // level, 3 both; 0 the row is usable
    bool unusable;         // some input of the design was unusable: the fit did not use it
};

// Read the BY group's training data for the leave-one-out criteria of a binary target: every
// observation with a usable frequency and a target level goes to visit, which returns false to
// end the read. False when the read ended early (a read failure, or visit).
bool zxvread(ZSTATE* st, const std::function<bool(const ZXVOBS&)>& visit);
