// Observation screening of a design without a summary catalog: the current observation in coded
// form (level indexes, standardised continuous values, per-effect values and level cells) and a
// word of status bits that says whether it can enter the model.
#pragma once

#include <cstdint>

struct ZDESCTX;
struct ZDESVAR;
struct ZDESBIND;

// Status bits of zlevobs (0: the observation is usable).
constexpr int32_t ZLO_WEIGHT = 1;    // the weight or frequency asked about is missing or below the rule
constexpr int32_t ZLO_DESIGN = 2;    // the observation does not fit the design (with 8, 16 or 32)
constexpr int32_t ZLO_RESP = 4;      // a response asked about is missing, or a class response unknown
constexpr int32_t ZLO_LEVEL = 8;     // a class variable that is not a response has an unknown level
constexpr int32_t ZLO_CONT = 16;     // a continuous value is missing
constexpr int32_t ZLO_CELL = 32;     // an effect's product is missing or its level cell unknown

// Screen the observation the next-record routine reached: fetch it ("zcywf"), find its level
// indexes (levix), standardise its continuous values (unless the design uses them as read), fill
// the per-effect values and, under the less-than-full-rank coding, their level cells. The
// response buffer (nrespvar doubles), weight and frequency cells are fetched and checked only when
// given. The frequency follows the rule of zfreqw (design/lvutil.h). Returns the status bits.
int32_t zlevobs(ZDESCTX* x, double* resp, double* wgt, double* freq);

// The level index of a formatted value (key width bytes, left-justified in place) among a class
// variable's ordered levels, or -1.
int32_t zlvtfind(ZDESBIND* bind, ZDESVAR* v, char* text);
