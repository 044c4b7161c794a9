# R's side of the logit selection benchmark on the CSV file args[1] (y "e" the event): forward
# selection from the intercept-only glm, each step the input of smallest add1(test = "Rao")
# p-value entering while it is below args[2]. Prints R_PATH <seconds> <inputs entered>; with a
# third argument K, only the first K steps are made.
args <- commandArgs(TRUE)
d <- read.csv(args[1])
d$y <- as.numeric(d$y == "e")
slentry <- as.numeric(args[2])
maxstep <- if (length(args) > 2) as.integer(args[3]) else Inf
vars <- setdiff(names(d), "y")
upper <- as.formula(paste("~", paste(vars, collapse = " + ")))
t <- system.time({
  inmodel <- character(0)
  fit <- glm(y ~ 1, family = binomial, data = d)
  repeat {
    if (length(inmodel) == length(vars) || length(inmodel) >= maxstep) break
    a <- add1(fit, scope = upper, test = "Rao")[-1, ]
    p <- a[["Pr(>Chi)"]]
    if (all(is.na(p))) break
    best <- which(p == min(p, na.rm = TRUE))[1]
    if (!(p[best] < slentry)) break
    inmodel <- c(inmodel, rownames(a)[best])
    fit <- glm(as.formula(paste("y ~", paste(inmodel, collapse = " + "))), family = binomial, data = d)
  }
})[["elapsed"]]
cat("R_PATH", t, length(inmodel), "\n")
