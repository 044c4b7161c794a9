# Reference values of a least-squares forward selection over many candidate inputs, rebuilt step
# by step from R's add1(lm, test = "F") (the candidate with the smallest p-value enters while
# p < SLENTRY, ties to the earlier input).
#
#   Rscript tests/oracles/korva_select/make_korva_manyinputs.R   (from the repository root)
#
# The data are made by a formula that the test repeats (so that no data file is kept): n = 400
# rows of P = 300 inputs x1..x300 and y, from the Park-Miller sequence s(k+1) = 16807 s(k)
# mod (2^31 - 1), s(0) = 20261216, read row by row (x1..x300, then the noise e of the row):
# each draw s gives (floor(s / 32768) - 32768) / 4096 (exact binary fractions); y = 1 + 0.5
# (x1 + ... + x10) + e, exact too.
# Writes manyinputs_path.csv beside this script:
#   kind  enter  the step's entered input (step, effect, df, F, p)
#         crit   the model after the step (step, "", parameters, SSE, R-square)
#         est    the last model's estimates (effect = R's coefficient name, v1 the estimate)
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))
n <- 400; P <- 300; slentry <- 0.05
m <- 2147483647
draws <- numeric(n * (P + 1))
s <- 20261216
for (k in seq_along(draws)) {
  s <- (16807 * s) %% m
  draws[k] <- (floor(s / 32768) - 32768) / 4096
}
D <- matrix(draws, n, P + 1, byrow = TRUE)
X <- D[, 1:P]; colnames(X) <- paste0("x", 1:P)
y <- 1 + 0.5 * rowSums(X[, 1:10]) + D[, P + 1]
d <- data.frame(y = y, X)
vars <- colnames(X)
out <- data.frame(kind = character(0), step = integer(0), effect = character(0), df = numeric(0),
                  v1 = numeric(0), v2 = numeric(0), stringsAsFactors = FALSE)
add <- function(kind, step, effect, df, v1, v2) out[nrow(out) + 1, ] <<- list(kind, step, effect, df, v1, v2)
upper <- as.formula(paste("~", paste(vars, collapse = " + ")))
inmodel <- character(0); step <- 0
fit <- lm(y ~ 1, data = d)
add("crit", 0, "", 1, deviance(fit), 0)
repeat {
  cand <- setdiff(vars, inmodel)
  if (length(cand) == 0) break
  a <- add1(fit, scope = upper, test = "F")
  a <- a[-1, ]
  p <- a[["Pr(>F)"]]
  if (all(is.na(p))) break
  best <- which(p == min(p, na.rm = TRUE))[1]
  if (!(p[best] < slentry)) break
  e <- rownames(a)[best]
  step <- step + 1
  add("enter", step, e, a$Df[best], a[["F value"]][best], p[best])
  inmodel <- vars[vars %in% c(inmodel, e)]
  fit <- lm(as.formula(paste("y ~", paste(inmodel, collapse = " + "))), data = d)
  add("crit", step, "", length(coef(fit)), deviance(fit), summary(fit)$r.squared)
}
cf <- coef(fit)
for (i in seq_along(cf)) add("est", step, names(cf)[i], 1, cf[[i]], 0)
out$v3 <- ""
for (v in c("df", "v1", "v2")) out[[v]] <- sprintf("%.17g", out[[v]])
write.csv(out, file.path(here, "manyinputs_path.csv"), row.names = FALSE, quote = FALSE)
cat("steps:", step, "\n")
