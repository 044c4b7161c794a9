# The estimates and -2 log L of fourteen likelihood models with small counts, many class levels and
# frequency variables, fitted to full convergence, for the precision the default criteria give
# (tests/korva_ml/precision_range_test.cpp and docs/korva.md):
#   ucb        datasets::UCBAdmissions, Admit (Admitted the event) ~ Gender + Dept, FREQ Freq
#   ucb_sat    the same with Gender * Dept (12 parameters, the saturated model: its interaction
#              coefficients are small beside their standard errors)
#   ucb_nc, ucb_sat_nc  the two without a catalog, where KORVA orders a class input's levels
#              by descending frequency (Gender Male, Female; Dept A, C, D, F, B, E)
#   esoph      datasets::esoph as cases and controls, case (yes the event) ~ agegp + alcgp + tobgp
#              (6, 4 and 4 levels, renamed a1.., l1.., t1.. in their order), FREQ n; many cells
#              hold a few or no cases
#   titanic    datasets::Titanic, Survived (No the event) ~ Class + Sex + Age, FREQ Freq (cells of
#              frequency 0 among them)
#   mtcars     datasets::mtcars, vs (yes the event) ~ mpg + wt: 32 cars
#   insurance  MASS::Insurance as holders with and without a claim, claim (yes the event) ~
#              District + Group + Age (4 levels each), FREQ n; cells from 3 to 3,582 holders
#   housing_o  MASS::housing, Sat (s1 low < s2 medium < s3 high) ~ Infl + Type + Cont as an
#              ordinal target (cumulative logit), FREQ Freq
#   housing_p  the same with the probit link
#   wine       ordinal::wine, rating (1..5) ~ temp + contact, cumulative logit: 72 ratings, 5 of
#              the top one
#   housing_n  MASS::housing, Sat ~ Infl + Type + Cont as a nominal target (generalized logit,
#              s3 the reference), FREQ Freq
#   haireye    datasets::HairEyeColor, Eye (4 levels, Hazel the reference) ~ Hair + Sex as a
#              nominal target, FREQ Freq; cells of 2 and 3 people among them
#   fgl        MASS::fgl, type (6 levels, WinNF the reference: the last in KORVA's order) ~ RI + Na +
#              Mg + Al, generalized logit: 214 fragments, 9 of one type
# Class inputs under the sum-to-zero coding with the levels in ascending order (KORVA's effect
# coding). Parameters in KORVA's order: binary (Intercept, columns); ordinal (the cut points,
# then the slopes, whose sign is the opposite of polr's and clm's); nominal (per design column,
# per response function, the response fastest). Binary fits are glm's (epsilon 1e-15), ordinal
# ones clm's (gradient below 1e-12), nominal ones multinom's polished by Newton steps on the
# exact likelihood (gradient below 1e-9). Standard errors come along.
#
#   Rscript tests/oracles/korva_ml/make_precision_range.R   (from the repository root)
#
# Writes precision_range_<id>.csv (the data) and precision_range_expected.csv (data, parameter
# index, value, stderr; the row "m2ll" -2 log L) beside this script.
suppressPackageStartupMessages({
  library(MASS)
  library(nnet)
  library(ordinal)
})
source(file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))), "mlmodels.R"))
options(contrasts = c("contr.sum", "contr.poly"))
asc <- function(x) factor(as.character(x), levels = sort(unique(as.character(x))))
out <- NULL
keep <- function(id, est, se, m2ll) {
  out <<- rbind(out, data.frame(data = id, parameter = c(seq_along(est), "m2ll"), value = fmt(c(est, m2ll)),
                                stderr = fmt(c(se, NA))))
}
save <- function(id, d) write.csv(d, here(paste0("precision_range_", id, ".csv")), row.names = FALSE, quote = FALSE)

binary <- function(id, d, formula, event, w = NULL, write = TRUE, order = list()) {
  if (write) save(id, d)
  for (v in names(d)) if (is.character(d[[v]])) d[[v]] <- asc(d[[v]])
  for (v in names(order)) d[[v]] <- factor(as.character(d[[v]]), levels = order[[v]])
  d$w_ <- if (is.null(w)) 1 else d[[w]]
  y <- all.vars(formula)[1]
  f <- update(formula, as.formula(paste0("I(", y, " == '", event, "') ~ .")))
  g <- glm(f, family = binomial, data = d, weights = w_, control = glm.control(epsilon = 1e-15, maxit = 100))
  keep(id, coef(g), sqrt(diag(vcov(g))), -2 * as.numeric(logLik(g)))
}
ordinal_fit <- function(id, d, formula, link, w = NULL, write = TRUE) {
  if (write) save(id, d)
  for (v in names(d)) if (is.character(d[[v]])) d[[v]] <- asc(d[[v]])
  y <- all.vars(formula)[1]
  d[[y]] <- factor(d[[y]], ordered = TRUE)
  d$w_ <- if (is.null(w)) 1 else d[[w]]
  f <- clm(formula, data = d, weights = w_, link = link, control = clm.control(gradTol = 1e-12, relTol = 1e-15,
                                                                                maxIter = 1000))
  stopifnot(max(abs(f$gradient)) < 1e-10)
  K <- length(f$alpha)
  keep(id, c(f$alpha, -f$beta), sqrt(diag(vcov(f))), -2 * as.numeric(logLik(f)))
}
nominal <- function(id, d, formula, ref, w = NULL, write = TRUE) {
  if (write) save(id, d)
  for (v in names(d)) if (is.character(d[[v]])) d[[v]] <- asc(d[[v]])
  y <- all.vars(formula)[1]
  lv <- levels(asc(d[[y]]))
  lv <- c(setdiff(lv, ref), ref)            # KORVA's response functions, the reference last
  wt <- if (is.null(w)) rep(1, nrow(d)) else d[[w]]
  d <- d[wt > 0, ]
  wt <- wt[wt > 0]
  X <- model.matrix(formula, data = d)
  # The rows repeated by their frequencies (whole numbers) for the exact likelihood's Newton steps.
  rows <- rep(seq_len(nrow(d)), wt)
  Xe <- X[rows, , drop = FALSE]
  yi <- match(as.character(d[[y]])[rows], lv)
  k <- length(lv) - 1
  dm <- data.frame(yr = factor(lv[yi], levels = c(ref, lv[1:k])), Xe[, -1, drop = FALSE])
  m <- multinom(yr ~ ., data = dm, reltol = 1e-14, abstol = 1e-300, maxit = 10000, trace = FALSE)
  theta <- as.vector(coef(m))
  for (it in 1:30) theta <- theta - solve(nomhess(theta, Xe, yi, k), nomgrad(theta, Xe, yi, k))
  stopifnot(max(abs(nomgrad(theta, Xe, yi, k))) < 1e-9)
  keep(id, theta, sqrt(diag(solve(nomhess(theta, Xe, yi, k)))), 2 * nomparts(theta, Xe, yi, k)$nll)
}

ucb <- as.data.frame(UCBAdmissions, stringsAsFactors = FALSE)
binary("ucb", ucb, Admit ~ Gender + Dept, "Admitted", "Freq")
binary("ucb_sat", ucb, Admit ~ Gender * Dept, "Admitted", "Freq", write = FALSE)
byfreq <- list(Gender = c("Male", "Female"), Dept = c("A", "C", "D", "F", "B", "E"))
binary("ucb_nc", ucb, Admit ~ Gender + Dept, "Admitted", "Freq", write = FALSE, order = byfreq)
binary("ucb_sat_nc", ucb, Admit ~ Gender * Dept, "Admitted", "Freq", write = FALSE, order = byfreq)

es <- data.frame(agegp = paste0("a", as.integer(esoph$agegp)), alcgp = paste0("l", as.integer(esoph$alcgp)),
                 tobgp = paste0("t", as.integer(esoph$tobgp)))
es <- rbind(cbind(case = "yes", es, n = esoph$ncases), cbind(case = "no", es, n = esoph$ncontrols))
binary("esoph", es, case ~ agegp + alcgp + tobgp, "yes", "n")

ti <- as.data.frame(Titanic, stringsAsFactors = FALSE)
ti <- ti[c("Survived", "Class", "Sex", "Age", "Freq")]
binary("titanic", ti, Survived ~ Class + Sex + Age, "No", "Freq")

mt <- data.frame(vs = ifelse(mtcars$vs == 1, "yes", "no"), mpg = mtcars$mpg, wt = mtcars$wt)
binary("mtcars", mt, vs ~ mpg + wt, "yes")

ins <- data.frame(District = paste0("d", as.integer(Insurance$District)), Group = paste0("g", as.integer(Insurance$Group)),
                  Age = paste0("a", as.integer(Insurance$Age)))
ins <- rbind(cbind(claim = "yes", ins, n = Insurance$Claims), cbind(claim = "no", ins, n = Insurance$Holders - Insurance$Claims))
binary("insurance", ins, claim ~ District + Group + Age, "yes", "n")

ho <- data.frame(Sat = paste0("s", as.integer(housing$Sat)), Infl = paste0("i", as.integer(housing$Infl)),
                 Type = as.character(housing$Type), Cont = as.character(housing$Cont), Freq = housing$Freq)
ordinal_fit("housing_o", ho, Sat ~ Infl + Type + Cont, "logit", "Freq")
ordinal_fit("housing_p", ho, Sat ~ Infl + Type + Cont, "probit", "Freq", write = FALSE)

wi <- data.frame(rating = as.integer(as.character(wine$rating)), temp = as.character(wine$temp),
                 contact = as.character(wine$contact))
ordinal_fit("wine", wi, rating ~ temp + contact, "logit")

nominal("housing_n", ho, Sat ~ Infl + Type + Cont, "s3", "Freq", write = FALSE)

he <- as.data.frame(HairEyeColor, stringsAsFactors = FALSE)[c("Eye", "Hair", "Sex", "Freq")]
nominal("haireye", he, Eye ~ Hair + Sex, "Hazel", "Freq")

gl <- data.frame(type = as.character(fgl$type), RI = fgl$RI, Na = fgl$Na, Mg = fgl$Mg, Al = fgl$Al)
nominal("fgl", gl, type ~ RI + Na + Mg + Al, "WinNF")

write.csv(out, here("precision_range_expected.csv"), row.names = FALSE, quote = FALSE)
