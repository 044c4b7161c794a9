# Reference values of the one-pass leave-one-out criteria (CHOOSE=XERROR and XMISC) of a binary
# logit model whose training data have unusable inputs: mlbw.csv (make_korva_mlselect.R) with lwt
# missing for every 7th birth and ptl for every 11th.
#
#   Rscript tests/oracles/korva_select/make_korva_xvmiss.R   (from the repository root)
#
# The fit uses the complete observations only. Per model, every observation of the training data
# is predicted:
#   - a complete one at the one-step leave-one-out predictor eta - h (e - p) / (1 - h p (1 - p)),
#     h = x'Vx, e = 1 for the event "no" (as make_korva_mlselect.R);
#   - one whose missing input is not in the model (it was not in the fit) at its fitted eta;
#   - one whose missing input is in the model as the most frequent level of the fit's
#     observations ("no"): -log of that level's share adds to the error.
# The misclassified share counts every observation.
#
# Writes, beside this script:
#   xvmiss.csv         the data (id, low, age, lwt, ptl)
#   mlpath_xvmiss.csv  rows (kind, step, effect, df, v1): xerr and xmisc of the model after each
#                      step of the forward path age, lwt, ptl (entered in that order)
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))
out <- function(f) file.path(here, f)
fmt <- function(x) ifelse(is.na(x), "", trimws(formatC(x, digits = 17, format = "g")))

d <- read.csv(out("mlbw.csv"), stringsAsFactors = FALSE)[, c("id", "low", "age", "lwt", "ptl")]
d$lwt[d$id %% 7 == 0] <- NA
d$ptl[d$id %% 11 == 0] <- NA
write.csv(d, out("xvmiss.csv"), row.names = FALSE, quote = FALSE, na = "")
d$yno <- as.numeric(d$low == "no")
cc <- complete.cases(d[, c("age", "lwt", "ptl")])
ctl <- glm.control(epsilon = 1e-14, maxit = 100)

rows <- list()
add <- function(...) rows[[length(rows) + 1]] <<- c(...)
models <- list(character(0), "age", c("age", "lwt"), c("age", "lwt", "ptl"))
for (s in seq_along(models)) {
  m <- models[[s]]
  f <- as.formula(paste("yno ~", if (length(m)) paste(m, collapse = " + ") else "1"))
  fit <- glm(f, family = binomial, data = d[cc, ], control = ctl)
  X <- model.matrix(fit); V <- vcov(fit)
  eta <- drop(X %*% coef(fit)); pr <- plogis(eta); e <- d$yno[cc]; h <- rowSums((X %*% V) * X)
  loo <- eta - h * (e - pr) / (1 - h * pr * (1 - pr))
  # Every observation: its predictor (NA when a model input is missing).
  etaall <- rep(NA_real_, nrow(d))
  etaall[cc] <- loo
  usable <- !cc & complete.cases(d[, m, drop = FALSE])
  if (any(usable)) {
    Xu <- model.matrix(delete.response(terms(fit)), d[usable, , drop = FALSE])
    etaall[usable] <- drop(Xu %*% coef(fit))
  }
  top <- if (mean(e) >= 0.5) 1 else 0
  share <- max(mean(e), 1 - mean(e))
  err <- ifelse(is.na(etaall), -log(share),
                ifelse(d$yno == 1, -plogis(etaall, log.p = TRUE), -plogis(etaall, lower.tail = FALSE, log.p = TRUE)))
  pred <- ifelse(is.na(etaall), top, as.numeric(plogis(etaall) > 0.5))
  add("xerr", s - 1, "", "", fmt(sum(err)))
  add("xmisc", s - 1, "", "", fmt(mean(pred != d$yno)))
}
m <- do.call(rbind, lapply(rows, function(r) c(r, rep("", 7 - length(r)))))
colnames(m) <- c("kind", "step", "effect", "df", "v1", "v2", "v3")
write.csv(m, out("mlpath_xvmiss.csv"), row.names = FALSE, quote = FALSE)
