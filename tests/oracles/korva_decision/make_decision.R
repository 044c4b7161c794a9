# Reference values of the decision columns: a binary logit model of MASS::birthwt's low, a
# cumulative logit model and a generalized logit model of bwc (the data of
# tests/oracles/korva_ml/lowbw.csv), fitted by glm, MASS::polr and nnet::multinom to full
# precision; from their posterior probabilities, computed here from the definitions and
# independently of the procedure:
#   - the expected consequence of each decision (posteriors times the consequence matrix, less
#     the investment cost), the chosen decision (largest profit or revenue, smallest loss),
#   - the computed consequence (the chosen decision's entry for the observed level, less cost),
#     the best possible consequence over the decisions for that level, the investment cost and
#     the return on investment (computed consequence / cost),
#   - with prior probabilities: the posteriors adjusted to them, a_l = (q_l / t_l) p_l / sum,
#     where t_l are the training proportions of the levels, and the most probable level.
#
#   Rscript tests/oracles/korva_decision/make_decision.R   (from the repository root)
#
# and for an interval target (least squares of birth weight) with consequences at knots of the
# target, interpolated linearly, with and without costs.
#
# Writes expected_decision.csv beside this script: case, row (1-based), D, E (expected), B
# (best), C (computed), IC, ROI, I (most probable level after the adjustment), P1 to P3 (the
# posterior probabilities of the levels in level order, adjusted to the priors when given); and
# expected_decstats.csv: the fit statistics of the decisions of the categorical cases (case,
# data, total, average) over the training data ("train") and over every third observation from
# the first, scored as validation data ("valid"): without priors the total of the computed
# consequences and their mean; with priors pi the average A = sum_l pi_l x (the mean
# consequence of the observations of level l) and the total A x (the number of observations);
# a level without observations (its prior is not 0) is passed over.
suppressPackageStartupMessages(library(MASS))
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))
fmt <- function(x) ifelse(is.na(x), "", trimws(formatC(x, digits = 17, format = "g")))
d <- read.csv(file.path(here, "..", "korva_ml", "lowbw.csv"), stringsAsFactors = FALSE)
d$race <- factor(d$race); d$smoke <- factor(d$smoke)
d$cv <- d$age / 5

# Binary: P(no) and P(yes), levels in ascending order.
fit <- glm(I(low == "yes") ~ age + lwt + race + smoke, family = binomial, data = d,
           control = glm.control(epsilon = 1e-15, maxit = 100))
pyes <- fitted(fit)
pbin <- cbind(no = 1 - pyes, yes = pyes)
ybin <- match(d$low, c("no", "yes"))

# Ordinal: polr's probabilities of c1 < c2 < c3 (the parametrisation does not change them).
pf <- polr(factor(bwc) ~ age + lwt + race + smoke, data = d, method = "logistic",
           control = list(reltol = 1e-15, maxit = 1000), Hess = FALSE)
pord <- predict(pf, type = "probs")
yord <- match(d$bwc, c("c1", "c2", "c3"))

# A nominal target: bwc by a generalized logit model (nnet::multinom, fitted to full precision:
# the posteriors do not depend on its reference level), with a profit matrix and with a loss
# matrix and prior probabilities.
nominal_cases <- function(d) {
  suppressPackageStartupMessages(library(nnet))
  nf <- multinom(factor(bwc) ~ age + lwt + race + smoke, data = d, reltol = 1e-16, abstol = 1e-300,
                 maxit = 10000, trace = FALSE)
  pnom <- predict(nf, type = "probs")
  ynom <- match(d$bwc, c("c1", "c2", "c3"))
  Mprof <- rbind(c1 = c(10, -2, 0), c2 = c(-4, 6, 1), c3 = c(-8, 3, 5))
  Mloss <- rbind(c1 = c(0, 9), c2 = c(3, 2), c3 = c(8, 0.5))
  rbind(decide("nominal", pnom, ynom, Mprof, c("x", "y", "z"), TRUE),
        decide("nomprior", pnom, ynom, Mloss, c("a", "b"), FALSE, priors = c(0.2, 0.3, 0.5)))
}

decide <- function(id, post, y, M, labels, maximize, cost = NULL, priors = NULL) {
  n <- nrow(post)
  if (!is.null(priors)) {
    old <- as.numeric(table(factor(y, levels = seq_len(ncol(post))))) / n
    a <- sweep(post, 2, priors / old, "*")
    post <- a / rowSums(a)
  }
  if (is.null(cost)) cost <- matrix(0, n, ncol(M))
  E <- post %*% M - cost
  pick <- if (maximize) max.col(E, ties.method = "first") else max.col(-E, ties.method = "first")
  row <- M[y, , drop = FALSE] - cost
  C <- row[cbind(seq_len(n), pick)]
  B <- if (maximize) apply(row, 1, max) else apply(row, 1, min)
  IC <- cost[cbind(seq_len(n), pick)]
  data.frame(case = id, row = seq_len(n), D = labels[pick], E = E[cbind(seq_len(n), pick)], B = B, C = C,
             IC = if (any(cost != 0)) IC else NA, ROI = if (any(cost != 0)) C / IC else NA,
             I = max.col(post, ties.method = "first"),
             P1 = post[, 1], P2 = post[, 2], P3 = if (ncol(post) > 2) post[, 3] else NA)
}

# Profit matrix of the binary target: rows no, yes; decisions treat, watch, none.
Mbin <- rbind(no = c(-5, 1, 2), yes = c(40, 12, -30))
# Loss matrix of the ordinal target: rows c1, c2, c3; decisions a, b.
Mord <- rbind(c1 = c(0, 9), c2 = c(3, 2), c3 = c(8, 0.5))
# Revenue of the binary target with costs 30 (a number) and cv (a variable): decisions buy, rent.
Mrev <- rbind(no = c(20, 10), yes = c(90, 35))
costs <- cbind(rep(30, nrow(d)), d$cv)

res <- rbind(
  decide("profit", pbin, ybin, Mbin, c("Treat now", "Watch; don't */", "none"), TRUE),
  decide("loss", pord, yord, Mord, c("a", "b"), FALSE),
  decide("revenue", pbin, ybin, Mrev, c("buy", "rent"), TRUE, cost = costs),
  decide("prior", pbin, ybin, Mbin, c("Treat now", "Watch; don't */", "none"), TRUE, priors = c(0.85, 0.15)),
  decide("ordprior", pord, yord, Mord, c("a", "b"), FALSE, priors = c(0.5, 0.3, 0.2)))

# An interval target: birth weight by least squares (tests/oracles/korva_ls/birthwt.csv); the
# consequences are given at knots of the target and interpolated linearly between them (beyond
# the first and last knot along the end segments).
b <- read.csv(file.path(here, "..", "korva_ls", "birthwt.csv"))
b$race <- factor(b$race); b$smoke <- factor(b$smoke)
yhat <- fitted(lm(bwt ~ age + lwt + race + smoke, data = b))
knots <- c(1500, 2500, 3500, 4500)
Mint <- rbind(c(100, 20, -10), c(40, 30, 5), c(-20, 25, 30), c(-60, 10, 45))
at <- function(x) {
  s <- if (x <= knots[1]) 2 else if (x >= knots[4]) 4 else which(x < knots)[1]
  Mint[s - 1, ] + (Mint[s, ] - Mint[s - 1, ]) * (x - knots[s - 1]) / (knots[s] - knots[s - 1])
}
intcase <- function(id, cost) {
  E <- t(sapply(yhat, at)) - cost
  O <- t(sapply(b$bwt, at)) - cost
  pick <- max.col(E, ties.method = "first")
  n <- length(yhat)
  C <- O[cbind(seq_len(n), pick)]
  IC <- cost[cbind(seq_len(n), pick)]
  data.frame(case = id, row = seq_len(n), D = c("early", "usual", "late")[pick], E = E[cbind(seq_len(n), pick)],
             B = apply(O, 1, max), C = C, IC = if (any(cost != 0)) IC else NA,
             ROI = if (any(cost != 0)) C / IC else NA, I = NA, P1 = NA, P2 = NA, P3 = NA)
}
res <- rbind(res, intcase("interval", matrix(0, nrow(b), 3)),
             intcase("intrevenue", cbind(rep(2, nrow(b)), b$lwt / 20, rep(3, nrow(b)))))
decstats <- function(id, y, priors = NULL) {
  C <- res$C[res$case == id]
  do.call(rbind, lapply(list(train = seq_along(C), valid = seq(1, length(C), by = 3)), function(rows) {
    c1 <- C[rows]; y1 <- y[rows]
    A <- if (is.null(priors)) mean(c1) else sum(priors * tapply(c1, factor(y1, levels = seq_along(priors)), mean), na.rm = TRUE)
    data.frame(total = if (is.null(priors)) sum(c1) else A * length(c1), average = A)
  })) -> s
  data.frame(case = id, data = c("train", "valid"), total = fmt(s$total), average = fmt(s$average))
}
stats <- rbind(decstats("profit", ybin), decstats("loss", yord), decstats("revenue", ybin),
               decstats("prior", ybin, c(0.85, 0.15)), decstats("ordprior", yord, c(0.5, 0.3, 0.2)))
write.csv(stats, file.path(here, "expected_decstats.csv"), row.names = FALSE, quote = FALSE)
res <- rbind(res, nominal_cases(d))
for (v in c("E", "B", "C", "IC", "ROI", "P1", "P2", "P3")) res[[v]] <- fmt(res[[v]])
write.csv(res, file.path(here, "expected_decision.csv"), row.names = FALSE, quote = FALSE)
