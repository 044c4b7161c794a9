# Reference values of the KORVA nominal (generalized logit) end-to-end tests: race of
# MASS::birthwt (lowbw.csv, written by make_korva_ml.R) on age, lwt, smoke and bwc, fitted by
# nnet::multinom with a tight tolerance and polished by Newton steps on the exact likelihood;
# the covariance is the inverse of the observed information computed here.
#
#   Rscript tests/oracles/korva_ml/make_nominal.R   (from the repository root)
#
# Writes expected_nominal.csv beside this script: per fit (fit), kind and key,
#   fit:   m2ll, m2ll0, aic, sbc
#   parm:  "<column>:<level>" estimate (v1), standard error (v2); the columns in KORVA's names
#   wald:  per effect the Wald chi-square (v1) and its DF (v2)
#   cov:   "<column>:<level>|<column>:<level>" covariance (v1)
#   prob:  per id the probability of each target level in KORVA's level order (v1, v2, v3)
# Fits: "asc"  levels black < other < white, the reference white (the last);
#       "desc" DESCENDING: levels white, other, black, the reference black;
#       "empty" the observations of race "other" left out: black against white.
suppressPackageStartupMessages(library(nnet))
source(file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))), "mlmodels.R"))

d0 <- read.csv(here("lowbw.csv"), stringsAsFactors = FALSE)
d0$smoke <- factor(d0$smoke, levels = c("no", "yes"))
d0$bwc <- factor(d0$bwc, levels = c("c1", "c2", "c3"))
ct <- list(smoke = "contr.sum", bwc = "contr.sum")
cols <- c("Intercept", "age", "lwt", "smokeno", "bwcc1", "bwcc2")
effects <- list(age = 2, lwt = 3, smoke = 4, bwc = 5:6)

rows <- list()
add <- function(...) rows[[length(rows) + 1]] <<- c(...)
fits <- list(asc = list(levels = c("black", "other", "white"), keep = TRUE),
             desc = list(levels = c("white", "other", "black"), keep = TRUE),
             empty = list(levels = c("black", "white"), keep = d0$race != "other"))
for (id in names(fits)) {
  f <- fits[[id]]
  d <- d0[f$keep, ]
  lv <- f$levels; ref <- lv[length(lv)]; resp <- lv[-length(lv)]; k <- length(resp)
  X <- model.matrix(~ age + lwt + smoke + bwc, data = d, contrasts.arg = ct)
  y <- match(d$race, lv)                       # the reference is response k + 1
  # multinom takes the first factor level as its reference.
  d$yr <- factor(d$race, levels = c(ref, resp))
  m <- multinom(yr ~ age + lwt + smoke + bwc, data = d, contrasts = ct, reltol = 1e-14, abstol = 1e-300,
                maxit = 10000, trace = FALSE)
  B <- coef(m); if (is.null(dim(B))) B <- matrix(B, nrow = 1)
  theta <- as.vector(B)
  for (it in 1:20) theta <- theta - solve(nomhess(theta, X, y, k), nomgrad(theta, X, y, k))
  stopifnot(max(abs(nomgrad(theta, X, y, k))) < 1e-9, max(abs(theta - as.vector(B))) < 1e-3)
  V <- solve(nomhess(theta, X, y, k))
  nm <- as.vector(outer(resp, cols, function(l, c) paste0(c, ":", l)))
  m2ll <- 2 * nomparts(theta, X, y, k)$nll
  w <- table(factor(d$race, levels = lv)); N <- nrow(X); np <- length(theta)
  add(id, "fit", "m2ll", fmt(m2ll), "", "")
  add(id, "fit", "m2ll0", fmt(-2 * sum(w * log(w / N))), "", "")
  add(id, "fit", "aic", fmt(m2ll + 2 * np), "", "")
  add(id, "fit", "sbc", fmt(m2ll + np * log(N)), "", "")
  for (j in seq_along(theta)) add(id, "parm", nm[j], fmt(theta[j]), fmt(sqrt(V[j, j])), "")
  for (e in names(effects)) {
    j <- as.vector(outer(1:k, (effects[[e]] - 1) * k, "+"))
    add(id, "wald", e, fmt(drop(t(theta[j]) %*% solve(V[j, j]) %*% theta[j])), fmt(length(j)), "")
  }
  for (a in seq_along(theta)) for (b in seq_along(theta)) add(id, "cov", paste0(nm[a], "|", nm[b]), fmt(V[a, b]), "", "")
  P <- nomparts(theta, X, y, k)$P
  pr <- predict(m, d, type = "probs")
  pr <- if (k > 1) pr[, resp] else pr          # two levels: the probability of the response
  stopifnot(max(abs(P[, 1:k] - pr)) < 1e-6)
  for (i in seq_len(N)) add(id, "prob", d$id[i], fmt(P[i, 1]), fmt(P[i, 2]), if (k > 1) fmt(P[i, 3]) else "")
}
write.table(do.call(rbind, rows), here("expected_nominal.csv"), sep = ",", row.names = FALSE,
            col.names = c("fit", "kind", "key", "v1", "v2", "v3"), quote = FALSE)
