# Reference values of KORVA's BY groups whose target is degenerate, on MASS::Melanoma (205
# patients after an operation for malignant melanoma): the targets are the status at the end of
# the study (1 died of melanoma, 2 alive, 3 died of other causes), ordinal and nominal, and dead
# = 1 when the patient died of melanoma (binary, 0 / 1); the inputs are the tumour thickness (mm)
# and the age. Groups (BY variable g):
#   F  the women (sex 0); M  the men (sex 1) (both fitted);
#   O  copies of the first 8 men who died of melanoma: every target in its first level
#      (status 1; dead 1 is the last level of the binary target, whose first is 0);
#   H  copies of the first 7 patients who died of other causes: every target in its last level
#      of status (3) and the first level of dead (0);
#   N  copies of patients 20 to 24 with thickness missing: no usable row.
# Two layouts of the same rows put N first ("nfirst": 1N 2F 3O 4M 5H) or the one-level group O
# first ("ofirst": 1O 2F 3N 4M 5H).
#
#   Rscript tests/oracles/korva_bygroups/make_degenerate.R   (from the repository root)
#
# Writes, beside this script:
#   mel_nfirst.csv, mel_ofirst.csv  the training data of each layout (id, g, sex, age, thickness,
#                  status, dead)
#   mel_valid.csv  the 205 patients as validation data (with the BY variable g: 2F or 4M)
#   mel_score.csv  20 patients to score, without targets and BY variable (id, thickness, age)
#   degenerate_expected.csv  per target (binary, ordinal, nominal), layout and group (fit
#     "<target>/<layout>/<g>") and kind:
#     parm   key = the parameter ("Intercept", "Intercept:1", "thickness", "thickness:1", ...),
#            v1 = its value in KORVA's parameters: a fitted group's from glm, polr or multinom on
#            the group's rows (polished by Newton steps on the exact likelihood), an unfitted
#            group's start values
#     prob   key = "<data>:<id>" (data train, valid or score), v1.. = the probability of each
#            target level in level order by the group's model
#     stat   key = "<data>:<statistic>" (data train or valid), v1 = the statistic of those rows
#            scored by the group's model (training: the group's own rows with a target)
#   nominal_reffirst/nfirst/1N: the start values of N under REF=FIRST (parm) and the catalog's
#     level shares (prob, key "shares").
#   The catalog's target frequencies (the unfitted group N takes its start values from them) are
#   the counts of each level over all rows of the data, as PROC TIRN counts them.
# KORVA's binary model gives the probability of the first level (dead = 0): P = F(a + x'b). Its
# ordinal model has P(level <= j) = F(c_j + x'b) (b is minus polr's slopes); its nominal model
# has one response function per level but the reference 3 (the last), each a + x'b, and the
# group's reference is its used level when it has only one. An unfitted group uses no input.
suppressPackageStartupMessages({ library(MASS); library(nnet) })
self <- sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))
out <- function(f) file.path(dirname(self), f)
source(file.path(dirname(self), "..", "korva_ml", "mlmodels.R"))
fmt <- function(x) ifelse(is.na(x), "", trimws(formatC(x, digits = 17, format = "g")))

w <- MASS::Melanoma
w$id <- seq_len(nrow(w))
w$dead <- as.integer(w$status == 1)
base <- function(rows) w[rows, ]
parts <- list(F = base(w$sex == 0), M = base(w$sex == 1),
              O = base(which(w$sex == 1 & w$status == 1)[1:8]), H = base(which(w$status == 3)[1:7]),
              N = { x <- base(20:24); x$thickness <- NA; x })
stopifnot(all(parts$O$status == 1), all(parts$H$status == 3), all(parts$H$dead == 0))
layouts <- list(nfirst = c("N", "F", "O", "M", "H"), ofirst = c("O", "F", "N", "M", "H"))
cols <- c("id", "g", "sex", "age", "thickness", "status", "dead")
data <- list()
for (lay in names(layouts)) {
  ord <- layouts[[lay]]
  d <- do.call(rbind, lapply(seq_along(ord), function(i) { x <- parts[[ord[i]]]; x$g <- paste0(i, ord[i]); x }))
  d$id <- seq_len(nrow(d))
  data[[lay]] <- d
  write.csv(d[, cols], out(paste0("mel_", lay, ".csv")), row.names = FALSE, quote = FALSE, na = "")
}
valid <- w
valid$g <- ifelse(valid$sex == 0, "2F", "4M")
write.csv(valid[, cols], out("mel_valid.csv"), row.names = FALSE, quote = FALSE)
score <- data.frame(id = 1:20, thickness = round(seq(0.2, 15.4, by = 0.8), 2), age = seq(20, 87, length.out = 20))
write.csv(score, out("mel_score.csv"), row.names = FALSE, quote = FALSE)

levs <- list(binary = c("0", "1"), ordinal = c("1", "2", "3"), nominal = c("1", "2", "3"))
target <- function(kind, x) factor(as.character(if (kind == "binary") x$dead else x$status), levels = levs[[kind]])

# The model of a fitted group: a function of the inputs (a data frame) giving the level
# probabilities, and its parameters by KORVA's names.
xmat <- function(x) cbind(x$thickness, x$age)
fitgroup <- function(kind, x) {
  y <- target(kind, x)
  if (kind == "binary") {
    m <- glm(I(y == "0") ~ thickness + age, family = binomial, data = x,
             control = glm.control(epsilon = 1e-15, maxit = 100))
    b <- unname(coef(m))
    return(list(parm = c(Intercept = b[1], thickness = b[2], age = b[3]),
                prob = function(z) { p <- plogis(drop(cbind(1, xmat(z)) %*% b)); cbind(p, 1 - p) }))
  }
  if (kind == "ordinal") {
    m <- polr(y ~ thickness + age, data = x, control = list(reltol = 1e-15, maxit = 5000))
    th <- c(unname(m$zeta), -unname(coef(m)))
    # Newton steps on the exact likelihood (the shared models of the likelihood oracles).
    lev <- as.integer(y); Xs <- xmat(x)
    for (it in 1:30) th <- th - solve(ordhess(th, links$logit, Xs, lev), ordgrad(th, links$logit, Xs, lev))
    stopifnot(max(abs(ordgrad(th, links$logit, Xs, lev))) < 1e-8)
    return(list(parm = c(`Intercept:1` = th[1], `Intercept:2` = th[2], thickness = th[3], age = th[4]),
                prob = function(z) ordprobs(th, links$logit, xmat(z))))
  }
  yr <- factor(as.character(y), levels = c("3", "1", "2"))   # multinom's reference first
  m <- multinom(yr ~ thickness + age, data = x, reltol = 1e-15, abstol = 1e-300, maxit = 10000, trace = FALSE)
  # Newton steps on the exact likelihood: theta has the two response functions fastest within
  # each design column (intercept, thickness, age).
  X <- cbind(1, xmat(x)); yy <- as.integer(y)
  th <- as.vector(coef(m))
  for (it in 1:30) th <- th - solve(nomhess(th, X, yy, 2), nomgrad(th, X, yy, 2))
  stopifnot(max(abs(nomgrad(th, X, yy, 2))) < 1e-8, max(abs(th - as.vector(coef(m)))) < 1e-3)
  list(parm = c(`Intercept:1` = th[1], `Intercept:2` = th[2], `thickness:1` = th[3], `thickness:2` = th[4],
                `age:1` = th[5], `age:2` = th[6]),
       prob = function(z) { Z <- cbind(1, xmat(z)); nomparts(th, Z, rep(1, nrow(Z)), 2)$P })
}

# The model of an unfitted group from its start values (no input is used).
startgroup <- function(kind, x, all) {
  L <- length(levs[[kind]])
  used <- table(target(kind, x[!is.na(x$thickness), ]))
  if (sum(used) > 0) {
    # One level used: cut points below it -1e30, the others +1e30; nominal: that level is the
    # group's reference, every other level's intercept -1e30.
    u <- which(used > 0)
    p <- rep(0, L); p[u] <- 1
    est <- if (kind == "nominal") rep(-1e30, L - 1) else ifelse(seq_len(L - 1) < u, -1e30, 1e30)
  } else {
    f <- as.vector(table(target(kind, all)))       # the catalog's frequencies
    Fsum <- sum(f); p <- f / Fsum
    if (kind == "nominal") est <- log(f[1:(L - 1)] / f[L])
    else { s <- cumsum(f)[1:(L - 1)]; est <- log(s) - log(Fsum - s) }
  }
  # The response functions of a nominal group: every level but its reference (its used level,
  # else the last).
  resp <- if (kind == "nominal") levs[[kind]][-(if (sum(used) > 0) which(used > 0) else L)] else levs[[kind]][1:(L - 1)]
  nm <- if (kind == "binary") "Intercept" else paste0("Intercept:", resp)
  slopes <- if (kind == "nominal") setNames(rep(0, 4), c(paste0("thickness:", resp), paste0("age:", resp)))
            else c(thickness = 0, age = 0)
  list(parm = c(setNames(est, nm), slopes), prob = function(z) matrix(p, nrow = nrow(z), ncol = L, byrow = TRUE))
}

lnp <- function(p) ifelse(p < 1e-10, p * 1e10 - 24.025850929940457, log(p))
stats <- function(P, y, npar, role) {
  K <- ncol(P); N <- length(y)
  R <- outer(y, seq_len(K), "==") * 1 - P
  into <- apply(P, 1, function(p) { b <- 1; for (j in seq_along(p)[-1]) if (p[j] > p[b] + 1e-8) b <- j; b })
  err <- -2 * sum(lnp(P[cbind(seq_len(N), y)])); div <- N * K; ase <- sum(R^2) / div
  v <- c(NOBS = N, DIV = div, ERR = err, AVERR = err / div, SSE = sum(R^2), ASE = ase, MAX = max(abs(R)),
         MISC = mean(into != y))
  if (role == "train") {
    dft <- (K - 1) * N
    v <- c(v, DFM = npar, DFT = dft, AIC = 2 * npar + err, SBC = log(dft) * npar + err)
  }
  v
}

rows <- list()
add <- function(...) rows[[length(rows) + 1]] <<- c(...)
for (kind in names(levs)) {
  for (lay in names(layouts)) {
    d <- data[[lay]]
    for (grp in unique(d$g)) {
      x <- d[d$g == grp, ]
      fitted <- substr(grp, 2, 2) %in% c("F", "M")
      m <- if (fitted) fitgroup(kind, x) else startgroup(kind, x, d)
      key <- paste(kind, lay, grp, sep = "/")
      for (j in seq_along(m$parm)) add(key, "parm", names(m$parm)[j], fmt(unname(m$parm[j])), "", "")
      P <- m$prob(x)
      for (i in seq_len(nrow(x))) add(key, "prob", paste0("train:", x$id[i]), fmt(P[i, ]), rep("", 3 - ncol(P)))
      ok <- !is.na(x$thickness) | !fitted
      npar <- if (fitted) length(m$parm) else length(levs[[kind]]) - 1
      v <- stats(P[ok, , drop = FALSE], as.integer(target(kind, x))[ok], npar, "train")
      for (s in names(v)) add(key, "stat", paste0("train:", s), fmt(v[[s]]), "", "")
      Pv <- m$prob(valid)
      for (i in seq_len(nrow(valid))) add(key, "prob", paste0("valid:", valid$id[i]), fmt(Pv[i, ]), rep("", 3 - ncol(Pv)))
      v <- stats(Pv, as.integer(target(kind, valid)), npar, "valid")
      for (s in names(v)) add(key, "stat", paste0("valid:", s), fmt(v[[s]]), "", "")
      Ps <- m$prob(score)
      for (i in seq_len(nrow(score))) add(key, "prob", paste0("score:", score$id[i]), fmt(Ps[i, ]), rep("", 3 - ncol(Ps)))
    }
  }
}
# A nominal target whose reference is the first level (REF=FIRST): the group N's start values
# are the catalog's log(f_l / f_1) of levels 2 and 3 (fit "nominal_reffirst/nfirst/1N").
f <- as.vector(table(target("nominal", data$nfirst)))
add("nominal_reffirst/nfirst/1N", "parm", "Intercept:2", fmt(log(f[2] / f[1])), "", "")
add("nominal_reffirst/nfirst/1N", "parm", "Intercept:3", fmt(log(f[3] / f[1])), "", "")
add("nominal_reffirst/nfirst/1N", "prob", "shares", fmt(f / sum(f)))
write.table(do.call(rbind, rows), out("degenerate_expected.csv"), sep = ",", row.names = FALSE,
            col.names = c("fit", "kind", "key", "v1", "v2", "v3"), quote = FALSE)
