# Type 3 tests of a least-squares model with empty cells under the effect coding, for the orders
# of class levels KORVA uses: the catalog's (ascending; the last level the reference) and,
# without a catalog, descending frequency (the last, least frequent level the reference; or the
# level REF= names). MASS::quine has no slow learner (Lrn = SL) in age group F3, so some columns
# of the crossings of Age and Lrn are aliased. Each test is the Wald F test of the effect's
# estimable columns in R's lm with sum-to-zero contrasts, the levels in the order given: of the
# aliased columns the later ones in that order are left out (NA), so the tests of the effects
# contained in those crossings depend on the order of the levels, not only on the references.
#
#   Rscript tests/oracles/korva_levelorder/make_quine_type3.R   (from the repository root)
#
# Writes, beside this script: quine.csv (the data) and quine_type3_expected.csv (order, effect,
# DF, F) for the orders "catalog", "frequency" and "frequency-named".
suppressPackageStartupMessages(library(MASS))
out <- function(f) file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))), f)
q <- MASS::quine
write.csv(q, out("quine.csv"), row.names = FALSE, quote = FALSE)

options(contrasts = c("contr.sum", "contr.poly"))
vars <- c("Eth", "Sex", "Age", "Lrn")
type3 <- function(d, order) {
  fit <- lm(Days ~ Eth * Sex * Age * Lrn, data = d)
  X <- model.matrix(fit)
  asg <- attr(X, "assign")
  labels <- attr(terms(fit), "term.labels")
  b <- coef(fit)
  rows <- lapply(seq_along(labels), function(k) {
    idx <- which(asg == k & !is.na(b))
    if (length(idx) == 0) return(NULL)
    bk <- b[idx]
    V <- vcov(fit)[names(bk), names(bk), drop = FALSE]
    f <- as.numeric(t(bk) %*% solve(V, bk)) / length(bk)
    data.frame(order = order, effect = gsub(":", "*", labels[k]), DF = length(bk),
               F = sprintf("%.17g", f))
  })
  do.call(rbind, rows)
}
asc <- q
for (v in vars) asc[[v]] <- factor(as.character(q[[v]]), levels = sort(unique(as.character(q[[v]]))))
byfreq <- q
for (v in vars) {
  tb <- table(as.character(q[[v]]))
  byfreq[[v]] <- factor(as.character(q[[v]]), levels = names(tb)[order(-tb, names(tb))])
}
# Without a catalog, with the references named (Eth(ref='N') Sex(ref='M') Age(ref='F3')
# Lrn(ref='SL'), the catalog's references): the counted order with each reference moved last.
named <- byfreq
refs <- c(Eth = "N", Sex = "M", Age = "F3", Lrn = "SL")
for (v in vars) {
  l <- levels(byfreq[[v]])
  named[[v]] <- factor(as.character(q[[v]]), levels = c(setdiff(l, refs[[v]]), refs[[v]]))
}
res <- rbind(type3(asc, "catalog"), type3(byfreq, "frequency"), type3(named, "frequency-named"))
write.csv(res, out("quine_type3_expected.csv"), row.names = FALSE, quote = FALSE)
