# Reference values of the KORVA effect-selection tests of a nominal target: forward, backward and
# stepwise selection of the generalized logit model of bwc (c1, c2 against the reference level
# c3) in mlbw.csv (written by make_korva_mlselect.R), rebuilt step by step.
#
#   Rscript tests/oracles/korva_select/make_korva_nomselect.R   (from the repository root)
#
# Each model is fitted by nnet::multinom and polished by Newton steps on the analytic gradient
# and information (multinom's own optimizer stops near 1e-8). With the parameters ordered column
# by column of the design, the response functions varying fastest (KORVA's order):
#   gradient of -log L     sum_i (p_i - y_i) (x) x_i
#   information            sum_i (diag(p_i) - p_i p_i') (x) x_i x_i'
# The entry test of a candidate is the score chi-square u' I^-1 u of the model with the
# candidate's columns added at 0 (u, I at the current fit: the current model's part of u is 0
# there); the removal test is the Wald chi-square b' V^-1 b of all the effect's coefficients
# (every response function), V the inverse of the information at the fit. Both have
# (columns) x (levels - 1) degrees of freedom.
#
# Writes, beside this script, nompath_<id>.csv with the rows of make_korva_mlselect.R:
#   cand / rcand   a candidate's score / Wald chi-square (step, effect, df, chi, p)
#   enter / remove the step's effect (step, effect, df, chi, p)
#   crit           the model after the step (step, "", parameters, AIC, SBC, -2 log L); SBC
#                  counts the (levels - 1) x N responses: -2 log L + p log(2 N)
#   chosen         the step CHOOSE=AIC or SBC picks; estAIC, estSBC its estimates
#   stop           why the selection ended (step, reason)
#   est            the last model's estimates: effect = "<response level>:<R coefficient>"
# Class inputs race and smoke have effect coding (sum to zero, the last level dropped), as KORVA
# codes them.
suppressPackageStartupMessages(library(nnet))
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))
out <- function(f) file.path(here, f)
source(out("selloop.R"))
fmt <- function(x) ifelse(is.na(x), "", trimws(formatC(x, digits = 17, format = "g")))

bw <- read.csv(out("mlbw.csv"), stringsAsFactors = FALSE)
bw$race <- factor(bw$race, levels = c("black", "other", "white"))
bw$smoke <- factor(bw$smoke, levels = c("no", "yes"))
# The reference level c3 first, so that multinom's coefficients are those of c1 and c2 against it.
bw$y <- factor(bw$bwc, levels = c("c3", "c1", "c2"))
Y <- cbind(as.numeric(bw$bwc == "c1"), as.numeric(bw$bwc == "c2"))
K <- 2
eff <- c("age", "lwt", "race", "smoke", "ptl", "ht", "ui", "ftv")
ct <- list(race = "contr.sum", smoke = "contr.sum")

# The design columns of the effects in the model, in the order of the effect list, KORVA's effect
# coding written out: race1 (black 1, white -1), race2 (other 1, white -1), smoke1 (no 1, yes -1).
sm <- ifelse(bw$smoke == "no", 1, -1)
colsof <- function(e) switch(e,
  race = cbind(race1 = ifelse(bw$race == "black", 1, ifelse(bw$race == "white", -1, 0)),
               race2 = ifelse(bw$race == "other", 1, ifelse(bw$race == "white", -1, 0))),
  smoke = cbind(smoke1 = sm),
  "age:smoke" = cbind("age:smoke1" = bw$age * sm),
  { m <- cbind(bw[[e]]); colnames(m) <- e; m })
design <- function(inmodel, effects = eff) {
  effs <- effects[effects %in% inmodel]
  X <- cbind("(Intercept)" = rep(1, nrow(bw)))
  a <- 0
  for (i in seq_along(effs)) { C <- colsof(effs[i]); X <- cbind(X, C); a <- c(a, rep(i, ncol(C))) }
  attr(X, "assign") <- a
  X
}
probs <- function(b, X) {
  B <- matrix(b, ncol(X), K, byrow = TRUE)
  E <- cbind(X %*% B, 0)
  E <- exp(E - apply(E, 1, max))
  E / rowSums(E)
}
nll <- function(b, X) { P <- probs(b, X); -sum(log(rowSums(P[, 1:K] * Y) + P[, K + 1] * (1 - rowSums(Y)))) }
grad <- function(b, X) as.vector(t(crossprod(X, probs(b, X)[, 1:K] - Y)))
info <- function(b, X) {
  P <- probs(b, X)[, 1:K, drop = FALSE]; p <- ncol(X)
  H <- matrix(0, p * K, p * K)
  for (r1 in 1:K) for (r2 in 1:K) {
    w <- P[, r1] * ((r1 == r2) - P[, r2])
    H[(0:(p - 1)) * K + r1, (0:(p - 1)) * K + r2] <- crossprod(X, w * X)
  }
  H
}
fitof <- function(inmodel, effects = eff) {
  X <- design(inmodel, effects)
  m <- multinom(bw$y ~ X - 1, trace = FALSE, reltol = 1e-14, maxit = 2000)
  b <- as.vector(coef(m))   # coef: rows c1, c2; as.vector runs down the rows: column by column
  for (it in 1:25) b <- b - solve(info(b, X), grad(b, X))
  names(b) <- as.vector(t(outer(colnames(X), c("c1", "c2"), function(a, r) paste0(r, ":", a))))
  list(b = b, X = X, nll = nll(b, X))
}
score <- function(fit, inmodel, e, effects = eff) {
  A <- design(c(inmodel, e), effects)
  b <- setNames(rep(0, ncol(A) * K), as.vector(t(outer(colnames(A), c("c1", "c2"), function(a, r) paste0(r, ":", a)))))
  b[names(fit$b)] <- fit$b
  g <- grad(b, A)
  c(K * (ncol(A) - ncol(fit$X)), drop(t(g) %*% solve(info(b, A), g)))
}
# The Wald chi-square of all coefficients of the effects e (every response function).
wald <- function(fit, inmodel, e, effects = eff) {
  effs <- effects[effects %in% inmodel]
  cols <- which(attr(fit$X, "assign") %in% match(e, effs))
  j <- as.vector(t(outer(cols - 1, 1:K, function(c, r) c * K + r)))
  V <- solve(info(fit$b, fit$X))
  b <- fit$b[j]
  c(length(j), drop(t(b) %*% solve(V[j, j, drop = FALSE], b)))
}

select <- function(method, slentry = 0.05, slstay = 0.05, maxstep = NA, effects = eff, multiple = FALSE) {
  eff <- effects
  parts <- function(e) strsplit(e, ":")[[1]]
  rows <- list()
  add <- function(...) rows[[length(rows) + 1]] <<- c(...)
  inmodel <- if (method == "backward") eff else character(0)
  n <- nrow(bw); crits <- NULL; fits <- list()
  crit <- function(step, fit) {
    p <- length(fit$b); m2 <- 2 * fit$nll
    fits[[step + 1]] <<- fit
    add("crit", step, "", p, fmt(m2 + 2 * p), fmt(m2 + p * log(K * n)), fmt(m2))
    crits <<- rbind(crits, c(step, p, m2 + 2 * p, m2 + p * log(K * n)))
  }
  fit <- fitof(inmodel, eff); crit(0, fit); step <- 1
  entry <- function() {
    outs <- setdiff(eff, inmodel)
    if (!length(outs)) { add("stop", step, "all in", "", "", ""); return(NA) }
    best <- NA; bp <- 2; br <- NULL
    for (e in outs) {
      # RULE=MULTIPLE: an interaction is tested with the effects it contains that are out.
      g <- if (multiple && length(parts(e)) > 1) setdiff(parts(e), inmodel) else character(0)
      s <- score(fit, inmodel, c(e, g), eff); p <- pchisq(s[2], s[1], lower.tail = FALSE)
      name <- gsub(":", "*", if (length(g)) paste0("<=", e) else e)
      add("cand", step, name, s[1], fmt(s[2]), fmt(p))
      if (log(p) < log(bp) - 1e-12) { best <- c(e, g); bp <- p; br <- list(s, name) }
    }
    if (bp >= slentry) { add("stop", step, "slentry", "", "", ""); return(NA) }
    add("enter", step, br[[2]], br[[1]][1], fmt(br[[1]][2]), fmt(bp))
    best
  }
  removal <- function() {
    if (!length(inmodel)) return(NA)
    best <- NA; bp <- -1; br <- NULL
    # RULE=MULTIPLE: an effect that another effect of the model contains is no candidate of its
    # own; an interaction is also tested with the effects it contains, as one group.
    contained <- function(e) multiple && any(sapply(setdiff(inmodel, e), function(f) e %in% parts(f)))
    for (e in eff[eff %in% inmodel]) {
      if (contained(e)) next
      w <- wald(fit, inmodel, e, eff); p <- pchisq(w[2], w[1], lower.tail = FALSE)
      add("rcand", step, gsub(":", "*", e), w[1], fmt(w[2]), fmt(p))
      if (p > bp + 1e-12) { best <- e; bp <- p; br <- list(w, gsub(":", "*", e)) }
      g <- if (multiple && length(parts(e)) > 1) intersect(parts(e), inmodel) else character(0)
      if (length(g)) {
        w <- wald(fit, inmodel, c(e, g), eff); p <- pchisq(w[2], w[1], lower.tail = FALSE)
        name <- paste0("<=", gsub(":", "*", e))
        add("rcand", step, name, w[1], fmt(w[2]), fmt(p))
        if (p > bp + 1e-12) { best <- c(e, g); bp <- p; br <- list(w, name) }
      }
    }
    if (bp < slstay) { add("stop", step, "slstay", "", "", ""); return(NA) }
    add("remove", step, br[[2]], br[[1]][1], fmt(br[[1]][2]), fmt(bp))
    best
  }
  refit <- function() { fit <<- fitof(inmodel, eff); crit(step, fit); step <<- step + 1 }
  selloop(environment(), method, eff, maxstep)
  for (nm in names(fit$b)) add("est", "", nm, "", fmt(fit$b[[nm]]), "")
  # CHOOSE=AIC and SBC: the smallest value, ties (relative 1.11e-13) to fewer parameters.
  for (k in 1:2) {
    best <- 1
    for (i in seq_len(nrow(crits))[-1]) {
      v <- crits[i, 2 + k]; b <- crits[best, 2 + k]
      if (abs(b - v) <= max(abs(b), abs(v)) * 1.110223024625157e-13) {
        if (crits[i, 2] < crits[best, 2]) best <- i
      } else if (v < b) best <- i
    }
    what <- c("AIC", "SBC")[k]
    add("chosen", crits[best, 1], what, "", "", "")
    cf <- fits[[crits[best, 1] + 1]]$b
    for (nm in names(cf)) add(paste0("est", what), crits[best, 1], nm, "", fmt(cf[[nm]]), "")
  }
  rows
}

write_path <- function(id, rows) {
  m <- do.call(rbind, lapply(rows, function(r) c(r, rep("", 7 - length(r)))))
  colnames(m) <- c("kind", "step", "effect", "df", "v1", "v2", "v3")
  write.csv(m, out(paste0("nompath_", id, ".csv")), row.names = FALSE, quote = FALSE)
}

write_path("fwd", select("forward", slentry = 0.3))
write_path("back", select("backward", slstay = 0.1))
write_path("stepwise", select("stepwise", slentry = 0.3, slstay = 0.1))
# RULE=MULTIPLE: age*smoke is tested with age and smoke, which it contains, as one group
# ("<=age*smoke") while they are out (forward), and alone and with them (backward).
mult <- c("lwt", "age", "smoke", "age:smoke", "ht")
write_path("multiple", select("forward", slentry = 0.3, effects = mult, multiple = TRUE))
write_path("multiback", select("backward", slstay = 0.05, effects = mult, multiple = TRUE))

# A BY group without observations of c2 (grp B with its c2 births left out; the catalog still has
# the three levels): one response function (c1 against c3), so the scores of the first step are
# those of the binary logit, add1(glm, test = "Rao"), with (columns) x 1 degrees of freedom.
b <- read.csv(out("mlbw.csv"), stringsAsFactors = FALSE)
b <- b[b$grp == "B" & b$bwc != "c2", ]
b$y <- as.numeric(b$bwc == "c1")
b$race <- factor(b$race, levels = c("black", "other", "white"))
b$smoke <- factor(b$smoke, levels = c("no", "yes"))
a <- add1(glm(y ~ 1, binomial, b), ~ age + lwt + race + smoke + ptl, test = "Rao")
rows <- lapply(c("age", "lwt", "race", "smoke", "ptl"), function(e)
  c("cand", 1, e, a[e, "Df"], fmt(a[e, "Rao score"]), fmt(a[e, "Pr(>Chi)"])))
write_path("emptylevel", rows)
