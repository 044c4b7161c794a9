# Reference values of tests/korva_outputs/levelnames_test.cpp: every probability named after its
# level, in both level orders (ascending and DESCENDING), for binary, ordinal and nominal targets
# in BY groups, from R's own fits on a subset of MASS::biopsy.
#
#   Rscript tests/oracles/korva_levelnames/make_levelnames.R   (from the repository root)
#
# Data (biopsy.csv): every third complete row of MASS::biopsy, BY group grp A (the first half)
# and B (the rest); the inputs V1, V3, V6; the binary target class (benign, malignant); the
# ordinal target grade from V1 (g1: 1-3, g2: 4-6, g3: 7-10) and its numeric copy gnum (1, 2, 3).
# The family ord_gap fits the data without group B's rows of grade g3 (a level empty in a group).
#
# KORVA's parameters: a class target's levels ascend by their values, DESCENDING reverses them
# (the model order); a binary model's event is the first level of the model order,
# P(event) = F(a + x'b) (glm); an ordinal model is P(Y <= j) = F(c_j + x'b) over the model order
# (MASS::polr with the levels in that order: c = zeta, b = -polr's slopes); a nominal model's
# reference is the last level of the model order (nnet::multinom). The ordinal and nominal fits
# are polished by Newton steps on the exact likelihood (tests/oracles/korva_ml/mlmodels.R).
#
# Writes beside this script biopsy.csv and expected.csv with the rows
#   family, order, grp, kind, key, v
# order asc or desc; kind prob (key: the row within the group and the level, "12|malignant") or
# parm (key: the parameter as ParameterEstimates names it, lower case, an ordinal intercept's
# level after "|", a nominal model's response level after "#").
suppressPackageStartupMessages({ library(MASS); library(nnet) })
script <- sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "../korva_ml/mlmodels.R"))
out_dir <- dirname(script)

b <- MASS::biopsy[complete.cases(MASS::biopsy), ]
b <- b[seq(1, nrow(b), 3), ]
n <- nrow(b)
g <- cut(b$V1, c(0, 3, 6, 10), labels = FALSE)
d <- data.frame(grp = ifelse(seq_len(n) <= n %/% 2, "A", "B"), V1 = b$V1, V3 = b$V3, V6 = b$V6,
                class = as.character(b$class), grade = c("g1", "g2", "g3")[g], gnum = g,
                stringsAsFactors = FALSE)
write.csv(d, file.path(out_dir, "biopsy.csv"), row.names = FALSE, quote = FALSE)

fams <- list(
  list(id = "bin_logit", kind = "binary", y = "class", x = c("V1", "V6"), link = "logit"),
  list(id = "bin_cll", kind = "binary", y = "class", x = c("V1", "V6"), link = "cloglog"),
  list(id = "ord_logit", kind = "ordinal", y = "grade", x = c("V3", "V6"), link = "logit"),
  list(id = "ord_cll", kind = "ordinal", y = "gnum", x = c("V3", "V6"), link = "cloglog"),
  list(id = "nom", kind = "nominal", y = "grade", x = c("V3", "V6"), link = "glogit"),
  list(id = "ord_gap", kind = "ordinal", y = "grade", x = c("V3", "V6"), link = "logit", gap = TRUE))

rows <- list()
put <- function(...) rows[[length(rows) + 1]] <<- c(...)

newton <- function(theta, grad, hess, ...) {
  for (i in 1:50) {
    step <- solve(hess(theta, ...), grad(theta, ...))
    theta <- theta - step
    if (max(abs(step)) < 1e-13) break
  }
  stopifnot(max(abs(grad(theta, ...))) < 1e-8)
  theta
}

for (f in fams) for (order in c("asc", "desc")) for (grp in c("A", "B")) {
  dd <- if (isTRUE(f$gap)) d[!(d$grp == "B" & d$grade == "g3"), ] else d
  dg <- dd[dd$grp == grp, ]
  y <- dg[[f$y]]
  lev <- as.character(sort(unique(dd[[f$y]]), method = "radix"))
  if (order == "desc") lev <- rev(lev)
  X <- cbind(1, as.matrix(dg[, f$x]))
  K <- length(lev)
  used <- lev[lev %in% y]
  if (f$kind == "binary") {
    fit <- glm((y == lev[1]) ~ X - 1, family = binomial(link = f$link),
               control = glm.control(epsilon = 1e-15, maxit = 100))
    beta <- coef(fit)
    p1 <- drop(links[[f$link]]$F(X %*% beta))
    P <- cbind(p1, 1 - p1)
    parm <- setNames(beta, c("intercept", tolower(f$x)))
  } else if (f$kind == "ordinal" && length(used) == 2) {
    # Two levels used of more: the cumulative model of the used levels is a binary one; the cut
    # points of the empty levels are -1e30 before the first used level and +1e30 from the last.
    L <- links[[f$link]]
    fit <- glm((y == used[1]) ~ X - 1, family = binomial(link = f$link),
               control = glm.control(epsilon = 1e-15, maxit = 100))
    beta <- coef(fit)
    p1 <- drop(L$F(X %*% beta))
    P <- sapply(lev, function(l) if (l == used[1]) p1 else if (l == used[2]) 1 - p1 else 0 * p1)
    cum <- cumsum(lev %in% used)[1:(K - 1)]
    cuts <- ifelse(cum == 0, -1e30, ifelse(cum == 2, 1e30, beta[1]))
    parm <- setNames(c(cuts, beta[-1]), c(paste0("intercept|", lev[1:(K - 1)]), tolower(f$x)))
  } else if (f$kind == "ordinal") {
    stopifnot(length(used) == K)
    yf <- factor(y, levels = lev)
    pf <- polr(yf ~ X[, -1], method = c(logit = "logistic", cloglog = "cloglog")[[f$link]])
    L <- links[[f$link]]
    theta <- newton(c(pf$zeta, -coef(pf)), ordgrad, ordhess, L, X[, -1, drop = FALSE], as.integer(yf))
    P <- ordprobs(theta, L, X[, -1, drop = FALSE])
    parm <- setNames(theta, c(paste0("intercept|", lev[1:(K - 1)]), tolower(f$x)))
  } else {
    # multinom's reference is its first level: the model order's last.
    yf <- factor(y, levels = c(lev[K], lev[1:(K - 1)]))
    mf <- multinom(yf ~ X[, -1], trace = FALSE, reltol = 1e-14, maxit = 1000)
    B <- coef(mf)[lev[1:(K - 1)], , drop = FALSE]                # responses x columns
    yi <- match(y, lev)
    theta <- newton(as.vector(B), nomgrad, nomhess, X, yi, K - 1)
    P <- nomparts(theta, X, yi, K - 1)$P
    # theta has the responses varying fastest within each design column, as ParameterEstimates
    # lists them.
    parm <- setNames(theta, as.vector(outer(lev[1:(K - 1)], c("intercept", tolower(f$x)),
                                            function(l, p) paste0(p, "#", l))))
  }
  for (k in names(parm)) put(f$id, order, grp, "parm", k, fmt(parm[[k]]))
  for (i in seq_len(nrow(P))) for (j in seq_len(K)) put(f$id, order, grp, "prob", paste0(i, "|", lev[j]), fmt(P[i, j]))
}

res <- do.call(rbind, rows)
colnames(res) <- c("family", "order", "grp", "kind", "key", "v")
write.csv(res, file.path(out_dir, "expected.csv"), row.names = FALSE, quote = FALSE)
