// The context of one MORVEN step: table handles, the KALDERA objects, the fine bins of DATA=,
// the constraints of PARAM=, the time limit and the result of every variable.
#pragma once

#include <cstdint>

#include "zav/calls.h"   // before rt_data.h, whose module calls it defines
#include "zav/kaldera.h"
#include "zav/rt_data.h"

// Status of a variable, and its text in the STATUS= table.
enum morVenStatus : int32_t {
    MORVEN_ERROR = -1,       // "ERROR": the binning failed (a KALDERA call, memory, no goods or bads)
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

// The fine bins of DATA=, one entry per row.
struct morVenFineBin {
    double* low;          // "low"
    double* high;         // "high"
    int32_t* varG;        // "varG", truncated toward zero (a missing count is 0)
    int32_t* varB;        // "varB", truncated toward zero (a missing count is 0)
    double* woe;          // "woe" of the fine bin
    double* woetrend;     // "woetrend": its changes from row to row give the trend directions
};

// The constraints of PARAM=, one entry per variable.
struct morVenParam {
    int32_t* minBinG;     // least goods in a bin
    int32_t* minBinB;     // least bads in a bin
    int32_t* minBinTol;   // least observations in a bin
    int32_t* maxBinTol;   // most observations in a bin (0 read: all observations of DATA=)
    double* minBinWidth;  // least width of a bin
    double* maxBinWidth;  // most width of a bin (0 read: the variable's width)
    int32_t* minnumbin;   // least number of bins (0 read: 1)
    int32_t* maxnumbin;   // most number of bins (0 read: the number of DATA= rows)
    double* minBinDiff;   // least difference of the weights of evidence of adjacent bins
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
};
