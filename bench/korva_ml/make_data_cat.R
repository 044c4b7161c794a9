# Data of the ordinal and nominal likelihood benchmarks: n observations of p standard normal
# inputs and a target of L levels "a" < "b" < ... (fixed seed; L = args[5], default 3 for
# "ordinal" and 4 for "nominal"). args[4] = "ordinal": drawn from a cumulative logistic model
# (cut points evenly from -0.5 to 0.7, slopes 0.1); "nominal": from a generalized logit against
# the last level (level j's intercept 0.2 - 0.3 (j - 1) / (L - 2), its slopes 0.1 and -0.05 in
# turn, scaled by j). Writes the CSV file args[1] and prints nothing.
args <- commandArgs(TRUE)
n <- as.integer(args[2]); p <- as.integer(args[3]); kind <- args[4]
L <- if (length(args) >= 5) as.integer(args[5]) else if (kind == "ordinal") 3L else 4L
stopifnot(L >= 2, L <= 26)
set.seed(20261216)
X <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
lev <- letters[seq_len(L)]
if (kind == "ordinal") {
  s <- drop(X %*% rep(0.1, p))
  cuts <- if (L == 2) 0.1 else seq(-0.5, 0.7, length.out = L - 1)
  u <- runif(n)
  y <- rep(lev[L], n)
  for (j in rev(seq_len(L - 1))) y[u < plogis(cuts[j] + s)] <- lev[j]
} else {
  E <- sapply(seq_len(L - 1), function(j) {
    a <- if (L == 2) 0.2 else 0.2 - 0.3 * (j - 1) / (L - 2)
    exp(a + drop(X %*% rep(if (j %% 2) 0.1 * j else -0.05 * j, p)))
  })
  E <- cbind(matrix(E, n), 1)
  u <- runif(n) * rowSums(E)
  k <- rowSums(u >= t(apply(E, 1, cumsum))) + 1
  y <- lev[k]
}
write.csv(data.frame(y = y, X), args[1], row.names = FALSE, quote = FALSE)
