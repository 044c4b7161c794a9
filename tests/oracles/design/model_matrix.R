# Reference design matrices for the design-row tests: R's model.matrix on the mtcars data set
# under effect coding (contr.sum), reference coding (contr.treatment with a chosen base level)
# and the less-than-full-rank coding (indicator columns, contrasts = FALSE).
#
# Run from this directory: Rscript model_matrix.R
# Writes mtcars.csv (the inputs, with the response mpg and further inputs that the catalog tests
# use) and mm_<design>_<coding>.csv (R's column names and rows).
d <- mtcars[, c("mpg", "wt", "disp", "hp", "drat", "cyl", "gear", "am")]
write.csv(d, "mtcars.csv", row.names = FALSE)
f <- data.frame(wt = d$wt, hp = d$hp,
                cyl = factor(d$cyl, levels = c(4, 6, 8)),
                gear = factor(d$gear, levels = c(3, 4, 5)),
                am = factor(d$am, levels = c(0, 1)))

designs <- list(
  crossed = ~ wt + cyl + gear + cyl:gear + wt:cyl,
  nested = ~ gear + gear:cyl,
  mixed = ~ wt + hp + wt:hp + am + cyl + am:cyl
)
contr_effect <- list(cyl = "contr.sum", gear = "contr.sum", am = "contr.sum")
# Reference levels: cyl the first (4), gear the second (4), am the last (1).
contr_ref <- list(cyl = contr.treatment(3, base = 1), gear = contr.treatment(3, base = 2),
                  am = contr.treatment(2, base = 2))
contr_glm <- list(cyl = diag(3), gear = diag(3), am = diag(2))
codings <- list(effect = contr_effect, reference = contr_ref, glm = contr_glm)

for (dn in names(designs)) {
  for (cn in names(codings)) {
    ca <- codings[[cn]]
    used <- intersect(names(ca), all.vars(designs[[dn]]))
    ca <- ca[used]
    if (cn == "glm") {
      ca <- lapply(used, function(v) contrasts(f[[v]], contrasts = FALSE))
      names(ca) <- used
    }
    if (cn == "reference") {
      # Name the treatment-contrast columns by their levels, as R does for factor contrasts.
      base <- c(cyl = 1, gear = 2, am = 2)
      for (v in used) colnames(ca[[v]]) <- levels(f[[v]])[-base[[v]]]
    }
    m <- model.matrix(designs[[dn]], f, contrasts.arg = ca)
    out <- file(sprintf("mm_%s_%s.csv", dn, cn), "w")
    writeLines(paste(colnames(m), collapse = ","), out)
    for (i in seq_len(nrow(m))) writeLines(paste(sprintf("%.17g", m[i, ]), collapse = ","), out)
    close(out)
  }
}
