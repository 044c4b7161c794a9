# Class levels whose training observations all avoid some target level, for the separation check
# by level of a likelihood fit whose training pass runs in the database
# (tests/pushdown/korva_levelsep_test.cpp), on MASS::Melanoma, MASS::UScereal and
# datasets::mtcars. R counts the cells of each class input by the target, names the separated
# levels as the procedure's check defines them (a binary target: every observation of the level
# at its lowest or every one at its highest level; a nominal target: the first target level
# without an observation there), and shows that its own fits run off on them (a glm standard error beyond 100, a
# multinom estimate beyond 10).
#
# Data (the first column a text, the others numbers, as the test loads them into the server):
#   levelsep_melanoma.csv  died (yes: status 1), thickness, age, year, status
#   levelsep_uscereal.csv  mfr, calories, sugars, shelf
#   levelsep_mtcars.csv    vs (yes/no), mpg, wt, cyl, gear, am, carb
# levelsep_expected.csv: per case the WARNING's parts (input, level, every/no, target, target
# level) and R's verdict on its fit.
# Run: Rscript make_levelsep.R
suppressPackageStartupMessages({
  library(MASS)
  library(nnet)
})
yn <- function(b) ifelse(b, "yes", "no")
mel <- data.frame(died = yn(Melanoma$status == 1), thickness = Melanoma$thickness, age = Melanoma$age,
                  year = Melanoma$year, status = Melanoma$status)
cer <- data.frame(mfr = as.character(UScereal$mfr), calories = UScereal$calories, sugars = UScereal$sugars,
                  shelf = UScereal$shelf)
mt <- data.frame(vs = yn(mtcars$vs == 1), mpg = mtcars$mpg, wt = mtcars$wt, cyl = mtcars$cyl, gear = mtcars$gear,
                 am = mtcars$am, carb = mtcars$carb)
write.csv(mel, "levelsep_melanoma.csv", row.names = FALSE, quote = FALSE)
write.csv(cer, "levelsep_uscereal.csv", row.names = FALSE, quote = FALSE)
write.csv(mt, "levelsep_mtcars.csv", row.names = FALSE, quote = FALSE)

out <- NULL
add <- function(case, kind, input, level, word, target, tlevel)
  out <<- rbind(out, data.frame(case = case, kind = kind, input = input, level = level, word = word, target = target,
                                tlevel = tlevel))
# The separated levels of input x (a main effect) for target y of the given kind, from the cells
# weighted by f (target levels in ascending order, as the procedure orders them).
levels_of <- function(case, d, x, y, nominal, f = rep(1, nrow(d))) {
  tab <- xtabs(f ~ d[[x]] + d[[y]])
  tl <- colnames(tab)
  for (l in rownames(tab)) {
    cells <- tab[l, ]
    if (sum(cells) <= 0) next
    if (nominal) {
      if (any(cells == 0)) add(case, "warning", x, l, "no", y, tl[which(cells == 0)[1]])
    } else if (cells[1] == sum(cells)) {
      add(case, "warning", x, l, "every", y, tl[1])
    } else if (cells[length(cells)] == sum(cells)) {
      add(case, "warning", x, l, "every", y, tl[length(tl)])
    }
  }
}
verdict <- function(case, fit) {
  add(case, "r_runoff", "", "", "", "", as.character(fit))
}
# glm's fit runs off: the estimate of a separated level grows until glm stops, with a standard
# error in the hundreds or more (the likelihood is flat there).
glm_runs_off <- function(formula, data, weights = NULL) {
  data$w_ <- if (is.null(weights)) 1 else weights
  f <- suppressWarnings(glm(formula, family = binomial, data = data, weights = w_))
  max(sqrt(diag(vcov(f)))) > 100
}
multinom_runs_off <- function(formula, data) {
  f <- multinom(formula, data = data, maxit = 1000, reltol = 1e-12, trace = FALSE)
  max(abs(coef(f))) > 10
}

# MASS::Melanoma: death from melanoma by tumour thickness and year of operation; the years 1962,
# 1964, 1974 and 1977 have no such death.
mel$yearf <- factor(mel$year)
levels_of("melanoma", mel, "year", "died", FALSE)
verdict("melanoma", glm_runs_off(I(died == "yes") ~ thickness + yearf, mel))
# MASS::UScereal: the shelf by calories and manufacturer; N and R are never on shelf 2, Q never on 1.
cer$shelff <- factor(cer$shelf)
levels_of("uscereal", cer, "mfr", "shelf", TRUE)
verdict("uscereal", multinom_runs_off(shelff ~ calories + mfr, cer))
# mtcars: straight engines (vs) by mpg and cylinders; no 8-cylinder engine is straight. With the
# weight as a (fractional) frequency the counts are the same cells weighted.
mt$cylf <- factor(mt$cyl)
levels_of("mtcars_vs", mt, "cyl", "vs", FALSE)
verdict("mtcars_vs", glm_runs_off(I(vs == "yes") ~ mpg + cylf, mt))
levels_of("mtcars_vs_freq", mt, "cyl", "vs", FALSE, mt$wt)
verdict("mtcars_vs_freq", glm_runs_off(I(vs == "yes") ~ mpg + cylf, mt, mt$wt))
# mtcars: the gears (nominal) by mpg and cylinders; no 8-cylinder car has four gears.
mt$gearf <- factor(mt$gear)
levels_of("mtcars_gear", mt, "cyl", "gear", TRUE)
verdict("mtcars_gear", multinom_runs_off(gearf ~ mpg + cylf, mt))
# mtcars: the manual transmission (am) by weight and carburettors: 3 carburettors are all
# automatic, 6 and 8 all manual.
mt$carbf <- factor(mt$carb)
levels_of("mtcars_am", mt, "carb", "am", FALSE)
verdict("mtcars_am", glm_runs_off(am ~ wt + carbf, mt))
# mtcars: the transmission by weight and cylinders: every cylinder count has both: no warning.
levels_of("mtcars_none", mt, "cyl", "am", FALSE)
verdict("mtcars_none", glm_runs_off(am ~ wt + cylf, mt))
write.csv(out, "levelsep_expected.csv", row.names = FALSE, quote = FALSE)
