# Reference values of the KORVA tests of a nominal target whose reference level has no usable
# observations: Age of MASS::quine on Days and Sex (effect coding), fitted by nnet::multinom on
# the observations the fit can use and polished by Newton steps on the exact likelihood.
#
#   Rscript tests/oracles/korva_ml/make_nominal_ref.R   (from the repository root)
#
# Writes quine.csv (MASS::quine with an id, f = 0 where Age is F3 and g = 0 where Age is F1) and
# expected_nominal_ref.csv beside this script: per fit (fit), kind and key,
#   fit:   m2ll (-2 log L at the estimates)
#   parm:  "<column>:<level>" estimate (v1), standard error (v2); columns Intercept, Days, SexF
#   prob:  per id the probability of each level F0, F1, F2, F3 (v1 .. v4; 0 for a level the fit
#          does not have), for every observation of the fit's data (its BY group; under FREQ also
#          those of frequency 0)
# Fits: "f3"   FREQ f: F3 has no observations, the reference is F2 (the highest level with some)
#       "f1"   FREQ g: F1 has no observations, the reference stays F3
#       "AL"   BY Lrn, group AL: every level, the reference F3
#       "SL"   BY Lrn, group SL: no pupil of F3, the reference F2
suppressPackageStartupMessages({library(MASS); library(nnet)})
source(file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))), "mlmodels.R"))

q <- MASS::quine
q$id <- seq_len(nrow(q))
q$f <- ifelse(q$Age == "F3", 0, 1)
q$g <- ifelse(q$Age == "F1", 0, 1)
write.csv(q[, c("id", "Eth", "Sex", "Age", "Lrn", "Days", "f", "g")], here("quine.csv"), row.names = FALSE,
          quote = FALSE)

levels4 <- c("F0", "F1", "F2", "F3")
cols <- c("Intercept", "Days", "SexF")
ct <- list(Sex = "contr.sum")
rows <- list()
add <- function(...) rows[[length(rows) + 1]] <<- c(...)
fits <- list(f3 = list(use = q$Age != "F3", scope = TRUE), f1 = list(use = q$Age != "F1", scope = TRUE),
             AL = list(use = q$Lrn == "AL", scope = q$Lrn == "AL"), SL = list(use = q$Lrn == "SL", scope = q$Lrn == "SL"))
for (id in names(fits)) {
  d <- q[fits[[id]]$use, ]
  lv <- levels4[levels4 %in% as.character(d$Age)]
  ref <- lv[length(lv)]; resp <- lv[-length(lv)]; k <- length(resp)
  X <- model.matrix(~ Days + Sex, data = d, contrasts.arg = ct)
  y <- match(as.character(d$Age), c(resp, ref))       # the reference is response k + 1
  d$yr <- factor(as.character(d$Age), levels = c(ref, resp))   # multinom's reference comes first
  m <- multinom(yr ~ Days + Sex, data = d, contrasts = ct, reltol = 1e-14, abstol = 1e-300, maxit = 10000,
                trace = FALSE)
  theta <- as.vector(coef(m))
  for (it in 1:20) theta <- theta - solve(nomhess(theta, X, y, k), nomgrad(theta, X, y, k))
  stopifnot(max(abs(nomgrad(theta, X, y, k))) < 1e-9, max(abs(theta - as.vector(coef(m)))) < 1e-3)
  V <- solve(nomhess(theta, X, y, k))
  nm <- as.vector(outer(resp, cols, function(l, c) paste0(c, ":", l)))
  add(id, "fit", "m2ll", fmt(2 * nomparts(theta, X, y, k)$nll), "", "", "")
  for (j in seq_along(theta)) add(id, "parm", nm[j], fmt(theta[j]), fmt(sqrt(V[j, j])), "", "")
  stopifnot(max(abs(nomparts(theta, X, y, k)$P[, 1:k] - predict(m, d, type = "probs")[, resp])) < 1e-6)
  s <- q[fits[[id]]$scope, ]
  Xs <- model.matrix(~ Days + Sex, data = s, contrasts.arg = ct)
  P <- nomparts(theta, Xs, rep(1, nrow(Xs)), k)$P
  colnames(P) <- c(resp, ref)
  for (i in seq_len(nrow(Xs))) {
    p <- sapply(levels4, function(l) if (l %in% colnames(P)) P[i, l] else 0)
    add(id, "prob", s$id[i], fmt(p[1]), fmt(p[2]), fmt(p[3]), fmt(p[4]))
  }
}
write.table(do.call(rbind, rows), here("expected_nominal_ref.csv"), sep = ",", row.names = FALSE,
            col.names = c("fit", "kind", "key", "v1", "v2", "v3", "v4"), quote = FALSE)
