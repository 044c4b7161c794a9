# Reference values of tests/korva_outputs/levelmatrix_test.cpp: DESCENDING class targets of
# MASS::quine (tests/oracles/korva_ml/quine.csv) whose data lack a level in a fit.
#
#   Rscript tests/oracles/korva_levelmatrix/make_levelmatrix.R   (from the repository root)
#
# Fits (Age on Days and Sex, Sex effect coded, the levels in DESCENDING order F3 F2 F1 F0):
#   nom_freq  nominal, FREQ 0 on every F0 pupil (the DESCENDING reference): nnet::multinom on
#             the data without F0, the reference F1 (the last level of the order the fit has)
#   nom_by    nominal, BY Lrn on the data without the SL pupils of F0: AL every level
#             (reference F0), SL without F0 (reference F1)
#   ord_by    cumulative logit, BY Lrn on the data without the AL pupils of F1 (a middle level)
#             and SL having no F3 pupil (an end level): MASS::polr on each group's levels in
#             DESCENDING order, P(Y <= j) = F(c_j + x'b) (c = zeta, b = -polr's slopes)
#   ord_by_last  the same on the data without the AL pupils of F0 (the last level)
# Writes expected.csv beside this script: fit, grp, kind, key, v
#   prob: key "<id>|<level>", the probability of the level (0 for a level the group lacks), for
#         every pupil the fit scores
#   parm: key as the test names a parameter: "intercept#<level>", "days#<level>", "sex|f#<level>"
#         (nominal, per response level) or "intercept|<level>", "days", "sex|f" (ordinal)
suppressPackageStartupMessages({ library(MASS); library(nnet) })
script <- sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "../korva_ml/mlmodels.R"))
out_dir <- dirname(script)
q <- read.csv(file.path(dirname(script), "../korva_ml/quine.csv"), stringsAsFactors = FALSE)
desc <- c("F3", "F2", "F1", "F0")
ct <- list(Sex = "contr.sum")
rows <- list()
add <- function(fit, grp, kind, key, v) rows[[length(rows) + 1]] <<- c(fit, grp, kind, key, fmt(v))

nominal <- function(fit, grp, d, s) {
  lv <- desc[desc %in% d$Age]
  ref <- lv[length(lv)]; resp <- lv[-length(lv)]; k <- length(resp)
  X <- model.matrix(~ Days + Sex, data = d, contrasts.arg = ct)
  y <- match(d$Age, c(resp, ref))
  d$yr <- factor(d$Age, levels = c(ref, resp))
  m <- multinom(yr ~ Days + Sex, data = d, contrasts = ct, reltol = 1e-14, abstol = 1e-300, maxit = 10000, trace = FALSE)
  theta <- as.vector(coef(m))
  for (it in 1:20) theta <- theta - solve(nomhess(theta, X, y, k), nomgrad(theta, X, y, k))
  stopifnot(max(abs(nomgrad(theta, X, y, k))) < 1e-9)
  B <- matrix(theta, nrow = k)
  for (r in seq_len(k)) for (j in 1:3) add(fit, grp, "parm", paste0(c("intercept", "days", "sex|f")[j], "#", tolower(resp[r])), B[r, j])
  Xs <- model.matrix(~ Days + Sex, data = s, contrasts.arg = ct)
  P <- nomparts(theta, Xs, rep(1, nrow(Xs)), k)$P
  colnames(P) <- c(resp, ref)
  for (i in seq_len(nrow(Xs))) for (l in desc) add(fit, grp, "prob", paste0(s$id[i], "|", l), if (l %in% lv) P[i, l] else 0)
}

ordinal <- function(fit, grp, d) {
  lv <- desc[desc %in% d$Age]
  d$yo <- factor(d$Age, levels = lv)
  d$Sex <- factor(d$Sex); contrasts(d$Sex) <- contr.sum(2)
  m <- polr(yo ~ Days + Sex, data = d, method = "logistic")
  L <- list(F = plogis, f = dlogis, df = function(x) { p <- plogis(x); p * (1 - p) * (1 - 2 * p) })
  Xs <- model.matrix(~ Days + Sex, data = d, contrasts.arg = ct)[, -1]
  lev <- as.integer(d$yo)
  theta <- c(m$zeta, -coef(m))
  for (it in 1:20) theta <- theta - solve(ordhess(theta, L, Xs, lev), ordgrad(theta, L, Xs, lev))
  stopifnot(max(abs(ordgrad(theta, L, Xs, lev))) < 1e-9)
  K <- length(lv) - 1
  for (j in 1:K) add(fit, grp, "parm", paste0("intercept|", tolower(lv[j])), theta[j])
  add(fit, grp, "parm", "days", theta[K + 1]); add(fit, grp, "parm", "sex|f", theta[K + 2])
  P <- ordprobs(theta, L, Xs)
  stopifnot(max(abs(P - predict(m, d, type = "probs"))) < 1e-5)   # polr stops sooner
  colnames(P) <- lv
  for (i in seq_len(nrow(d))) for (l in desc) add(fit, grp, "prob", paste0(d$id[i], "|", l), if (l %in% lv) P[i, l] else 0)
}

nominal("nom_freq", "", q[q$Age != "F0", ], q)
qb <- q[!(q$Lrn == "SL" & q$Age == "F0"), ]
for (g in c("AL", "SL")) nominal("nom_by", g, qb[qb$Lrn == g, ], qb[qb$Lrn == g, ])
qo <- q[!(q$Lrn == "AL" & q$Age == "F1"), ]
for (g in c("AL", "SL")) ordinal("ord_by", g, qo[qo$Lrn == g, ])
qe <- q[!(q$Lrn == "AL" & q$Age == "F0"), ]
for (g in c("AL", "SL")) ordinal("ord_by_last", g, qe[qe$Lrn == g, ])

out <- do.call(rbind, rows)
colnames(out) <- c("fit", "grp", "kind", "key", "v")
write.csv(out, file.path(out_dir, "expected.csv"), row.names = FALSE, quote = FALSE)
