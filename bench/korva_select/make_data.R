# Data of the selection benchmark: n observations of p standard normal inputs and a binary target
# drawn from a logistic model in which the first k inputs have slope 0.1 and the others none
# (fixed seed). Writes the CSV file args[1] (y as "e"/"n", "e" the first level and the event).
args <- commandArgs(TRUE)
n <- as.integer(args[2]); p <- as.integer(args[3]); k <- as.integer(args[4])
set.seed(20261215)
X <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
b <- c(rep(0.1, k), rep(0, p - k))
y <- ifelse(runif(n) < plogis(0.3 + drop(X %*% b)), "e", "n")
write.csv(data.frame(y = y, X), args[1], row.names = FALSE, quote = FALSE)
