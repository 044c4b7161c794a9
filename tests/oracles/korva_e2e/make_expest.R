# A binary target whose slope is above 6.91, so that its exponentiated estimate (ExpEst and the
# odds ratio) is above exp(6.91), about 1002: the listing shows 999 there and the JSON the value.
# R's glm (epsilon 1e-15) gives the estimates; exp() of them is what the JSON must carry.
# Run: Rscript make_expest.R (writes expest.csv and expest_expected.csv).
set.seed(3)
n <- 300
x <- runif(n, -1, 1)
y <- rbinom(n, 1, plogis(0.5 + 12 * x))
d <- data.frame(x = x, y = ifelse(y == 1, "yes", "no"))
write.csv(d, "expest.csv", row.names = FALSE)
f <- glm(I(y == "yes") ~ x, family = binomial, data = d, control = glm.control(epsilon = 1e-15, maxit = 100))
out <- data.frame(parameter = c("Intercept", "x"), estimate = sprintf("%.17g", coef(f)),
                  expest = sprintf("%.17g", exp(coef(f))))
write.csv(out, "expest_expected.csv", row.names = FALSE, quote = FALSE)
