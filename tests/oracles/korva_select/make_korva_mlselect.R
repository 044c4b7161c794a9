# Reference values of the KORVA effect-selection tests of likelihood models: forward, backward and
# stepwise selection of binary logit models of MASS::birthwt's low birth weight, rebuilt step by
# step: the entry tests are R's add1(glm, test = "Rao") at each step's model, the removal tests
# the Wald chi-squares b' V^-1 b of each effect with V the inverse of the observed information
# (computed here; drop1's likelihood-ratio test is not the Wald test).
#
#   Rscript tests/oracles/korva_select/make_korva_mlselect.R   (from the repository root)
#
# Writes, beside this script:
#   mlbw.csv        MASS::birthwt: id, grp (ftv > 0), low ("no" / "yes", the event "no" the first
#                   level), bwc (bwt < 2500 c1, < 3000 c2, else c3), age lwt race smoke ptl ht ui ftv,
#                   and fw, a frequency (1, 2, 3 by id)
#   mlpath_lsxmisc.csv  low fitted by least squares (its level index 0 / 1) with frequency fw, the
#                   effects entered in the MODEL order: per step the leave-one-out
#                   misclassification rate (xmisc rows), the prediction y - r / (1 - h) rounded
#                   to the nearest level, h the frequency-weighted leverage (R's hatvalues of the
#                   fit weighted by fw: leaving an observation out leaves out all its copies)
#   mlbwv.csv       validation data: 120 observations of mlbw.csv drawn with replacement
#   mlpath_<id>.csv one row per candidate test and per step (kinds as in make_korva_select.R):
#                   cand  / rcand  a candidate's score / Wald chi-square (step, effect, df, chi, p)
#                   enter / remove the step's effect (step, effect, df, chi, p)
#                   crit   the model after the step (step, "", parameters, AIC, SBC, -2 log L)
#                   xerr   the model after the step: the one-step leave-one-out error (the sum of
#                          -log P(observed level) at eta_(-i) = eta - h (e - p) / (1 - h p (1 - p)),
#                          h = x'Vx, e = 1 for the event), then the error of true leave-one-out
#                          refits (step, "", "", one-step, refit)
#                   xmisc  the share misclassified by the one-step predictions (step, "", "", share)
#                   (fwd_gA and fwd_gB: the forward path in each BY group of grp, measured on
#                   the whole validation data)
#                   vcrit  (forward paths only) the model after the step on the validation data
#                          mlbwv.csv: (step, "", "", -2 log L, misclassified share) as _VERR_ and
#                          _VMISC_ (the into level is "yes" only when its probability is larger by
#                          more than 1e-8)
#                   dec    (forward paths only) the decisions' totals of the model after the step:
#                          (step, "profit" or "loss", "", training, validation, one-step
#                          leave-one-out) for the profit matrix no = (-5, 1, 2), yes = (40, 12, -30)
#                          and the loss matrix no = (0, 6), yes = (10, 1), and ("revenue") the
#                          revenues no = (20, 10), yes = (90, 35) less the costs 30 and age / 5 of
#                          the two decisions; each observation takes the decision of the largest
#                          expected profit (smallest expected loss) from its posteriors
#                          [P(no), P(yes)] (at eta_(-i) for the leave-one-out total) and adds the
#                          matrix entry of its observed level, less the decision's cost
#                   chosen the step CHOOSE=AIC, SBC, XERROR or XMISC picks (and, on the forward
#                          paths, VERROR, VMISC, TPROFIT, TLOSS, VPROFIT, VLOSS, XPROFIT, XLOSS,
#                          TREVENUE, XREVENUE:
#                          the largest profit, the smallest loss); estAIC ... its estimates
#                   stop   the step at which nothing qualified (step, the reason)
#                   est    the last model's estimates (effect = R's coefficient name)
# The one-step approximation against the refits (the xerr rows of mlpath_fwd hold both): on these
# 189 observations they agree within 1.2e-3 relative (1.5e-5 for the intercept-only model, 1.1e-3
# from step 3 on), the one-step error always the smaller: one Newton step from the full fit
# undershoots the move of the estimates when an observation is left out.
# The estimates are those of the event "no" with effect coding (sum-to-zero, the last level
# dropped), as KORVA parameterizes them.
suppressPackageStartupMessages(library(MASS))
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))
out <- function(f) file.path(here, f)
source(out("selloop.R"))
fmt <- function(x) ifelse(is.na(x), "", trimws(formatC(x, digits = 17, format = "g")))

bw <- MASS::birthwt
bw$race <- factor(c("white", "black", "other")[bw$race], levels = c("black", "other", "white"))
bw$smoke <- factor(ifelse(bw$smoke == 1, "yes", "no"), levels = c("no", "yes"))
bw$low <- factor(ifelse(bw$low == 1, "yes", "no"), levels = c("no", "yes"))
bw$bwc <- factor(ifelse(bw$bwt < 2500, "c1", ifelse(bw$bwt < 3000, "c2", "c3")), levels = c("c1", "c2", "c3"))
bw$grp <- ifelse(bw$ftv > 0, "B", "A")
bw$id <- seq_len(nrow(bw))
bw$fw <- c(1, 2, 3)[bw$id %% 3 + 1]
bw <- bw[order(bw$grp, bw$id), c("id", "grp", "low", "bwc", "age", "lwt", "race", "smoke", "ptl", "ht", "ui", "ftv", "fw")]
write.csv(bw, out("mlbw.csv"), row.names = FALSE, quote = FALSE)
bw$yno <- as.numeric(bw$low == "no")
# Validation data: 120 observations drawn with replacement from the same births.
set.seed(20261215)
bwv <- bw[sort(sample(nrow(bw), 120, replace = TRUE)), ]
write.csv(bwv[, c("id", "grp", "low", "bwc", "age", "lwt", "race", "smoke", "ptl", "ht", "ui", "ftv", "fw")],
          out("mlbwv.csv"), row.names = FALSE, quote = FALSE)
Mprofit <- rbind(no = c(-5, 1, 2), yes = c(40, 12, -30))
Mloss <- rbind(no = c(0, 6), yes = c(10, 1))
# The total consequence of deciding each observation on its posteriors [P(no), P(yes)].
# Revenues with an investment cost per decision: 30 and cv = age / 5.
Mrevenue <- rbind(no = c(20, 10), yes = c(90, 35))
dectotal <- function(pno, yno, M, maximize, cost = matrix(0, length(pno), ncol(M))) {
  E <- cbind(pno, 1 - pno) %*% M - cost
  pick <- if (maximize) max.col(E, ties.method = "first") else max.col(-E, ties.method = "first")
  n <- length(pno)
  sum(M[cbind(ifelse(yno == 1, 1, 2), pick)] - cost[cbind(seq_len(n), pick)])
}

ct <- list(race = "contr.sum", smoke = "contr.sum")
ctl <- glm.control(epsilon = 1e-14, maxit = 100)
fitof <- function(d, inmodel) {
  f <- as.formula(paste("yno ~", if (length(inmodel)) paste(inmodel, collapse = " + ") else "1"))
  cts <- ct[intersect(names(ct), inmodel)]
  if (length(cts)) glm(f, family = binomial, data = d, contrasts = cts, control = ctl)
  else glm(f, family = binomial, data = d, control = ctl)
}
# The Wald chi-square of an effect's coefficients: logit's observed information is X'WX, which
# vcov() inverts.
wald <- function(fit, e) {
  a <- attr(model.matrix(fit), "assign")
  j <- which(a %in% match(e, attr(terms(fit), "term.labels")))
  b <- coef(fit)[j]; V <- vcov(fit)[j, j, drop = FALSE]
  c(length(j), drop(t(b) %*% solve(V, b)))
}

select <- function(d, effects, method, slentry = 0.05, slstay = 0.05, maxstep = NA, start = 0, brute = FALSE,
                   multiple = FALSE, extra = FALSE) {
  dv <- bwv
  parts <- function(e) strsplit(e, ":")[[1]]
  rows <- list()
  add <- function(...) rows[[length(rows) + 1]] <<- c(...)
  inmodel <- if (method == "backward") effects else effects[seq_len(start)]
  n <- nrow(d)
  fits <- list(); crits <- NULL
  crit <- function(step, fit) {
    p <- length(coef(fit)); m2 <- -2 * as.numeric(logLik(fit))
    fits[[step + 1]] <<- fit
    X <- model.matrix(fit); V <- vcov(fit); eta <- drop(X %*% coef(fit))
    pr <- plogis(eta); e <- d$yno; h <- rowSums((X %*% V) * X)
    loo <- eta - h * (e - pr) / (1 - h * pr * (1 - pr))
    xerr <- -sum(ifelse(e == 1, plogis(loo, log.p = TRUE), plogis(loo, lower.tail = FALSE, log.p = TRUE)))
    xmisc <- mean(ifelse(plogis(loo) > 0.5, 1, 0) != e)
    refit <- 0
    if (brute) for (i in seq_len(n)) {
      fi <- glm.fit(X[-i, , drop = FALSE], e[-i], family = binomial(), control = ctl)
      ei <- sum(X[i, ] * fi$coefficients)
      refit <- refit - if (e[i] == 1) plogis(ei, log.p = TRUE) else plogis(ei, lower.tail = FALSE, log.p = TRUE)
    }
    row <- c(step, p, m2 + 2 * p, m2 + p * log(n), xerr, xmisc)
    add("crit", step, "", p, fmt(m2 + 2 * p), fmt(m2 + p * log(n)), fmt(m2))
    add("xerr", step, "", "", fmt(xerr), if (brute) fmt(refit) else "", "")
    add("xmisc", step, "", "", fmt(xmisc), "", "")
    if (extra) {
      pv <- predict(fit, newdata = dv, type = "response")
      verr <- -2 * sum(ifelse(dv$yno == 1, log(pv), log(1 - pv)))
      vmisc <- mean(ifelse(1 - pv > pv + 1e-8, 0, 1) != dv$yno)
      add("vcrit", step, "", "", fmt(verr), fmt(vmisc), "")
      tot <- function(M, maximize) c(dectotal(pr, e, M, maximize), dectotal(pv, dv$yno, M, maximize),
                                     dectotal(plogis(loo), e, M, maximize))
      tp <- tot(Mprofit, TRUE); tl <- tot(Mloss, FALSE)
      cost <- function(a) cbind(rep(30, length(a)), a / 5)
      tr <- c(dectotal(pr, e, Mrevenue, TRUE, cost(d$age)), dectotal(pv, dv$yno, Mrevenue, TRUE, cost(dv$age)),
              dectotal(plogis(loo), e, Mrevenue, TRUE, cost(d$age)))
      add("dec", step, "profit", "", fmt(tp[1]), fmt(tp[2]), fmt(tp[3]))
      add("dec", step, "loss", "", fmt(tl[1]), fmt(tl[2]), fmt(tl[3]))
      add("dec", step, "revenue", "", fmt(tr[1]), fmt(tr[2]), fmt(tr[3]))
      # Profits are negated: the smallest value wins.
      row <- c(row, verr, vmisc, -tp[1], tl[1], -tp[2], tl[2], -tp[3], tl[3], -tr[1], -tr[3])
    }
    crits <<- rbind(crits, row)
  }
  fit <- fitof(d, inmodel); crit(0, fit)
  step <- 1
  entry <- function() {
    out <- setdiff(effects, inmodel)
    if (!length(out)) { add("stop", step, "all in", "", "", ""); return(NA) }
    a <- add1(fit, scope = as.formula(paste("~ . +", paste(out, collapse = " + "))), test = "Rao")
    best <- NA; bp <- 2; br <- NULL
    for (e in out) {
      # RULE=MULTIPLE: an interaction is tested together with the effects it contains that are
      # out, as one group (the score test of the larger model against the current one).
      g <- if (multiple && length(parts(e)) > 1) setdiff(parts(e), inmodel) else character(0)
      if (length(g)) {
        t <- anova(fit, fitof(d, effects[effects %in% c(inmodel, g, e)]), test = "Rao")
        row <- list(paste0("<=", e), t$Df[2], t$Rao[2], t$`Pr(>Chi)`[2])
      } else row <- list(e, a[e, "Df"], a[e, "Rao score"], a[e, "Pr(>Chi)"])
      p <- row[[4]]
      add("cand", step, gsub(":", "*", row[[1]]), row[[2]], fmt(row[[3]]), fmt(p))
      if (!is.na(p) && log(p) < log(bp) - 1e-12) { best <- c(e, g); bp <- p; br <- row }
    }
    if (bp >= slentry) { add("stop", step, "slentry", "", "", ""); return(NA) }
    add("enter", step, gsub(":", "*", br[[1]]), br[[2]], fmt(br[[3]]), fmt(bp))
    best
  }
  removal <- function() {
    if (!length(inmodel)) return(NA)
    # RULE=MULTIPLE: an effect that another effect of the model contains is not a candidate of
    # its own; an interaction is also tested with the effects it contains, as one group.
    contained <- function(e) multiple && any(sapply(setdiff(inmodel, e), function(f) e %in% parts(f)))
    best <- NA; bp <- -1; br <- NULL
    for (e in inmodel[!sapply(inmodel, contained)]) {
      w <- wald(fit, e); p <- pchisq(w[2], w[1], lower.tail = FALSE)
      add("rcand", step, gsub(":", "*", e), w[1], fmt(w[2]), fmt(p))
      if (p > bp + 1e-12) { best <- e; bp <- p; br <- list(e, w) }
      g <- if (multiple && length(parts(e)) > 1) intersect(parts(e), inmodel) else character(0)
      if (length(g)) {
        w <- wald(fit, c(e, g)); p <- pchisq(w[2], w[1], lower.tail = FALSE)
        add("rcand", step, paste0("<=", gsub(":", "*", e)), w[1], fmt(w[2]), fmt(p))
        if (p > bp + 1e-12) { best <- c(e, g); bp <- p; br <- list(paste0("<=", e), w) }
      }
    }
    if (bp < slstay) { add("stop", step, "slstay", "", "", ""); return(NA) }
    add("remove", step, gsub(":", "*", br[[1]]), br[[2]][1], fmt(br[[2]][2]), fmt(bp))
    best
  }
  refit <- function() { fit <<- fitof(d, inmodel); crit(step, fit); step <<- step + 1 }
  selloop(environment(), method, effects, maxstep)
  for (nm in names(coef(fit))) add("est", "", nm, "", fmt(coef(fit)[[nm]]), "")
  what <- c("AIC", "SBC", "XERROR", "XMISC", if (extra) c("VERROR", "VMISC", "TPROFIT", "TLOSS", "VPROFIT", "VLOSS",
                                                              "XPROFIT", "XLOSS", "TREVENUE", "XREVENUE"))
  for (k in seq_along(what)) {
    best <- NA
    for (i in seq_len(nrow(crits))) {
      v <- crits[i, 2 + k]
      if (is.na(best)) { best <- i; next }
      b <- crits[best, 2 + k]
      if (abs(b - v) <= max(abs(b), abs(v)) * 1.110223024625157e-13) {
        if (crits[i, 2] < crits[best, 2]) best <- i
      } else if (v < b) best <- i
    }
    add("chosen", crits[best, 1], what[k], "", "", "")
    cf <- coef(fits[[crits[best, 1] + 1]])
    for (nm in names(cf)) add(paste0("est", what[k]), crits[best, 1], nm, "", fmt(cf[[nm]]), "")
  }
  rows
}

write_path <- function(id, rows) {
  m <- do.call(rbind, lapply(rows, function(r) c(r, rep("", 7 - length(r)))))
  colnames(m) <- c("kind", "step", "effect", "df", "v1", "v2", "v3")
  write.csv(m, out(paste0("mlpath_", id, ".csv")), row.names = FALSE, quote = FALSE)
}

eff <- c("age", "lwt", "race", "smoke", "ptl", "ht", "ui", "ftv")
write_path("fwd", select(bw, eff, "forward", slentry = 0.3, brute = TRUE, extra = TRUE))
# The same forward path in the two BY groups of grp; every group's model is measured on the
# whole validation data set (VALIDATA= is read whole in each BY group).
for (g in c("A", "B"))
  write_path(paste0("fwd_g", g), select(bw[bw$grp == g, ], eff, "forward", slentry = 0.3, extra = TRUE))
write_path("back", select(bw, eff, "backward", slstay = 0.1))
write_path("stepwise", select(bw, eff, "stepwise", slentry = 0.3, slstay = 0.1))
# RULE=MULTIPLE: age*smoke enters with age, which it contains, as one group.
write_path("multiple", select(bw, c("lwt", "age", "smoke", "age:smoke", "ht"), "forward", slentry = 0.3, multiple = TRUE))
# RULE=MULTIPLE backward: age*smoke leaves alone or with age and smoke ("<=age*smoke").
write_path("multiback", select(bw, c("lwt", "age", "smoke", "age:smoke", "ht"), "backward", slstay = 0.05, multiple = TRUE))
write_path("maxstep", select(bw, eff, "stepwise", slentry = 0.3, slstay = 0.1, maxstep = 8))

# An ordinal target: the cumulative logit model of bwc, P(bwc <= c_j) = F(c_j + x'b) (KORVA's
# sign convention), forward selection. The score chi-square of a candidate is u' I^-1 u of the
# model with the candidate's columns at 0, u the gradient and I the observed information of
# -log L there (both analytic; optimHess of the gradient agrees to about 1e-7); the estimates are
# polished by Newton steps from MASS::polr's.
ordnll <- function(th, X, lev, k) {
  cuts <- c(-Inf, th[1:k], Inf); s <- if (ncol(X)) drop(X %*% th[-(1:k)]) else 0
  -sum(log(plogis(cuts[lev + 1] + s) - plogis(cuts[lev] + s)))
}
ordgrad <- function(th, X, lev, k) {
  cuts <- c(-Inf, th[1:k], Inf); s <- if (ncol(X)) drop(X %*% th[-(1:k)]) else 0
  u <- cuts[lev + 1] + s; v <- cuts[lev] + s
  p <- plogis(u) - plogis(v); du <- -dlogis(u) / p; dv <- dlogis(v) / p
  g <- numeric(length(th))
  for (j in 1:k) g[j] <- sum(du[lev == j]) + sum(dv[lev == j + 1])
  if (ncol(X)) g[-(1:k)] <- colSums((du + dv) * X)
  g
}
# The observed information of -log L, analytic: with p = F(u) - F(v), u and v the predictors
# at the level's upper and lower cut points, the second derivatives of -log p by u and v.
ordhess <- function(th, X, lev, k) {
  cuts <- c(-Inf, th[1:k], Inf); s <- if (ncol(X)) drop(X %*% th[-(1:k)]) else 0
  u <- cuts[lev + 1] + s; v <- cuts[lev] + s
  p <- plogis(u) - plogis(v); fu <- dlogis(u); fv <- dlogis(v)
  dfu <- ifelse(is.finite(u), fu * (1 - 2 * plogis(u)), 0); dfv <- ifelse(is.finite(v), fv * (1 - 2 * plogis(v)), 0)
  juu <- -dfu / p + fu^2 / p^2; jvv <- dfv / p + fv^2 / p^2; juv <- -fu * fv / p^2
  n <- length(lev); Au <- Av <- matrix(0, n, length(th))
  for (j in 1:k) { Au[lev == j, j] <- 1; Av[lev == j + 1, j] <- 1 }
  if (ncol(X)) { Au[, -(1:k)] <- X; Av[, -(1:k)] <- X }
  crossprod(Au, juu * Au) + crossprod(Av, jvv * Av) + crossprod(Au, juv * Av) + crossprod(Av, juv * Au)
}
ordfit <- function(d, inmodel) {
  X <- if (length(inmodel)) model.matrix(as.formula(paste("~", paste(inmodel, collapse = " + "))), d,
                                         contrasts.arg = ct[intersect(names(ct), inmodel)])[, -1, drop = FALSE]
       else matrix(0, nrow(d), 0)
  lev <- as.integer(d$bwc); k <- 2
  th <- if (ncol(X)) { f <- polr(d$bwc ~ X); c(f$zeta, -coef(f)) } else qlogis(cumsum(table(lev))[1:k] / nrow(d))
  for (it in 1:20) th <- th - solve(ordhess(th, X, lev, k), ordgrad(th, X, lev, k))
  names(th) <- c("Intercept1", "Intercept2", colnames(X))
  list(th = th, X = X, lev = lev, k = k, nll = ordnll(th, X, lev, k))
}
ordscore <- function(d, fit, inmodel, e) {
  all <- ordfit.design(d, c(inmodel, e))
  b <- setNames(rep(0, ncol(all)), colnames(all))
  b[colnames(fit$X)] <- fit$th[colnames(fit$X)]
  th <- c(fit$th[1:fit$k], b)
  g <- ordgrad(th, all, fit$lev, fit$k); H <- ordhess(th, all, fit$lev, fit$k)
  c(ncol(all) - ncol(fit$X), drop(t(g) %*% solve(H, g)))
}
ordfit.design <- function(d, inmodel) {
  effs <- eff[eff %in% inmodel]
  model.matrix(as.formula(paste("~", paste(effs, collapse = " + "))), d,
               contrasts.arg = ct[intersect(names(ct), effs)])[, -1, drop = FALSE]
}
ordselect <- function(d, effects, slentry) {
  rows <- list(); add <- function(...) rows[[length(rows) + 1]] <<- c(...)
  inmodel <- character(0); fit <- ordfit(d, inmodel); step <- 1
  repeat {
    out <- setdiff(effects, inmodel)
    if (!length(out)) break
    best <- NA; bp <- 2; br <- NULL
    for (e in out) {
      # The candidate's columns go after the model's in the design order of the model.
      f0 <- ordfit(d, effects[effects %in% inmodel])
      sc <- ordscore(d, f0, effects[effects %in% inmodel], e)
      p <- pchisq(sc[2], sc[1], lower.tail = FALSE)
      add("cand", step, e, sc[1], fmt(sc[2]), fmt(p))
      if (log(p) < log(bp) - 1e-12) { best <- e; bp <- p; br <- sc }
    }
    if (bp >= slentry) { add("stop", step, "slentry", "", "", ""); break }
    add("enter", step, best, br[1], fmt(br[2]), fmt(bp))
    inmodel <- effects[effects %in% c(inmodel, best)]
    fit <- ordfit(d, inmodel); step <- step + 1
  }
  for (nm in names(fit$th)) add("est", "", nm, "", fmt(fit$th[[nm]]), "")
  rows
}
write_path("ordinal", ordselect(bw, c("age", "lwt", "race", "smoke", "ptl", "ht", "ui"), slentry = 0.2))

# Least squares of a class target: CHOOSE=XMISC with fractional frequencies.
lsxmisc <- function(d, effects) {
  rows <- list(); y <- as.numeric(d$low == "yes")
  for (k in 0:length(effects)) {
    inm <- effects[seq_len(k)]
    f <- as.formula(paste("y ~", if (k) paste(inm, collapse = " + ") else "1"))
    fit <- lm(f, data = cbind(d, y = y), weights = fw, contrasts = ct[intersect(names(ct), inm)])
    yloo <- y - resid(fit) / (1 - hatvalues(fit))
    pred <- pmin(pmax(floor(yloo + 0.5), 0), 1)
    rows[[length(rows) + 1]] <- c("xmisc", k, "", "", fmt(1 - sum(d$fw * (pred == y)) / sum(d$fw)), "", "")
  }
  rows
}
write_path("lsxmisc", lsxmisc(bw, c("lwt", "race", "smoke", "ht", "ui")))
