# Reference locations and scales of the standardisation estimators, computed independently in R.
#
#   Rscript tests/oracles/stdize/make_fixtures.R   (from the repository root; writes cases.txt)
#
# Package functions where they exist (mean, weighted.mean, median, quantile, IQR, mad, MASS::huber,
# optimize, pgamma, qnorm); elsewhere straightforward implementations of the textbook definitions
# written for this script (weighted quantiles, one-step M-estimates with their A-scales, the
# closest-pairs AGK scale, the shortest-interval SPACING estimate, the L(p) minimiser).
#
# Where the estimators follow their own rules rather than the textbook defaults, the oracle is
# adapted, and says so at the place:
#  - Quantiles are definition 5: the inverse of the empirical distribution, averaged at the jumps
#    (R's quantile type 2). Weighted quantiles scale the weights so that the smallest is 1 and take
#    the first value whose running weight reaches position + 1 (the expansion of integer weights).
#  - MAD is unscaled (mad(constant = 1)); its normal-consistent form divides by qnorm(0.75)
#    exactly, where R's mad() uses the rounded 1.4826.
#  - The M-estimates are one Newton step from the median with the unscaled MAD (not iterated to
#    convergence as MASS::huber is); the script checks that iterating the same step converges to
#    MASS::huber, which validates the Huber step used as the oracle.
#  - The wave estimate's sin(pi u) uses pi as 3.14159265358979, as the estimator does.
#  - VARDEF= divisors: N the sum of weights, DF the sum of weights less 1, WDF the same, WEIGHT
#    the sum of weights; standard deviations below |mean| * 1.053671212772351e-08 count as 0.
#  - AGK keeps the K = floor(p (W(W-1)/2)) closest pairs of the standardised values, every pair
#    tied with the boundary (within the estimator's tie tolerance) and, weighted, the self pairs
#    w(w-1)/2 of each observation at distance 0.
#  - L(p) is an iterative estimate with convergence criterion 1e-4 relative to the scale; the
#    exact minimiser from optimize() is compared with a matching tolerance.

suppressMessages(library(MASS))
options(digits = 17)

WEPS <- 1.110223024625157e-13
RELZERO <- 1.053671212772351e-08
out <- character(0)

fmt <- function(v) {
  if (length(v) == 0) return("")
  s <- sprintf("%.17g", v)
  s[is.na(v)] <- "."
  s[is.infinite(v) & v > 0] <- "inf"
  s[is.infinite(v) & v < 0] <- "-inf"
  paste(s, collapse = " ")
}

# One case: id, method code, tune, option, VARDEF text, values, weights (NULL: none), expected
# location and scale, relative tolerances of location (against max(|loc|, scale)) and scale.
add <- function(id, method, tune, option, vardef, x, w, loc, scale, rtl = 1e-13, rts = 1e-13) {
  tl <- rtl * max(abs(loc), abs(scale), na.rm = TRUE)
  ts <- rts * abs(scale)
  if (!is.finite(tl)) tl <- 0
  if (!is.finite(ts)) ts <- 0
  out <<- c(out, paste(id, method, fmt(tune), option, vardef, fmt(x),
                       if (is.null(w)) "-" else fmt(w), fmt(loc), fmt(scale), fmt(tl), fmt(ts),
                       sep = "|"))
}

# The usable observations: a weight above WEPS and a value.
usable <- function(x, w) {
  if (is.null(w)) w <- rep(1, length(x))
  ok <- !is.na(w) & is.finite(w) & w > WEPS & !is.na(x) & is.finite(x)
  list(x = x[ok], w = w[ok])
}

# Sums in observation order in double precision, as the estimators add (R's sum() and cumsum()
# accumulate in long double, which can move a count such as floor(p W) across an integer).
dsum <- function(v) Reduce(`+`, v, 0)
dcumsum <- function(v) Reduce(`+`, v, 0, accumulate = TRUE)[-1]

divisor <- function(vardef, W, lost = 1) {
  switch(vardef, N = W, DF = W - lost, WDF = W - lost, WEIGHT = W)
}

# ---- quantiles --------------------------------------------------------------------------------
# Weighted definition-5 quantile. Without weights it equals quantile(type = 2), which is checked.
wquant <- function(x, w, p) {
  o <- order(x)
  x <- x[o]
  w <- w[o] / min(w)
  n <- sum(w)
  eps <- min(1e-6, WEPS * n)
  np <- p * n
  j <- floor(np + eps)
  g <- np - j
  if (g <= eps) g <- 0
  r <- if (g > eps) 1 else 0.5
  lo <- max(min(j, n) - 1, 0)
  hi <- max(min(j + 1, n) - 1, 0)
  cw <- cumsum(w)
  at <- function(t) {
    k <- which(cw >= t + 1)[1]
    if (is.na(k)) k <- length(x)
    x[k]
  }
  if (hi <= lo) return(at(lo))
  if (r == 1) return(at(hi))
  (1 - r) * at(lo) + r * at(hi)
}
for (p in c(0.25, 0.5, 0.75)) {
  stopifnot(wquant(precip, rep(1, length(precip)), p) == quantile(precip, p, type = 2, names = FALSE))
  stopifnot(wquant(mtcars$mpg, mtcars$carb, p) ==
            quantile(rep(mtcars$mpg, mtcars$carb), p, type = 2, names = FALSE))
}

# ---- one-step M-estimates ---------------------------------------------------------------------
PI_WAVE <- 3.14159265358979
mstep <- function(kind, x, w, c, vardef) {
  M <- wquant(x, w, 0.5)
  S <- wquant(abs(x - M), w, 0.5)
  r <- x - M          # residuals
  a <- c * S          # their cut-off
  W <- sum(w)
  if (kind == "huber") {
    # Huber's proposal with residuals clamped at +-a.
    rc <- pmin(pmax(r, -a), a)
    num <- sum(w * rc)
    den <- sum(w * (abs(r) <= a))
    ss <- sum(w * rc^2)
  } else if (kind == "biweight") {
    # Tukey's biweight: location step and the biweight midvariance.
    u <- r / a
    k <- abs(u) < 1
    num <- sum((w * r * (1 - u^2)^2)[k])
    den <- sum((w * (1 - u^2) * (1 - 5 * u^2))[k])
    ss <- sum((w * r^2 * (1 - u^2)^4)[k])
  } else {
    # Andrews' wave a' sin(r / a') with a' = a / pi.
    b <- a / PI_WAVE
    k <- abs(r) <= a
    num <- sum((w * b * sin(r / b))[k])
    den <- sum((w * cos(r / b))[k])
    ss <- sum((w * (b * sin(r / b))^2)[k])
  }
  loc <- M + num / den
  scale <- if (vardef == "DF") sqrt(W^2 / (W - 1) * ss) / abs(den) else sqrt(W * ss) / abs(den)
  c(loc, scale)
}
# Iterating the Huber step (with MASS's scaled MAD) reaches MASS::huber's location.
local({
  y <- precip
  s <- mad(y)
  mu <- median(y)
  for (i in 1:200) {
    r <- y - mu
    rc <- pmin(pmax(r, -1.5 * s), 1.5 * s)
    mu <- mu + sum(rc) / sum(abs(r) <= 1.5 * s)
  }
  stopifnot(abs(mu - huber(y, k = 1.5, tol = 1e-14)$mu) < 1e-10 * s)
})

# ---- AGK --------------------------------------------------------------------------------------
agk <- function(x0, w0, p, vardef, option = 0) {
  weighted <- !is.null(w0)
  u <- usable(x0, w0)
  x <- u$x
  w <- u$w
  W <- dsum(w)
  mean <- dsum(w * x) / W
  d <- divisor(vardef, W)
  sd <- if (d > 1.491668147e-154) sqrt(sum(w * (x - mean)^2) / d) else 0
  if (abs(mean) * RELZERO > sd) sd <- 0
  var <- sd^2
  # The estimator's tie tolerance: its magnitude bound M is the square of the first value that
  # exceeds it, in data order; the tolerance scales with the working variance s2 while the
  # differences are taken of the values divided by sqrt(max(s2, 1e-4)), so the rounds are
  # repeated as the estimator repeats them (at most 10, while s2 changes by more than 0.001).
  Mb <- 0
  for (v in x) if (abs(v) > Mb) Mb <- v^2
  z <- if (sd > 0) (x - mean) / sd else x - mean
  K <- floor(p * (W * (W - 1) / 2 + WEPS))
  ij <- which(upper.tri(matrix(0, length(x), length(x))), arr.ind = TRUE)
  dz2 <- (z[ij[, 1]] - z[ij[, 2]])^2
  pw <- if (weighted) w[ij[, 1]] * w[ij[, 2]] else rep(1, nrow(ij))
  self <- if (weighted) dsum(w * (w - 1) / 2) else 0
  s2 <- if (sd > 0) 1 else 0
  change <- 1
  for (it in 1:10) {
    if (change <= 0.001) break
    f <- 1 / sqrt(max(s2, 1e-4))
    y <- z * f
    dy2 <- (y[ij[, 1]] - y[ij[, 2]])^2
    tol <- if (sd > 0) WEPS / sd * Mb * s2 else 0
    o <- order(dy2)
    cw <- self + dcumsum(pw[o])
    bound <- if (self >= K) 0 else dy2[o][which(cw >= K)[1]]
    keep <- dy2 <= bound + tol
    # Differences that equal the boundary but for rounding, just outside the tolerance: which of
    # them the estimator keeps depends on the last bits of the standardised values.
    if (any(dy2 > bound + tol & dy2 <= bound * (1 + 1e-12))) return(NULL)
    count <- if (weighted) trunc(self + dsum(pw[keep])) else sum(keep)
    nxt <- sum((pw * dz2)[keep]) / (2 * count)
    change <- abs(nxt - s2)
    s2 <- nxt
  }
  scale <- sqrt(var * s2)
  if (option) {
    k <- floor(p * W * (W - 1) / 2 + WEPS)
    q <- min(1, k / (W * (W - 1) / 2))
    zq <- qnorm(0.5 + q / 2)
    scale <- scale / sqrt(pgamma(zq^2 / 2, 1.5) / q)
  }
  c(mean, scale)
}

# ---- SPACING ----------------------------------------------------------------------------------
spacing <- function(x0, w0, p, option = 0) {
  u <- usable(x0, w0)
  o <- order(u$x)
  x <- u$x[o]
  w <- u$w[o]
  W <- dsum(u$w)
  K <- max(0, ceiling(p * W - WEPS))
  best <- 1.7976931348623157e308
  mid <- 0
  cw <- c(0, dcumsum(w))
  for (b in seq_along(x)) {
    # The window ending at b starts at the last a whose values a..b still weigh K.
    a <- which(cw[b + 1] - cw[1:b] >= K)
    if (length(a) == 0 || K <= 0) next
    a <- max(a)
    if (x[b] - x[a] < best) {
      best <- x[b] - x[a]
      mid <- x[a] + (x[b] - x[a]) / 2
    }
  }
  if (option) {
    dv <- 2 * qnorm(0.5 + (K / W) / 2)
    if (option == 2) dv <- dv - 2.6 * W^(-0.55) * p^0.25
    best <- best / dv
  }
  c(mid, best)
}

# ---- L(p) -------------------------------------------------------------------------------------
lp <- function(x0, w0, p, vardef) {
  u <- usable(x0, w0)
  x <- u$x
  w <- u$w
  W <- sum(w)
  d <- divisor(vardef, W)
  if (p == 0) return(c((max(x) + min(x)) / 2, (max(x) - min(x)) / 2))
  if (p == 2) {
    m <- sum(w * x) / W
    return(c(m, sqrt(sum(w * (x - m)^2) / d)))
  }
  f <- function(c) sum(w * abs(x - c)^p)
  c0 <- optimize(f, range(x), tol = 1e-12 * diff(range(x)))$minimum
  s <- f(c0) / d
  c(c0, if (p > 1) s^(1 / p) else s)
}

# ---- samples ----------------------------------------------------------------------------------
samples <- list(
  precip = list(x = unname(precip), w = NULL),
  ozone_wind = list(x = airquality$Ozone, w = airquality$Wind),   # real missing values
  mpg_carb = list(x = mtcars$mpg, w = mtcars$carb),               # frequencies
  eruptions = list(x = faithful$eruptions, w = NULL),
  n1 = list(x = 3.7, w = NULL),
  n2 = list(x = c(1, 4), w = NULL),
  n2w = list(x = c(1, 4), w = c(1, 3)),
  ties = list(x = c(1, 1, 1, 2, 2, 2, 2, 3, 3, 10), w = NULL),
  outliers = list(x = c(2.1, 2.3, 1.9, 2.0, 2.2, 2.4, 1.8, 50, -40, 2.05, 1.95), w = NULL),
  missing = list(x = c(NA, 4.5, 3, NA, 7.25, 1, 9, NA), w = c(2, 1, 0, 3, 2.5, NA, 1.5, 1)),
  huge = list(x = unname(precip) * 1e150, w = NULL),
  tiny = list(x = unname(precip) * 1e-150, w = NULL)
)
big <- list(huge300 = list(x = unname(precip) * 1e299, w = NULL),
            tiny300 = list(x = unname(precip) * 1e-300, w = NULL))

for (nm in names(samples)) {
  s <- samples[[nm]]
  u <- usable(s$x, s$w)
  x <- u$x
  w <- u$w
  W <- sum(w)
  m <- sum(w * x) / W
  for (vd in c("N", "DF", "WDF", "WEIGHT")) {
    dv <- divisor(vd, W)
    sd <- if (dv > 1.491668147e-154) sqrt(sum(w * (x - m)^2) / dv) else 0
    if (abs(m) * RELZERO > sd) sd <- 0
    add(paste0("std-", vd, "-", nm), 6, 0, 0, vd, s$x, s$w, m, sd, 1e-14, 1e-13)
    du <- divisor(vd, W, 0)
    add(paste0("ustd-", vd, "-", nm), 5, 0, 0, vd, s$x, s$w, 0, sqrt(sum(w * x^2) / du), 1e-14, 1e-13)
  }
  add(paste0("mean-", nm), 1, 0, 0, "N", s$x, s$w,
      if (is.null(s$w)) mean(x) else weighted.mean(x, w), 1, 1e-14, 0)
  add(paste0("sum-", nm), 3, 0, 0, "N", s$x, s$w, 0, sum(w * x), 0, 1e-14)
  add(paste0("euclen-", nm), 4, 0, 0, "N", s$x, s$w, 0, sqrt(sum(w * x^2)), 0, 1e-14)
  med <- if (is.null(s$w)) median(x) else wquant(x, w, 0.5)
  q1 <- if (is.null(s$w)) quantile(x, 0.25, type = 2, names = FALSE) else wquant(x, w, 0.25)
  q3 <- if (is.null(s$w)) quantile(x, 0.75, type = 2, names = FALSE) else wquant(x, w, 0.75)
  mad1 <- if (is.null(s$w)) mad(x, constant = 1) else wquant(abs(x - med), w, 0.5)
  add(paste0("median-", nm), 2, 0, 0, "N", s$x, s$w, med, 1, 1e-15, 0)
  add(paste0("range-", nm), 7, 0, 0, "N", s$x, s$w, min(x), diff(range(x)), 0, 0)
  add(paste0("midrange-", nm), 8, 0, 0, "N", s$x, s$w, (max(x) + min(x)) / 2, diff(range(x)) / 2, 1e-15, 1e-15)
  add(paste0("maxabs-", nm), 9, 0, 0, "N", s$x, s$w, 0, max(abs(x)), 0, 0)
  iqr <- if (is.null(s$w)) IQR(x, type = 2) else q3 - q1
  add(paste0("iqr-", nm), 10, 0, 0, "N", s$x, s$w, med, iqr, 1e-15, 1e-15)
  add(paste0("iqr-normal-", nm), 10, 0, 1, "N", s$x, s$w, med, iqr / (2 * qnorm(0.75)), 1e-15, 1e-15)
  add(paste0("mad-", nm), 11, 0, 0, "N", s$x, s$w, med, mad1, 1e-15, 1e-15)
  add(paste0("mad-normal-", nm), 11, 0, 1, "N", s$x, s$w, med,
      if (is.null(s$w)) mad(x, constant = 1 / qnorm(0.75)) else mad1 / qnorm(0.75), 1e-15, 1e-14)
  # M-estimates need a positive MAD above the weight threshold, and AGK and L(p) pairs.
  if (mad1 > WEPS) {
    for (vd in c("N", "DF")) {
      if (vd == "DF" && W <= 1) next
      h <- mstep("huber", x, w, 1.5, vd)
      add(paste0("ahuber-", vd, "-", nm), 13, 0, 0, vd, s$x, s$w, h[1], h[2], 1e-12, 1e-12)
      b <- mstep("biweight", x, w, 9, vd)
      add(paste0("abw-", vd, "-", nm), 12, 0, 0, vd, s$x, s$w, b[1], b[2], 1e-12, 1e-12)
      a <- mstep("wave", x, w, 2.1 * pi, vd)
      add(paste0("awave-", vd, "-", nm), 17, 0, 0, vd, s$x, s$w, a[1], a[2], 1e-12, 1e-12)
    }
    h <- mstep("huber", x, w, 1.0, "N")
    add(paste0("ahuber-c1-", nm), 13, 1.0, 0, "N", s$x, s$w, h[1], h[2], 1e-12, 1e-12)
    b <- mstep("biweight", x, w, 4.685, "N")
    add(paste0("abw-c4.685-", nm), 12, 4.685, 0, "N", s$x, s$w, b[1], b[2], 1e-12, 1e-12)
  }
  if (length(x) >= 2 && W > 2) {
    for (p in c(0.5, 0.25)) {
      g <- agk(s$x, s$w, p, "DF")
      if (is.null(g)) next
      add(paste0("agk-", p, "-", nm), 14, p, 0, "DF", s$x, s$w, g[1], g[2], 1e-14, 1e-12)
    }
    g <- agk(s$x, s$w, 0.5, "DF", option = 1)
    if (!is.null(g)) add(paste0("agk-normal-", nm), 14, 0.5, 1, "DF", s$x, s$w, g[1], g[2], 1e-14, 1e-12)
  }
  # p = 1 asks for a window of all the weight: with fractional weights whether a sum in another
  # order reaches it is a matter of the last bit, so only whole weights are asked.
  for (p in c(0.5, 0.25, 0.75, if (all(w == round(w))) 1)) {
    sp <- spacing(s$x, s$w, p)
    add(paste0("spacing-", p, "-", nm), 15, p, 0, "N", s$x, s$w, sp[1], sp[2], 1e-15, 1e-15)
  }
  for (opt in 1:2) {
    sp <- spacing(s$x, s$w, 0.5, opt)
    add(paste0("spacing-normal", opt, "-", nm), 15, 0.5, opt, "N", s$x, s$w, sp[1], sp[2], 1e-15, 1e-14)
  }
  if (length(x) >= 3 && diff(range(x)) > 0 && !(nm %in% c("huge", "tiny"))) {
    for (p in c(0, 2, -1)) {
      e <- lp(s$x, s$w, if (p < 0) 2 else p, "DF")
      add(paste0("leastp-", p, "-", nm), 16, p, 0, "DF", s$x, s$w, e[1], e[2], 1e-13, 1e-13)
    }
    # Iterative powers: the centre to the convergence criterion, the scale (flat at the
    # minimum) much closer.
    # Below p = 1 the objective is concave between the values and has many local minima; those
    # powers are tested on their own (the estimate follows a smoothed objective).
    for (p in c(1.3, 1.5, 3)) {
      e <- lp(s$x, s$w, p, "N")
      add(paste0("leastp-", p, "-", nm), 16, p, 0, "N", s$x, s$w, e[1], e[2], 2e-3, 1e-5)
    }
    if (length(x) %% 2 == 1 && is.null(s$w)) {
      e <- lp(s$x, s$w, 1, "N")
      add(paste0("leastp-1-", nm), 16, 1, 0, "N", s$x, s$w, e[1], e[2], 2e-3, 1e-5)
    }
  }
}
# Values near the ends of the double range: the order estimators and SPACING need no squares.
for (nm in names(big)) {
  s <- big[[nm]]
  x <- s$x
  add(paste0("median-", nm), 2, 0, 0, "N", x, NULL, median(x), 1, 1e-15, 0)
  add(paste0("iqr-", nm), 10, 0, 0, "N", x, NULL, median(x), IQR(x, type = 2), 1e-15, 1e-15)
  add(paste0("mad-", nm), 11, 0, 0, "N", x, NULL, median(x), mad(x, constant = 1), 1e-15, 1e-15)
  add(paste0("range-", nm), 7, 0, 0, "N", x, NULL, min(x), diff(range(x)), 0, 0)
  add(paste0("midrange-", nm), 8, 0, 0, "N", x, NULL, (max(x) + min(x)) / 2, diff(range(x)) / 2, 1e-15, 1e-15)
  add(paste0("mean-", nm), 1, 0, 0, "N", x, NULL, mean(x), 1, 1e-14, 0)
  sp <- spacing(x, NULL, 0.5)
  add(paste0("spacing-0.5-", nm), 15, 0.5, 0, "N", x, NULL, sp[1], sp[2], 1e-15, 1e-15)
}

hdr <- c("# Standardisation estimators against R (made by make_fixtures.R; do not edit).",
         paste0("# ", R.version.string, ", MASS ", packageVersion("MASS")),
         "# id|method|tune|option|vardef|values|weights|loc|scale|loc tolerance|scale tolerance")
dir <- "tests/oracles/stdize"
writeLines(c(hdr, out), file.path(dir, "cases.txt"))
cat(length(out), "cases\n")
