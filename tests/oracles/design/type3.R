# Reference Type 3 tests for the hypothesis-matrix test: car::Anova(type = 3) on a least-squares
# fit of mtcars with sum-to-zero contrasts (the effect coding), unbalanced with no empty cell.
#
# Run from this directory: Rscript type3.R
# Writes type3_data.csv (mpg, wt, cyl, am) and type3_anova.csv (term, F, Df, Pr(>F), the
# residual Df and sum of squares).
library(car)
d <- mtcars[, c("mpg", "wt", "cyl", "am")]
write.csv(d, "type3_data.csv", row.names = FALSE)
f <- data.frame(mpg = d$mpg, wt = d$wt, cyl = factor(d$cyl), am = factor(d$am))
fit <- lm(mpg ~ wt + cyl + am + cyl:am + wt:am, data = f,
          contrasts = list(cyl = "contr.sum", am = "contr.sum"))
a <- Anova(fit, type = 3)
terms <- c("wt", "cyl", "am", "cyl:am", "wt:am")
out <- file("type3_anova.csv", "w")
writeLines("term,F,Df,P", out)
for (t in terms)
  writeLines(sprintf("%s,%.17g,%d,%.17g", t, a[t, "F value"], as.integer(a[t, "Df"]), a[t, "Pr(>F)"]), out)
writeLines(sprintf("Residuals,%.17g,%d,0", a["Residuals", "Sum Sq"], as.integer(a["Residuals", "Df"])), out)
close(out)
