# The estimates and -2 log L of two wider likelihood models, where the optimizer's default
# technique is quasi-Newton (40 parameters or more), fitted to full convergence for the precision
# the criteria give (tests/korva_ml/precision_test.cpp and docs/korva.md):
#   "binary51"  a binary logit of y (levels "e" < "n", the event "e") on 50 standard normal inputs
#               (1,000 rows, slopes 0.1, values to 3 decimals): 51 parameters, R's glm with
#               epsilon 1e-15, polished by Newton steps;
#   "nominal63" a generalized logit of y (levels "a" < "b" < "c" < "d", the reference "d") on 20
#               standard normal inputs (1,500 rows): 63 parameters, nnet::multinom with a tight
#               tolerance polished by Newton steps on the exact likelihood.
# Parameters in KORVA's order: the binary one's Intercept, x1..x50; the nominal one's
# "<column>:<level>" with the level fastest (Intercept:a, Intercept:b, Intercept:c, x1:a, ...).
#
#   Rscript tests/oracles/korva_ml/make_precision_wide.R   (from the repository root)
#
# Writes precision_wide_binary.csv, precision_wide_nominal.csv and precision_wide_expected.csv
# (data, parameter, value) beside this script.
suppressPackageStartupMessages(library(nnet))
source(file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))), "mlmodels.R"))

set.seed(20261241)
n <- 1000; p <- 50
X <- round(matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p)))), 3)
y <- ifelse(runif(n) < plogis(0.3 + drop(X %*% rep(0.1, p))), "e", "n")
write.csv(data.frame(y = y, X), here("precision_wide_binary.csv"), row.names = FALSE, quote = FALSE)
Xb <- cbind(Intercept = 1, X)
fb <- glm.fit(Xb, as.numeric(y == "e"), family = binomial(), control = glm.control(epsilon = 1e-15, maxit = 100))
b <- fb$coefficients
for (it in 1:5) {
  pr <- plogis(drop(Xb %*% b))
  b <- b + solve(crossprod(Xb, Xb * (pr * (1 - pr))), crossprod(Xb, as.numeric(y == "e") - pr))[, 1]
}
pr <- plogis(drop(Xb %*% b))
stopifnot(max(abs(crossprod(Xb, as.numeric(y == "e") - pr))) < 1e-10)
m2llb <- -2 * sum(ifelse(y == "e", log(pr), log1p(-pr)))

n <- 1500; p <- 20
X <- round(matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p)))), 3)
s <- drop(X %*% rep(0.1, p))
e <- cbind(exp(0.2 + s), exp(-0.1 - 0.5 * s), exp(0.1 + drop(X %*% rep(c(0.05, -0.05), p / 2))), 1)
u <- runif(n) * rowSums(e)
cs <- t(apply(e, 1, cumsum))
lv <- c("a", "b", "c", "d")
y <- lv[1 + rowSums(u > cs[, 1:3])]
write.csv(data.frame(y = y, X), here("precision_wide_nominal.csv"), row.names = FALSE, quote = FALSE)
Xn <- cbind(Intercept = 1, X)
yi <- match(y, lv); k <- 3
d <- data.frame(yr = factor(y, levels = c("d", "a", "b", "c")), X)
m <- multinom(yr ~ ., data = d, reltol = 1e-14, abstol = 1e-300, maxit = 10000, trace = FALSE)
theta <- as.vector(coef(m))
for (it in 1:20) theta <- theta - solve(nomhess(theta, Xn, yi, k), nomgrad(theta, Xn, yi, k))
stopifnot(max(abs(nomgrad(theta, Xn, yi, k))) < 1e-10)
m2lln <- 2 * nomparts(theta, Xn, yi, k)$nll

row <- function(data, names, v, m2ll) data.frame(data = data, parameter = c(names, "m2ll"), value = fmt(c(v, m2ll)))
out <- rbind(row("binary51", colnames(Xb), b, m2llb),
             row("nominal63", as.vector(outer(lv[1:3], colnames(Xn), function(l, c) paste0(c, ":", l))), theta, m2lln))
write.csv(out, here("precision_wide_expected.csv"), row.names = FALSE, quote = FALSE)
