# Data of the least-squares selection benchmark: n observations of p standard normal inputs and
# an interval target y = 1 + 0.2 (x1 + ... + xk) + noise (fixed seed), rounded to 6 decimals.
# Writes the CSV file args[1] (y first).
#   Rscript make_data_ls.R FILE N P K
args <- commandArgs(TRUE)
n <- as.integer(args[2]); p <- as.integer(args[3]); k <- as.integer(args[4])
set.seed(20261216)
X <- round(matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p)))), 6)
y <- round(1 + drop(X[, seq_len(k), drop = FALSE] %*% rep(0.2, k)) + rnorm(n), 6)
write.csv(data.frame(y = y, X), args[1], row.names = FALSE, quote = FALSE)
