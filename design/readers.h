// Observation readers, design binding and design-row builders.
#pragma once

#include <cstdint>

struct ZDESCTX;
struct ZDATASRC;
struct ZDESVAR;
struct ZSTATE;

// Observation status bits of the readers.
constexpr int32_t ZOBS_WEIGHT = 1;     // weight or frequency missing or not positive
constexpr int32_t ZOBS_UNUSABLE = 2;   // an input missing or a class value without a level
constexpr int32_t ZOBS_TARGET = 4;     // the target missing or without a level
constexpr int32_t ZOBS_READFAIL = 64;  // the host read failed: the pass must end (completion
                                       // code 1008 has been raised)

// Whether the design's class levels are counted from the training data before the training pass:
// no summary catalog, and class variables to count. Its data sources are then read through
// zobsreadl. A design without class variables needs nothing counted (every pass reads the inputs
// as they are), and its sources are read as with a catalog, the training data in one pass.
bool zlevelscounted(const ZSTATE* st);
// Install the observation reader (zobsreadl where the levels are counted; else zobsread or
// zobsreadf) and the two row builders into the state's slots.
void zrdrinit(ZSTATE* st);
// Bind the design context to side 0 (primary) or 1 (secondary) of a data source; returns the
// data set or get handle, or the kind for a source that cannot be bound.
void* zdesbind(ZDESCTX* x, ZDATASRC* src, int secondary);
// Training reader: class values arrive as catalog level numbers.
int32_t zobsread(ZDESCTX* x, double* resp, double* wgt, double* freq);
// Training reader: class values arrive as formatted texts, looked up in the class variables' hash
// tables of catalog level keys (a value the catalog does not hold is level -2 and counted in
// nunseen, a blank one -1).
int32_t zobsreadf(ZDESCTX* x, double* resp, double* wgt, double* freq);
// The record of the secondary reader: declared on the bound data set on first use (the value
// buffer grows when it is too small), then the current observation read into it. Letters: 'c' and
// 'z' take an argument that is passed over, 'y' the responses' output, 'w' the weight's, 'f' the
// frequency's. 1, or 0 when the record cannot be declared or the host read failed.
int zrdropen(ZDESCTX* x, const char* letters, ...);
// Reader of a design without a summary catalog, for the training data and every other data set:
// the observation screened by zlevobs (formatted class values matched to the counted levels
// exactly, left-justified; continuous values standardised unless the design uses them as read).
// A class value that is neither missing nor blank and has no level is level -2 (counted in
// nunseen). The frequency given back is truncated to an integer (design/lvutil.h).
int32_t zobsreadl(ZDESCTX* x, double* resp, double* wgt, double* freq);
// Reader of validation, test and score data: formatted class values matched to the training
// levels (-2 and counted in nunseen when training never had the value).
int32_t zobsreadv(ZDESCTX* x, double* resp, double* wgt, double* freq);
// The design level of a formatted class value: its index, -1 for a blank value, -2 when no
// level has that key. key is scratch of the variable's key width.
int32_t zlevmatch(const ZDESVAR* v, const char* text, int32_t len, char* key);
// Row builders: (context, continuous values, level indexes, row, effect status, unused word,
// level counts, cached coding rows).
int32_t zrowbuild(ZDESCTX* x, const double*, const int32_t*, double* row, const char*, void*, const int32_t*, double**);
int32_t zrowbuildm(ZDESCTX* x, const double*, const int32_t*, double* row, const char* effstat, void*, const int32_t*, double**);
int32_t zrowcache(ZDESCTX* x, const double* cont, const int32_t* lev, double* row, const char*, void*, const int32_t* nlev, double** rows);
int32_t zrowcachem(ZDESCTX* x, const double* cont, const int32_t* lev, double* row, const char* effstat, void*, const int32_t* nlev, double** rows);
