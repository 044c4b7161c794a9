// The sweep of the columns of a class input with many levels by the structure of their
// crossproducts.
//
// Under GLM and reference coding the columns of one class input are indicators of disjoint level
// sets: their crossproducts are diagonal. Under effect coding the reference level's rows hold -1
// in every column: the crossproducts are diagonal plus one constant, alpha 1 1'. The same holds
// for a class input crossed with a continuous one. Once q pivots Q (the intercept, inputs before
// the class input) are swept, the block of the class columns S is
//   M_SS = D + V G V',   V = [1, Z] (|S| x (1 + q)),   G = diag(alpha, -W^-1),
// with Z = M_SQ the coefficients of the columns on Q and W = M_QQ the swept block of Q (the
// inverse of their crossproducts). Sweeping the pivots of S one after the other keeps that
// form: the diagonal of pivot j is D_j + v_j' G v_j and sweeping it takes G to
// G - (G v_j)(G v_j)' / d_j, so the pivots are decided in O(|S| r^2) (r = 1 + q) with the same
// tolerances as the one-pivot sweep, and the swept matrix follows in closed form (Woodbury):
//   M_AA^-1 = D^-1 - E K E',   E = D^-1 V_A,   K = the last G,
// for the accepted pivots A, which costs O(|A|^2 r) to write instead of O(n^3) to sweep; the rows
// of the other pivots R (a few continuous inputs, the target) cost O(|R| |A| r) and O(|R|^2 |A|).
#pragma once

#include <cstdint>

// The length of the structured run of candidates cand[0..m) of the packed matrix a of order n
// (element (i, j), j <= i, at i(i+1)/2 + j) with statuses stat ('1' swept): the number of
// leading candidates whose block has the form above, checked element by element to rounding
// (0 when there is none, or when more than a few pivots are swept already).
int32_t zswpsrun(const double* a, int32_t n, const int32_t* cand, int32_t m, const char* stat);

// Sweep the candidates cand[0..len) of a structured run (zswpsrun gave at least len) as the
// one-pivot sweep of each in turn would, with the tolerances tol[pivot]: the same pivots swept,
// the same matrix up to rounding; stat gets '1' for each pivot swept. The number swept, or -1
// when the work areas could not be had (the matrix is then unchanged).
int32_t zswpsrunsweep(double* a, int32_t n, const int32_t* cand, int32_t len, const double* tol, char* stat);

// The number of leading candidates of a structured run (zswpsrun gave at least len) that the
// one-pivot sweep would take before it leaves one alone (len when it takes them all), or -1 when
// the work areas could not be had. Nothing is written.
int32_t zswpsrunprefix(const double* a, int32_t n, const int32_t* cand, int32_t len, const double* tol, const char* stat);

// Runs shorter than this are swept by the dense paths.
constexpr int32_t ZSWP_STRUCT_MINRUN = 96;
// The most pivots swept before a run that its form carries.
constexpr int32_t ZSWP_STRUCT_MAXSWEPT = 31;
