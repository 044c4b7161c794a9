# The models of the KORVA likelihood oracles, shared by make_korva_ml.R, make_nominal.R and
# make_clim.R (sourced, from the folder of the calling script): the output helpers, the link
# functions with their first two derivatives, the design of the binary and ordinal models of the
# low-birth-weight data, the observed information of a binary model, and -log L with its gradient
# and Hessian of the cumulative and generalized-logit models in KORVA's parameters.

here <- function(f) file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))), f)
fmt <- function(x) trimws(formatC(x, digits = 17, format = "g"))

links <- list(
  logit = list(F = plogis, f = dlogis, df = function(x) dlogis(x) * (1 - 2 * plogis(x))),
  probit = list(F = pnorm, f = dnorm, df = function(x) -x * dnorm(x)),
  cloglog = list(F = function(x) -expm1(-exp(x)), f = function(x) exp(x - exp(x)),
                 df = function(x) exp(x - exp(x)) * (1 - exp(x))))
# polr's method names of the links.
polrlink <- c(logistic = "logit", probit = "probit", cloglog = "cloglog")

# The design of the binary and ordinal models: intercept, age, lwt, race and smoke under the
# effect coding (sum-to-zero, last level dropped).
birthwt_design <- function(d) {
  model.matrix(~ age + lwt + race + smoke, data = d,
               contrasts.arg = list(race = "contr.sum", smoke = "contr.sum"))
}

# The data with KORVA's level orders (race black < other < white; low no < yes; bwc c1 < c2 < c3).
read_lowbw <- function() {
  d <- read.csv(here("lowbw.csv"), stringsAsFactors = FALSE)
  d$race <- factor(d$race, levels = c("black", "other", "white"))
  d$smoke <- factor(d$smoke, levels = c("no", "yes"))
  d$low <- factor(d$low, levels = c("no", "yes"))
  d$bwc <- factor(d$bwc, levels = c("c1", "c2", "c3"))
  d
}

# The observed information of -log L for a binary model with cdf F, density f, derivative df.
obsinfo <- function(X, b, y, F, f, df) {
  eta <- drop(X %*% b)
  p <- F(eta); q <- 1 - p; fe <- f(eta); dfe <- df(eta)
  # -log L = -sum y log p + (1 - y) log q; its second derivative by eta:
  w <- y * (fe^2 / p^2 - dfe / p) + (1 - y) * (fe^2 / q^2 + dfe / q)
  crossprod(X, w * X)
}

# Ordinal: the cumulative model in KORVA's parameters theta = (c_1 .. c_K, b), P(Y <= j) =
# F(c_j + x'b), for the slope design Xs and the levels lev (1 .. K + 1).
ordparts <- function(theta, L, Xs, lev) {
  K <- length(theta) - ncol(Xs)
  cc <- c(-Inf, theta[1:K], Inf)
  s <- drop(Xs %*% theta[-(1:K)])
  u <- cc[lev + 1] + s; lo <- cc[lev] + s
  Fu <- ifelse(is.finite(u), L$F(u), 1); Fl <- ifelse(is.finite(lo), L$F(lo), 0)
  fu <- ifelse(is.finite(u), L$f(u), 0); fl <- ifelse(is.finite(lo), L$f(lo), 0)
  du <- ifelse(is.finite(u), L$df(u), 0); dl <- ifelse(is.finite(lo), L$df(lo), 0)
  # d u / d theta and d lo / d theta
  Au <- cbind(outer(lev, 1:K, "==") * 1, Xs) * is.finite(u)
  Al <- cbind(outer(lev - 1, 1:K, "==") * 1, Xs) * is.finite(lo)
  list(p = Fu - Fl, fu = fu, fl = fl, du = du, dl = dl, Au = Au, Al = Al)
}
ordnll <- function(theta, L, Xs, lev) -sum(log(ordparts(theta, L, Xs, lev)$p))
ordgrad <- function(theta, L, Xs, lev) {
  q <- ordparts(theta, L, Xs, lev)
  dp <- q$fu * q$Au - q$fl * q$Al
  -colSums(dp / q$p)
}
ordhess <- function(theta, L, Xs, lev) {
  q <- ordparts(theta, L, Xs, lev)
  dp <- q$fu * q$Au - q$fl * q$Al
  H <- crossprod(dp / q$p)
  H - crossprod(q$Au, (q$du / q$p) * q$Au) + crossprod(q$Al, (q$dl / q$p) * q$Al)
}
# The probabilities of the K + 1 levels per row.
ordprobs <- function(theta, L, Xs) {
  K <- length(theta) - ncol(Xs)
  s <- drop(Xs %*% theta[-(1:K)])
  C <- sapply(1:K, function(j) L$F(theta[j] + s))
  C <- cbind(0, matrix(C, ncol = K), 1)
  C[, -1, drop = FALSE] - C[, -(K + 2), drop = FALSE]
}

# Nominal: -log L, gradient and Hessian of the generalized logit; theta has the k response
# functions varying fastest within each design column, the reference the last level.
nomparts <- function(theta, X, y, k) {
  B <- matrix(theta, nrow = k)                 # k x n
  eta <- cbind(X %*% t(B), 0)                  # reference last
  M <- apply(eta, 1, max)
  E <- exp(eta - M); S <- rowSums(E); P <- E / S
  list(P = P, nll = -sum(eta[cbind(seq_along(y), y)] - M - log(S)))
}
nomgrad <- function(theta, X, y, k) {
  P <- nomparts(theta, X, y, k)$P[, 1:k, drop = FALSE]
  Y <- outer(y, 1:k, "==") * 1
  as.vector(t(P - Y) %*% X)                    # k x n, response fastest
}
nomhess <- function(theta, X, y, k) {
  P <- nomparts(theta, X, y, k)$P[, 1:k, drop = FALSE]
  n <- ncol(X); H <- matrix(0, n * k, n * k)
  for (i in seq_len(nrow(X))) {
    p <- P[i, ]
    H <- H + kronecker(tcrossprod(X[i, ]), diag(p, k) - tcrossprod(p))
  }
  H
}
