# Data of the nominal selection benchmark: n observations of p standard normal inputs and a
# target of four levels (a, b, c, d; d the reference) drawn from a generalized logit in which the
# first k inputs have slope 0.15 on level a, -0.15 on b and 0.1 on c, the others none (fixed
# seed). Writes the CSV file args[1].
args <- commandArgs(TRUE)
n <- as.integer(args[2]); p <- as.integer(args[3]); k <- as.integer(args[4])
set.seed(20261216)
X <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
s <- drop(X[, seq_len(k), drop = FALSE] %*% rep(1, k))
E <- cbind(0.2 + 0.15 * s, 0.1 - 0.15 * s, 0.1 * s, 0)
P <- exp(E) / rowSums(exp(E))
u <- runif(n)
y <- c("a", "b", "c", "d")[1 + rowSums(u > t(apply(P, 1, cumsum))[, 1:3])]
write.csv(data.frame(y = y, X), args[1], row.names = FALSE, quote = FALSE)
