# Posterior probabilities of the categorical models from fixed intercepts and linear predictors,
# by link: cumulative logit, probit and complementary log-log (ordinal and binary targets) and the
# generalized logit (nominal targets, the last level the reference). Writes post.csv: one row per
# case and linear predictor with the probabilities p0.. of every level.
options(digits = 17)
lp <- c(-40, -3.2, -0.5, 0, 0.7, 2.5, 35)
cases <- list(
  list(id = "binary-logit", link = "logit", c = c(0.5162367890564995)),
  list(id = "ordinal-logit", link = "logit", c = c(-1.25, 0.3, 2.125)),
  list(id = "ordinal-probit", link = "probit", c = c(-1.25, 0.3, 2.125)),
  list(id = "ordinal-cloglog", link = "cloglog", c = c(-0.75, 0.6)),
  list(id = "nominal", link = "glogit", c = c(0.4, -1.1))
)
inv <- list(logit = plogis, probit = pnorm, cloglog = function(x) -expm1(-exp(x)))
rows <- list()
for (cs in cases) {
  k <- length(cs$c) + 1
  for (x in lp) {
    if (cs$link == "glogit") {
      # Two linear predictors per observation: lp for the first function, -lp/2 for the second.
      eta <- cs$c + c(x, -x / 2)
      e <- exp(c(eta, 0) - max(c(eta, 0)))
      p <- e / sum(e)
      lp1 <- -x / 2
    } else {
      cum <- inv[[cs$link]](cs$c + x)
      p <- diff(c(0, cum, 1))
      lp1 <- NA
    }
    rows[[length(rows) + 1]] <- data.frame(id = cs$id, k = k, lp0 = x, lp1 = lp1,
      p0 = p[1], p1 = p[2], p2 = if (k > 2) p[3] else NA, p3 = if (k > 3) p[4] else NA)
  }
}
out <- do.call(rbind, rows)
for (v in c("lp0", "lp1", "p0", "p1", "p2", "p3"))
  out[[v]] <- ifelse(is.na(out[[v]]), "", sprintf("%.17g", out[[v]]))
write.csv(out, "post.csv", row.names = FALSE, na = "", quote = FALSE)
