// Statistics, result tables and output data sets: the services the procedure frame calls.
//
// Call order within a step (linear model):
//   set-up:     ztabglobal, ztabtype3 (kinds 0-2 as printing and selection need) when printing;
//   design:     zfitalloc (fitting/fit.h), zoutnames, zparnames, zoutopen, ztabodds (printing);
//   BY group:   the training pass fills cpmat, swptol, swpstat, colexcl, emptylev and the
//               full-model fields of zfitwork(st)->anova; zswpinit (fitting/sweep.h) under
//               CODING=GLM; ztabminfo, ztablevinfo, ztabsimple + ztablevfreq (printing);
//   fit:        zfit (fitting/fit.h) -> zolsfit, which prints, scores every role and writes
//               OUTEST=;
//   group end:  zoutterms when no selection ran; ztiming with PERFORMANCE timing.
//
// What zolsfit reads, besides the options: the design record (st->desctx.design, intercept
// removed; nresp its columns, nparm 1), cpmat swept for the full model with swpstat, swptol and
// zfitwork(st)->anova (fullpiv, totdf, fulldfe, tss, fullsse) as the training pass leaves them;
// sumfreq (the n of the criteria), ymean, effstat and parmstat, efftests (one triple per model
// effect), emptylev (a ZNOTEENT chain, may be null), colexcl (may be null), and under CODING=GLM
// zfitwork(st)->fulldes and the record of zswpinit. With a selection method the BY group's
// unswept crossproducts are the last matrix written to util1. The work record's catlib and
// catname name the summary catalog in ModelInfo; lvright marks a numeric class target without
// a format (its level texts right-aligned).
#pragma once

#include <cstdint>

#include "fitting/fitwork.h"
#include "results/role.h"

struct ZALLOC;
struct ZCODEDNAME;
struct ZDESCTX;
struct ZDESREC;
struct ZDESVAR;
struct ZEFFTEST;
struct ZMLEST;
struct ZMLFIT;
struct ZOUTOBJ;
struct ZQMARENA;
struct ZQMCLSENT;
struct ZSTATE;

// ---- fits and effect tests ----------------------------------------------------------------------

// Report one likelihood fit (tables, passes, step saving, OUTEST= rows). Returns 0 at once for
// the linear model, which zolsfit reports.
int32_t zprintres(ZSTATE* st);

// Least-squares fit of the linear model from the crossproducts of the BY group: sweeps for the
// current model (the BY-group set-up's full-model sweep stands without selection), the Anova,
// OlsFit, Type3Analysis and ParameterEstimates tables (CovB/CorrB with COVB/CORRB), the fit
// statistics of every data-set role, and the OUTEST= rows. Always 0.
int32_t zolsfit(ZSTATE* st);

// Per-effect F tests of the least-squares fit from the swept crossproducts (order c + 2): the
// effect-test triple of every effect in the model. packed = (c+1)(c+2)/2, the offset of the
// target row.
void zolsftest(ZSTATE* st, const double* swept, int32_t degenerate, double mse, int64_t packed);

// The class variables of the note list that belong to the current model (modvarn, modvarix);
// their count.
int32_t zmodvars(ZSTATE* st);

// The fit-status notes of the empty levels of the model's class variables: to the log, and with
// tooutput 1 also as notes of the output.
void zprtconv(ZSTATE* st, int32_t tooutput, ZNOTEENT* list);

// Wald chi-square of every effect in the model from the estimates and their packed covariance
// (which must have room for n more doubles behind its triangle).
void zwaldeff(ZSTATE* st, const double* est, double* cov);

// Type 3 tests of every effect in the model (CODING=GLM): for the least-squares fit est is the
// target row and cov the swept crossproducts, and the statistic is F.
void ztype3(ZSTATE* st, const double* est, const double* cov);

// Type 3 tests of every effect in the model of a likelihood fit under CODING=GLM: the Wald
// chi-square of the effect's hypothesis rows, each spread over the fit's parameters (one row per
// response function of a nominal target), into out (one triple per model effect).
void zmltype3(ZSTATE* st, const ZMLFIT* fit, const ZMLEST& e, ZEFFTEST* out);

// The input of zresidchi.
struct ZRESIDW {
    int32_t first;         // first pivot s
    int32_t n;             // border length g (the fit's parameters)
    char* stat;            // status text (n + 1 characters, overwritten)
    const double* v;       // the estimates
    const double* a;       // packed matrix of order n (the covariance)
    const double* diag;    // per pivot its diagonal (tolerances 1e-12 x diag)
    double* work;          // sweep work area
    double* border;        // bordered work matrix ((n+1)(n+2)/2 doubles)
};

// The quadratic form of the parameters that flags selects (one byte per pivot from first on):
// result = (statistic, p-value, DF); the statistic is clamped at 0.
void zresidchi(ZSTATE* st, ZRESIDW* w, const uint8_t* flags, double* result);

// ---- effect selection ---------------------------------------------------------------------------
// The ModelBuildingSummary table object of the BY group's selection (kept in sumtab), with
// columns bound to currstep, entname and remname; the widths of its two effect columns (0: not
// made).
void ztabsumm(ZSTATE* st, int32_t* entw, int32_t* remw);
// The summary of the selection, one row per step after the starting model, delivered under the
// template of the selection method (printing only).
void zselsummary(ZSTATE* st);
// ---- parameter names and estimate rows ------------------------------------------------------------

// The parameter names and labels (zfitwork: parname, parlabel, parwork, parnamex, parlabelx,
// maxparname; the state's parmnames = parname). 0.
int32_t zparnames(ZSTATE* st);
// A nominal target's parameter names again when the BY group's reference level is not the one
// they were made with (the group moved it, or the step's is back), and OUTEST='s columns under
// them: a column of a name the data set lacks is added, and the group's row leaves the columns
// of parameters it does not have missing.
void znomrefnames(ZSTATE* st);

// Install the alternative level texts of the marked class variables (CODING= other than GLM
// names levels P1, P2, ... for codings other than effect and reference), and put them back.
void znameswap(int32_t count, ZDESVAR* classv, ZCODEDNAME* alt);
int32_t znamerest(int32_t count, ZDESVAR* classv, ZCODEDNAME* alt);

// Lay the fitted vector b over the full parameter row r: mode 0 the estimates only (N values),
// mode 1 estimates, the mean-square slot, z values, p-values and, with CLPARM, the limits.
void zestrow(ZSTATE* st, const double* b, double* r, int32_t mode);

// ---- output data sets -----------------------------------------------------------------------------

// Load the naming bridge and obtain the base names and labels of the scored variables. 0, 1 when
// the bridge cannot be loaded or started, else the number of the naming and decision requests that failed.
int32_t zoutnames(ZSTATE* st);
// The naming requests of a started bridge (block filled by its entry routine); 0, or 1 after
// message (675, 141) when a request was refused or the bridge has no naming routine.
struct ZNMBLOCK;
int32_t zoutnamereq(ZSTATE* st, ZNMBLOCK* b);

// Open OUTMAP=, OUTTERMS=, OUTEST= and every role's OUT= and OUTFIT= and declare their columns
// (bound to the fit-statistics records fitstat and fitstat2 and the work record's cells). 0, or 1
// when OUTEST= cannot be defined.
int32_t zoutopen(ZSTATE* st);
// Declare OUTEST='s columns again under the parameter names in force (a new put request on the
// open data set; its rows are written through it). 0, or 1 when it cannot be defined.
int32_t zoutestopen(ZSTATE* st);

// The OUT= columns of one role (target kind 0 interval, 1 class fitted linearly, 2 likelihood;
// w the width of the target's level texts). 0, or 1 when the put request fails.
int32_t zoutvars(ZSTATE* st, ZROLE* role, int32_t kind, int32_t w);

// The name (into nbuf, 32 bytes) and label (into lbuf, 256 bytes) of an output variable of kind
// k from a base name and a base label of the naming bridge, as OUT= data sets and scoring code
// name it; level is the confidence level of kinds 37 and 38.
struct ZNMTEXT;
struct ZOUTNAME {
    uint16_t namelen;      // bytes of the name
    uint16_t labellen;     // bytes of the label
};
ZOUTNAME zoutname(int k, const ZNMTEXT* name, const ZNMTEXT* label, char* nbuf, char* lbuf, double level);

// Declare and write OUTMAP=. 0, or 1 when its put request fails.
int32_t zoutmap(ZSTATE* st);

// Write the rows of OUTTERMS= from the estimates row (estbuf, mode 1 layout).
void zoutterms(ZSTATE* st);

// ---- prediction passes ------------------------------------------------------------------------------

// Score every data-set role with the current model: the training pass or the secondary pass per
// role. trainreq and secreq are the caller's request words (cleared by a pass that fills the
// OUTEST= block they ask for); passcode 0 while fitting, 1 final model = last step, 2 an earlier
// step. Always 0.
int32_t zscoreall(ZSTATE* st, int32_t* trainreq, int32_t* secreq, ZLSQMOD* fit, int32_t passcode);

// Linear prediction passes over training data (zlsqpass) and over validation, test or score data
// (zlsqpassv). role null: the pass serves the OUTEST= record only. 1 when nothing was to be done.
int32_t zlsqpass(ZSTATE* st, ZROLE* role, int32_t* request, ZLSQMOD* fit, int32_t passcode);
int32_t zlsqpassv(ZSTATE* st, ZROLE* role, int32_t* request, ZLSQMOD* fit, int32_t passcode);

// The data source of a pass over validation, test or score data: the role's own, or without a
// role the test data (request 1) or the validation data (request 2). *serve says whether the pass
// also fills OUTEST='s statistics block of the request. Null when there is no such data.
ZDATASRC* zpasssrc(ZSTATE* st, ZROLE* role, int32_t request, bool* serve);

// The role is served by the training pass, over the BY group's own training rows: ROLE=TRAIN, or
// the training data set scored with ROLE=SCORE. Every other role reads its whole data set.
bool zroletraining(const ZSTATE* st, const ZROLE* role);

// The design row of the current observation when some input was unusable: 0 usable (the row is
// built), 1 a missing value, 2 a class level not among the training levels, 3 both.
int32_t zrowmiss(ZDESCTX* x, double* row, const char* effstat);

// The observation's formatted value of class variable i into field (width w): blanks when the
// source lacks it, left-justified, upper-cased.
void zfmttgt(ZDESCTX* x, int32_t i, char* field, int32_t w);
// The unformatted value of every target level for OUT='s U_ (fw->lvtextu), made once: from the
// target's class entry (the catalog's, or the design's own).
void zouttgtu(ZSTATE* st);

// Pointers to the unformatted values of the target's levels (for U_), in level order or reversed;
// the width of one value. *out is null when the entry has no level.
int32_t zoutptrs(const ZQMCLSENT* cls, const char*** out, int32_t reverse);

// ---- result tables ---------------------------------------------------------------------------------

// The GlobalTest table object (kept as the work record's tabanova).
void ztabglobal(ZSTATE* st);
// Type3Analysis (kind 0), EffectToEnter (1) or EffectToRemove (2); the caller keeps the object in
// type3tab, efftoenter or efftoremove.
ZOUTOBJ* ztabtype3(ZSTATE* st, int32_t kind);
// ParameterEstimates, then OddsRatios for LINK=LOGIT (kept in the work record's table state).
void ztabodds(ZSTATE* st);

// ModelInfo of the BY group.
void ztabminfo(ZSTATE* st);
// TargetProfile of a class target from the level frequencies lvlfreq.
void ztabtprof(ZSTATE* st);
// ClassLevelInfo of the class variables whose flag character is '1'; w the Value width.
void ztablevinfo(ZSTATE* st, ZDESREC* des, int32_t coding, int32_t w, const char* flags, ZALLOC* pool);
// The SimpleStatistics table object.
void ztabsimple(ZSTATE* st);
// ClassLevelFreq (overall, when w is not 0) and the SimpleStatistics rows of the linear model.
void ztablevfreq(ZSTATE* st, const ZLEVSTAT* stats, int32_t w, const char* flags);
// ClassLevelFreq by target level (rows of L + 1 counts per level of each listed class variable).
void ztablevfreqt(ZSTATE* st, double* const* freq, const char* flags, int32_t w);
// SimpleStatistics by target level: blocks of 4 doubles per continuous variable, one block set
// per target level and one overall; printed with print set.
void zsimstat(ZSTATE* st, double* blocks, int32_t print);

// The ScalableTiming table of the step.
void ztiming(ZSTATE* st);
// The PerfSettings table of a likelihood fit (PERFORMANCE DETAILS): its threads and utility files.
void ztabperf(ZSTATE* st);

// Bring the table state of the work record up to date with the procedure state (output manager,
// switches, design view, target texts, cells). The table routines above call it themselves.
void ztabsync(ZSTATE* st);

// The full name of model effect e of the design when NAMELEN= cut its name, else null: the
// result tables' JSON carries it where the listing shows the cut name.
const char* zefffull(const ZDESREC* d, int32_t e);
