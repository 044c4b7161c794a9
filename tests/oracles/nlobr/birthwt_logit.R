# Oracle of the optimizer bridge's logistic-regression tests: MASS::birthwt (189 births), the
# binary target low on age, lwt, race (two indicators, reference 1), smoke, ptl, ht and ui.
# Writes the data (birthwt.csv) and glm's estimates, -2 log-likelihood and the observed
# information at the estimates (birthwt_glm.csv), every number with 17 significant digits.
# Run from this directory: Rscript birthwt_logit.R
suppressMessages(library(MASS))
d <- birthwt
d$race2 <- as.integer(d$race == 2)
d$race3 <- as.integer(d$race == 3)
cols <- c("low", "age", "lwt", "race2", "race3", "smoke", "ptl", "ht", "ui")
write.csv(d[, cols], "birthwt.csv", row.names = FALSE)

fit <- glm(low ~ age + lwt + race2 + race3 + smoke + ptl + ht + ui, family = binomial, data = d,
           control = glm.control(epsilon = 1e-14, maxit = 100))
b <- coef(fit)
X <- model.matrix(fit)
p <- fitted(fit)
info <- t(X) %*% (X * (p * (1 - p)))   # the observed information of the logit link
out <- data.frame(name = c(names(b), "minus2loglik"),
                  value = c(unname(b), -2 * as.numeric(logLik(fit))))
out$value <- formatC(out$value, digits = 17, format = "g")
write.csv(out, "birthwt_glm.csv", row.names = FALSE, quote = FALSE)
se <- sqrt(diag(solve(info)))
write.csv(data.frame(name = names(b), stderr = formatC(se, digits = 17, format = "g")),
          "birthwt_stderr.csv", row.names = FALSE, quote = FALSE)
