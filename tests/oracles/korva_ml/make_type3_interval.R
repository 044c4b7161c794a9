# Reference values of the Type 3 tests of a nominal target on interval inputs alone: race of
# MASS::birthwt (lowbw.csv) on age and lwt, fitted by nnet::multinom with a tight tolerance and
# polished by Newton steps on the exact likelihood (mlmodels.R); per effect the Wald chi-square of
# its slopes over both response functions, b' V^-1 b with V the inverse observed information.
#
#   Rscript tests/oracles/korva_ml/make_type3_interval.R   (from the repository root)
#
# Writes expected_type3_interval.csv beside this script: effect, chi-square, DF.
suppressPackageStartupMessages(library(nnet))
source(file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))), "mlmodels.R"))

d <- read.csv(here("lowbw.csv"), stringsAsFactors = FALSE)
lv <- c("black", "other", "white"); ref <- lv[3]; resp <- lv[1:2]; k <- 2
X <- model.matrix(~ age + lwt, data = d)
y <- match(d$race, lv)
d$yr <- factor(d$race, levels = c(ref, resp))
m <- multinom(yr ~ age + lwt, data = d, reltol = 1e-14, abstol = 1e-300, maxit = 10000, trace = FALSE)
theta <- as.vector(coef(m))
for (it in 1:20) theta <- theta - solve(nomhess(theta, X, y, k), nomgrad(theta, X, y, k))
stopifnot(max(abs(nomgrad(theta, X, y, k))) < 1e-9, max(abs(theta - as.vector(coef(m)))) < 1e-3)
V <- solve(nomhess(theta, X, y, k))
rows <- list()
for (e in c("age", "lwt")) {
  j <- as.vector(outer(1:k, (match(e, colnames(X)) - 1) * k, "+"))
  rows[[e]] <- c(e, fmt(drop(t(theta[j]) %*% solve(V[j, j]) %*% theta[j])), length(j))
}
write.table(do.call(rbind, rows), here("expected_type3_interval.csv"), sep = ",", row.names = FALSE,
            col.names = c("effect", "chisq", "df"), quote = FALSE)
