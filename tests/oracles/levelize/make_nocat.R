# Reference values of the KORVA step without a summary catalog: the training data of the
# end-to-end test (tests/oracles/korva_e2e/birthwt_train.csv) with missing values put in, fitted
# by least squares per BY group with its frequency variable under the GLM coding, race referenced
# to "white" and smoke to "yes".
#
#   Rscript tests/oracles/levelize/make_nocat.R   (from the repository root)
#
# Writes, beside this script:
#   bwmiss_train.csv   the data: age missing on every 13th id, race blank on every 17th, bwt
#                      missing on every 19th, smoke blank on every 23rd
#   nocat_fit.csv      per group (key "A" or "B"): the estimates and standard errors keyed
#                      "Parameter|class value", the error degrees of freedom and sum of squares;
#                      per class variable the levels of the complete observations of the whole
#                      data with their frequency sums, in descending frequency order (ties in
#                      ascending text order; the data has none)
out <- function(f) file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))), f)
src <- file.path(dirname(out("x")), "..", "korva_e2e", "birthwt_train.csv")

d <- read.csv(src, stringsAsFactors = FALSE)
d$age[d$id %% 13 == 0] <- NA
d$race[d$id %% 17 == 0] <- ""
d$bwt[d$id %% 19 == 0] <- NA
d$smoke[d$id %% 23 == 0] <- ""
write.csv(d, out("bwmiss_train.csv"), row.names = FALSE, quote = FALSE, na = "")

fmt <- function(x) trimws(formatC(x, digits = 17, format = "g"))
ok <- !is.na(d$age) & !is.na(d$bwt) & d$race != "" & d$smoke != ""
cc <- d[ok, ]
rows <- list()
for (v in c("race", "smoke")) {
  fr <- tapply(cc$f, cc[[v]], sum)
  fr <- fr[order(-fr, names(fr))]
  stopifnot(!any(duplicated(fr)))
  for (k in names(fr)) rows[[length(rows) + 1]] <- c("level", v, k, fmt(fr[[k]]), "")
}
for (g in sort(unique(cc$grp))) {
  s <- cc[cc$grp == g, ]
  s <- s[rep(seq_len(nrow(s)), s$f), ]            # frequency semantics: each row f times
  s$race <- factor(s$race, levels = c("black", "other", "white"))
  s$smoke <- factor(s$smoke, levels = c("no", "yes"))
  fit <- lm(bwt ~ age + lwt + race + smoke + age:smoke, data = s,
            contrasts = list(race = contr.treatment(3, base = 3), smoke = contr.treatment(2, base = 2)))
  sm <- summary(fit)$coefficients
  keys <- c("(Intercept)" = "Intercept|", age = "age|", lwt = "lwt|", race1 = "race|black",
            race2 = "race|other", smoke1 = "smoke|no", "age:smoke1" = "age*smoke|no")
  for (p in names(keys)) rows[[length(rows) + 1]] <- c(g, keys[[p]], fmt(sm[p, 1]), fmt(sm[p, 2]), "")
  rows[[length(rows) + 1]] <- c(g, "error", fmt(fit$df.residual), fmt(sum(resid(fit)^2)), "")
}
m <- do.call(rbind, rows)
colnames(m) <- c("kind", "key", "v1", "v2", "v3")
write.csv(m, out("nocat_fit.csv"), row.names = FALSE, quote = FALSE)
