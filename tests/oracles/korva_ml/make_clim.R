# Reference values of the confidence limits of predicted probabilities (SCORE ... CLP) of the
# KORVA likelihood models on the low-birth-weight data, from the fits of expected_binary.csv,
# expected_ordinal.csv and expected_nominal.csv (make_korva_ml.R and make_nominal.R) and their
# observed-information covariance V.
#
#   Rscript tests/oracles/korva_ml/make_clim.R   (from the repository root)
#
# Writes expected_clim.csv and expected_stdres.csv (see its part at the end) beside this script.
# expected_clim.csv: per case and id the lower (lo1..lo3) and upper
# (hi1..hi3) limits of each target level in KORVA's level order. The limits at level 1 - alpha,
# z = qnorm(1 - alpha / 2):
#   binary cumulative link  F(eta -+ z se(eta)) for the first level, the complement for the second
#   binary nominal          the same through the logistic function; a level without data 0 and 0
#   more levels             p_l -+ z sqrt(g_l' V g_l) clipped to [0, 1], g_l the gradient of p_l
#                           by the parameters, here by Richardson-extrapolated central differences
#   with priors             the same for the adjusted posterior a_l = r_l p_l / sum r_k p_k,
#                           r_l = prior_l / (the training share of level l)
# Cases: logit (alpha 0.05), probit (0.1), cloglog (0.05) of low; ordinal logit (0.05), probit
# (0.1), cloglog (0.05) of bwc; nominal "asc" of race (0.05), "empty" (race "other" left out,
# 0.1); with priors: logit of low (no 0.85, yes 0.15), ordinal logit of bwc (0.5, 0.3, 0.2),
# nominal of race (black 0.2, other 0.3, white 0.5), each at 0.05.
source(file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))), "mlmodels.R"))

d <- read_lowbw()
X <- birthwt_design(d)
Xs <- X[, -1]
ncol_scale <- function(M) apply(abs(M), 2, max)

# The Jacobian of the n x K matrix valued f at theta: an array n x K x length(theta). Central
# differences at steps h, h/2, h/4 extrapolated to order h^6; the step of a parameter moves the
# linear predictors by at most 0.01.
jacobian <- function(f, theta, scale) {
  n <- length(theta); f0 <- f(theta)
  J <- array(0, c(dim(f0), n))
  for (j in seq_len(n)) {
    D <- function(h) { e <- replace(numeric(n), j, h); (f(theta + e) - f(theta - e)) / (2 * h) }
    h <- 0.01 / scale[j]
    d1 <- D(h); d2 <- D(h / 2); d3 <- D(h / 4)
    r1 <- (4 * d2 - d1) / 3; r2 <- (4 * d3 - d2) / 3
    J[, , j] <- (16 * r2 - r1) / 15
  }
  J
}

# The delta-method limits of the n x K probabilities P with Jacobian J.
deltalimits <- function(P, J, V, z) {
  S <- matrix(0, nrow(P), ncol(P))
  for (l in seq_len(ncol(P))) {
    G <- matrix(J[, l, ], nrow = nrow(P))
    S[, l] <- z * sqrt(pmax(rowSums((G %*% V) * G), 0))
  }
  lo <- P - S; hi <- P + S
  lo[lo < 0] <- 0; hi[hi > 1] <- 1
  list(lo = lo, hi = hi)
}

# The posteriors after priors: a_l proportional to prior_l / share_l * p_l.
adjust <- function(P, prior, share) {
  A <- sweep(P, 2, prior / share, "*")
  A / rowSums(A)
}

rows <- list()
add <- function(case, ids, lim) {
  K <- ncol(lim$lo)
  for (i in seq_along(ids)) {
    lo <- c(fmt(lim$lo[i, ]), rep("", 3 - K)); hi <- c(fmt(lim$hi[i, ]), rep("", 3 - K))
    rows[[length(rows) + 1]] <<- c(case, ids[i], lo, hi)
  }
}

tab <- function(f) read.csv(here(f), stringsAsFactors = FALSE, colClasses = "character")

# Binary: P(low = "no") = F(x'b), from the estimates of expected_binary.csv polished by Newton
# steps on the exact likelihood (glm stops at its deviance criterion), V from the observed
# information there.
bin <- tab("expected_binary.csv")
yno <- as.numeric(d$low == "no")
binfit <- function(link) {
  p <- bin[bin$link == link & bin$kind == "parm", ]
  b <- setNames(as.numeric(p$v1), p$key)[colnames(X)]
  L <- links[[link]]
  for (it in 1:10) {
    eta <- drop(X %*% b); F <- L$F(eta)
    score <- crossprod(X, L$f(eta) * (yno - F) / (F * (1 - F)))
    b <- b + drop(solve(obsinfo(X, b, yno, L$F, L$f, L$df), score))
  }
  eta <- drop(X %*% b); F <- L$F(eta)
  stopifnot(max(abs(crossprod(X, L$f(eta) * (yno - F) / (F * (1 - F))))) < 1e-9)
  list(b = b, V = solve(obsinfo(X, b, yno, L$F, L$f, L$df)))
}
for (cs in list(list("logit", 0.05), list("probit", 0.1), list("cloglog", 0.05))) {
  ln <- cs[[1]]; z <- qnorm(1 - cs[[2]] / 2); L <- links[[ln]]
  fit <- binfit(ln)
  eta <- drop(X %*% fit$b); se <- sqrt(rowSums((X %*% fit$V) * X))
  lo <- L$F(eta - z * se); hi <- L$F(eta + z * se)
  add(paste0("bin_", ln), d$id, list(lo = cbind(lo, 1 - hi), hi = cbind(hi, 1 - lo)))
}

# Ordinal: theta = (c1, c2, b) of expected_ordinal.csv, V from the observed information.
ord <- tab("expected_ordinal.csv")
ordfit <- function(method) {
  p <- ord[ord$link == method & ord$kind == "parm", ]
  theta <- as.numeric(p$v1)
  L <- links[[polrlink[method]]]
  list(theta = theta, L = L, V = solve(ordhess(theta, L, Xs, as.integer(d$bwc))))
}
ordscale <- c(1, 1, ncol_scale(Xs))
for (cs in list(list("logistic", 0.05), list("probit", 0.1), list("cloglog", 0.05))) {
  fit <- ordfit(cs[[1]]); z <- qnorm(1 - cs[[2]] / 2)
  f <- function(th) ordprobs(th, fit$L, Xs)
  add(paste0("ord_", cs[[1]]), d$id, deltalimits(f(fit$theta), jacobian(f, fit$theta, ordscale), fit$V, z))
}

# Nominal: race on age, lwt, smoke, bwc; theta and V of expected_nominal.csv.
nom <- tab("expected_nominal.csv")
nomfit <- function(id) {
  p <- nom[nom$fit == id & nom$kind == "parm", ]
  theta <- setNames(as.numeric(p$v1), p$key)
  cv <- nom[nom$fit == id & nom$kind == "cov", ]
  V <- matrix(as.numeric(cv$v1), length(theta))
  list(theta = unname(theta), V = V)
}
nomX <- function(d) model.matrix(~ age + lwt + smoke + bwc, data = d,
                                 contrasts.arg = list(smoke = "contr.sum", bwc = "contr.sum"))
XN <- nomX(d)
asc <- nomfit("asc")
fasc <- function(th) nomparts(th, XN, rep(1L, nrow(XN)), 2)$P
nomscale <- rep(ncol_scale(XN), each = 2)
add("nom_asc", d$id, deltalimits(fasc(asc$theta), jacobian(fasc, asc$theta, nomscale), asc$V, qnorm(0.975)))

# Race "other" left out: black against white through the logistic function, "other" 0 and 0.
de <- d[d$race != "other", ]
XE <- nomX(de)
emp <- nomfit("empty")
eta <- drop(XE %*% emp$theta); se <- sqrt(rowSums((XE %*% emp$V) * XE)); z <- qnorm(0.95)
lo <- plogis(eta - z * se); hi <- plogis(eta + z * se)
add("nom_empty", de$id, list(lo = cbind(lo, 0, 1 - hi), hi = cbind(hi, 0, 1 - lo)))

# Priors: the limits of the adjusted posteriors; the old priors are the training shares.
share <- function(y) as.vector(table(y)) / length(y)
z <- qnorm(0.975)
fit <- binfit("logit")
fb <- function(b) { p <- plogis(drop(X %*% b)); adjust(cbind(p, 1 - p), c(0.85, 0.15), share(d$low)) }
add("prior_bin", d$id, deltalimits(fb(fit$b), jacobian(fb, fit$b, ncol_scale(X)), fit$V, z))
fit <- ordfit("logistic")
fo <- function(th) adjust(ordprobs(th, fit$L, Xs), c(0.5, 0.3, 0.2), share(d$bwc))
add("prior_ord", d$id, deltalimits(fo(fit$theta), jacobian(fo, fit$theta, ordscale), fit$V, z))
fn <- function(th) adjust(fasc(th), c(0.2, 0.3, 0.5), share(d$race))
add("prior_nom", d$id, deltalimits(fn(asc$theta), jacobian(fn, asc$theta, nomscale), asc$V, z))

write.table(do.call(rbind, rows), here("expected_clim.csv"), sep = ",", row.names = FALSE,
            col.names = c("case", "id", "lo1", "lo2", "lo3", "hi1", "hi2", "hi3"), quote = FALSE)

# Standardized residuals of the binary models: r_l / sqrt(1 - h) on the training data and
# r_l / sqrt(1 + h) on other data, r_l = [y = l] - p_l, h = w x'Vx with w the observed
# information of the observation (the second derivative of -log p_y by the linear predictor).
srows <- list()
for (cs in list(list("logit", "train"), list("probit", "train"), list("cloglog", "test"))) {
  ln <- cs[[1]]; L <- links[[ln]]; fit <- binfit(ln)
  eta <- drop(X %*% fit$b); p <- L$F(eta); q <- 1 - p; fe <- L$f(eta); dfe <- L$df(eta)
  w <- yno * (fe^2 / p^2 - dfe / p) + (1 - yno) * (fe^2 / q^2 + dfe / q)
  h <- w * rowSums((X %*% fit$V) * X)
  R <- cbind(yno - p, p - yno) / sqrt(if (cs[[2]] == "train") 1 - h else 1 + h)
  for (i in seq_len(nrow(X))) srows[[length(srows) + 1]] <- c(paste0(ln, "_", cs[[2]]), d$id[i], fmt(R[i, ]))
}
write.table(do.call(rbind, srows), here("expected_stdres.csv"), sep = ",", row.names = FALSE,
            col.names = c("case", "id", "rs1", "rs2"), quote = FALSE)
