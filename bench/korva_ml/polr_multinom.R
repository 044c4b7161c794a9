# The R peers of the ordinal and nominal benchmarks, one fit as a whole process: MASS::polr
# (logistic) or nnet::multinom, each to a relative tolerance of 1e-12, on the CSV file args[1]
# (y and the inputs, read as the process must), args[2] "ordinal" or "nominal"; prints
# "FIT <seconds>" (the fit alone) and writes the estimates one a line to args[3], in the order
# and sign of KORVA's OUTEST=.
suppressPackageStartupMessages({ library(MASS); library(nnet) })
args <- commandArgs(TRUE)
d <- read.csv(args[1], stringsAsFactors = TRUE)
f <- reformulate(setdiff(names(d), "y"), "y")
if (args[2] == "ordinal") {
  t <- system.time(m <- polr(f, data = d, method = "logistic", control = list(reltol = 1e-12)))[["elapsed"]]
  b <- c(m$zeta, -coef(m))                    # logit P(y <= j) = zeta_j - x'b
} else {
  t <- system.time(m <- multinom(f, data = d, trace = FALSE, maxit = 1000, reltol = 1e-12))[["elapsed"]]
  W <- rbind(0, coef(m))                      # levels x (1 + p), against the first level
  k <- nrow(W)
  b <- as.vector(sweep(W[-k, , drop = FALSE], 2, W[k, ]))   # against the last level, by column
}
cat("FIT", t, "\n")
writeLines(format(b, digits = 17), args[3])
