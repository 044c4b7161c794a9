# Reference values of a nominal-target (generalized logit) forward selection over many candidate
# inputs, rebuilt step by step: each model fitted by nnet::multinom and polished by Newton steps
# on the analytic gradient and information of the multinomial likelihood; each candidate's entry
# test the score chi-square u' I^-1 u of the model with the candidate's columns added at 0, u and
# I the gradient and information of the larger model at that point (every response function, so
# (columns) x 3 degrees of freedom). The candidate with the smallest p-value enters while
# p < SLENTRY (ties to the earlier input).
#
#   Rscript tests/oracles/korva_select/make_korva_nommanyinputs.R   (from the repository root)
#
# The data are made by a formula that the test repeats (no data file is kept): n = 300 rows of
# P = 40 inputs x1..x40, the class inputs c1 (levels a, b, c) and c2 (a, b, c, d), and the target
# y (levels p, q, r, s; s the reference), from the Park-Miller sequence s(k+1) = 16807 s(k) mod
# (2^31 - 1), s(0) = 20260612, read row by row: x1..x40, c1, c2, then the noises e_p, e_q, e_r.
# Each draw s gives (floor(s / 32768) - 32768) / 4096 (exact binary fractions in [-8, 8)); the
# class inputs take level floor(s / 32768) mod 3 (mod 4) of their draws. y is the level of the
# largest of (s: 0)
#   p: 0.75 (x1 + x2) + 3 [c1 = a] + e_p
#   q: 0.75 (x3 - x4) - 3 [c1 = b] + e_q
#   r: 0.5 x5 + 2 [c2 = a] + e_r
# (exact sums; ties to the earlier level).
# Class inputs take the effect coding of KORVA's level order without a catalog (descending
# frequency; the data have no ties), the last level dropped.
# Writes nommany_path.csv beside this script:
#   kind  cand   a candidate's score chi-square at steps 0, 1, 2 and at the last step's model
#                (step the one the test is made for, effect, df, chi-square, p)
#         enter  the step's entered input (step, effect, df, chi-square, p)
#         est    the last model's estimates (effect = "<response level>:<parameter>", the
#                parameter "Intercept", "x3" or "c1=a" for a class input's level, v1 the estimate)
#         chi2   the score chi-squares of every candidate at every step's model summed (step, "",
#                tests, their sum, 0)
suppressPackageStartupMessages(library(nnet))
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))
n <- 300; P <- 40; slentry <- 0.01
m <- 2147483647
k <- P + 5
draws <- numeric(n * k); lev <- numeric(n * k)
s <- 20260612
for (i in seq_along(draws)) {
  s <- (16807 * s) %% m
  draws[i] <- (floor(s / 32768) - 32768) / 4096
  lev[i] <- floor(s / 32768)
}
D <- matrix(draws, n, k, byrow = TRUE)
L <- matrix(lev, n, k, byrow = TRUE)
X <- D[, 1:P]; colnames(X) <- paste0("x", 1:P)
c1 <- c("a", "b", "c")[L[, P + 1] %% 3 + 1]
c2 <- c("a", "b", "c", "d")[L[, P + 2] %% 4 + 1]
E <- cbind(0.75 * (X[, 1] + X[, 2]) + 3 * (c1 == "a") + D[, P + 3],
           0.75 * (X[, 3] - X[, 4]) - 3 * (c1 == "b") + D[, P + 4],
           0.5 * X[, 5] + 2 * (c2 == "a") + D[, P + 5],
           0)
y <- c("p", "q", "r", "s")[apply(E, 1, which.max)]
K <- 3
Y <- sapply(c("p", "q", "r"), function(l) as.numeric(y == l))
cat("levels of y:", table(y), "\n")
byfreq <- function(v) {
  t <- sort(table(v), decreasing = TRUE)
  if (any(duplicated(as.vector(t)))) stop("a class input has levels of equal frequency")
  names(t)
}
effcols <- function(v, name) {
  lv <- byfreq(v); last <- lv[length(lv)]
  C <- sapply(lv[-length(lv)], function(l) ifelse(v == l, 1, ifelse(v == last, -1, 0)))
  colnames(C) <- paste0(name, "=", lv[-length(lv)])
  C
}
cls <- list(c1 = effcols(c1, "c1"), c2 = effcols(c2, "c2"))
vars <- c(colnames(X), "c1", "c2")
colsof <- function(e) if (e %in% names(cls)) cls[[e]] else X[, e, drop = FALSE]
design <- function(effs) {
  A <- cbind(Intercept = rep(1, n))
  for (e in vars[vars %in% effs]) A <- cbind(A, colsof(e))
  A
}
probs <- function(b, A) {
  B <- matrix(b, ncol(A), K, byrow = TRUE)
  Z <- cbind(A %*% B, 0)
  Z <- exp(Z - apply(Z, 1, max))
  Z / rowSums(Z)
}
grad <- function(b, A) as.vector(t(crossprod(A, probs(b, A)[, 1:K] - Y)))
info <- function(b, A) {
  Pr <- probs(b, A)[, 1:K, drop = FALSE]; p <- ncol(A)
  H <- matrix(0, p * K, p * K)
  for (r1 in 1:K) for (r2 in 1:K) {
    w <- Pr[, r1] * ((r1 == r2) - Pr[, r2])
    H[(0:(p - 1)) * K + r1, (0:(p - 1)) * K + r2] <- crossprod(A, w * A)
  }
  H
}
fac <- factor(y, levels = c("s", "p", "q", "r"))   # the reference first for multinom
fitof <- function(effs) {
  A <- design(effs)
  f <- multinom(fac ~ A - 1, trace = FALSE, reltol = 1e-14, maxit = 2000)
  b <- as.vector(coef(f))   # rows p, q, r: as.vector runs down the rows, column by column
  for (it in 1:25) b <- b - solve(info(b, A), grad(b, A))
  list(b = b, A = A)
}
score <- function(fit, effs, e) {
  A <- design(c(effs, e))
  b <- numeric(ncol(A) * K)
  pos <- match(colnames(fit$A), colnames(A))
  for (j in seq_along(pos)) b[(pos[j] - 1) * K + 1:K] <- fit$b[(j - 1) * K + 1:K]
  g <- grad(b, A)
  c(K * (ncol(A) - ncol(fit$A)), drop(t(g) %*% solve(info(b, A), g)))
}
out <- data.frame(kind = character(0), step = integer(0), effect = character(0), df = numeric(0),
                  v1 = numeric(0), v2 = numeric(0), stringsAsFactors = FALSE)
add <- function(kind, step, effect, df, v1, v2) out[nrow(out) + 1, ] <<- list(kind, step, effect, df, v1, v2)
inmodel <- character(0); step <- 0
fit <- fitof(inmodel)
repeat {
  cand <- setdiff(vars, inmodel)
  if (length(cand) == 0) break
  tests <- t(sapply(cand, function(e) score(fit, inmodel, e)))
  p <- pchisq(tests[, 2], tests[, 1], lower.tail = FALSE)
  add("chi2", step, "", length(cand), sum(tests[, 2]), 0)
  if (step <= 2)
    for (i in seq_along(cand)) add("cand", step, cand[i], tests[i, 1], tests[i, 2], p[i])
  best <- which(log(p) == min(log(p)))[1]
  if (!(p[best] < slentry)) break
  step <- step + 1
  add("enter", step, cand[best], tests[best, 1], tests[best, 2], p[best])
  inmodel <- vars[vars %in% c(inmodel, cand[best])]
  fit <- fitof(inmodel)
}
if (step > 2)
  for (i in seq_along(cand)) add("cand", step, cand[i], tests[i, 1], tests[i, 2], p[i])
nm <- colnames(fit$A)
for (j in seq_along(nm)) for (r in 1:K) add("est", step, paste0(c("p", "q", "r")[r], ":", nm[j]), 1, fit$b[(j - 1) * K + r], 0)
out$v3 <- ""
for (v in c("df", "v1", "v2")) out[[v]] <- sprintf("%.17g", out[[v]])
write.csv(out, file.path(here, "nommany_path.csv"), row.names = FALSE, quote = FALSE)
cat("steps:", step, " entered:", inmodel, "\n")
