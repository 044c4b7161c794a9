// Relations of model effects: containment of one effect in another, and the two list
// comparisons it is made of. Codes: 0 equal, -1 the first is contained in the second, 1 the first
// contains the second, 999 neither contains the other.
#pragma once

#include <cstdint>

struct ZMEFF;

constexpr int32_t ZREL_EQUAL = 0;
constexpr int32_t ZREL_INSIDE = -1;
constexpr int32_t ZREL_CONTAINS = 1;
constexpr int32_t ZREL_UNRELATED = 999;

// Compare two lists of w-byte elements as sets.
int32_t znlsub(const void* a, int32_t na, const void* b, int32_t nb, int32_t w);
// Compare two lists of w-byte elements as multisets.
int32_t znlsame(const void* a, int32_t na, const void* b, int32_t nb, int32_t w);
// The relation of two model effects: continuous parts must be equal multisets, then the class
// parts are compared as sets.
int32_t zeffrelc(const ZMEFF* a, const ZMEFF* b);
// The hierarchy relation of two model effects for effect selection: continuous variables matched
// as multisets (a contains b when all of b's are among a's), class variables as sets, and the
// two combined; 999 when the parts disagree.
int32_t zhierrel(const ZMEFF* a, const ZMEFF* b);
// The same for HIERARCHY=CLASS: effects without class variables are related only to themselves.
int32_t zhierrelc(const ZMEFF* a, const ZMEFF* b);
