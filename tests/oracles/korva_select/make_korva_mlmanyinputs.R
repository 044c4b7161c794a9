# Reference values of a binary-logit forward selection over many candidate inputs, rebuilt step
# by step from R's add1(glm, test = "Rao") (the candidate with the smallest p-value enters while
# p < SLENTRY, ties to the earlier input).
#
#   Rscript tests/oracles/korva_select/make_korva_mlmanyinputs.R   (from the repository root)
#
# The data are made by a formula that the test repeats (so that no data file is kept): n = 400
# rows of P = 240 inputs x1..x240, the class inputs c1 (levels a, b, c) and c2 (a, b, c, d), and
# the target y ("e" the event, "n"), from the Park-Miller sequence s(k+1) = 16807 s(k) mod
# (2^31 - 1), s(0) = 20261217, read row by row: x1..x240, then c1, c2, then the noise e of the
# row. Each draw s gives (floor(s / 32768) - 32768) / 4096 (exact binary fractions in [-8, 8));
# the class inputs take level floor(s / 32768) mod 3 (mod 4) of their draws. y is "e" when
# 0.5 (x1 + ... + x8) + 4 [c1 = a] - 4 [c1 = b] + e > 0 (exact too), else "n".
# Writes mlmany_path.csv beside this script:
#   kind  cand   a candidate's score chi-square at steps 0, 1, 2 and at the last step's model
#                (step the one the test is made for, effect, df, chi-square, p)
#         enter  the step's entered input (step, effect, df, chi-square, p)
#         est    the last model's estimates (effect = the parameter, "c1=a" for a class input's
#                level under the effect coding, v1 the estimate)
#         chi2   the score chi-squares of every candidate at every step's model summed (step,
#                "", tests, their sum, 0): the test compares the sum over its EffectToEnter tables
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))
n <- 400; P <- 240; slentry <- 0.01
m <- 2147483647
k <- P + 3
draws <- numeric(n * k); lev <- numeric(n * k)
s <- 20261217
for (i in seq_along(draws)) {
  s <- (16807 * s) %% m
  draws[i] <- (floor(s / 32768) - 32768) / 4096
  lev[i] <- floor(s / 32768)
}
D <- matrix(draws, n, k, byrow = TRUE)
L <- matrix(lev, n, k, byrow = TRUE)
X <- D[, 1:P]; colnames(X) <- paste0("x", 1:P)
c1 <- c("a", "b", "c")[L[, P + 1] %% 3 + 1]
c2 <- c("a", "b", "c", "d")[L[, P + 2] %% 4 + 1]
eta <- 0.5 * rowSums(X[, 1:8]) + 4 * (c1 == "a") - 4 * (c1 == "b") + D[, P + 3]
y <- as.numeric(eta > 0)
# The class levels in KORVA's order for these data (by descending frequency: c1 c, b, a), the
# last one dropped by the effect coding.
byfreq <- function(v) factor(v, levels = names(sort(table(v), decreasing = TRUE)))
d <- data.frame(y = y, X, c1 = byfreq(c1), c2 = byfreq(c2))
contrasts(d$c1) <- contr.sum(3); contrasts(d$c2) <- contr.sum(4)
vars <- c(colnames(X), "c1", "c2")
out <- data.frame(kind = character(0), step = integer(0), effect = character(0), df = numeric(0),
                  v1 = numeric(0), v2 = numeric(0), stringsAsFactors = FALSE)
add <- function(kind, step, effect, df, v1, v2) out[nrow(out) + 1, ] <<- list(kind, step, effect, df, v1, v2)
upper <- as.formula(paste("~", paste(vars, collapse = " + ")))
ctl <- glm.control(epsilon = 1e-14, maxit = 100)
inmodel <- character(0); step <- 0
fit <- glm(y ~ 1, family = binomial, data = d, control = ctl)
repeat {
  cand <- setdiff(vars, inmodel)
  if (length(cand) == 0) break
  a <- add1(fit, scope = upper, test = "Rao")
  a <- a[-1, ]
  p <- a[["Pr(>Chi)"]]
  add("chi2", step, "", nrow(a), sum(a[["Rao score"]]), 0)
  if (step <= 2)
    for (i in seq_len(nrow(a))) add("cand", step, rownames(a)[i], a$Df[i], a[["Rao score"]][i], p[i])
  best <- which(p == min(p, na.rm = TRUE))[1]
  if (!(p[best] < slentry)) break
  e <- rownames(a)[best]
  step <- step + 1
  add("enter", step, e, a$Df[best], a[["Rao score"]][best], p[best])
  inmodel <- vars[vars %in% c(inmodel, e)]
  fit <- glm(as.formula(paste("y ~", paste(inmodel, collapse = " + "))), family = binomial, data = d,
             control = ctl)
}
if (step > 2)
  for (i in seq_len(nrow(a))) add("cand", step, rownames(a)[i], a$Df[i], a[["Rao score"]][i], p[i])
cf <- coef(fit)
pname <- function(nm) {
  for (v in c("c1", "c2")) {
    lv <- levels(d[[v]])
    for (j in seq_len(length(lv) - 1)) if (nm == paste0(v, j)) return(paste0(v, "=", lv[j]))
  }
  if (nm == "(Intercept)") "Intercept" else nm
}
for (i in seq_along(cf)) add("est", step, pname(names(cf)[i]), 1, cf[[i]], 0)
out$v3 <- ""
for (v in c("df", "v1", "v2")) out[[v]] <- sprintf("%.17g", out[[v]])
write.csv(out, file.path(here, "mlmany_path.csv"), row.names = FALSE, quote = FALSE)
cat("steps:", step, " entered:", inmodel, "\n")
