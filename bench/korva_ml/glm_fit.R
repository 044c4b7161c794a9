# R's glm.fit (binomial logit) on the benchmark data args[1], repeated args[2] times; prints
# R_MEDIAN <seconds> of the fit alone (the data are read once, before the timing) and R_CPU
# <seconds>, the median processor time (user and system) of the same fits.
args <- commandArgs(TRUE)
d <- read.csv(args[1])
X <- cbind(1, as.matrix(d[, -1]))
y <- as.numeric(d$y == "e")
times <- replicate(as.integer(args[2]), system.time(glm.fit(X, y, family = binomial()))[c("elapsed", "user.self", "sys.self")])
cat("R_MEDIAN", median(times["elapsed", ]), "\n")
cat("R_CPU", median(times["user.self", ] + times["sys.self", ]), "\n")
