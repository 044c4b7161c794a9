# Data of the ordinal and nominal likelihood benchmarks: n observations of p standard normal
# inputs and a target of three levels "a" < "b" < "c" (fixed seed). args[4] = "ordinal": drawn
# from a cumulative logistic model (cut points -0.5, 0.7, slopes 0.1); "nominal": from a
# generalized logit against "c" (intercepts 0.2 and -0.1, slopes 0.1 and -0.05). Writes the CSV
# file args[1] and prints nothing.
args <- commandArgs(TRUE)
n <- as.integer(args[2]); p <- as.integer(args[3]); kind <- args[4]
set.seed(20261216)
X <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
if (kind == "ordinal") {
  s <- drop(X %*% rep(0.1, p))
  u <- runif(n)
  y <- ifelse(u < plogis(-0.5 + s), "a", ifelse(u < plogis(0.7 + s), "b", "c"))
} else {
  e1 <- exp(0.2 + drop(X %*% rep(0.1, p))); e2 <- exp(-0.1 + drop(X %*% rep(-0.05, p)))
  u <- runif(n) * (e1 + e2 + 1)
  y <- ifelse(u < e1, "a", ifelse(u < e1 + e2, "b", "c"))
}
write.csv(data.frame(y = y, X), args[1], row.names = FALSE, quote = FALSE)
