# CLPARM limits of a least-squares fit with 4 error DF: R's confint.default, estimate plus or
# minus the standard normal quantile times the standard error (KORVA's limits), beside the t
# test. The slope's p-value is 0.063 while its limits at ALPHA=0.05 exclude 0; confint's t limits
# would not.
#
#   Rscript tests/oracles/korva_e2e/make_clparm_small.R   (from the repository root)
#
# Writes, beside this script: clparm_small.csv (the data) and clparm_small_expected.csv
# (alpha, parameter, estimate, stderr, p, lower, upper).
out <- function(f) file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))), f)
d <- data.frame(x = 1:6, y = c(1.0, 1.3, 3.9, 2.6, 4.8, 3.6))
write.csv(d, out("clparm_small.csv"), row.names = FALSE, quote = FALSE)
fit <- lm(y ~ x, data = d)
s <- summary(fit)$coefficients
fmt <- function(v) sprintf("%.17g", v)
rows <- do.call(rbind, lapply(c(0.05, 0.1), function(a) {
  ci <- confint.default(fit, level = 1 - a)
  data.frame(alpha = a, parameter = c("Intercept", "x"), estimate = fmt(s[, 1]), stderr = fmt(s[, 2]),
             p = fmt(s[, 4]), lower = fmt(ci[, 1]), upper = fmt(ci[, 2]))
}))
write.csv(rows, out("clparm_small_expected.csv"), row.names = FALSE, quote = FALSE)
