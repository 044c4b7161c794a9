# Ordinal targets separated by their inputs, and one that is not, for the separation check of the
# ordinal fit (tests/korva_ml/ordinal_separation_test.cpp), on datasets::airquality and
# datasets::iris. R's cumulative-link fits show which data separate: MASS::polr fails on them
# ("attempt to find suitable starting values failed"), ordinal::clm runs its estimates off with
# a singular Hessian (and a log-likelihood near 0 under complete separation), and clm converges
# with finite estimates where the levels overlap.
#
# airquality (153 days): Temp and Wind, and the targets
#   t3   Temp <= 72 cool, <= 82 mild, else warm                 (complete, by Temp alone)
#   t4   Temp <= 68 l1, <= 77 l2, <= 85 l3, else l4            (complete, four levels)
#   t3q  as t3, but the three days of Temp 72 are cool on odd days and mild on even ones, by Temp
#                                                                (quasi-complete: the tie at 72)
#   t3c  Temp - 2 Wind <= 50 c1, <= 65 c2, else c3              (complete by the two together)
#   g    "a" for May to July, "b" after; tb = t3 in group a and, in group b, the levels of
#        Temp + 2 Wind at 95 and 105 (group a separated by Temp, group b not)
# iris: Species as an ordinal target by Petal.Length: setosa lies below the others, but
# versicolor and virginica overlap, so the cumulative fit has its maximum (polr cannot start,
# clm converges).
# Run: Rscript make_ordsep.R (writes ordsep_airquality.csv, ordsep_iris.csv, ordsep_expected.csv).
suppressPackageStartupMessages({
  library(MASS)
  library(ordinal)
})
aq <- airquality[c("Temp", "Wind", "Month", "Day")]
ord <- function(x, breaks, labels) factor(cut(x, c(-Inf, breaks, Inf), labels = labels), ordered = TRUE)
aq$t3 <- ord(aq$Temp, c(72, 82), c("cool", "mild", "warm"))
aq$t4 <- ord(aq$Temp, c(68, 77, 85), c("l1", "l2", "l3", "l4"))
q <- as.character(aq$t3)
q[aq$Temp == 72] <- ifelse(aq$Day[aq$Temp == 72] %% 2 == 1, "cool", "mild")
aq$t3q <- factor(q, levels = c("cool", "mild", "warm"), ordered = TRUE)
aq$t3c <- ord(aq$Temp - 2 * aq$Wind, c(50, 65), c("c1", "c2", "c3"))
aq$g <- ifelse(aq$Month <= 7, "a", "b")
tb <- as.character(aq$t3)
b <- aq$g == "b"
tb[b] <- as.character(ord(aq$Temp[b] + 2 * aq$Wind[b], c(95, 105), c("cool", "mild", "warm")))
aq$tb <- factor(tb, levels = c("cool", "mild", "warm"), ordered = TRUE)
write.csv(aq, "ordsep_airquality.csv", row.names = FALSE, quote = FALSE)
ir <- data.frame(sp = iris$Species, pl = iris$Petal.Length, sw = iris$Sepal.Width)
write.csv(ir, "ordsep_iris.csv", row.names = FALSE, quote = FALSE)
ir$sp <- factor(ir$sp, ordered = TRUE)

out <- NULL
add <- function(case, kind, key, value) out <<- rbind(out, data.frame(case = case, kind = kind, key = key,
                                                                         value = sprintf("%.17g", value)))
# One fit of R's two: polr's failure (1) or not, clm's convergence code, its largest |estimate|,
# its log-likelihood and whether its Hessian is singular (a missing standard error).
fits <- function(case, formula, data, link) {
  method <- c(logit = "logistic", probit = "probit", cloglog = "cloglog")[[link]]
  p <- suppressWarnings(try(polr(formula, data = data, method = method), silent = TRUE))
  add(case, "polr_failed", link, inherits(p, "try-error"))
  f <- suppressWarnings(clm(formula, data = data, link = link, control = clm.control(gradTol = 1e-10, maxIter = 500)))
  add(case, "clm_code", link, f$convergence$code)
  add(case, "clm_maxabs", link, max(abs(coef(f))))
  add(case, "clm_loglik", link, as.numeric(logLik(f)))
  se <- suppressWarnings(sqrt(diag(vcov(f))))
  add(case, "clm_singular", link, is.null(f$vcov) || any(!is.finite(se)))
  f
}
for (link in c("logit", "probit", "cloglog")) {
  fits("t3", t3 ~ Temp + Wind, aq, link)
  fits("t4", t4 ~ Temp + Wind, aq, link)
  fits("t3q", t3q ~ Temp, aq, link)
  fits("t3c", t3c ~ Temp + Wind, aq, link)
  fits("ga", tb ~ Temp, aq[aq$g == "a", ], link)
  f <- fits("gb", tb ~ Temp, aq[aq$g == "b", ], link)
  # KORVA's slopes have the opposite sign: P(Y <= j) = F(c_j + x'b) against clm's F(theta_j - x'beta).
  add("gb", "est", paste0(link, ":Temp"), -coef(f)[["Temp"]])
  add("gb", "est", paste0(link, ":cut1"), coef(f)[[1]])
  add("gb", "est", paste0(link, ":cut2"), coef(f)[[2]])
  add("gb", "se", paste0(link, ":Temp"), sqrt(diag(vcov(f)))[["Temp"]])
  f <- fits("iris", sp ~ pl, ir, link)
  add("iris", "est", paste0(link, ":pl"), -coef(f)[["pl"]])
  add("iris", "est", paste0(link, ":cut1"), coef(f)[[1]])
  add("iris", "est", paste0(link, ":cut2"), coef(f)[[2]])
  add("iris", "se", paste0(link, ":pl"), sqrt(diag(vcov(f)))[["pl"]])
  add("iris", "m2ll", link, -2 * as.numeric(logLik(f)))
}
# The binary cut of iris that polr starts from is itself separated: glm's warning.
g <- withCallingHandlers(glm(I(sp == "setosa") ~ pl, family = binomial, data = ir),
                         warning = function(w) { add("iris", "glm_warning", "setosa", 1); invokeRestart("muffleWarning") })
write.csv(out, "ordsep_expected.csv", row.names = FALSE, quote = FALSE)
