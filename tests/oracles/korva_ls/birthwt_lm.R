# Reference values of the least-squares fit on MASS::birthwt (bwt, the birth weight in grams, as an
# interval target), written as CSV fixtures for the tests of the least-squares fit:
#   birthwt.csv            the data, with a frequency variable f (1 + row number mod 3)
#   X_<model>.csv          the design rows (intercept first, then the columns of each effect in
#                          the order of the MODEL statement) and the response bwt
#   coef_<model>.csv       per design column: estimate, standard error, t value, p-value (NA for an
#                          aliased column), in the column order of X
#   fit_<model>.csv        key-value pairs of the fit (n, DF, sums of squares, F, R-square, criteria)
#   type3_<model>.csv      per effect: DF, sum of squares, F value, p-value of the Type 3 test
#   obs_<model>.csv        per row of birthwt.csv: fitted value, residual, rstandard, rstudent, hat
#   cov_<model>.csv        the covariance matrix of the estimates (estimated columns only)
# Models: main_effect and main_glm (race smoke ht ui as classes, age lwt), inter_effect and
# inter_glm (race|smoke and age*race added), freq (main_effect with f as a frequency: the rows are
# repeated f times, so that the degrees of freedom count frequencies), noint (no intercept).
# CODING=EFFECT is R's contr.sum (the last level is the reference); CODING=GLM is one indicator per
# level (R aliases the last one, as the sweep does).
# Run from this directory: Rscript birthwt_lm.R
suppressMessages({library(MASS); library(car)})
options(digits = 17)
d <- birthwt
d$f <- 1 + (seq_len(nrow(d)) %% 3)
write.csv(d, "birthwt.csv", row.names = FALSE)

fac <- function(x) factor(x, levels = sort(unique(x)))
g <- data.frame(bwt = d$bwt, race = fac(d$race), smoke = fac(d$smoke), ht = fac(d$ht), ui = fac(d$ui),
                age = d$age, lwt = d$lwt, f = d$f)

# Design columns of one effect under a coding: "sum" (effect) or "full" (GLM indicators).
cols <- function(term, data, coding) {
  vars <- strsplit(term, ":", fixed = TRUE)[[1]]
  m <- matrix(1, nrow(data), 1); nm <- ""
  for (v in vars) {
    x <- data[[v]]
    if (is.factor(x)) {
      k <- nlevels(x)
      if (coding == "sum") {
        b <- contr.sum(k)[as.integer(x), , drop = FALSE]; cn <- paste0(v, levels(x)[1:(k - 1)])
      } else {
        b <- diag(k)[as.integer(x), , drop = FALSE]; cn <- paste0(v, levels(x))
      }
    } else {
      b <- matrix(x, ncol = 1); cn <- v
    }
    # Crossing: earlier members vary slowest (the design's column order).
    out <- NULL; on <- NULL
    for (i in seq_len(ncol(m))) for (j in seq_len(ncol(b))) {
      out <- cbind(out, m[, i] * b[, j])
      on <- c(on, if (nm[i] == "") cn[j] else paste0(nm[i], ":", cn[j]))
    }
    m <- out; nm <- on
  }
  colnames(m) <- nm
  m
}

design <- function(terms, data, coding, intercept = TRUE) {
  X <- if (intercept) matrix(1, nrow(data), 1, dimnames = list(NULL, "Intercept")) else NULL
  assign <- if (intercept) 0L else integer(0)
  for (t in seq_along(terms)) {
    m <- cols(terms[t], data, coding)
    X <- cbind(X, m); assign <- c(assign, rep(t, ncol(m)))
  }
  list(X = X, assign = assign)
}

emit <- function(id, terms, coding, data, w = NULL, intercept = TRUE, type3 = TRUE) {
  ds <- design(terms, data, coding, intercept)
  X <- ds$X; y <- data$bwt
  write.csv(data.frame(X, bwt = y, check.names = FALSE), paste0("X_", id, ".csv"), row.names = FALSE)
  # Frequency semantics: every row counted w times.
  rows <- if (is.null(w)) seq_len(nrow(X)) else rep(seq_len(nrow(X)), w)
  Xe <- X[rows, , drop = FALSE]; ye <- y[rows]
  fit <- lm(ye ~ 0 + Xe)
  cf <- summary(fit)$coefficients
  est <- coef(fit)
  names(est) <- colnames(X)
  out <- data.frame(column = colnames(X), estimate = NA_real_, stderr = NA_real_, t = NA_real_, p = NA_real_)
  ok <- !is.na(est)
  out$estimate[ok] <- cf[, 1]; out$stderr[ok] <- cf[, 2]; out$t[ok] <- cf[, 3]; out$p[ok] <- cf[, 4]
  write.csv(out, paste0("coef_", id, ".csv"), row.names = FALSE)
  V <- vcov(fit)
  V <- V[ok, ok, drop = FALSE]
  dimnames(V) <- list(colnames(X)[ok], colnames(X)[ok])
  write.csv(V, paste0("cov_", id, ".csv"))
  n <- length(ye); p <- fit$rank; sse <- sum(residuals(fit)^2); dfe <- n - p
  tss <- if (intercept) sum((ye - mean(ye))^2) else sum(ye^2)
  dft <- if (intercept) n - 1 else n
  dfm <- dft - dfe; ssm <- tss - sse; mse <- sse / dfe
  L <- n * log(sse / n); q <- n * mse / sse
  kv <- c(n = n, rank = p, dfe = dfe, dft = dft, dfm = dfm, sse = sse, tss = tss, ssm = ssm, mse = mse,
          msm = ssm / dfm, fmodel = (ssm / dfm) / mse, pmodel = pf((ssm / dfm) / mse, dfm, dfe, lower.tail = FALSE),
          rsq = 1 - sse / tss, adjrsq = 1 - dft * (sse / tss) / dfe, rmse = sqrt(mse),
          aic = extractAIC(fit)[2], sbc = extractAIC(fit, k = log(n))[2], cp = sse / mse - n + 2 * p,
          bic = 2 * q * ((p + 2) - q) + L, ymean = mean(ye))
  write.csv(data.frame(key = names(kv), value = unname(kv)), paste0("fit_", id, ".csv"), row.names = FALSE)
  if (type3) {
    # Type 3: the Wald F of each effect's columns (car::Anova type 3 on the sum-coded fit, which
    # GLM-coded Type 3 hypotheses reproduce).
    sd <- design(terms, data, "sum", intercept)
    Xs <- sd$X[rows, , drop = FALSE]
    fs <- lm(ye ~ 0 + Xs)
    b <- coef(fs); V <- vcov(fs) / summary(fs)$sigma^2
    t3 <- NULL
    for (t in seq_along(terms)) {
      j <- which(sd$assign == t)
      ss <- drop(t(b[j]) %*% solve(V[j, j, drop = FALSE]) %*% b[j])
      F <- ss / length(j) / mse
      t3 <- rbind(t3, data.frame(effect = terms[t], df = length(j), ss = ss, F = F,
                                 p = pf(F, length(j), dfe, lower.tail = FALSE)))
    }
    write.csv(t3, paste0("type3_", id, ".csv"), row.names = FALSE)
  }
  # Per row of the data: the statistics of one of its copies.
  first <- match(seq_len(nrow(X)), rows)
  h <- hatvalues(fit)[first]
  obs <- data.frame(fitted = fitted(fit)[first], resid = residuals(fit)[first],
                    rstandard = rstandard(fit)[first], rstudent = rstudent(fit)[first], hat = h)
  write.csv(obs, paste0("obs_", id, ".csv"), row.names = FALSE)
  invisible(fit)
}

main <- c("race", "smoke", "ht", "ui", "age", "lwt")
inter <- c("race", "smoke", "race:smoke", "age", "age:race", "lwt")
emit("main_effect", main, "sum", g)
emit("main_glm", main, "full", g)
emit("inter_effect", inter, "sum", g)
emit("inter_glm", inter, "full", g)
emit("freq", main, "sum", g, w = g$f)
g$smokenum <- as.numeric(as.character(g$smoke))
emit("noint", c("age", "lwt", "smokenum"), "sum", g, intercept = FALSE, type3 = FALSE)

# Cross-checks of the Type 3 columns against R's own tests under contr.sum.
options(contrasts = c("contr.sum", "contr.poly"))
m1 <- lm(bwt ~ race + smoke + ht + ui + age + lwt, data = g)
d1 <- drop1(m1, test = "F")
t3 <- read.csv("type3_main_effect.csv")
stopifnot(isTRUE(all.equal(t3$F, d1[["F value"]][-1], tolerance = 1e-10)))
m2 <- lm(bwt ~ race + smoke + race:smoke + age + age:race + lwt, data = g)
a2 <- Anova(m2, type = 3)
t3 <- read.csv("type3_inter_effect.csv")
stopifnot(isTRUE(all.equal(t3$F, a2[c("race", "smoke", "race:smoke", "age", "race:age", "lwt"), "F value"],
                           tolerance = 1e-10)))
