# Times R's F and chi-square tail functions on the inputs of numeric_bench (BM_zlogfprob, BM_zfsdf,
# BM_zchisqsdf) and prints nanoseconds per call, for comparison with the Google Benchmark timings.
i <- 0:1023
x <- 0.1 + 0.02 * i
d1 <- 1 + i %% 10
d2 <- 5 + 3 * (i %% 50)
reps <- 2000
time_ns <- function(f) {
  t <- system.time(for (r in 1:reps) f())[["elapsed"]]
  t / (reps * length(x)) * 1e9
}
cat(sprintf("R pf(log.p, upper)    %.1f ns/call\n", time_ns(function() pf(x, d1, d2, lower.tail = FALSE, log.p = TRUE))))
cat(sprintf("R pf(upper)           %.1f ns/call\n", time_ns(function() pf(x, d1, d2, lower.tail = FALSE))))
cat(sprintf("R pchisq(upper)       %.1f ns/call\n", time_ns(function() pchisq(x * d1, d1, lower.tail = FALSE))))
cat(sprintf("R exp                 %.1f ns/call\n", time_ns(function() exp(seq(-50, 50, length.out = 1024)))))
cat(sprintf("R pnorm               %.1f ns/call\n", time_ns(function() pnorm(seq(-10, 10, length.out = 1024)))))
