// Location and scale estimators of input standardisation.
//
// A standardised input x is replaced by (x - location) / scale. The dispatcher zsdzmeth takes one
// request ZSDZREQ (the sample of one column with its frequency-times-weight values) to the
// estimator of its method; the estimator leaves the location and scale in the request and returns
// a status.
//
// Usable observations: the weight (1 without weights) must not be missing (no value with all
// exponent bits set: host missing values, infinities, NaN) and must exceed ZSDZ_WEPS; among those,
// an observation whose value is missing contributes nothing further.
//
// Statuses: 0 success; 1 no usable value (order estimators, L(p)); 4 a warning was given; 108 no
// usable frequency or weight (the freq/weight message); 112 the method cannot estimate this
// sample; 116 working storage could not be had; 1012 an internal inconsistency or no usable value
// for SPACING; 2000 an undefined method.
#pragma once

#include <bit>
#include <cstdint>

struct VQJOURNAL;

// STDIZE= method codes.
enum ZSDZMETHOD : uint32_t {
    ZSDZ_NONE = 0,       // location 0, scale 1
    ZSDZ_MEAN = 1,       // mean, 1
    ZSDZ_MEDIAN = 2,     // median, 1
    ZSDZ_SUM = 3,        // 0, sum
    ZSDZ_EUCLEN = 4,     // 0, Euclidean length
    ZSDZ_USTD = 5,       // 0, uncorrected standard deviation
    ZSDZ_STD = 6,        // mean, standard deviation
    ZSDZ_RANGE = 7,      // minimum, range
    ZSDZ_MIDRANGE = 8,   // midrange, half the range
    ZSDZ_MAXABS = 9,     // 0, largest absolute value
    ZSDZ_IQR = 10,       // median, interquartile range
    ZSDZ_MAD = 11,       // median, median absolute deviation
    ZSDZ_ABW = 12,       // one-step biweight M-estimate
    ZSDZ_AHUBER = 13,    // one-step Huber M-estimate
    ZSDZ_AGK = 14,       // mean, closest-pairs scale
    ZSDZ_SPACING = 15,   // shortest half (or other proportion)
    ZSDZ_LEASTP = 16,    // L(p) estimate
    ZSDZ_AWAVE = 17      // one-step wave M-estimate
};

// The weight threshold: 500 times the machine epsilon, rounded up in the last bit.
constexpr double ZSDZ_WEPS = std::bit_cast<double>(0x3D3F400000000004ull);
static_assert(ZSDZ_WEPS > 500 * 2.220446049250313e-16 && ZSDZ_WEPS == 1.110223024625157e-13);

// The column name of a request, for messages.
struct ZSDZNAME {
    uint16_t len;          // length in characters
    const char* text;      // the characters
};

// The standardisation request of one column.
struct ZSDZREQ {
    uint32_t method;       // STDIZE= method code (ZSDZMETHOD)
    uint32_t start;        // start method of the M-estimators; always 0
    double tune;           // tuning constant: c of the M-estimators, p of AGK, SPACING and L(p);
                           // the M-estimators write their default back when it is 0 or missing
    int32_t nval;          // entries of values (and weights)
    double* values;        // the values, one per observation, missing values allowed; AGK
                           // rewrites them in place (centred and standardised)
    double* weights;       // frequency times weight per observation, or null: every weight is 1
    uint8_t sorted;        // always 0
    ZSDZNAME colname;      // the column's name, for messages
    char vardef[8];        // VARDEF= keyword, blank-padded: DF, N, WDF, WEIGHT or WGT
    double wtotal;         // when positive, the count the VARDEF= divisor uses for the sum of weights
    uint32_t option;       // normal consistency of IQR, MAD, AGK, SPACING (2: SPACING corrected)
    double loc;            // result: location (missing when nothing could be estimated)
    double scale;          // result: scale (missing when nothing could be estimated)
};

// The weighted moment summary of zsdzstats (zeroed by the caller).
struct ZSDZSUM {
    double mean;           // weighted mean
    double sd;             // standard deviation
    double usd;            // uncorrected standard deviation
    double sumx;           // weighted sum of the values
    double unused1;        // not set
    double var;            // variance
    double unused2;        // not set
    double sumw;           // sum of the weights of the values used
    uint32_t nused;        // number of values used
};

// ---- dispatcher -------------------------------------------------------------------------------

// Run the estimator of the request's method; location and scale are set missing first. Method 0
// gives 0 and 1; an undefined method is an internal error with status 2000.
int zsdzmeth(ZSDZREQ* r);

// ---- moment and order estimators --------------------------------------------------------------

// MEAN, SUM, USTD, STD in one pass with the updating form of the centred sum of squares.
int zsdzmom(ZSDZREQ* r);
// EUCLEN: the square root of the weighted sum of squares.
int zsdzeuc(ZSDZREQ* r);
// MEDIAN, RANGE, MIDRANGE, MAXABS, IQR, MAD from one selection of order statistics.
int zsdzorder(ZSDZREQ* r);
// The weighted moment summary of the request's sample: 0 or 108.
int zsdzstats(ZSDZREQ* r, ZSDZSUM* s);

// The variance divisor for an 8-character VARDEF= text, a count n, the degrees of freedom lost
// and a sum of weights (never negative). An unknown text is reported and gives the DF divisor.
double zvardef(const char* vardef, double n, double lost, double sumw);

// Quantile positions of definition def (1-6) for a count n and a probability p: the zero-based
// positions through lo and hi, and the interpolation weight g as the result; the quantile is
// (1 - g) x(lo) + g x(hi). Definitions outside 1-6 give positions 0 and weight 0.
double zuqpos(int32_t def, double n, double p, double* lo, double* hi);

// Select the order statistics at k ascending zero-based target positions of the m values x
// (positions are doubles: weighted, they count scaled weight and may pass any integer range)
// (rearranged in place, weights w moved with them). Unweighted, out[i] is the target itself;
// weighted (weights scaled so that the smallest is 1), out[i] is the index of the first value at
// which the running weight reaches targets[i] + 1. total sizes nothing (kept for the callers).
// 0; 1 when the stacks cannot be had (pending host error + 20000); 2 weighted without weights;
// 116 when the weight stack cannot be had (message 4022).
int zsdzqstat(double* x, int32_t m, double total, double* w, const double* targets, int32_t k,
              int32_t weighted, int32_t* out);

// Sort x[lo..hi] ascending, moving c (when not null) alongside. 0, or 1 when its stack of 32
// parts is full.
int zusortd(double* x, double* c, int32_t lo, int32_t hi);
// Straight insertion sort of x[lo..hi] (equal values keep their order), c moved alongside.
void zuinsortd(double* x, double* c, int32_t lo, int32_t hi);

// Internal-error report: a lead text, then the formatted detail (its level from a leading
// "%1z"/"%2z"/"%3z") to the journal (null: the toolkit's global journal). The status of the last
// journal write.
int ztkj(VQJOURNAL* j, const char16_t* fmt, ...);

// ---- M-estimators and spacing estimators ------------------------------------------------------

// ABW, AHUBER, AWAVE: one step from the median and MAD.
int zsdzmest(ZSDZREQ* r);
// AGK and SPACING (tune = the proportion p).
int zsdzspace(ZSDZREQ* r);
// AGK's unweighted closest-pair search over y: sum (through *sum) of the squared differences of
// the record's values over the K closest pairs and their ties; the number of pairs, or -1.
int64_t zsdzspace2(ZSDZREQ* r, double* sum, const double* y, int64_t K, double tol);
// AGK's weighted closest-pair search: as zsdzspace2 by pair weight; the kept pair weight
// truncated, or -1.
int64_t zsdzheap(ZSDZREQ* r, double* sum, const double* y, int64_t K, double tol);

// A node of the weighted pair search's leftist max-heap.
struct ZPAIRNODE {
    ZPAIRNODE* link;       // left child inside the heap; chain link outside it
    ZPAIRNODE* right;      // right child
    double key;            // squared difference
    int32_t tiebreak;      // order among equal keys (always 0)
    int32_t rank;          // null-path length
    int32_t i;             // first observation
    int32_t j;             // second observation
};

// Insert a node into the heap whose root is *root (its links cleared, its rank set to 1).
void zuheapmerge(ZPAIRNODE** root, ZPAIRNODE* node);
// Remove the top node into *node (null for an empty heap).
void zuheappop(ZPAIRNODE** root, ZPAIRNODE** node);
// The top node into *node without removing it (null for an empty heap).
void zuheapget(ZPAIRNODE** root, ZPAIRNODE** node);

// ---- L(p) estimator ---------------------------------------------------------------------------

// LEASTP (tune = p): the L(p) centre and scale. 0; 1 every usable-weight value missing; 4 pass
// limit reached; 108; 116.
int zsdzlp(ZSDZREQ* r);

// Seed selection for one observation of nvar coordinates (mode 0): 0 absorbed or made a seed, 1
// skipped (weight not positive or a coordinate missing). seeds holds maxseeds rows of nvar
// coordinates, seedw their weights; *nseeds grows when the observation becomes a seed.
int zsdznear(int32_t mode, int32_t nvar, int32_t maxseeds, double radius2, double weight,
             const double* obs, double* seeds, double* seedw, int32_t* nseeds);
// The nearest of nseeds seeds to obs by the Minkowski distance of power q (missing mode 0): its
// index through *nearest (-1 for none), the distance and the undivided sum through *dist and *raw.
// The number of coordinates used.
int32_t zsdznearp(double q, int32_t missmode, int32_t nvar, int32_t nseeds, const double* obs,
                  const double* seeds, int32_t* nearest, double* dist, double* raw);
