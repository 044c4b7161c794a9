# The R peers of the ordinal and nominal benchmarks, one fit as a whole process: MASS::polr
# (logistic) or nnet::multinom, each to a relative tolerance of 1e-12, or ordinal::clm (logit,
# its Newton method, to a gradient of 1e-10), on the CSV file args[1] (y and the inputs, read by
# data.table::fread, the fastest reader R has here), args[2] "ordinal", "nominal" or "clm";
# prints "FIT <seconds>" (the fit alone) and writes the estimates one a line to args[3], in the
# order and sign of KORVA's OUTEST=.
suppressPackageStartupMessages({ library(MASS); library(nnet); library(data.table) })
args <- commandArgs(TRUE)
d <- as.data.frame(fread(args[1], showProgress = FALSE))
d$y <- factor(d$y, ordered = args[2] == "clm")
f <- reformulate(setdiff(names(d), "y"), "y")
if (args[2] == "ordinal") {
  t <- system.time(m <- polr(f, data = d, method = "logistic", control = list(reltol = 1e-12)))[["elapsed"]]
  b <- c(m$zeta, -coef(m))                    # logit P(y <= j) = zeta_j - x'b
} else if (args[2] == "clm") {
  suppressPackageStartupMessages(library(ordinal))
  t <- system.time(m <- clm(f, data = d, link = "logit",
                            control = clm.control(gradTol = 1e-10, relTol = 1e-12, maxIter = 1000)))[["elapsed"]]
  b <- c(m$alpha, -m$beta)                    # logit P(y <= j) = alpha_j - x'beta
} else {
  t <- system.time(m <- multinom(f, data = d, trace = FALSE, maxit = 1000, reltol = 1e-12))[["elapsed"]]
  W <- rbind(0, coef(m))                      # levels x (1 + p), against the first level
  k <- nrow(W)
  b <- as.vector(sweep(W[-k, , drop = FALSE], 2, W[k, ]))   # against the last level, by column
}
cat("FIT", t, "\n")
writeLines(format(b, digits = 17), args[3])
