// A data-set role of the SCORE statements: the data set to score after the fit, in which role,
// and its OUT= and OUTFIT= data sets and options. The SCORE statement makes the records (zero
// filled) and chains them from the procedure state's `roles`; the design set-up gives each its
// variable list; zoutopen declares the output data sets; the prediction passes write the rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "design/desctx.h"

struct ZDATASET;
struct ZPUTREQ;

// Role codes (the data source's role byte).
constexpr uint8_t ZROLE_TRAIN = 1;
constexpr uint8_t ZROLE_VALID = 2;
constexpr uint8_t ZROLE_TEST = 3;
constexpr uint8_t ZROLE_SCORE = 4;

struct ZROLE {
    ZROLE* next;           // next role record, in statement order
    ZDATASRC src;          // the role's data source: data set, role code (src.role), reader kind
                           // (src.kind) and variable list (src.fulllist: an absent variable
                           // has a null entry)
    ZDATASET* outds;       // OUT= data set, or null
    ZDATASET* fitds;       // OUTFIT= data set, or null (never for ROLE=SCORE)
    ZPUTREQ* outreq;       // put request of OUT= (zoutopen)
    ZPUTREQ* fitreq;       // put request of OUTFIT= (zoutopen)
    int32_t stepout;       // OUTSTEP: OUT= rows at every selection step
    int32_t coded;         // the data set is coded by the summary database (type TIRN)
    int32_t uncoded;       // the complement of coded as first found
    int32_t rolegiven;     // ROLE= as given (1-4), 0 when not given
    int32_t stdres;        // ADDITIONALRESIDUALS: RS_, RT_, RDS_, RDT_ wanted
    int32_t clim;          // CLP: PLC_ and PUC_ wanted (never on the linear path)
    int16_t freqlen;       // length of the FREQ= name
    char freqname[32];     // the first name of FREQ=, blank when not given
    uint8_t pad_[6];
    double clalpha;        // ALPHA= of the SCORE statement (0.05), in [0.0001, 0.9999]
};
