# The peers of the ordinal and nominal benchmarks: MASS::polr (logistic) or nnet::multinom on the
# CSV file args[1] (y and the inputs), args[2] runs, args[3] "ordinal" or "nominal"; prints
# "R_MEDIAN <seconds>" (the median time of the fit alone, the data read once before).
suppressPackageStartupMessages({ library(MASS); library(nnet) })
args <- commandArgs(TRUE)
d <- read.csv(args[1], stringsAsFactors = TRUE)
runs <- as.integer(args[2]); kind <- args[3]
f <- reformulate(setdiff(names(d), "y"), "y")
times <- numeric(runs)
for (i in seq_len(runs)) {
  times[i] <- system.time(
    if (kind == "ordinal") polr(f, data = d, method = "logistic")
    else multinom(f, data = d, trace = FALSE, maxit = 1000))[["elapsed"]]
}
cat("R_MEDIAN", median(times), "\n")
