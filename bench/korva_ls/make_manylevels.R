# A class input of L levels with n rows and two interval inputs: y = 2 + level effect + 0.5 x1
# - 0.3 x2 + noise, every level present. Written as CSV (y, c, x1, x2).
#   Rscript make_manylevels.R FILE N L
a <- commandArgs(TRUE)
n <- as.integer(a[2]); L <- as.integer(a[3])
set.seed(20261216)
ix <- c(0:(L - 1), sample(0:(L - 1), n - L, TRUE))
x1 <- round(rnorm(n), 6); x2 <- round(rnorm(n), 6)
y <- round(2 + rnorm(L)[ix + 1] + 0.5 * x1 - 0.3 * x2 + rnorm(n), 6)
write.csv(data.frame(y = y, c = sprintf("L%04d", ix), x1 = x1, x2 = x2), a[1], row.names = FALSE, quote = FALSE)
