# Fixtures of tests/korva_e2e/huge_test.cpp and tests/korva_ml/separation_test.cpp from R's MASS
# data sets: cats (least squares with one body weight made very large) and quine (a binary and a
# nominal target separated within a level of Lrn, and models that are not separated).
# Run from this directory: Rscript make_mass.R
library(MASS)
library(nnet)
options(digits = 17)

write.csv(cats, "cats.csv", row.names = FALSE, quote = FALSE)
q <- quine
q$f3 <- ifelse(q$Age == "F3", "yes", "no")
write.csv(q, "quine.csv", row.names = FALSE, quote = FALSE)

rows <- list()
add <- function(fit, kind, key, v1, v2 = NA) {
  rows[[length(rows) + 1]] <<- data.frame(fit = fit, kind = kind, key = key, v1 = v1, v2 = v2)
}

# Least squares with the first cat's body weight 1e150: its square (1e300) is still a double, and
# R's QR fits it; the column then holds that one observation alone. Sex under the effect coding
# of the procedure's default (its last level M the reference, R's contr.sum: Sex1 is F).
options(contrasts = c("contr.sum", "contr.poly"))
d <- cats
d$Bwt[1] <- 1e150
m <- lm(Hwt ~ Bwt + Sex, data = d)
co <- summary(m)$coefficients
for (i in seq_len(nrow(co))) add("cats150", "est", rownames(co)[i], co[i, 1], co[i, 2])
add("cats150", "fit", "rmse", summary(m)$sigma)
# 1e200 and 1e300: the squares overflow; R's lm still returns estimates, but its standard error of
# Bwt is 0 and its t value -Inf (the covariance overflows).
for (v in c(1e200, 1e300)) {
  d$Bwt[1] <- v
  co <- summary(lm(Hwt ~ Bwt + Sex, data = d))$coefficients
  add(sprintf("cats%g", v), "se", "Bwt", co["Bwt", 2], co["Bwt", 3])
}

options(contrasts = c("contr.treatment", "contr.poly"))

# Separation within a level: the observations of each Lrn level by target level (a zero cell),
# and R's estimate and standard error of the Lrn parameter that runs off.
tab <- table(q$Lrn, q$f3)
for (l in rownames(tab)) for (t in colnames(tab)) add("binary", "count", paste(l, t, sep = ":"), tab[l, t])
# R's own signal: glm warns that fitted probabilities are numerically 0 or 1 (v1 = 1).
warned <- 0
g <- withCallingHandlers(
  glm(I(f3 == "yes") ~ Days + Lrn, family = binomial, data = q, control = glm.control(epsilon = 1e-14, maxit = 100)),
  warning = function(w) {
    if (grepl("fitted probabilities numerically 0 or 1", conditionMessage(w))) warned <<- 1
    invokeRestart("muffleWarning")
  })
co <- summary(g)$coefficients
add("binary", "runoff", "LrnSL", co["LrnSL", 1], co["LrnSL", 2])
add("binary", "rwarning", "glm", warned)
tab <- table(q$Lrn, q$Age)
for (l in rownames(tab)) for (t in colnames(tab)) add("nominal", "count", paste(l, t, sep = ":"), tab[l, t])
mn <- multinom(Age ~ Days + Sex + Eth + Lrn + Days:Sex, data = q, maxit = 1000, reltol = 1e-14, trace = FALSE)
add("nominal", "runoff", "F3:LrnSL", coef(mn)["F3", "LrnSL"], summary(mn)$standard.errors["F3", "LrnSL"])
# The same empty cell does not separate a cumulative model: the slow learners are neither all in
# the lowest nor all in the highest age group, and polr's estimate of LrnSL is finite.
po <- polr(Age ~ Days + Lrn + Eth, data = q, Hess = TRUE)
add("ordinal", "finite", "LrnSL", coef(po)["LrnSL"], sqrt(diag(solve(po$Hessian)))["LrnSL"])

# Models that are not separated, in the parametrization of the procedure's defaults: effect coding
# of Sex (its last level M the reference, R's contr.sum), the probability of the first level of f3
# ("no") modelled, and the last level of Age (F3) the reference of the nominal target.
options(contrasts = c("contr.sum", "contr.poly"))
g <- glm(I(f3 == "no") ~ Days + Sex, family = binomial, data = q, control = glm.control(epsilon = 1e-14))
co <- summary(g)$coefficients
for (i in seq_len(nrow(co))) add("binary_ok", "est", rownames(co)[i], co[i, 1], co[i, 2])
q$AgeF3 <- relevel(q$Age, ref = "F3")
mn <- multinom(AgeF3 ~ Days + Sex, data = q, maxit = 1000, reltol = 1e-14, trace = FALSE)
cf <- coef(mn)
se <- summary(mn)$standard.errors
for (r in rownames(cf)) for (c in colnames(cf)) add("nominal_ok", "est", paste(r, c, sep = ":"), cf[r, c], se[r, c])

write.csv(do.call(rbind, rows), "expected_mass.csv", row.names = FALSE, quote = FALSE)
