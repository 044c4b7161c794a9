# Data of the likelihood benchmark: n observations of p standard normal inputs and a binary
# target drawn from a logistic model with slopes 0.1 (fixed seed). Writes the CSV file args[1]
# (y as "e"/"n", "e" the first level and the event) and prints nothing.
args <- commandArgs(TRUE)
n <- as.integer(args[2]); p <- as.integer(args[3])
set.seed(20261215)
X <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
y <- ifelse(runif(n) < plogis(0.3 + drop(X %*% rep(0.1, p))), "e", "n")
write.csv(data.frame(y = y, X), args[1], row.names = FALSE, quote = FALSE)
