// zavnlobr, the host's nonlinear-optimization bridge: the records a caller shares with it, its
// method table and its codes. This header is the one description of the bridge's interface;
// the bridge module and every caller compile against it.
//
// ---------------------------------------------------------------------------------------------
// Loading and life of a bridge object
//
// A caller zero-fills a 184-byte ZOPTBR, loads the host module "zavnlobr" (xmodload, from the
// module directory only), takes its entry (xmodentry: the export zav_modentry) and calls
// entry(&object, &word). The entry fills the object: callback table (empty), print record,
// table-name record, options record (defaults), an empty problem record and the method table;
// it sets the byte at 88 to 1 and writes the options version stamp NLB_VERSION into the int32
// at word. It returns 0, or NLB_RC_ALREADY (after the log line "Server is already loaded: you
// only load once.") for an object whose method table is already set.
//
// One optimization, in this order:
//   1. nlbParse(object, options, statement node): the NLOPTIONS statement into an options
//      record (optional; the object's own record holds the defaults).
//   2. Fill the options record: n at +120, the start vector at +480 (n doubles, also where the
//      estimates are left), the callback context at +560, bounds (+19, +536, +544) when there
//      are any; install the callbacks in the callback table.
//   3. nlbSetup(object): the problem record's values record (n, gradient array), iteration
//      record and Hessian record (packed storage of n(n+1)/2 doubles) are made.
//   4. Optionally fill the Hessian storage with the Hessian at the start point and set the
//      options' +84 word to 1 (DBLDOG and QUANEW then start from it).
//   5. nlbRun(object): the run; see "Codes of nlbRun" below.
//   6. nlbFinish(object): the run's work storage is released. The problem record, the
//      iteration record and the Hessian storage stay until the next nlbSetup or nlbTerm.
// nlbStepLine(object), after a run, has the caller's iteration-line callback (ZOPTBR +152)
// compose a status line and delivers it as a note to the output manager when the history table
// is printed; nlbTerm(object) releases everything the entry and the set-up made and clears the
// object's words (the module handle excepted).
//
// ---------------------------------------------------------------------------------------------
// The callback contract
//
// Every callback takes the bridge object and returns 0. It finds its context in the values
// record (+80, copied from the options' +560 by nlbSetup) and the point in the iteration
// record's parameter vector (+376), which holds n doubles the bridge wrote just before the call.
//   objective: stores f(x) at +56 of the values record; adds 1 to the iteration record's
//              function calls (+24) and sets its +256 word to 1.
//   gradient:  stores the n gradient values in the values record's gradient array (+64); adds 1
//              to gradient calls (+28) and to function calls (+24).
//   Hessian:   stores the packed lower triangle (element (i, j), j <= i, at i(i+1)/2 + j) in the
//              Hessian storage and the gradient in the gradient array; adds 1 to Hessian calls
//              (+32) and gradient calls (+28). Only the techniques TRUREG, NEWRAP, NRRIDG and
//              LEVMAR call it (LEVMAR takes whatever positive semidefinite approximation it is
//              given, such as the outer-product matrix); OLDRAP differences the gradient.
//   monitor:   called once per iteration, from iteration 0 (the start point) on, with the
//              iteration record holding that iteration's number, point, objective and
//              gradient; it returns NLB_MONITOR_STOP to stop the run (nlbRun then answers
//              NLB_RC_STOPPED), any other value to go on. Without a monitor the bridge calls
//              its own nlbMonitor; a caller's monitor normally calls nlbMonitor itself, which
//              prints the iteration history.
// The bridge keeps no counts of its own: the counts at +24/+28/+32 are the callbacks', and
// MAXFUNC= is compared with the function calls at +24.
//
// A point is not computable when its callback returns nonzero, when a floating-point exception
// is raised through the host's raise routine (xfpraise) while the callback runs, or when a value
// it stores is not finite (missing values included). The bridge then shortens the step (line
// search), shrinks the trust region or raises the ridge or the Marquardt parameter, and
// contracts the simplex; a run ends only when no computable point can be found at a step length
// that still changes the parameters (NLB_RC_NOPOINT). A completion code of 1008 or more set by
// a callback ends the step as usual: the bridge is exception-neutral.
//
// ---------------------------------------------------------------------------------------------
// Convergence criteria (options record; a missing value means "not given", and the bridge's
// default holds). f is the objective, g its gradient, x the parameters, k the iteration, H the
// Hessian or the technique's approximation of it, both restricted to the parameters that are
// not held at a bound; g'H^-1 g uses the ridged matrix when H is not positive definite. A
// criterion with a second value [m] must hold in m successive iterations (default 1). No
// criterion is tested before MINITER= iterations; a run that starts at a point satisfying one
// ends at iteration 0. Nelder-Mead (NMSIMP, NMSIM2) has no gradient: its f criteria use the
// values at the simplex vertices and its x criteria the simplex itself.
//   ABSCONV=r    f(x_k) <= r (maximization: f(x_k) >= r). Default -1.34078e154 (off).
//   ABSFCONV=r   |f(x_k-1) - f(x_k)| <= r. Simplex: f_high - f_low <= r. Default 0.
//   ABSGCONV=r   max_j |g_j(x_k)| <= r over the parameters not held at a bound (a parameter at
//                its lower bound with g_j >= 0, or at its upper bound with g_j <= 0, is held).
//                Default 1e-5; not used by Nelder-Mead.
//   ABSXCONV=r   ||x_k - x_k-1||_2 <= r. Simplex: the largest distance of a vertex from the
//                best one. Default 0.
//   FCONV=r      |f(x_k) - f(x_k-1)| / max(|f(x_k-1)|, FSIZE) <= r. Simplex:
//                (f_high - f_low) / max(|f_high|, FSIZE) <= r. Default 2.220446e-16.
//   FCONV2=r     the predicted reduction of the model step, g'H^-1 g / 2 <= r (CONGRA: the
//                first-order reduction |g_k-1's_k| / 2 of the last step). Simplex: the standard
//                deviation of the vertex values <= r. Default 0; Nelder-Mead 1e-6.
//   GCONV=r      g'H^-1 g / max(|f(x_k)|, FSIZE) <= r; CONGRA:
//                ||g_k||^2 ||s_k|| / (||g_k - g_k-1|| max(|f(x_k)|, FSIZE)) <= r.
//                Default 1e-8; not used by Nelder-Mead.
//   GCONV2=r     max_j |g_j| / sqrt(max(|f|, FSIZE) max(H_jj, 1e-300)) <= r. Default 0;
//                not used by CONGRA and Nelder-Mead.
//   XCONV=r      max_j |x_j,k - x_j,k-1| / max(|x_j,k|, |x_j,k-1|, XSIZE) <= r. Simplex: the
//                largest |v_j - b_j| / max(|b_j|, XSIZE) over the vertices v (b the best
//                vertex). Default 0; Nelder-Mead 1e-8.
//   MAXITER=i    at most i iterations (MAXITER=. no limit). Defaults: TRUREG, NEWRAP, NRRIDG,
//                OLDRAP, LEVMAR 50; QUANEW, DBLDOG 200; CONGRA 400; NMSIMP, NMSIM2 1000.
//   MAXFUNC=i    the run ends after an iteration that brought the function calls (+24) to i or
//                more. Defaults 125, 500, 1000, 3000 in the same groups; OLDRAP 125 + 50 (n + 1)
//                for the gradient calls of its difference Hessians.
//   MAXTIME=r    the run ends after an iteration that ends r seconds or more after nlbRun
//                began. Default: no limit.
// The limits end a run with the soft codes NLB_RC_MAXITER and NLB_RC_LIMIT (estimates kept).
//
// Further options: INSTEP=r the first trust-region radius (TRUREG, DBLDOG; default
// max(1, ||D x_0||)), the first Marquardt parameter (LEVMAR; default 1e-3), the first step
// length bound of the line-search techniques (||s_1|| <= r max(1, ||x_0||)) and the simplex
// edge of Nelder-Mead (default 5% of each |x_j|, 0.00025 for a zero); LINESEARCH=1 a search on
// function values only (backtracking with quadratic and cubic interpolation), 2 to 8 a search
// for the strong Wolfe conditions with cubic interpolation (default 1 for NEWRAP, 2 for QUANEW
// and CONGRA); LSPRECISION=r the curvature constant of the Wolfe search (defaults: QUANEW with
// DBFGS or BFGS 0.4, with DDFP or DFP 0.06; CONGRA 0.1; NEWRAP 0.9); MAXSTEP=r ||s_k||_2 <= r
// (the line-search techniques, NRRIDG and LEVMAR; the trust regions have their radius);
// DAMPSTEP[=r] the first trial step of a line search at most r (default 2) times the previous
// step length; RESTART=i restarts CONGRA (default n) and QUANEW (default never) every i
// iterations; INHESSIAN[=r] starts DBLDOG and QUANEW from r I (r not given: from the Hessian
// storage the caller filled, as with the +84 word); SINGULAR=r a Cholesky pivot below r times
// the largest diagonal element counts as not positive definite (default 1e-8); MSINGULAR=r a
// quasi-Newton update is skipped when y's <= r ||s|| ||y|| (default 1e-12); HESCAL=0 keeps the
// trust-region and Marquardt scaling D at the iteration record's +488 vector (1.0 by default;
// DBLDOG always does), 1 to 3 update it from the Hessian diagonal at every point (1: D_j =
// max(D_j, sqrt(H_jj)), 2: max(0.6 D_j, sqrt(H_jj)), 3: sqrt(H_jj)); default 0 for TRUREG, 1 for
// LEVMAR; DIAHES uses only the diagonal of the Hessian (NEWRAP, NRRIDG, OLDRAP, TRUREG, LEVMAR); FSIZE=, XSIZE= as above. PSUMMARY, PSHORT, PHISTORY, PLONG, PALL,
// PHISTPARMS and NOPRINT choose the printed tables (see NLBTABNAMES). LCEPSILON=, LCDEACT=,
// LCSINGULAR= (linear constraints), ASINGULAR=, VSINGULAR=, COVFUZZ= (covariance matrices),
// INFSTEP=, VERSION=, RANDOM=, SOCKET=, NOMISS and the second values of MAXITER= and MAXSTEP=
// are kept in the record but have no effect here; nlbParse says so in a note.
//
// Techniques (TECHNIQUE=, options +88; 0 = not given: NRRIDG below 40 parameters, QUANEW below
// 400, else CONGRA): NONE (1) evaluates the start point only; TRUREG (2) trust region with the
// exact Hessian; NEWRAP (3) Newton-Raphson with line search; NRRIDG (4) Newton-Raphson with
// ridging; OLDRAP (6) Newton-Raphson with step halving on a Hessian made from forward
// differences of the gradient (n + 1 gradient calls a point); LEVMAR (8) Levenberg-Marquardt on the
// Hessian callback's matrix; DBLDOG (9) double dogleg with dual quasi-Newton updates (UPDATE=
// DBFGS or DDFP); QUANEW (10) quasi-Newton with line search (UPDATE= DBFGS, DDFP: the
// Hessian approximation; BFGS, DFP: its inverse); CONGRA (13) conjugate gradients (UPDATE= PB
// Polak-Ribiere with Powell's restart test, FR, PR, CD); NMSIMP (14) Nelder-Mead; NMSIM2 (15)
// Nelder-Mead with coefficients adapted to the dimension. HYQUAN (12), QUADAS (16), LICOMP (20)
// and VMCWD (21) need residual functions, a quadratic objective or general constraints, which
// the callbacks do not provide: nlbParse refuses them (+60 = 2) and nlbRun answers
// NLB_RC_TECHNIQUE. Every technique honours lower and upper bounds by an active set: a
// parameter at a bound whose gradient points out of the box is held there, the step is computed
// for the others and cut where it meets a bound (Nelder-Mead keeps its vertices in the box).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/rt_parse.h"

struct ZOPTBR;
struct NLBVALUES;
struct NLBMETHODS;

// ---------------------------------------------------------------------------------------------
// Codes.
constexpr int32_t NLB_VERSION = 19840926;     // the options version stamp (also: bridge tables on)
constexpr int32_t NLB_MONITOR_STOP = 10000;   // a monitor's answer that stops the run
constexpr int32_t NLB_RC_ALREADY = -100;      // the entry: the object is loaded already

// Codes of nlbRun. Positive: the criterion that ended the run (converged).
constexpr int32_t NLB_RC_NONE = 0;            // TECHNIQUE=NONE: the start point was evaluated
constexpr int32_t NLB_CONV_ABSCONV = 1;
constexpr int32_t NLB_CONV_ABSFCONV = 2;
constexpr int32_t NLB_CONV_ABSGCONV = 3;
constexpr int32_t NLB_CONV_ABSXCONV = 4;
constexpr int32_t NLB_CONV_FCONV = 5;
constexpr int32_t NLB_CONV_FCONV2 = 6;
constexpr int32_t NLB_CONV_GCONV = 7;
constexpr int32_t NLB_CONV_GCONV2 = 8;
constexpr int32_t NLB_CONV_XCONV = 9;
constexpr int32_t NLB_RC_STOPPED = 1234567;   // the monitor asked to stop; estimates kept
// Soft ends: the estimates are those of the last iteration and usable.
constexpr int32_t NLB_RC_MAXITER = -8;        // MAXITER= iterations done
constexpr int32_t NLB_RC_LIMIT = -9;          // MAXFUNC= or MAXTIME= reached, or no trial point
                                              // near the current one lowers the objective
                                              // although all are computable (the precision of
                                              // the objective is reached)
// Failures: the start vector holds the last point reached, the run failed.
constexpr int32_t NLB_RC_NOSETUP = -1;        // no problem set up, or a malformed one (n < 1,
                                              // no start vector, a lower bound above its upper
                                              // bound, a missing callback, no memory)
constexpr int32_t NLB_RC_START = -2;          // the start point is not computable
constexpr int32_t NLB_RC_NOPOINT = -3;        // every point near the current one is not
                                              // computable, down to a step that no longer
                                              // changes the parameters
constexpr int32_t NLB_RC_TECHNIQUE = -5;      // a technique this bridge does not offer

// Technique codes (options +88, the problem record's technique in use).
enum : int32_t {
    NLB_TECH_NONE = 1,
    NLB_TECH_TRUREG = 2,
    NLB_TECH_NEWRAP = 3,
    NLB_TECH_NRRIDG = 4,
    NLB_TECH_OLDRAP = 6,
    NLB_TECH_LEVMAR = 8,
    NLB_TECH_DBLDOG = 9,
    NLB_TECH_QUANEW = 10,
    NLB_TECH_HYQUAN = 12,
    NLB_TECH_CONGRA = 13,
    NLB_TECH_NMSIMP = 14,
    NLB_TECH_NMSIM2 = 15,
    NLB_TECH_QUADAS = 16,
    NLB_TECH_LICOMP = 20,
    NLB_TECH_VMCWD = 21
};

// Update codes (UPDATE=, options +56; 0 = not given: DBFGS for QUANEW and DBLDOG, PB for CONGRA).
enum : int32_t {
    NLB_UPD_DBFGS = 1,   // dual BFGS: BFGS update of the Hessian approximation
    NLB_UPD_DDFP = 2,    // dual DFP: DFP update of the Hessian approximation
    NLB_UPD_BFGS = 6,    // BFGS update of the inverse Hessian approximation
    NLB_UPD_DFP = 7,     // DFP update of the inverse Hessian approximation
    NLB_UPD_PB = 11,     // Polak-Ribiere with Powell's restart test
    NLB_UPD_FR = 12,     // Fletcher-Reeves
    NLB_UPD_PR = 13,     // Polak-Ribiere (negative values cut to 0)
    NLB_UPD_CD = 14      // conjugate descent
};

// Print flags (options +8).
enum : int32_t {
    NLB_PR_SUMMARY = 1,     // PSUMMARY: results and convergence status only
    NLB_PR_SHORT = 2,       // PSHORT: start, results and convergence status
    NLB_PR_HISTORY = 4,     // PHISTORY: the iteration history in any case
    NLB_PR_LONG = 8,        // PLONG: also the parameter tables (when named)
    NLB_PR_ALL = 16,        // PALL: as PLONG
    NLB_PR_HISTPARMS = 32   // PHISTPARMS: the parameters in the iteration history
};

// ---------------------------------------------------------------------------------------------
// Records.

// A counted line: u16 length, then 256 characters (blank-padded).
struct NLBLINE {
    uint16_t len;                // 0: length of the text in bytes
    char text[256];              // 2: the text
};
static_assert(sizeof(NLBLINE) == 258 && offsetof(NLBLINE, text) == 2);

// A callback of the callback table: (bridge object) -> 0, or nonzero for a point that is not
// computable.
using NLBCALLBACK = int (*)(ZOPTBR* br);

// The callback table (ZOPTBR +0), filled by the caller.
struct NLBCALLBACKS {
    void* reserved0;             // 0: reserved, null
    NLBCALLBACK objective;       // 8: f(x) into the values record
    NLBCALLBACK gradient;        // 16: g(x) into the gradient array
    NLBCALLBACK hessian;         // 24: H(x) into the Hessian storage, g(x) into the gradient array
    void* reserved32[5];         // 32: reserved, null
    NLBCALLBACK monitor;         // 72: once per iteration; NLB_MONITOR_STOP stops the run
};
static_assert(offsetof(NLBCALLBACKS, objective) == 8 && offsetof(NLBCALLBACKS, gradient) == 16);
static_assert(offsetof(NLBCALLBACKS, hessian) == 24 && offsetof(NLBCALLBACKS, monitor) == 72);
static_assert(sizeof(NLBCALLBACKS) == 80);

// The values record (problem +104).
struct NLBVALUES {
    int32_t n;                   // 0: number of parameters (nlbSetup)
    uint8_t pad4_[52];
    double f;                    // 56: the objective, written by the objective callback and by
                                 //     the bridge before each monitor call (caller's sense)
    double* g;                   // 64: the gradient array, n doubles (bridge-owned)
    void* reserved72;            // 72: reserved
    void* ctx;                   // 80: the callback context (options +560)
};
static_assert(offsetof(NLBVALUES, f) == 56 && offsetof(NLBVALUES, g) == 64);
static_assert(offsetof(NLBVALUES, ctx) == 80 && sizeof(NLBVALUES) == 88);

// The iteration record (problem +144). The bridge writes what the monitor and the printed
// history show before each monitor call; the callbacks keep the three counts.
struct NLBITER {
    int32_t restarts;            // 0: restarts of the technique so far (CONGRA, QUANEW)
    int32_t active;              // 4: parameters held at a bound at the current point
    int32_t status;              // 8: the last code of nlbRun (0 before the first run)
    int32_t nfail;               // 12: points found not computable in this run
    int32_t pad16_[2];
    int32_t fcalls;              // 24: function calls (kept by the callbacks)
    int32_t gcalls;              // 28: gradient calls (kept by the callbacks)
    int32_t hcalls;              // 32: Hessian calls (kept by the callbacks)
    int32_t pad36_;
    uint8_t pad40_[136];
    double iteration;            // 176: number of the iteration being computed: set before
                                 //      that iteration's evaluations (0 at the start point)
    double f;                    // 184: objective at the current point (caller's sense)
    double fchange;              // 192: objective change of the iteration (caller's sense)
    double maxgrad;              // 200: largest |g_j| over the parameters not held at a bound
    double step;                 // 208: step length of the line search
    double slope;                // 216: slope g'd of the search direction at its start
    double lambda;               // 224: ridge (NRRIDG), Marquardt parameter (LEVMAR),
                                 //      Lagrange multiplier of the trust region (TRUREG, DBLDOG)
    double radius;               // 232: trust-region radius (TRUREG, DBLDOG)
    double ratio;                // 240: actual over predicted reduction (NRRIDG, TRUREG,
                                 //      DBLDOG, LEVMAR)
    double simplexsd;            // 248: standard deviation of the simplex values (Nelder-Mead)
    int32_t evalflag;            // 256: set to 1 by the objective callback, 0 by the bridge
                                 //      before each call; not otherwise read
    int32_t pad260_;
    double simplexsize;          // 264: largest vertex distance from the best vertex
    uint8_t pad272_[104];
    double* x;                   // 376: the point of each evaluation, then the current point
                                 //      (n doubles, bridge-owned)
    uint8_t pad384_[40];
    double* fcell;               // 424: a cell that also receives the objective (here: +432)
    double fcellval;             // 432: that cell
    uint8_t pad440_[48];
    double* scale;               // 488: n scaling factors of TRUREG and LEVMAR (1.0 after
                                 //      nlbSetup; the caller may change them before nlbRun)
};
static_assert(offsetof(NLBITER, fcalls) == 24 && offsetof(NLBITER, gcalls) == 28);
static_assert(offsetof(NLBITER, hcalls) == 32 && offsetof(NLBITER, iteration) == 176);
static_assert(offsetof(NLBITER, ratio) == 240 && offsetof(NLBITER, evalflag) == 256);
static_assert(offsetof(NLBITER, simplexsize) == 264 && offsetof(NLBITER, x) == 376);
static_assert(offsetof(NLBITER, fcell) == 424 && offsetof(NLBITER, fcellval) == 432);
static_assert(offsetof(NLBITER, scale) == 488 && sizeof(NLBITER) == 496);

// The Hessian record (problem +160).
struct NLBHESS {
    int32_t len;                 // 0: n(n+1)/2, the doubles of the packed storage
    uint8_t pad4_[20];
    double* h;                   // 24: the packed lower triangle; after a run the Hessian at
                                 //     the final point (TRUREG, NEWRAP, NRRIDG; OLDRAP its
                                 //     difference Hessian; LEVMAR the callback's matrix) or the
                                 //     final approximation (DBLDOG, QUANEW with DBFGS or DDFP);
                                 //     valid until the next nlbSetup or nlbTerm
};
static_assert(offsetof(NLBHESS, h) == 24 && sizeof(NLBHESS) == 32);

// The problem record (ZOPTBR +72): made by the entry, filled by nlbSetup.
struct NLBPROBLEM {
    int32_t n;                   // 0: number of parameters (0 before nlbSetup)
    int32_t state;               // 4: 0 empty, 1 set up, 2 running, 3 run done
    uint8_t pad8_[96];
    NLBVALUES* values;           // 104: the values record
    uint8_t pad112_[8];
    int32_t* technique;          // 120: the technique in use (points at +128)
    int32_t techval;             // 128: that technique
    int32_t update;              // 132: the update in use (QUANEW, DBLDOG, CONGRA), else 0
    uint8_t pad136_[8];
    NLBITER* iter;               // 144: the iteration record
    uint8_t pad152_[8];
    NLBHESS* hess;               // 160: the Hessian record
};
static_assert(offsetof(NLBPROBLEM, values) == 104 && offsetof(NLBPROBLEM, technique) == 120);
static_assert(offsetof(NLBPROBLEM, techval) == 128 && offsetof(NLBPROBLEM, iter) == 144);
static_assert(offsetof(NLBPROBLEM, hess) == 160 && sizeof(NLBPROBLEM) == 168);

// The options record (ZOPTBR +32; 768 bytes). Doubles that are missing values and ints that
// are 0 (unless said) mean "not given".
struct NLBOPTIONS {
    int32_t size;                // 0: 768
    int32_t stamp;               // 4: NLB_VERSION, the bridge's tables on; 0 after NLOPTIONS
                                 //    NOPRINT (no bridge tables)
    int32_t printflags;          // 8: NLB_PR_* flags
    int32_t pad12_;
    uint8_t nomiss;              // 16: NOMISS (no effect)
    uint8_t diahes;              // 17: DIAHES: only the Hessian's diagonal is used
    uint8_t dampstep;            // 18: DAMPSTEP given (value at +296, missing: 2)
    uint8_t bounds;              // 19: 1 when +536 and +544 hold bound vectors
    uint8_t inhessian;           // 20: INHESSIAN given (value at +288)
    uint8_t pad21_;
    uint8_t statuslines;         // 22: 1 the bridge writes each iteration's status line to the
                                 //     log (also with a REMOTE node); the entry sets 1, a
                                 //     procedure that reports on its own sets 0
    uint8_t pad23_;
    int32_t miniter;             // 24: MINITER= (default 0)
    int32_t pad28_[4];
    int32_t tablesoff;           // 44: 1 after NLOPTIONS NOPRINT: no tables at all
    int32_t linesearch;          // 48: LINESEARCH= 1..8
    int32_t version;             // 52: VERSION= (no effect)
    int32_t update;              // 56: UPDATE= code (NLB_UPD_*)
    int32_t verdict;             // 60: the last nlbParse: 0 taken, 1 taken with notes, 2 refused
                                 //     (a technique this bridge does not offer)
    int32_t hescal;              // 64: HESCAL= 0..3, -1 not given
    int32_t random;              // 68: RANDOM= (no effect)
    int32_t maxstep2;            // 72: second value of MAXSTEP= (no effect)
    int32_t pad76_[2];
    int32_t starthess;           // 84: 1 the caller put the Hessian at the start point into the
                                 //     Hessian storage before nlbRun (DBLDOG, QUANEW start
                                 //     from it)
    int32_t technique;           // 88: TECHNIQUE= code (NLB_TECH_*), 0 not given
    uint8_t pad92_[28];
    int32_t n;                   // 120: number of parameters
    int32_t pad124_;
    char socket[16];             // 128: SOCKET= name, NUL-terminated (no effect)
    uint8_t pad144_[24];
    int32_t sense;               // 168: 1 minimize (also 0), -1 maximize
    uint8_t pad172_[116];
    double inhessval;            // 288: INHESSIAN=r; 0 when given without a value
    double dampval;              // 296: DAMPSTEP=r
    double instep;               // 304: INSTEP=r
    double lsprecision;          // 312: LSPRECISION=r
    double maxstep;              // 320: MAXSTEP=r
    double absconv;              // 328: ABSCONV=r
    double absfconv;             // 336: ABSFCONV=r
    double absgconv;             // 344: ABSGCONV=r
    double absxconv;             // 352: ABSXCONV=r
    double fconv;                // 360: FCONV=r
    double fconv2;               // 368: FCONV2=r
    double gconv;                // 376: GCONV=r
    double gconv2;               // 384: GCONV2=r
    double xconv;                // 392: XCONV=r
    double fsize;                // 400: FSIZE=r (default 0)
    double xsize;                // 408: XSIZE=r (default 0)
    double maxtime;              // 416: MAXTIME=r seconds
    double infstep;              // 424: INFSTEP=r (no effect)
    double singular;             // 432: SINGULAR=r
    double asingular;            // 440: ASINGULAR=r (no effect)
    double msingular;            // 448: MSINGULAR=r
    double vsingular;            // 456: VSINGULAR=r (no effect)
    double lcepsilon;            // 464: LCEPSILON=r (no effect)
    double lcdeact;              // 472: LCDEACT=r (no effect)
    double* start;               // 480: the start vector (n doubles); the estimates on return
    double lcsingular;           // 488: LCSINGULAR=r (no effect)
    double covfuzz;              // 496: COVFUZZ=r (no effect)
    double maxfunc;              // 504: MAXFUNC=i
    double maxiter;              // 512: MAXITER=i (MAXITER=. sets +676 instead)
    double maxiter2;             // 520: second value of MAXITER= (no effect)
    double restart;              // 528: RESTART=i
    double* lower;               // 536: n lower bounds (+19 set); -DBL_MAX or missing: none
    double* upper;               // 544: n upper bounds (+19 set); DBL_MAX or missing: none
    uint8_t pad552_[8];
    void* ctx;                   // 560: the callback context, copied to the values record
    uint8_t pad568_[108];
    int32_t nolimit;             // 676: 1 after MAXITER=. (no iteration limit)
    int32_t absfconvn;           // 680: successive iterations of ABSFCONV= (0: 1)
    int32_t absgconvn;           // 684: ... of ABSGCONV=
    int32_t absxconvn;           // 688: ... of ABSXCONV=
    int32_t fconvn;              // 692: ... of FCONV=
    int32_t fconv2n;             // 696: ... of FCONV2=
    int32_t gconvn;              // 700: ... of GCONV=
    int32_t gconv2n;             // 704: ... of GCONV2=
    int32_t xconvn;              // 708: ... of XCONV=
    uint8_t pad712_[32];
    int32_t warm;                // 744: 1 QUANEW and DBLDOG start from the matrix the last run
                                 //      left in the Hessian storage (same n); 0 a fresh start
    uint8_t pad748_[20];
};
static_assert(offsetof(NLBOPTIONS, stamp) == 4 && offsetof(NLBOPTIONS, bounds) == 19);
static_assert(offsetof(NLBOPTIONS, statuslines) == 22 && offsetof(NLBOPTIONS, tablesoff) == 44);
static_assert(offsetof(NLBOPTIONS, verdict) == 60 && offsetof(NLBOPTIONS, starthess) == 84);
static_assert(offsetof(NLBOPTIONS, technique) == 88 && offsetof(NLBOPTIONS, n) == 120);
static_assert(offsetof(NLBOPTIONS, socket) == 128 && offsetof(NLBOPTIONS, sense) == 168);
static_assert(offsetof(NLBOPTIONS, inhessval) == 288 && offsetof(NLBOPTIONS, absconv) == 328);
static_assert(offsetof(NLBOPTIONS, absfconv) == 336 && offsetof(NLBOPTIONS, absgconv) == 344);
static_assert(offsetof(NLBOPTIONS, absxconv) == 352 && offsetof(NLBOPTIONS, xconv) == 392);
static_assert(offsetof(NLBOPTIONS, maxtime) == 416 && offsetof(NLBOPTIONS, lcdeact) == 472);
static_assert(offsetof(NLBOPTIONS, start) == 480 && offsetof(NLBOPTIONS, maxfunc) == 504);
static_assert(offsetof(NLBOPTIONS, restart) == 528 && offsetof(NLBOPTIONS, lower) == 536);
static_assert(offsetof(NLBOPTIONS, upper) == 544 && offsetof(NLBOPTIONS, ctx) == 560);
static_assert(offsetof(NLBOPTIONS, nolimit) == 676 && offsetof(NLBOPTIONS, absfconvn) == 680);
static_assert(offsetof(NLBOPTIONS, xconvn) == 708 && offsetof(NLBOPTIONS, warm) == 744);
static_assert(sizeof(NLBOPTIONS) == 768);

// The print record (ZOPTBR +8).
struct NLBPRINTSUB {
    void* reserved0;             // 0: reserved
    NLBLINE* line;               // 8: the line buffer (as the print record's +32)
};
static_assert(offsetof(NLBPRINTSUB, line) == 8 && sizeof(NLBPRINTSUB) == 16);

struct NLBPRINT {
    uint8_t pad0_[16];
    const ZSTMT* remote;         // 16: the REMOTE statement node, or null: with one, each
                                 //     iteration's status line goes to the log (no socket is
                                 //     opened)
    uint8_t pad24_[8];
    NLBLINE* line;               // 32: the line buffer the callbacks at ZOPTBR +152 and +160
                                 //     write (the bridge's own until the caller gives one)
    uint8_t pad40_[56];
    NLBPRINTSUB* sub;            // 96: the sub-record
};
static_assert(offsetof(NLBPRINT, remote) == 16 && offsetof(NLBPRINT, line) == 32);
static_assert(offsetof(NLBPRINT, sub) == 96 && sizeof(NLBPRINT) == 104);

// The table-name record (through the holder at ZOPTBR +24). A table is printed when its name
// slot holds a name, +44 is 0, the options' +44 is 0, an output manager is set at +192, and the
// print flags allow it: PSUMMARY only IterStop and ConvergenceStatus; PSHORT also IterStart;
// otherwise also ProblemDescription and IterHist; the two parameter tables need PLONG or PALL.
// Tables go to the manager under the path "<+696>.<+732>.<name>".
enum : int32_t {
    NLB_TAB_CONVSTATUS = 2,      // +352 "ConvergenceStatus": status code and reason
    NLB_TAB_ITERHIST = 15,       // +456 "IterHist": one row per iteration from 1 on
    NLB_TAB_ITERSTART = 16,      // +464 "IterStart": the start point
    NLB_TAB_ITERSTOP = 17,       // +472 "IterStop": counts and values at the end
    NLB_TAB_PARMSTART = 33,      // +600 "ParameterEstimatesStart": start values and gradient
    NLB_TAB_PARMRESULT = 34,     // +608 "ParameterEstimatesResults": estimates and gradient
    NLB_TAB_PROBLEM = 35,        // +616 "ProblemDescription": technique, parameters, bounds
    NLB_TAB_SLOTS = 44
};

struct NLBTABNAMES {
    int32_t pad0_;
    int32_t count;               // 4: number of named tables (informational)
    uint8_t pad8_[36];
    int32_t tablesoff;           // 44: 1 no tables
    uint8_t pad48_[32];
    int32_t cbmark;              // 80: written by the caller's callbacks; not read here
    uint8_t pad84_[108];
    void* outmgr;                // 192: the output manager (ZOUTOBJ*) the tables go to
    uint8_t pad200_[136];
    const char* names[NLB_TAB_SLOTS];  // 336: table names (NUL-terminated), slot k at 336 + 8k
    uint8_t pad688_[8];
    char level1[32];             // 696: first level of the template path, blank-padded
    int32_t level1len;           // 728: its length
    char level2[32];             // 732: second level of the template path, blank-padded
    int32_t level2len;           // 764: its length
};
static_assert(offsetof(NLBTABNAMES, count) == 4 && offsetof(NLBTABNAMES, tablesoff) == 44);
static_assert(offsetof(NLBTABNAMES, cbmark) == 80 && offsetof(NLBTABNAMES, outmgr) == 192);
static_assert(offsetof(NLBTABNAMES, names) == 336 && offsetof(NLBTABNAMES, level1) == 696);
static_assert(offsetof(NLBTABNAMES, level1len) == 728 && offsetof(NLBTABNAMES, level2) == 732);
static_assert(offsetof(NLBTABNAMES, level2len) == 764 && sizeof(NLBTABNAMES) == 768);

// The holder of the table-name record (ZOPTBR +24).
struct NLBHOLDER {
    void* reserved0[2];          // 0: reserved
    NLBTABNAMES* names;          // 16: the table-name record
};
static_assert(offsetof(NLBHOLDER, names) == 16 && sizeof(NLBHOLDER) == 24);

// The method table (ZOPTBR +96).
struct NLBMETHODS {
    int (*nlbTerm)(ZOPTBR* br);                                        // 0: release all
    int (*nlbRun)(ZOPTBR* br);                                         // 8: the run
    void* reserved16;                                                  // 16: null
    int (*nlbParse)(ZOPTBR* br, void* options, const ZSTMT* node);     // 24: NLOPTIONS into the
                                                                       //     options record
    int (*nlbSetup)(ZOPTBR* br);                                       // 32: 0, or NLB_RC_*
    void* reserved40;                                                  // 40: null
    int (*nlbStepLine)(ZOPTBR* br);                                    // 48: the status line
    int (*nlbMonitor)(ZOPTBR* br, NLBVALUES* values, NLBMETHODS* m);   // 56: the bridge's monitor
    int (*nlbFinish)(ZOPTBR* br);                                      // 64: end of a run
};
static_assert(offsetof(NLBMETHODS, nlbRun) == 8 && offsetof(NLBMETHODS, nlbParse) == 24);
static_assert(offsetof(NLBMETHODS, nlbSetup) == 32 && offsetof(NLBMETHODS, nlbStepLine) == 48);
static_assert(offsetof(NLBMETHODS, nlbMonitor) == 56 && offsetof(NLBMETHODS, nlbFinish) == 64);
static_assert(sizeof(NLBMETHODS) == 72);

// The bridge object: 184 bytes, zero-filled by the caller, filled by the entry.
struct ZOPTBR {
    NLBCALLBACKS* callbacks;     // 0: the callback table
    NLBPRINT* print;             // 8: the print record
    void* reserved16;            // 16: reserved
    NLBHOLDER* holder;           // 24: holder of the table-name record
    NLBOPTIONS* options;         // 32: the options record
    void* reserved40;            // 40: reserved
    void* module;                // 48: the module handle (xmodload; the caller's)
    void* reserved56[2];         // 56: reserved
    NLBPROBLEM* problem;         // 72: the problem record
    void* reserved80;            // 80: reserved
    uint8_t printline;           // 88: 1 the print record takes the caller's line buffer
    uint8_t pad89_[7];
    NLBMETHODS* methods;         // 96: the method table
    void* reserved104[6];        // 104: reserved
    NLBCALLBACK linecb;          // 152: the caller's iteration-line callback: writes the
                                 //      status line into the print record's line buffer
    NLBCALLBACK msgcb;           // 160: the caller's message callback: writes the heading of
                                 //      the bridge's output into the line buffer
    void* reserved168;           // 168: reserved
    void* priv;                  // 176: the bridge's own state
};
static_assert(offsetof(ZOPTBR, print) == 8 && offsetof(ZOPTBR, holder) == 24);
static_assert(offsetof(ZOPTBR, options) == 32 && offsetof(ZOPTBR, module) == 48);
static_assert(offsetof(ZOPTBR, problem) == 72 && offsetof(ZOPTBR, printline) == 88);
static_assert(offsetof(ZOPTBR, methods) == 96 && offsetof(ZOPTBR, linecb) == 152);
static_assert(offsetof(ZOPTBR, msgcb) == 160 && offsetof(ZOPTBR, priv) == 176);
static_assert(sizeof(ZOPTBR) == 184);

// The module's entry (export zav_modentry, reached through xmodentry).
using NLBENTRY = int (*)(ZOPTBR* br, void* word);
