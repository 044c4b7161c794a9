# Reference values of the tests of inputs whose spread is small beside their level
# (tests/korva_offsets): a calendar year, a date written as YYYYMMDD, an identifier with a large
# offset, which R's lm, glm, MASS::polr and nnet::multinom keep as ordinary inputs; and columns
# that are exact linear combinations of others, which lm leaves out (NA).
#
#   Rscript tests/oracles/korva_offsets/make_offsets.R   (from the repository root)
#
# The likelihood fits are polished by Newton steps and their covariances taken on the inputs
# centred at their means, then carried to the inputs as read (b = T b_c, V = T V_c T'), so that
# the offsets cost the reference values no digits.
#
# Writes, beside this script:
#   melanoma.csv   MASS::Melanoma with yr2 = 10 year + 20000 and died ("yes": of melanoma, status 1)
#   boston.csv     MASS::Boston's medv, lstat, rm, crim, chas (as "no"/"yes"), an identifier
#                  idn = 1000000 + row, medv3 (medv below 17, below 25, above: c1 < c2 < c3),
#                  and two exact combinations: idx2 = idn + 250 and lin = 2 lstat + 5
#   aids.csv       MASS::Aids2's state, sex, age, status (A, D), the date of diagnosis as
#                  YYYYMMDD (diag8), the days from diagnosis to death or the end (days), and
#                  the exact combination diag8b = diag8 + 37
#   expected.csv   case, kind, key, v1, v2:
#                  parm: the parameter (KORVA's name), estimate, standard error (NA: left out)
#                  fit:  m2ll (likelihood fits), sse, dfe (least squares)
#                  type3: per effect the Wald chi-square or F (v1) and its DF (v2)
#                  score, entryF: the entry test of an effect beside a model (v1), its DF (v2)
suppressPackageStartupMessages({ library(MASS); library(nnet) })
source(file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))), "../korva_ml/mlmodels.R"))

rows <- list()
add <- function(...) rows[[length(rows) + 1]] <<- c(...)

# --- data ---------------------------------------------------------------------------------------
mel <- MASS::Melanoma
mel$yr2 <- 10 * mel$year + 20000
mel$died <- ifelse(mel$status == 1, "yes", "no")   # died of melanoma
write.csv(mel, here("melanoma.csv"), row.names = FALSE, quote = FALSE)

b <- MASS::Boston
bos <- data.frame(medv = b$medv, lstat = b$lstat, rm = b$rm, crim = b$crim,
                  chas = ifelse(b$chas == 1, "yes", "no"), idn = 1000000 + seq_len(nrow(b)))
bos$medv3 <- ifelse(bos$medv < 17, "c1", ifelse(bos$medv < 25, "c2", "c3"))
bos$idx2 <- bos$idn + 250
bos$lin <- 2 * bos$lstat + 5
write.csv(bos, here("boston.csv"), row.names = FALSE, quote = FALSE)

a <- MASS::Aids2
aids <- data.frame(state = as.character(a$state), sex = as.character(a$sex), age = a$age,
                   status = as.character(a$status),
                   diag8 = as.numeric(format(as.Date(a$diag, origin = "1960-01-01"), "%Y%m%d")),
                   days = a$death - a$diag)
aids$diag8b <- aids$diag8 + 37   # an exact combination of the intercept and diag8
write.csv(aids, here("aids.csv"), row.names = FALSE, quote = FALSE)

# --- helpers ------------------------------------------------------------------------------------
# The centring map of the slope columns cols of X (the intercept column "(Intercept)" first when
# there is one): Xc = X - 1 m', and the parameters as read from those of Xc.
centre <- function(X, cols) {
  m <- setNames(rep(0, ncol(X)), colnames(X)); m[cols] <- colMeans(X[, cols, drop = FALSE])
  list(Xc = sweep(X, 2, m), m = m)
}
parm <- function(case, names, theta, V) {
  for (j in seq_along(theta)) add(case, "parm", names[j], fmt(theta[j]), fmt(sqrt(V[j, j])))
}
wald <- function(case, effect, theta, V, j) {
  add(case, "type3", effect, fmt(drop(t(theta[j]) %*% solve(V[j, j, drop = FALSE]) %*% theta[j])), fmt(length(j)))
}

# Least squares: lm's estimates and standard errors; a column lm leaves out is NA.
lsfit <- function(case, formula, data, names) {
  f <- lm(formula, data = data)
  s <- summary(f)$coefficients
  for (j in seq_along(names)) {
    nm <- names(coef(f))[j]
    if (is.na(coef(f)[j])) add(case, "parm", names[j], "NA", "NA")
    else add(case, "parm", names[j], fmt(s[nm, 1]), fmt(s[nm, 2]))
  }
  add(case, "fit", "sse", fmt(sum(residuals(f)^2)), "")
  add(case, "fit", "dfe", fmt(f$df.residual), "")
  invisible(f)
}

# Binary logit of y (0/1, 1 the modelled level) on X (intercept first), slopes cols centred.
binfit <- function(case, X, y, cols, names) {
  C <- centre(X, cols)
  g <- glm(y ~ C$Xc - 1, family = binomial, control = glm.control(epsilon = 1e-15, maxit = 100))
  L <- links$logit
  bc <- coef(g)
  for (it in 1:10) {
    eta <- drop(C$Xc %*% bc); p <- plogis(eta)
    bc <- bc + solve(crossprod(C$Xc, p * (1 - p) * C$Xc), crossprod(C$Xc, y - p))
  }
  Vc <- solve(obsinfo(C$Xc, drop(bc), y, L$F, L$f, L$df))
  Tm <- diag(ncol(X)); Tm[1, ] <- Tm[1, ] - C$m; Tm[1, 1] <- 1
  theta <- drop(Tm %*% bc); V <- Tm %*% Vc %*% t(Tm)
  parm(case, names, theta, V)
  eta <- drop(X %*% theta)
  add(case, "fit", "m2ll", fmt(-2 * sum(y * plogis(eta, log.p = TRUE) + (1 - y) * plogis(-eta, log.p = TRUE))), "")
  invisible(list(theta = theta, V = V))
}

# Cumulative logit in KORVA's parameters (cut points, then b; P(Y <= j) = F(c_j + x'b)) for the
# slope design Xs and the levels lev (1 .. K + 1).
ordfit <- function(case, Xs, lev, names) {
  L <- links$logit
  m <- colMeans(Xs); Xc <- sweep(Xs, 2, m)
  pf <- polr(factor(lev) ~ Xc, method = "logistic", control = list(reltol = 1e-14, maxit = 2000))
  K <- max(lev) - 1
  # polr's fit on the centred inputs, polished by Newton steps on the exact likelihood.
  theta <- c(pf$zeta, -pf$coefficients)
  for (it in 1:30) theta <- theta - solve(ordhess(theta, L, Xc, lev), ordgrad(theta, L, Xc, lev))
  stopifnot(max(abs(ordgrad(theta, L, Xc, lev))) < 1e-8)
  Vc <- solve(ordhess(theta, L, Xc, lev))
  Tm <- diag(length(theta)); Tm[1:K, (K + 1):length(theta)] <- -matrix(m, K, length(m), byrow = TRUE)
  th <- drop(Tm %*% theta); V <- Tm %*% Vc %*% t(Tm)
  parm(case, names, th, V)
  add(case, "fit", "m2ll", fmt(2 * ordnll(theta, L, Xc, lev)), "")
  invisible(list(theta = th, V = V))
}

# Generalized logit of y (1 .. k + 1, the reference the last) on X (intercept first), the k
# response functions varying fastest within each column.
nomfit <- function(case, X, y, cols, names) {
  C <- centre(X, cols)
  k <- max(y) - 1
  d <- data.frame(yr = factor(y, levels = c(k + 1, 1:k)))
  mm <- multinom(yr ~ C$Xc - 1, data = d, reltol = 1e-14, abstol = 1e-300, maxit = 10000, trace = FALSE)
  B <- coef(mm); if (is.null(dim(B))) B <- matrix(B, nrow = 1)
  theta <- as.vector(B)
  for (it in 1:30) theta <- theta - solve(nomhess(theta, C$Xc, y, k), nomgrad(theta, C$Xc, y, k))
  stopifnot(max(abs(nomgrad(theta, C$Xc, y, k))) < 1e-8)
  Vc <- solve(nomhess(theta, C$Xc, y, k))
  T1 <- diag(ncol(X)); T1[1, ] <- T1[1, ] - C$m; T1[1, 1] <- 1
  Tm <- kronecker(T1, diag(k))
  th <- drop(Tm %*% theta); V <- Tm %*% Vc %*% t(Tm)
  parm(case, names, th, V)
  add(case, "fit", "m2ll", fmt(2 * nomparts(theta, C$Xc, y, k)$nll), "")
  invisible(list(theta = th, V = V, k = k))
}

# The score chi-square of adding the columns new of X to the model of the columns old, at the
# model's maximum: u' I^-1 u over the new block of the information adjusted for the model.
scoretest <- function(grad, hess, theta0, newpos) {
  g <- grad(theta0); H <- hess(theta0)
  o <- setdiff(seq_along(theta0), newpos)
  A <- H[newpos, newpos, drop = FALSE] - H[newpos, o, drop = FALSE] %*% solve(H[o, o, drop = FALSE], H[o, newpos, drop = FALSE])
  u <- g[newpos]
  drop(t(u) %*% solve(A, u))
}

# --- least squares --------------------------------------------------------------------------------
lsfit("ls-melanoma-yr2", time ~ yr2, mel, c("Intercept", "yr2"))
lsfit("ls-boston-id", medv ~ lstat + rm + idn, bos, c("Intercept", "lstat", "rm", "idn"))
lsfit("ls-aids-date", days ~ diag8 + age, aids, c("Intercept", "diag8", "age"))
lsfit("ls-boston-noint", medv ~ 0 + lstat + idn, bos, c("lstat", "idn"))
# rm alone: lstat's spread left beside rm (1 - R^2 = 0.62) is below SINGULAR=0.7.
lsfit("ls-boston-rm", medv ~ rm, bos, c("Intercept", "rm"))
# Exact combinations: lm keeps the first columns and gives NA for the last.
lsfit("ls-boston-alias-offset", medv ~ lstat + idn + idx2, bos, c("Intercept", "lstat", "idn", "idx2"))
lsfit("ls-boston-alias", medv ~ lstat + rm + lin, bos, c("Intercept", "lstat", "rm", "lin"))
# Type 3 F tests (drop1) of a model with a class input under the GLM coding.
# The GLM coding's reference is the last level (yes): its column is left out.
bos$chasf <- factor(bos$chas, levels = c("yes", "no"))
f <- lsfit("ls-boston-glm", medv ~ lstat + idn + chasf, bos, c("Intercept", "lstat", "idn", "chas no"))
d1 <- drop1(f, test = "F")
for (e in c("lstat", "idn", "chasf")) add("ls-boston-glm", "type3", sub("chasf", "chas", e), fmt(d1[e, "F value"]), fmt(d1[e, "Df"]))
# The forward steps on Boston (lstat rm crim idn): each step's entering effect and its F.
cur <- "1"; cand <- c("lstat", "rm", "crim", "idn")
for (step in 1:4) {
  a1 <- add1(lm(as.formula(paste("medv ~", cur)), data = bos), ~ lstat + rm + crim + idn, test = "F")
  a1 <- a1[cand, ]
  best <- rownames(a1)[which.max(a1[, "F value"])]
  add("ls-boston-forward", "entryF", paste0(step, ":", best), fmt(a1[best, "F value"]), fmt(a1[best, "Df"]))
  cur <- paste(cur, "+", best); cand <- setdiff(cand, best)
}

# --- binary -------------------------------------------------------------------------------------
# Aids2: the event D (died) against A, on age and the date of diagnosis.
X <- cbind(Intercept = 1, age = aids$age, diag8 = aids$diag8)
ya <- as.numeric(aids$status == "D")
r <- binfit("bin-aids-date", X, ya, c("age", "diag8"), c("Intercept", "age", "diag8"))
# With sex (effect coding, the procedure's column M: M = 1, F = -1): Type 3 Wald tests.
Xs <- cbind(X, sexM = ifelse(aids$sex == "M", 1, -1))
r <- binfit("bin-aids-sex", Xs, ya, c("age", "diag8", "sexM"), c("Intercept", "age", "diag8", "sex M"))
wald("bin-aids-sex", "age", r$theta, r$V, 2)
wald("bin-aids-sex", "diag8", r$theta, r$V, 3)
wald("bin-aids-sex", "sex", r$theta, r$V, 4)
# Melanoma: died of melanoma (status 1) against the others, on yr2 and thickness.
Xm <- cbind(Intercept = 1, yr2 = mel$yr2, thickness = mel$thickness)
ym <- as.numeric(mel$status == 1)
binfit("bin-melanoma-yr2", Xm, ym, c("yr2", "thickness"), c("Intercept", "yr2", "thickness"))
# The forward selection's score tests: age and diag8 at the intercept-only fit (step 1), then
# age beside diag8 (step 2).
C <- centre(X, c("age", "diag8"))
bgrad <- function(th) { p <- plogis(drop(C$Xc %*% th)); -drop(crossprod(C$Xc, ya - p)) }
bhess <- function(th) { p <- plogis(drop(C$Xc %*% th)); crossprod(C$Xc, p * (1 - p) * C$Xc) }
g1 <- glm(ya ~ 1, family = binomial)
for (j in 2:3) {
  sub <- c(1, j)
  add("bin-aids-forward", "score", paste0("1:", colnames(X)[j]),
      fmt(scoretest(function(t) { v <- rep(0, 3); v[sub] <- t; bgrad(v)[sub] },
                    function(t) { v <- rep(0, 3); v[sub] <- t; bhess(v)[sub, sub] }, c(coef(g1), 0), 2)), "1")
}
g2 <- glm(ya ~ C$Xc[, c(1, 3)] - 1, family = binomial, control = glm.control(epsilon = 1e-15))
th2 <- c(coef(g2)[1], 0, coef(g2)[2])
add("bin-aids-forward", "score", "2:age", fmt(scoretest(bgrad, bhess, th2, 2)), "1")

# --- ordinal ------------------------------------------------------------------------------------
bos$m3 <- factor(bos$medv3, levels = c("c1", "c2", "c3"))
ordfit("ord-boston-id", cbind(lstat = bos$lstat, idn = bos$idn), as.integer(bos$m3),
       c("Intercept c1", "Intercept c2", "lstat", "idn"))

# --- nominal ------------------------------------------------------------------------------------
# Melanoma's status (1, 2, 3; the reference 3) on year.
Xy <- cbind(Intercept = 1, year = mel$year)
r <- nomfit("nom-melanoma-year", Xy, mel$status, "year", c("Intercept:1", "Intercept:2", "year:1", "year:2"))
wald("nom-melanoma-year", "year", r$theta, r$V, 3:4)
# The score test of year at the intercepts-only fit (the stepwise selection's entry).
Cy <- centre(Xy, "year")
p0 <- as.vector(table(mel$status)) / nrow(mel)
th0 <- c(log(p0[1:2] / p0[3]), 0, 0)
add("nom-melanoma-year", "score", "1:year",
    fmt(scoretest(function(t) nomgrad(t, Cy$Xc, mel$status, 2), function(t) nomhess(t, Cy$Xc, mel$status, 2), th0, 3:4)), "2")
# Aids2's state (NSW, Other, QLD, VIC; the reference VIC) on age and the date of diagnosis.
st <- match(aids$state, c("NSW", "Other", "QLD", "VIC"))
r <- nomfit("nom-aids-date", X, st, c("age", "diag8"),
            as.vector(outer(c("NSW", "Other", "QLD"), c("Intercept", "age", "diag8"), function(l, c) paste0(c, ":", l))))
wald("nom-aids-date", "age", r$theta, r$V, 4:6)
wald("nom-aids-date", "diag8", r$theta, r$V, 7:9)

write.table(do.call(rbind, rows), here("expected.csv"), sep = ",", row.names = FALSE,
            col.names = c("case", "kind", "key", "v1", "v2"), quote = FALSE)
