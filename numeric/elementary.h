// Elementary special functions: exp(x) - 1, log(1 + x), log-gamma with its Stirling correction,
// log-beta.
#pragma once

// e^x - 1, accurate near 0.
double zexpm1(double x);

// log(1 + x), accurate near 0.
double zlog1p(double x);

// log Gamma(x); -99 for x <= 2.225073858507202e-308.
double zlgamma(double x);

// Stirling correction: log Gamma(x) - [(x - 1/2) log x - x + 1/2 log 2 pi] (for x >= about 10).
double zstirling(double x);

// log B(a, b); 99 when a <= 0 or b <= 0.
double zlogbeta(double a, double b);

// log(sqrt(2 pi)).
constexpr double ZLOG_SQRT_2PI = 0.9189385332046728;
