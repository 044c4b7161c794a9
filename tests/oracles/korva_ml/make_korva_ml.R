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
suppressPackageStartupMessages(library(MASS))
out <- function(f) file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))), f)
fmt <- function(x) trimws(formatC(x, digits = 17, format = "g"))

d <- MASS::birthwt
d$id <- seq_len(nrow(d))
d$race <- factor(c("white", "black", "other")[d$race], levels = c("black", "other", "white"))
d$smoke <- factor(ifelse(d$smoke == 1, "yes", "no"), levels = c("no", "yes"))
d$low <- factor(ifelse(d$low == 1, "yes", "no"), levels = c("no", "yes"))
d <- d[, c("id", "low", "age", "lwt", "race", "smoke")]
write.csv(d, out("lowbw.csv"), row.names = FALSE, quote = FALSE)

# The event is the first level in ascending order ("no"); glm models the second level of the
# factor, so the response is I(low == "no"). Effect coding (sum-to-zero, last level dropped).
ct <- list(race = "contr.sum", smoke = "contr.sum")
X <- model.matrix(~ age + lwt + race + smoke, data = d, contrasts.arg = ct)
yno <- as.numeric(d$low == "no")

# The observed information of -log L for a binary model with cdf F, density f, derivative df.
obsinfo <- function(b, y, F, f, df) {
  eta <- drop(X %*% b)
  p <- F(eta); q <- 1 - p; fe <- f(eta); dfe <- df(eta)
  # -log L = -sum y log p + (1 - y) log q; its second derivative by eta:
  w <- y * (fe^2 / p^2 - dfe / p) + (1 - y) * (fe^2 / q^2 + dfe / q)
  crossprod(X, w * X)
}
links <- list(
  logit = list(F = plogis, f = dlogis, df = function(x) dlogis(x) * (1 - 2 * plogis(x))),
  probit = list(F = pnorm, f = dnorm, df = function(x) -x * dnorm(x)),
  cloglog = list(F = function(x) -expm1(-exp(x)), f = function(x) exp(x - exp(x)),
                 df = function(x) exp(x - exp(x)) * (1 - exp(x))))
rows <- list(); covrows <- list()
for (id in c(names(links), "cloglog_desc")) {
  ln <- sub("_desc", "", id)
  y <- if (id == "cloglog_desc") 1 - yno else yno
  fit <- glm(y ~ X - 1, family = binomial(link = ln), control = glm.control(epsilon = 1e-14, maxit = 100))
  b <- coef(fit); names(b) <- colnames(X)
  L <- links[[ln]]
  V <- solve(obsinfo(b, y, L$F, L$f, L$df))
  se <- sqrt(diag(V))
  m2ll <- -2 * as.numeric(logLik(fit))
  k <- length(b); n <- nrow(X)
  rows[[length(rows) + 1]] <- c(id, "fit", "m2ll", fmt(m2ll), "")
  rows[[length(rows) + 1]] <- c(id, "fit", "aic", fmt(m2ll + 2 * k), "")
  rows[[length(rows) + 1]] <- c(id, "fit", "sbc", fmt(m2ll + k * log(n)), "")
  rows[[length(rows) + 1]] <- c(id, "fit", "m2ll0", fmt(-2 * sum(dbinom(y, 1, mean(y), log = TRUE))), "")
  for (j in seq_along(b)) rows[[length(rows) + 1]] <- c(id, "parm", names(b)[j], fmt(b[j]), fmt(se[j]))
  p <- fitted(fit)
  for (i in seq_len(n)) rows[[length(rows) + 1]] <- c(id, "prob", d$id[i], fmt(p[i]), "")
  for (i in seq_len(k)) for (j in seq_len(k))
    covrows[[length(covrows) + 1]] <- c(id, names(b)[i], names(b)[j], fmt(V[i, j]))
}
write.table(do.call(rbind, rows), out("expected_binary.csv"), sep = ",", row.names = FALSE,
            col.names = c("link", "kind", "key", "v1", "v2"), quote = FALSE)
write.table(do.call(rbind, covrows), out("expected_binary_cov.csv"), sep = ",", row.names = FALSE,
            col.names = c("link", "row", "col", "v"), quote = FALSE)
