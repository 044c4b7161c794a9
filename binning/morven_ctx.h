// The context of one MORVEN step: table handles, the KALDERA objects, the fine bins of DATA=,
// the constraints of PARAM=, the time limit and the result of every variable.
#pragma once

#include <cstdint>

#include "zav/calls.h"   // before rt_data.h, whose module calls it defines
#include "zav/kaldera.h"
#include "zav/rt_data.h"

// Status of a variable, and its text in the STATUS= table.
enum morVenStatus : int32_t {
    MORVEN_ERROR = -1,       // "ERROR": its DATA= rows were refused, or the binning failed (a KALDERA
                             //   call, memory, no goods or bads)
    MORVEN_OPTIMAL = 0,      // "OPTIMAL": a binning was found
    MORVEN_INFEASIBLE = 1,   // "INFEASIBLE": no binning satisfies the constraints
    MORVEN_NOTIME = 2        // "NO TIME": the time limit ran out before the variable was solved
};
// The STATUS= text of a status ("ERROR", "OPTIMAL", "INFEASIBLE", "NO TIME").
const char* morVen_StatusText(int32_t status);

// Width of the character columns of the tables, and of a variable's name buffer (one byte more,
// so that a name of 33 characters still ends in a zero byte).
constexpr int MORVEN_CHARLEN = 33;
constexpr int MORVEN_NAMEBUF = MORVEN_CHARLEN + 1;
// The longest display_var: the host's limit of a name. A longer one is refused rather than cut,
// so that two long names never become one variable.
constexpr int MORVEN_NAMEMAX = 32;

// What is wrong with a variable's rows of DATA= (the first fault in row order); a variable
// with a fault is refused with status ERROR and not binned.
enum morVenFault : int32_t {
    MORVEN_FINE_OK = 0,
    MORVEN_FINE_SPLIT,        // its rows are not together: the name comes back after other variables
    MORVEN_FINE_G_MISSING,    // varG missing
    MORVEN_FINE_B_MISSING,    // varB missing
    MORVEN_FINE_G_NEGATIVE,   // varG below 0
    MORVEN_FINE_B_NEGATIVE,   // varB below 0
    MORVEN_FINE_TOO_MANY,     // the counts add up to more than MORVEN_COUNT_MAX
    MORVEN_FINE_LOW,          // low missing or infinite
    MORVEN_FINE_HIGH,         // high missing or infinite
    MORVEN_FINE_REVERSED,     // low above high
    MORVEN_FINE_ORDER,        // low below the low of the fine bin before it
    MORVEN_FINE_OVERLAP,      // low below the high of the fine bin before it
    MORVEN_FINE_WOE           // woe missing or infinite
};

// The most observations a variable may have: every count and every sum of counts up to it is a
// whole number that a double holds exactly.
constexpr double MORVEN_COUNT_MAX = 9007199254740992.0;   // 2^53

// The fine bins of DATA=, one entry per row.
struct morVenFineBin {
    double* low;          // "low"
    double* high;         // "high"
    int64_t* varG;        // "varG", truncated toward zero (a missing count is 0)
    int64_t* varB;        // "varB", truncated toward zero (a missing count is 0)
    double* woe;          // "woe" of the fine bin
    double* woetrend;     // "woetrend": its changes from row to row give the trend directions
};

// The constraints of PARAM=, one entry per variable. The integer columns are whole numbers
// (truncated toward zero), held as doubles so that no bound is cut to a smaller range.
struct morVenParam {
    double* minBinG;      // least goods in a bin
    double* minBinB;      // least bads in a bin
    double* minBinTol;    // least observations in a bin
    double* maxBinTol;    // most observations in a bin (0 read: no bound, +infinity)
    double* minBinWidth;  // least width of a bin
    double* maxBinWidth;  // most width of a bin (0 read: no bound, +infinity)
    double* minnumbin;    // least number of bins (0 read: 1)
    double* maxnumbin;    // most number of bins (0 read: the number of DATA= rows)
    double* minBinDiff;   // least difference of the weights of evidence of adjacent bins
};

// The first count of a variable's fine bins that was not a whole number (and was cut).
struct morVenFraction {
    int32_t row;          // its DATA= row, -1 when every count was whole
    int32_t column;       // 1 varG, 2 varB
    double value;         // the count as DATA= holds it
};

struct morVenCtx {
    ZDATASET* data;            // DATA= (input)
    ZDATASET* param;           // PARAM= (input)
    ZDATASET* output;          // OUTPUT= (output)
    ZDATASET* status;          // STATUS= (output)
    void** kaldera;            // the loaded KALDERA extension
    KLDR_INSTANCE* instance;   // its instance for this step
    int32_t nrows;             // rows of DATA=
    morVenFineBin fine;        // per DATA= row
    int32_t* hasparam;         // per variable: 1 when it has constraints
    int32_t nvars;             // variables: runs of rows with the same display_var
    morVenParam par;           // per variable
    double adjustfactor;       // added to both counts of a bin without goods or without bads
    char (*name)[MORVEN_NAMEBUF];  // per variable: display_var without trailing blanks, zero-filled
    int32_t* namelen;          // per variable: length of the name
    int32_t* rowstart;         // per variable its first DATA= row; entry nvars is nrows
    int32_t maxtime;           // time limit in seconds (0 until set)
    double elapsed;            // seconds since starttime at the last check
    double starttime;          // when the binning of the variables began (host seconds)
    int32_t* nbins;            // per variable: bins found
    double** binlow;           // per variable: low of each bin (null until solved)
    double** binhigh;          // per variable: high of each bin (null until solved)
    double** binwoe;           // per variable: weight of evidence of each bin (null until solved)
    int32_t* statuses;         // per variable: morVenStatus
    int32_t* woetrend;         // per variable: 1 the bins follow the woetrend directions, else 0
    int32_t* fault;            // per variable: morVenFault of its DATA= rows
    int32_t* faultrow;         // per variable: the DATA= row of the fault (0-based; for a split,
                               //   the first row where the name comes back)
    double* faultvalue;        // per variable: the count of the fault, as DATA= holds it
    int32_t* hidden;           // per variable: 1 for a later run of a name seen before; it is part
                               //   of the first run's fault and is neither binned nor reported
    morVenFraction* fraction;  // per variable: its first count cut to a whole number (null: none)
    int32_t nwarn;             // warnings the step gave (the step then ends with code 4 at least)
    char datatable[64];        // DATA= as libref.member, for messages
    char paramtable[64];       // PARAM= as libref.member, for messages
};
