# Reference values of the KORVA likelihood end-to-end tests: binary models of MASS::birthwt's
# low (LINK=LOGIT, PROBIT, CLOGLOG) fitted with glm, the standard errors from the observed
# information (the Hessian of -log L at the estimates, computed here: glm reports the expected
# information, which differs from it for probit and cloglog).
#
#   Rscript tests/oracles/korva_ml/make_korva_ml.R   (from the repository root)
#
# Writes, beside this script:
#   lowbw.csv                   the data: id, low ("yes"/"no"), age, lwt, race, smoke
#   expected_binary.csv         per link: estimates, observed-information standard errors,
#                               -2 log L, AIC, SBC and the fitted event probability per row;
#                               "cloglog_desc" is the cloglog model of the event "yes" (the
#                               order DESCENDING gives), which is not the mirror of "no"'s
#   expected_binary_cov.csv     per link: the covariance matrix (observed information inverse)
#   expected_ordinal.csv        the cumulative models of bwc (birth weight below 2500, 3000, above:
#                               "c1" < "c2" < "c3") by MASS::polr, logistic, probit and cloglog,
#                               polished by Newton steps on the exact likelihood: in KORVA's sign
#                               convention (P(bwc <= c_j) = F(c_j + x'b), so b = -polr's slopes),
#                               with observed-information standard errors, -2 log L, AIC, SBC and
#                               the probability of each level per row
suppressPackageStartupMessages(library(MASS))
source(file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))), "mlmodels.R"))

d <- MASS::birthwt
d$id <- seq_len(nrow(d))
d$race <- factor(c("white", "black", "other")[d$race], levels = c("black", "other", "white"))
d$smoke <- factor(ifelse(d$smoke == 1, "yes", "no"), levels = c("no", "yes"))
d$low <- factor(ifelse(d$low == 1, "yes", "no"), levels = c("no", "yes"))
d$bwc <- factor(ifelse(d$bwt < 2500, "c1", ifelse(d$bwt < 3000, "c2", "c3")), levels = c("c1", "c2", "c3"))
d <- d[, c("id", "low", "age", "lwt", "race", "smoke", "bwc")]
write.csv(d, here("lowbw.csv"), row.names = FALSE, quote = FALSE)

# The event is the first level in ascending order ("no"); glm models the second level of the
# factor, so the response is I(low == "no").
X <- birthwt_design(d)
yno <- as.numeric(d$low == "no")

rows <- list(); covrows <- list()
for (id in c(names(links), "cloglog_desc")) {
  ln <- sub("_desc", "", id)
  y <- if (id == "cloglog_desc") 1 - yno else yno
  fit <- glm(y ~ X - 1, family = binomial(link = ln), control = glm.control(epsilon = 1e-14, maxit = 100))
  b <- coef(fit); names(b) <- colnames(X)
  L <- links[[ln]]
  V <- solve(obsinfo(X, b, y, L$F, L$f, L$df))
  se <- sqrt(diag(V))
  m2ll <- -2 * as.numeric(logLik(fit))
  k <- length(b); n <- nrow(X)
  rows[[length(rows) + 1]] <- c(id, "fit", "m2ll", fmt(m2ll), "")
  rows[[length(rows) + 1]] <- c(id, "fit", "aic", fmt(m2ll + 2 * k), "")
  rows[[length(rows) + 1]] <- c(id, "fit", "sbc", fmt(m2ll + k * log(n)), "")
  rows[[length(rows) + 1]] <- c(id, "fit", "m2ll0", fmt(-2 * sum(dbinom(y, 1, mean(y), log = TRUE))), "")
  for (j in seq_along(b)) rows[[length(rows) + 1]] <- c(id, "parm", names(b)[j], fmt(b[j]), fmt(se[j]))
  # Wald tests of the effects with the observed-information covariance.
  for (e in list(list("age", 2), list("lwt", 3), list("race", 4:5), list("smoke", 6))) {
    j <- e[[2]]
    w <- drop(t(b[j]) %*% solve(V[j, j, drop = FALSE]) %*% b[j])
    rows[[length(rows) + 1]] <- c(id, "wald", e[[1]], fmt(w), fmt(length(j)))
  }
  p <- fitted(fit)
  for (i in seq_len(n)) rows[[length(rows) + 1]] <- c(id, "prob", d$id[i], fmt(p[i]), "")
  for (i in seq_len(k)) for (j in seq_len(k))
    covrows[[length(covrows) + 1]] <- c(id, names(b)[i], names(b)[j], fmt(V[i, j]))
}
write.table(do.call(rbind, rows), here("expected_binary.csv"), sep = ",", row.names = FALSE,
            col.names = c("link", "kind", "key", "v1", "v2"), quote = FALSE)
write.table(do.call(rbind, covrows), here("expected_binary_cov.csv"), sep = ",", row.names = FALSE,
            col.names = c("link", "row", "col", "v"), quote = FALSE)

# Ordinal: the cumulative model in KORVA's parameters theta = (c_1, c_2, b).
Xs <- X[, -1]
lev <- as.integer(d$bwc)
K <- nlevels(d$bwc) - 1
ordrows <- list()
for (ln in c("logistic", "probit", "cloglog")) {
  L <- links[[polrlink[ln]]]
  op <- options(contrasts = c("contr.sum", "contr.poly"))
  pf <- polr(bwc ~ age + lwt + race + smoke, data = d, method = ln,
             control = list(reltol = 1e-14, maxit = 2000))
  options(op)
  theta <- c(pf$zeta, -pf$coefficients)
  for (it in 1:20) theta <- theta - solve(ordhess(theta, L, Xs, lev), ordgrad(theta, L, Xs, lev))
  stopifnot(max(abs(ordgrad(theta, L, Xs, lev))) < 1e-9, max(abs(theta - c(pf$zeta, -pf$coefficients))) < 1e-3)
  V <- solve(ordhess(theta, L, Xs, lev))
  nm <- c("c1", "c2", colnames(Xs))
  m2ll <- 2 * ordnll(theta, L, Xs, lev)
  k <- length(theta); n <- nrow(Xs)
  w <- table(d$bwc)
  ordrows[[length(ordrows) + 1]] <- c(ln, "fit", "m2ll", fmt(m2ll), "", "")
  ordrows[[length(ordrows) + 1]] <- c(ln, "fit", "m2ll0", fmt(-2 * sum(w * log(w / n))), "", "")
  ordrows[[length(ordrows) + 1]] <- c(ln, "fit", "aic", fmt(m2ll + 2 * k), "", "")
  # SBC counts (levels - 1) x n degrees of freedom of the responses.
  ordrows[[length(ordrows) + 1]] <- c(ln, "fit", "sbc", fmt(m2ll + k * log(K * n)), "", "")
  for (j in seq_along(theta)) ordrows[[length(ordrows) + 1]] <- c(ln, "parm", nm[j], fmt(theta[j]), fmt(sqrt(V[j, j])), "")
  cc <- theta[1:K]; s <- drop(Xs %*% theta[-(1:K)])
  P <- cbind(L$F(cc[1] + s), L$F(cc[2] + s) - L$F(cc[1] + s), 1 - L$F(cc[2] + s))
  for (i in seq_len(n)) ordrows[[length(ordrows) + 1]] <- c(ln, "prob", d$id[i], fmt(P[i, 1]), fmt(P[i, 2]), fmt(P[i, 3]))
}
write.table(do.call(rbind, ordrows), here("expected_ordinal.csv"), sep = ",", row.names = FALSE,
            col.names = c("link", "kind", "key", "v1", "v2", "v3"), quote = FALSE)
