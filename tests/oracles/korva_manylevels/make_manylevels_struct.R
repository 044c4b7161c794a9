# The 450-level fixture (manylevels.csv) with one more input z, the indicator of level L000 (in
# the span of the intercept and the class columns: aliased when it follows them), fitted by R's
# lm under the codings and models of the structured least-squares cases: effect coding
# (contr.sum) and reference coding (contr.treatment, the last level the reference, which GLM
# coding's estimates equal), the class input alone, after an interval input, and before the
# aliased input. One row per value: case, kind (sse, dfe, est, se, f, df), name, value (NA for
# an aliased parameter). An effect's test is the drop in the error SS when its columns leave the
# model, aliased columns left out of both models, as the least-squares fit tests an effect; the
# Type 3 tests of GLM coding (t3df, t3f) are R's drop1.
#   Rscript make_manylevels_struct.R   (in this folder: writes manylevels_struct.csv and
#                                       struct_manylevels.csv)
d <- read.csv("manylevels.csv", colClasses = c("numeric", "character", "numeric"))
d$z <- as.numeric(d$c == "L000")
write.csv(d, "manylevels_struct.csv", row.names = FALSE, quote = FALSE)
d$c <- factor(d$c)
L <- nlevels(d$c)
cases <- list(
  list(id = "effect-alone", f = y ~ c, con = "contr.sum", terms = "c"),
  list(id = "effect-after-input", f = y ~ x1 + c, con = "contr.sum", terms = c("x1", "c")),
  list(id = "effect-aliased", f = y ~ c + x1 + z, con = "contr.sum", terms = c("c", "x1", "z")),
  list(id = "reference", f = y ~ c + x1, con = "treatment", terms = c("c", "x1")),
  list(id = "reference-aliased", f = y ~ c + x1 + z, con = "treatment", terms = c("c", "x1", "z")))
out <- NULL
add <- function(id, kind, name, value)
  out <<- rbind(out, data.frame(case = id, kind = kind, name = name, value = ifelse(is.na(value), "NA", sprintf("%.15g", value))))
for (k in cases) {
  con <- if (k$con == "treatment") contr.treatment(L, base = L) else "contr.sum"
  f <- lm(k$f, data = d, contrasts = list(c = con))
  add(k$id, "sse", "", sum(resid(f)^2))
  add(k$id, "dfe", "", f$df.residual)
  b <- coef(f)
  se <- rep(NA, length(b))
  se[!is.na(b)] <- summary(f)$coefficients[, 2]
  add(k$id, "est", names(b), b)
  add(k$id, "se", names(b), se)
  # Each effect's test: the drop in SSE when its columns that are not aliased leave the model of
  # the columns that are not aliased (an aliased effect: DF 0).
  X <- model.matrix(f)
  keep <- !is.na(b)
  as <- attr(X, "assign")
  for (j in seq_along(k$terms)) {
    t <- k$terms[j]
    ix <- which(attr(terms(f), "term.labels") == t)
    df <- sum(keep & as == ix)
    r <- lm.fit(X[, keep & as != ix, drop = FALSE], d$y)
    fv <- if (df > 0) ((sum(r$residuals^2) - sum(resid(f)^2)) / df) / (sum(resid(f)^2) / f$df.residual) else NA
    add(k$id, "df", t, df)
    add(k$id, "f", t, fv)
  }
  # The Type 3 tests of GLM coding: R's drop1, the hypothesis of each effect on the estimable
  # functions (an effect aliased with the others loses those columns).
  a <- drop1(f, test = "F")
  for (t in k$terms) {
    add(k$id, "t3df", t, a[t, "Df"])
    add(k$id, "t3f", t, if (a[t, "Df"] > 0) a[t, "F value"] else NA)
  }
}
write.csv(out, "struct_manylevels.csv", row.names = FALSE, quote = FALSE)
