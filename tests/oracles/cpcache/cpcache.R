# Oracle of the crossproducts request cache: crossproducts, least-squares results, square-root
# factors and linear-hypothesis tests of four designs on MASS::birthwt (the rows of
# tests/oracles/levelize/birthwt.csv), unweighted and weighted.
#   Rscript tests/oracles/cpcache/cpcache.R   (from the repository root)
suppressMessages(library(car))
suppressMessages(library(MASS))
d <- read.csv("tests/oracles/levelize/birthwt.csv")
out <- "tests/oracles/cpcache"
ind <- function(v, l) as.numeric(v == l)

# The design columns in the order the design makes them: less-than-full-rank (glm) with the
# race levels in frequency order 1 3 2, or reference coding (race reference 3, smoke reference 0).
design <- function(kind, inter) {
  X <- list(Intercept = rep(1, nrow(d)))
  rl <- if (kind == "glm") c(1, 3, 2) else c(1, 2)
  sl <- if (kind == "glm") c(0, 1) else c(1)
  for (l in rl) X[[paste0("race", l)]] <- ind(d$race, l)
  for (m in sl) X[[paste0("smoke", m)]] <- ind(d$smoke, m)
  if (inter) for (l in rl) for (m in sl) X[[paste0("race", l, "smoke", m)]] <- ind(d$race, l) * ind(d$smoke, m)
  X[["age"]] <- d$age
  if (inter) for (l in rl) X[[paste0("race", l, "age")]] <- ind(d$race, l) * d$age
  X[["lwt"]] <- d$lwt
  as.matrix(as.data.frame(X, check.names = FALSE))
}

# The weight the tests' weight callback gives: lwt / 100, 0 when not above the threshold 1.1.
wt <- function(weighted) if (weighted) ifelse(d$lwt / 100 > 1.1, d$lwt / 100, 0) else rep(1, nrow(d))

num <- function(x) formatC(x, digits = 17, format = "g")
writeSquare <- function(m, file) {
  df <- data.frame(name = rownames(m), apply(m, 2, num), check.names = FALSE)
  write.csv(df, file.path(out, file), row.names = FALSE)
}

for (kind in c("glm", "ref")) for (inter in c(FALSE, TRUE)) for (weighted in c(FALSE, TRUE)) {
  id <- paste0(kind, if (inter) "_inter" else "_main", if (weighted) "_w" else "")
  X <- design(kind, inter)
  w <- wt(weighted)
  Z <- cbind(X, bwt = d$bwt)
  A <- crossprod(Z * sqrt(w))
  rownames(A) <- colnames(A) <- colnames(Z)
  writeSquare(A, paste0("xpx_", id, ".csv"))
  p <- ncol(X)
  XtX <- A[1:p, 1:p]
  G <- ginv(XtX)
  b <- G %*% A[1:p, p + 1]
  rss <- A[p + 1, p + 1] - sum(b * A[1:p, p + 1])
  fit <- lm(d$bwt ~ X - 1, weights = w)
  summ <- data.frame(key = c("rss", "tss", "mss", "rank", "rows"),
                     value = c(num(sum(w * residuals(fit)^2)), num(A[p + 1, p + 1]),
                               num(A[p + 1, p + 1] - sum(w * residuals(fit)^2)), fit$rank, sum(w > 0)))
  write.csv(summ, file.path(out, paste0("summ_", id, ".csv")), row.names = FALSE)
  # An estimable hypothesis of two rows: race 1 against race 2 (for non-smokers at age 0 in the
  # interaction design), and the slopes of lwt and age (of race 1 in the interaction design).
  L <- matrix(0, 2, p, dimnames = list(NULL, colnames(X)))
  for (c in colnames(X)) {
    if (c %in% c("race1", "race1smoke0")) L[1, c] <- 1
    if (c %in% c("race2", "race2smoke0")) L[1, c] <- -1
    if (c %in% c("age", "lwt", "race1age")) L[2, c] <- 1
  }
  est <- L %*% b
  V <- L %*% G %*% t(L)
  ss <- t(est) %*% solve(V) %*% est
  hyp <- data.frame(key = c("est1", "est2", "v11", "v21", "v22", "ss", "rank"),
                    value = c(num(est[1]), num(est[2]), num(V[1, 1]), num(V[2, 1]), num(V[2, 2]), num(ss), 2))
  if (kind == "ref") {
    # The same test by car: its sum of squares.
    lh <- linearHypothesis(fit, L, rhs = c(0, 0))
    stopifnot(abs(lh$`Sum of Sq`[2] - ss) < 1e-6 * ss)
    # Full rank: coefficients, the square-root factor of [X, y]'W[X, y] and its leading inverse.
    co <- data.frame(name = colnames(X), value = num(coef(fit)))
    write.csv(co, file.path(out, paste0("coef_", id, ".csv")), row.names = FALSE)
    R <- t(chol(A))
    rownames(R) <- colnames(R) <- colnames(Z)
    writeSquare(R, paste0("root_", id, ".csv"))
    Ri <- R
    Ri[1:p, 1:p] <- solve(R[1:p, 1:p])
    writeSquare(Ri, paste0("rootinv_", id, ".csv"))
  }
  write.csv(hyp, file.path(out, paste0("hyp_", id, ".csv")), row.names = FALSE)
}

# Two responses (bwt and age) on the reference-coded design of race, smoke and lwt: the
# crossproducts, the residual block, the coefficients and the test of race 1 against race 2 for
# both responses at once (E' (L (X'X)^-1 L')^-1 E, a 2 x 2 matrix).
X <- design("ref", FALSE)[, c("Intercept", "race1", "race2", "smoke1", "lwt")]
Y <- cbind(bwt = d$bwt, age = d$age)
Z <- cbind(X, Y)
A <- crossprod(Z)
writeSquare(A, "xpx_multi.csv")
fit <- lm(Y ~ X - 1)
E <- crossprod(residuals(fit))
writeSquare(E, "resid_multi.csv")
co <- t(coef(fit))
colnames(co) <- colnames(X)
writeSquare(co, "coef_multi.csv")
L <- matrix(c(0, 1, -1, 0, 0), 1)
est <- L %*% coef(fit)
V <- L %*% solve(crossprod(X)) %*% t(L)
S <- t(est) %*% solve(V) %*% est
hyp <- data.frame(key = c("est_bwt", "est_age", "v", "s11", "s21", "s22"),
                  value = num(c(est[1], est[2], V[1, 1], S[1, 1], S[2, 1], S[2, 2])))
write.csv(hyp, file.path(out, "hyp_multi.csv"), row.names = FALSE)
