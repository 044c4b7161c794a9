# A class input of 450 levels (order of the crossproducts above 400, so the full-model sweep and
# the class effect's F test go through the panel sweep) next to one interval input, fitted by R's
# lm with sum-to-zero (effect) coding, the last level the reference as KORVA's default.
#   Rscript make_manylevels.R   (in this folder: writes manylevels.csv and the three fixtures)
set.seed(37)
L <- 450; n <- 2400
ix <- c(0:(L - 1), sample(0:(L - 1), n - L, TRUE))
lev <- sprintf("L%03d", ix)
x1 <- round(rnorm(n), 4)
eff <- rnorm(L)
y <- round(3 + eff[ix + 1] + 0.7 * x1 + rnorm(n), 4)
d <- data.frame(y = y, c = lev, x1 = x1)
write.csv(d, "manylevels.csv", row.names = FALSE, quote = FALSE)
d$c <- factor(d$c)
f <- lm(y ~ c + x1, data = d, contrasts = list(c = "contr.sum"))
s <- summary(f)$coefficients
write.csv(data.frame(name = rownames(s), estimate = sprintf("%.15g", s[, 1]), stderr = sprintf("%.15g", s[, 2])),
          "coef_manylevels.csv", row.names = FALSE, quote = FALSE)
a <- drop1(f, test = "F")
write.csv(data.frame(effect = c("c", "x1"), df = a$Df[2:3], f = sprintf("%.15g", a$`F value`[2:3])),
          "type3_manylevels.csv", row.names = FALSE, quote = FALSE)
write.csv(data.frame(sse = sprintf("%.15g", sum(resid(f)^2)), dfe = f$df.residual),
          "fit_manylevels.csv", row.names = FALSE, quote = FALSE)
