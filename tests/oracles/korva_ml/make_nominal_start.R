# Reference values of the KORVA nominal start-point test: race of MASS::birthwt (lowbw.csv) on
# age, lwt, smoke and bwc (effect coding), each observation with the frequency id mod 3 (a third
# of them 0), fitted with MAXITER=0: the estimates stay at the start (each intercept the log of
# its level's frequency over the reference level's, slopes 0), and the covariance is the inverse
# of the information there. With every slope 0 every observation has the same probabilities p
# (the frequency shares), so the information
# is the Kronecker product of the weighted crossproducts X'WX and diag(p) - p p' over the
# response functions (black, other; the reference white), computed here directly.
#
#   Rscript tests/oracles/korva_ml/make_nominal_start.R   (from the repository root)
#
# Writes expected_nominal_start.csv beside this script: key "<column>:<level>", the estimate (v1)
# and its standard error (v2).
source(file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))), "mlmodels.R"))

d <- read_lowbw()
w <- d$id %% 3
X <- model.matrix(~ age + lwt + smoke + bwc, data = d,
                  contrasts.arg = list(smoke = "contr.sum", bwc = "contr.sum"))
cols <- c("Intercept", "age", "lwt", "smokeno", "bwcc1", "bwcc2")
levels <- c("black", "other")
W <- tapply(w, d$race, sum)
p <- W[levels] / sum(W)
b0 <- log(W[levels] / W["white"])
Q <- diag(p) - p %*% t(p)
se <- sqrt(diag(solve(kronecker(crossprod(X * sqrt(w)), Q))))
out <- data.frame(key = character(), v1 = character(), v2 = character())
for (c in seq_along(cols))
  for (j in 1:2) {
    est <- if (c == 1) b0[j] else 0
    out[nrow(out) + 1, ] <- c(paste0(cols[c], ":", levels[j]), fmt(est), fmt(se[(c - 1) * 2 + j]))
  }
write.csv(out, here("expected_nominal_start.csv"), row.names = FALSE, quote = FALSE)
