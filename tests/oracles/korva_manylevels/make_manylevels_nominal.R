# A nominal target of three levels on a class input of 70 levels and one interval input,
# fitted by nnet's multinom (the generalized logit, sum-to-zero coding of c): the data and the
# fitted probabilities of the first 40 rows, for the scoring-code test of a class input of many
# levels under a model of several linear predictors.
#   Rscript make_manylevels_nominal.R   (in this folder: writes nominal_manylevels.csv and
#   probs_nominal_manylevels.csv)
library(nnet)
set.seed(41)
L <- 70; n <- 3000
ix <- c(0:(L - 1), sample(0:(L - 1), n - L, TRUE))
lev <- sprintf("K%02d", ix)
x1 <- round(rnorm(n), 4)
ea <- rnorm(L, sd = 0.6); eb <- rnorm(L, sd = 0.6)
la <- 0.3 + ea[ix + 1] + 0.5 * x1
lb <- -0.2 + eb[ix + 1] - 0.4 * x1
u <- runif(n)
pa <- exp(la) / (1 + exp(la) + exp(lb)); pb <- exp(lb) / (1 + exp(la) + exp(lb))
t <- ifelse(u < pa, "A", ifelse(u < pa + pb, "B", "C"))
d <- data.frame(t = t, c = lev, x1 = x1)
write.csv(d, "nominal_manylevels.csv", row.names = FALSE, quote = FALSE)
d$c <- factor(d$c)
d$t <- factor(d$t)
f <- multinom(t ~ c + x1, data = d, contrasts = list(c = "contr.sum"), maxit = 5000, reltol = 1e-16,
              abstol = 1e-20, trace = FALSE, MaxNWts = 10000)
p <- fitted(f)[1:40, ]
write.csv(data.frame(row = 1:40, A = sprintf("%.17g", p[, "A"]), B = sprintf("%.17g", p[, "B"]),
                     C = sprintf("%.17g", p[, "C"])), "probs_nominal_manylevels.csv", row.names = FALSE, quote = FALSE)
cat("converged:", f$convergence, "deviance:", sprintf("%.12g", f$deviance), "\n")
