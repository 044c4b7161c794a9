# Reference design matrices for the catalog-path design test on character class variables: R's
# model.matrix on the esoph data set (age, alcohol and tobacco groups, whose level texts such as
# "25-34", "0-39g/day" and "120+" are not valid name pieces).
#
# Run from this directory: Rscript esoph_matrix.R
# Writes esoph.csv (the inputs; the groups as quoted texts) and mm_esoph_<coding>.csv.
#
# The catalog orders the levels of a character variable by their bytes, so the factors here take
# the levels in that order ("0-39g/day" < "120+" < "40-79" < "80-119").
d <- data.frame(agegp = as.character(esoph$agegp), alcgp = as.character(esoph$alcgp),
                tobgp = as.character(esoph$tobgp), ncases = esoph$ncases,
                ncontrols = esoph$ncontrols, stringsAsFactors = FALSE)
write.csv(d, "esoph.csv", row.names = FALSE)
bytes <- function(x) sort(unique(x), method = "radix")
f <- data.frame(ncontrols = d$ncontrols,
                agegp = factor(d$agegp, levels = bytes(d$agegp)),
                alcgp = factor(d$alcgp, levels = bytes(d$alcgp)),
                tobgp = factor(d$tobgp, levels = bytes(d$tobgp)))

form <- ~ ncontrols + agegp + alcgp + tobgp + alcgp:tobgp + ncontrols:alcgp
# Reference levels: agegp the quoted level "45-54" (the third), alcgp the first, tobgp the last.
base <- c(agegp = 3, alcgp = 1, tobgp = 4)
vars <- c("agegp", "alcgp", "tobgp")

treat <- function(v) {
  m <- contr.treatment(nlevels(f[[v]]), base = base[[v]])
  colnames(m) <- levels(f[[v]])[-base[[v]]]
  m
}
codings <- list(
  effect = setNames(lapply(vars, function(v) "contr.sum"), vars),
  reference = setNames(lapply(vars, treat), vars),
  glm = setNames(lapply(vars, function(v) contrasts(f[[v]], contrasts = FALSE)), vars))

for (cn in names(codings)) {
  m <- model.matrix(form, f, contrasts.arg = codings[[cn]])
  out <- file(sprintf("mm_esoph_%s.csv", cn), "w")
  writeLines(paste(colnames(m), collapse = ","), out)
  for (i in seq_len(nrow(m))) writeLines(paste(sprintf("%.17g", m[i, ]), collapse = ","), out)
  close(out)
}
