# R's side of the selection benchmark on the CSV file args[1]: forward step() of a binary logit
# from the intercept-only model over every input, and add1(test = "Rao") of every input to the
# intercept-only model alone (one step). Prints R_STEP <seconds> <effects entered> and
# R_ADD1 <seconds>. The event is "e", as in KORVA.
args <- commandArgs(TRUE)
d <- read.csv(args[1])
d$y <- as.numeric(d$y == "e")
vars <- setdiff(names(d), "y")
scope <- as.formula(paste("~", paste(vars, collapse = " + ")))
m0 <- glm(y ~ 1, family = binomial, data = d)
t1 <- system.time(a <- add1(m0, scope = scope, test = "Rao"))[["elapsed"]]
t2 <- system.time(s <- step(m0, scope = scope, direction = "forward", trace = 0))[["elapsed"]]
cat("R_ADD1", t1, "\n")
cat("R_STEP", t2, length(coef(s)) - 1, "\n")
