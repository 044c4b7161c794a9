# Reference values of the fit statistics of KORVA's likelihood models on training, validation
# and test data: MASS::birthwt split by id (odd ids train, ids 4k validation, ids 4k + 2 test),
# each observation counted f = 1 + id %% 3 times. The binary logit model of low (event "no", the
# first level in ascending order) by glm and the cumulative logit model of bwc by MASS::polr
# polished by Newton steps, both in effect coding; then, from the fitted probabilities of every
# observation of each data set, the statistics of OUTFIT= and OUTEST=.
#
#   Rscript tests/oracles/korva_ml/make_fitstats.R   (from the repository root)
#
# Writes, beside this script: fitstats_train.csv, fitstats_valid.csv, fitstats_test.csv (id, low,
# age, lwt, race, smoke, bwc, f) and fitstats_expected.csv (model, role, statistic, value; model "binomcl" holds
# the exact limits of a few error counts c in n, role "n/c").
suppressPackageStartupMessages(library(MASS))
out <- function(f) file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))), f)
fmt <- function(x) trimws(formatC(x, digits = 17, format = "g"))

d <- MASS::birthwt
d$id <- seq_len(nrow(d))
d$race <- factor(c("white", "black", "other")[d$race], levels = c("black", "other", "white"))
d$smoke <- factor(ifelse(d$smoke == 1, "yes", "no"), levels = c("no", "yes"))
d$low <- factor(ifelse(d$low == 1, "yes", "no"), levels = c("no", "yes"))
d$bwc <- factor(ifelse(d$bwt < 2500, "c1", ifelse(d$bwt < 3000, "c2", "c3")), levels = c("c1", "c2", "c3"))
d$f <- 1 + d$id %% 3
d <- d[, c("id", "low", "age", "lwt", "race", "smoke", "bwc", "f")]
sets <- list(train = d[d$id %% 2 == 1, ], valid = d[d$id %% 4 == 0, ], test = d[d$id %% 4 == 2, ])
for (s in names(sets)) write.csv(sets[[s]], out(paste0("fitstats_", s, ".csv")), row.names = FALSE, quote = FALSE)

ct <- list(race = "contr.sum", smoke = "contr.sum")
design <- function(x) model.matrix(~ age + lwt + race + smoke, data = x, contrasts.arg = ct)
tr <- sets$train

# Binary logit: the probability of "no" is plogis(x'b).
fit <- glm(I(low == "no") ~ design(tr) - 1, family = binomial, weights = f, data = tr,
           control = glm.control(epsilon = 1e-15, maxit = 100))
b <- coef(fit)
binprob <- function(x) { p <- plogis(drop(design(x) %*% b)); cbind(p, 1 - p) }

# Cumulative logit: P(bwc <= c_j) = plogis(c_j + x'b) (b = -polr's slopes), polished by Newton
# steps on the weighted likelihood.
Xs <- design(tr)[, -1]
lev <- as.integer(tr$bwc)
op <- options(contrasts = c("contr.sum", "contr.poly"))
pf <- polr(bwc ~ age + lwt + race + smoke, data = tr, weights = f, control = list(reltol = 1e-15, maxit = 5000))
options(op)
th <- c(pf$zeta, -pf$coefficients)
# The exact gradient and Hessian of the cumulative logit (l = plogis, l' = l(1 - l), l'' = l'(1 - 2l)).
ordgh <- function(th) {
  cc <- c(-Inf, th[1:2], Inf); s <- drop(Xs %*% th[-(1:2)])
  u <- cc[lev + 1] + s; lo <- cc[lev] + s
  Fu <- plogis(u); Fl <- plogis(lo); fu <- dlogis(u); fl <- dlogis(lo)
  du <- fu * (1 - 2 * Fu); dl <- fl * (1 - 2 * Fl)
  fu[!is.finite(u)] <- 0; du[!is.finite(u)] <- 0; fl[!is.finite(lo)] <- 0; dl[!is.finite(lo)] <- 0
  Au <- cbind(outer(lev, 1:2, "==") * 1, Xs); Al <- cbind(outer(lev - 1, 1:2, "==") * 1, Xs)
  p <- Fu - Fl; w <- tr$f
  dp <- fu * Au - fl * Al
  list(g = -colSums(w * dp / p),
       H = crossprod(dp, (w / p^2) * dp) - crossprod(Au, (w * du / p) * Au) + crossprod(Al, (w * dl / p) * Al))
}
for (it in 1:30) { q <- ordgh(th); th <- th - solve(q$H, q$g) }
stopifnot(max(abs(ordgh(th)$g)) < 1e-9, max(abs(th - c(pf$zeta, -pf$coefficients))) < 1e-3)
ordprob <- function(x) {
  s <- drop(design(x)[, -1] %*% th[-(1:2)])
  F1 <- plogis(th[1] + s); F2 <- plogis(th[2] + s)
  cbind(F1, F2 - F1, 1 - F2)
}

# The statistics of one data set from the probabilities P (one column per level, in level
# order) and the observed level index y; ln p below 1e-10 through its tangent.
lnp <- function(p) ifelse(p < 1e-10, p * 1e10 - 24.025850929940457, log(p))
stats <- function(P, y, f, npar, role) {
  K <- ncol(P); N <- sum(f)
  Y <- outer(y, seq_len(K), "==") * 1
  R <- Y - P
  into <- max.col(P, ties.method = "first")
  L <- sum(f * lnp(P[cbind(seq_along(y), y)]))
  S2 <- sum(f * rowSums(R^2))
  ncor <- sum(f * (into == y))
  err <- -2 * L; div <- N * K; ase <- S2 / div
  c <- N - ncor
  lo <- if (c <= 0) 0 else if (c >= N) 0.025^(1 / N) else qbeta(0.025, c, N - c + 1)
  up <- if (c <= 0) 1 - 0.025^(1 / N) else if (c >= N) 1 else qbeta(0.975, c + 1, N - c)
  if (role == "train") {
    dft <- (K - 1) * N; dfe <- dft - npar; mse <- ase * dft / dfe; fpe <- mse * (dft + npar) / dft
    v <- c(NOBS = N, DIV = div, SUMW = sum(f) * K, ERR = err, AVERR = err / div, SSE = S2, ASE = ase,
           RASE = sqrt(ase), MAX = max(abs(R)), DFM = npar, DFT = dft, DFE = dfe, MSE = mse,
           RMSE = sqrt(mse), FPE = fpe, RFPE = sqrt(fpe), AIC = 2 * npar + err, SBC = log(dft) * npar + err,
           MISC = 1 - ncor / N, NW = npar)
  } else {
    v <- c(NOBS = N, DIV = div, SUMW = sum(f) * K, ERR = err, AVERR = err / div, SSE = S2, ASE = ase,
           MSE = ase, RASE = sqrt(ase), RMSE = sqrt(ase), MAX = max(abs(R)), MISC = c / N)
    if (role == "test") v <- c(v, MISL = lo, MISU = up)
  }
  v
}
rows <- list()
for (m in c("binary", "ordinal")) {
  for (s in names(sets)) {
    x <- sets[[s]]
    if (m == "binary") { P <- binprob(x); y <- ifelse(x$low == "no", 1, 2); np <- length(b) }
    else { P <- ordprob(x); y <- as.integer(x$bwc); np <- length(th) }
    v <- stats(P, y, x$f, np, s)
    for (k in names(v)) rows[[length(rows) + 1]] <- c(m, s, k, fmt(v[[k]]))
  }
}
# The exact limits of a misclassification rate of c errors in n: qbeta(0.025, c, n - c + 1) and
# qbeta(0.975, c + 1, n - c), the closed forms at c = 0 and c = n.
for (nc in list(c(20, 0), c(20, 20), c(20, 3), c(189, 51), c(7.5, 2.5), c(1, 1))) {
  n <- nc[1]; c <- nc[2]
  lo <- if (c <= 0) 0 else if (c >= n) 0.025^(1 / n) else qbeta(0.025, c, n - c + 1)
  up <- if (c <= 0) 1 - 0.025^(1 / n) else if (c >= n) 1 else qbeta(0.975, c + 1, n - c)
  key <- paste0(fmt(n), "/", fmt(c))
  rows[[length(rows) + 1]] <- c("binomcl", key, "MISL", fmt(lo))
  rows[[length(rows) + 1]] <- c("binomcl", key, "MISU", fmt(up))
}
write.table(do.call(rbind, rows), out("fitstats_expected.csv"), sep = ",", row.names = FALSE,
            col.names = c("model", "role", "stat", "value"), quote = FALSE)
