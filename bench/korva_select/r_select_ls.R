# R's side of the least-squares selection benchmark on the CSV file args[1]: forward selection
# from the intercept-only model, each step the input of smallest add1(test = "F") p-value
# entering while it is below args[2]. Prints R_PATH <seconds> <inputs entered>.
args <- commandArgs(TRUE)
d <- read.csv(args[1])
slentry <- as.numeric(args[2])
vars <- setdiff(names(d), "y")
upper <- as.formula(paste("~", paste(vars, collapse = " + ")))
t <- system.time({
  inmodel <- character(0)
  fit <- lm(y ~ 1, data = d)
  repeat {
    if (length(inmodel) == length(vars)) break
    a <- add1(fit, scope = upper, test = "F")[-1, ]
    p <- a[["Pr(>F)"]]
    if (all(is.na(p))) break
    best <- which(p == min(p, na.rm = TRUE))[1]
    if (!(p[best] < slentry)) break
    inmodel <- c(inmodel, rownames(a)[best])
    fit <- lm(as.formula(paste("y ~", paste(inmodel, collapse = " + "))), data = d)
  }
})[["elapsed"]]
cat("R_PATH", t, length(inmodel), "\n")
