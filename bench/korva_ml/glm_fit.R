# R's glm.fit (binomial logit) on the benchmark data args[1], repeated args[2] times; prints
# R_MEDIAN <seconds> of the fit alone (the data are read once, before the timing).
args <- commandArgs(TRUE)
d <- read.csv(args[1])
X <- cbind(1, as.matrix(d[, -1]))
y <- as.numeric(d$y == "e")
times <- replicate(as.integer(args[2]), system.time(glm.fit(X, y, family = binomial()))[["elapsed"]])
cat("R_MEDIAN", median(times), "\n")
