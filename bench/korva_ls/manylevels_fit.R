# The peer of the many-level least squares: R with the Matrix package on the same CSV, effect
# (sum-to-zero) coding: the sparse model matrix, its crossproducts, their inverse (the
# covariance of the estimates, which the standard errors and the effect test need), the
# estimates and the class effect's F test by the reduction in the error SS. Prints the median
# seconds of that work (reading the CSV not included) and the F value to check against KORVA.
#   Rscript manylevels_fit.R FILE [REPEATS]
suppressMessages(library(Matrix))
a <- commandArgs(TRUE)
d <- read.csv(a[1], stringsAsFactors = TRUE)
reps <- if (length(a) > 1) as.integer(a[2]) else 3L
fit <- function() {
  X <- sparse.model.matrix(~ c + x1 + x2, d, contrasts.arg = list(c = "contr.sum"))
  A <- crossprod(X); b <- crossprod(X, d$y)
  V <- solve(as.matrix(A))
  est <- V %*% as.numeric(b)
  sse <- sum(d$y^2) - sum(est * b)
  X0 <- cbind(1, d$x1, d$x2)
  b0 <- solve(crossprod(X0), crossprod(X0, d$y))
  sse0 <- sum((d$y - X0 %*% b0)^2)
  dfe <- nrow(d) - ncol(X); df <- ncol(X) - 3
  list(est = est, se = sqrt(diag(V) * sse / dfe), f = ((sse0 - sse) / df) / (sse / dfe))
}
t <- numeric(reps)
for (i in seq_len(reps)) t[i] <- system.time(r <- fit())[["elapsed"]]
cat(sprintf("R Matrix: median %.3f s over %d runs (%s)\n", median(t), reps, paste(sprintf("%.3f", t), collapse = " ")))
cat(sprintf("R_MEDIAN %.6f\n", median(t)))
cat(sprintf("R_F %.10g\n", r$f))
