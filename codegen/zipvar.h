// The input-variable record ZIPVAR: how the scoring-code writers describe one input (its name,
// measurement level, encoding, missing-value and standardisation treatment) to the coding
// writers, and what the coding writers add to it (level codes, column statistics, replacement
// values, location and scale).
//
// The caller zeroes the record and fills it for one coding call. Arrays it points to belong to
// the caller or to the writer's temporary pool. `meta` points at the summary-database entry of
// the input: a class entry ZQMCLSENT for a class input, an interval record QM_INTREC for an
// interval input (frame/catalog/qmcatalog.h).
#pragma once

#include <cstdint>

// A counted text: blank-padded 8-bit characters with their capacity and current length.
struct ZCTEXT {
    uint16_t maxlen;       // capacity of the buffer in characters (32 for names)
    uint16_t curlen;       // current length in characters
    char* text;            // the characters, blank-padded; null for none
};

struct ZIPVAR {
    ZCTEXT name;           // the input's name, 1 to 32 characters
    ZCTEXT* namex;         // dim names of the derived columns (up to 32 characters each)
    ZCTEXT* labelx;        // dim labels of the derived columns (up to 256 characters), or null
    int32_t usage;         // PMML usage: 0 active, 1 predicted, other supplementary
    int32_t level;         // measurement level: 0 unset, ZIPL_NOMINAL, ZIPL_ORDINAL, ZIPL_INTERVAL
    int32_t encode;        // encoding code 0-12 (ZIPE_*)
    int32_t std;           // STDIZE= method code 0-17 (ZSDZ_* of codegen/stdize.h)
    double tune;           // tuning constant handed to the estimators
    int32_t miss;          // treatment of missing values, code 0-9 (ZIPM_*)
    int32_t levmiss;       // index of the missing level of a class input; -1: an ordinary level
    int32_t unrec;         // treatment of unrecognised levels, code 0-8 (ZIPM_* as for miss)
    void* meta;            // summary-database entry: ZQMCLSENT (class) or QM_INTREC (interval)
    uint8_t omit;          // nonzero: the input gets no derived columns
    uint8_t miv;           // nonzero: a missingness-indicator column is wanted
    int32_t mivx;          // index of that column among the derived columns
    int32_t cats;          // levels; negative: take them from meta; 0: an interval input
    int32_t dums;          // encoded columns of a class input
    int32_t trans;         // transformed columns of an interval input (0 or 1)
    int32_t dim;           // derived columns: dums + trans + (1 if miv)
    uint8_t* empty;        // cats bytes, nonzero marks an empty level; or null
    int32_t varnum;        // the input's number, used in generated names
    double* value;         // cats rows by dim columns: the code of each level (row = level)
    double* freqx;         // dim: total frequency of each column
    double* weightx;       // dim: total weight of each column
    double* meanx;         // dim: mean of each column
    double* stdx;          // dim: standard deviation of each column
    double* minx;          // dim: minimum of each column
    double* maxx;          // dim: maximum of each column
    double maxfq;          // threshold of the modal levels (largest frequency less 1% of it)
    int32_t mode;          // index of the modal level
    int32_t nmodes;        // number of modal levels
    int32_t medlow;        // lower median level
    int32_t medhigh;       // upper median level
    double* missv;         // dim codes written for a missing value, or null
    double* unrecv;        // dim codes for an unrecognised level, or null (may equal missv)
    double missnum;        // single replacement number of a missing value
    double* location;      // dim: location of each column's standardisation
    double* stdize;        // dim: inverse scale (multiplier) of each column
    double* unstdize;      // dim: scale of each column
    int32_t lookup;        // level-lookup form 0-5 (AUTO, SELECT, LINEAR, LINFREQ, BINARY, BINFREQ)
    int32_t off;           // carried; printed by the dump only
    void* datax;           // carried; printed by the dump only
    void* missx;           // carried; printed by the dump only
    void* tbuff;           // carried; printed by the dump only
    int32_t tbuff_l;       // carried; printed by the dump only
    ZCTEXT* xname;         // root name of a generated output variable (target coding)
    ZCTEXT* xxname;        // carried; printed by the dump only
    ZCTEXT* namecat;       // dim entries; carried; printed by the dump only
    ZCTEXT* xnamecat;      // dim entries; carried; printed by the dump only
    ZCTEXT* xxnamecat;     // dim entries; carried; printed by the dump only
    ZCTEXT* xxxnamecat;    // dim entries; carried; printed by the dump only
    ZCTEXT* labelroot;     // root label of a generated output variable (target coding)
    ZCTEXT* labelcat;      // dim entries; carried; printed by the dump only
};

// Measurement levels (`level`).
constexpr int32_t ZIPL_NOMINAL = 1;
constexpr int32_t ZIPL_ORDINAL = 2;
constexpr int32_t ZIPL_INTERVAL = 3;

// Missing-value and unrecognised-level codes (`miss`, `unrec`).
constexpr int32_t ZIPM_OMITCASE = 1;   // no replacement; the observation is marked bad
constexpr int32_t ZIPM_IGNORE = 2;     // no replacement
constexpr int32_t ZIPM_CATEGORY = 3;   // an ordinary level; as a replacement the placeholder -666
constexpr int32_t ZIPM_MEAN = 4;       // the column mean
constexpr int32_t ZIPM_MIDRANGE = 5;   // half-way between the column's minimum and maximum
constexpr int32_t ZIPM_MODE = 6;       // the modal level's code
constexpr int32_t ZIPM_MEDIAN = 7;     // the mean of the two median levels' codes
constexpr int32_t ZIPM_DATA = 8;       // the missing value "."
constexpr int32_t ZIPM_NUMBER = 9;     // MISSING=number: missnum (columns get -666)

// The placeholder code of CATEGORY and MISSING=number replacements.
constexpr double ZIP_PLACEHOLDER = -666.0;
