// The observation source of the design context: start, next-record and fetch routines over the
// bound data source, the two observation checks of the crossproducts passes, and the start, next
// and value routines of the levelize context that forward to them.
#pragma once

#include <cstdint>

struct ZDESCTX;
struct ZDESREC;
struct ZLVTCTX;

// Routines of the design context's slots (obsbeg, obsnext, obsget).
using ZOBSBEG = int32_t (*)(ZDESCTX* x);
using ZOBSNEXT = int32_t (*)(ZDESCTX* x);
using ZOBSGET = int32_t (*)(ZDESCTX* x, const char* letters, ...);

// Position the bound data set before its first observation (xorewind); 0.
int32_t zobsbeg(ZDESCTX* x);
// The same through the data set's read mode (xomode); 1 when the host refuses, else 0.
int32_t zobsbegv(ZDESCTX* x);
// Read the next observation (xonext); 1 when one was read, else 0.
int32_t zobsnext(ZDESCTX* x);
// Read the next observation with the inline read step; 1 when the data set then has a current
// observation, else 0 (also without a bound data set).
int32_t zobsnextv(ZDESCTX* x);
// Deliver the current observation's values by letter, one output per letter (null: not wanted):
//   z double[] continuous values; y double[] responses (an absent or character one: missing);
//   w double* weight; f double* frequency (each only when the design has the variable);
//   c char*[] per class variable its formatted value (key width bytes; also selects the
//   formatted record); u double[] raw values of the numeric class variables; b ZLVCHR[] raw texts
//   of the character class variables (each in design order among its kind).
// The host get requests are defined on first use. 1.
int32_t zobsget(ZDESCTX* x, const char* letters, ...);
// The observation checks of the crossproducts passes: 0 rejects the observation, 1 takes it.
int32_t zlevcbc(ZDESCTX* x, double* resp);
int32_t zlevcbu(ZDESCTX* x, double* wgt);

// The levelize context's routines: start (hands the fetch flag on), next, value.
int32_t zlvtbeg(ZLVTCTX* c);
int32_t zlvtnext(ZLVTCTX* c);
int32_t zlvtget(ZLVTCTX* c, ZDESREC* d);

// Calls through the design context's slots.
int32_t zdcbeg(ZDESCTX* x);
int32_t zdcnext(ZDESCTX* x);
ZOBSGET zdcget(ZDESCTX* x);
