// The column scaling of the likelihood fits (fitting/mlscale.cpp): the group's column extremes
// and pairs {a, b} (colscale), and the map between the optimizer's scaled parameters z and the
// parameters of the rows as read x = T z.
#pragma once

#include <cstdint>

struct ZMLFIT;
struct ZMLROWS;
struct ZSTATE;

// The group's colscale from the columns' extremes over its training rows (the training pass finds
// them): s (4 nresp doubles of the group's pool) holds per design column its (minimum, maximum),
// any says that some row was used; s becomes colscale with its pairs filled (s null: no
// colscale): per column (0, 1) under NOSCALING, (0, 1 / max|x|) under NOINT, else the midpoint and
// the inverse half-range (6.703903961555868e+153 for a half-range below 1.491668147e-154).
void zmlcolscaleset(ZSTATE* st, double* s, bool any);
// The fit's map from its active columns' pairs (none under NOSCALING or without colscale).
void zmlscaleprep(ZSTATE* st, ZMLFIT* fit);
// x = T z (the parameters of the rows from the optimizer's); x may be z.
void zmlunscale(const ZMLFIT* fit, const double* z, double* x);
// z = T^-1 x; z may be x.
void zmlscale(const ZMLFIT* fit, const double* x, double* z);
// The derivatives by x into those by z, in place: g' = T'g, H' = T'HT (packed); either may be null.
void zmlscalederiv(const ZMLFIT* fit, double* g, double* h);
