# R's lm.fit on the data korva_ls_bench wrote (raw doubles: y, then x1..x50, 1,000,000 each), with
# an intercept column, repeated; prints the median seconds of the fit alone, and of the normal
# equations (crossprod and solve: the BLAS library's threads as OPENBLAS_NUM_THREADS gives them).
#   Rscript lm_fit.R FILE [REPEATS [normal]]   (normal: the normal equations alone)
a <- commandArgs(TRUE)
n <- 1000000L; p <- 50L
v <- readBin(a[1], "double", n * (p + 1L))
y <- v[seq_len(n)]
X <- cbind(1, matrix(v[-seq_len(n)], n, p))
rm(v); invisible(gc())
reps <- if (length(a) > 1) as.integer(a[2]) else 3L
if (length(a) < 3 || a[3] != "normal") {
  t <- numeric(reps)
  for (i in seq_len(reps)) t[i] <- system.time(f <- lm.fit(X, y))[["elapsed"]]
  cat(sprintf("R lm.fit: median %.3f s over %d runs (%s)\n", median(t), reps, paste(sprintf("%.3f", t), collapse = " ")))
  cat(sprintf("R_MEDIAN %.6f\n", median(t)))
  cat(sprintf("R coefficient 1..3: %.10g %.10g %.10g\n", f$coefficients[1], f$coefficients[2], f$coefficients[3]))
}
tn <- numeric(reps)
for (i in seq_len(reps)) tn[i] <- system.time(b <- solve(crossprod(X), crossprod(X, y)))[["elapsed"]]
cat(sprintf("R normal equations: median %.3f s over %d runs (%s)\n", median(tn), reps, paste(sprintf("%.3f", tn), collapse = " ")))
cat(sprintf("R_NORMAL_MEDIAN %.6f\n", median(tn)))
