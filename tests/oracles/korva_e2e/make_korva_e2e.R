# Reference values of the KORVA end-to-end test: least squares on MASS::birthwt, fitted per BY
# group with a frequency variable, under the effect coding and the GLM coding.
#
#   Rscript tests/oracles/korva_e2e/make_korva_e2e.R   (from the repository root)
#
# Writes, beside this script:
#   birthwt_train.csv, birthwt_valid.csv, birthwt_test.csv   the data the test imports
#   expected_<coding>_g<group>.csv                           Anova, fit, Type 3, estimates,
#                                                            rstandard/rstudent per row
#   expected_singular.csv      bwt ~ age + lwt + lwt2 on the whole training data, lwt2 = 2 lwt:
#                              the estimates, NA for the aliased lwt2
suppressPackageStartupMessages(library(MASS))
out <- function(f) file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))), f)

d <- MASS::birthwt
d$race <- factor(c("white", "black", "other")[d$race], levels = c("black", "other", "white"))
d$smoke <- factor(ifelse(d$smoke == 1, "yes", "no"), levels = c("no", "yes"))
d$grp <- ifelse(d$ui == 1, "B", "A")            # the BY variable
d$f <- 1 + (seq_len(nrow(d)) %% 3 == 0)         # a frequency: every third row counts twice
d$id <- seq_len(nrow(d))
keep <- c("id", "grp", "bwt", "age", "lwt", "race", "smoke", "f")
d <- d[order(d$grp, d$id), keep]
role <- rep(c("train", "train", "train", "valid", "test"), length.out = nrow(d))
for (r in c("train", "valid", "test"))
  write.csv(d[role == r, ], out(paste0("birthwt_", r, ".csv")), row.names = FALSE, quote = FALSE)

tr <- d[role == "train", ]
fmt <- function(x) trimws(formatC(x, digits = 17, format = "g"))
for (coding in c("effect", "glm")) {
  for (g in sort(unique(tr$grp))) {
    s <- tr[tr$grp == g, ]
    s <- s[rep(seq_len(nrow(s)), s$f), ]         # frequency semantics: each row f times
    ct <- if (coding == "effect") list(race = "contr.sum", smoke = "contr.sum")
          else list(race = contr.treatment(3, base = 3), smoke = contr.treatment(2, base = 2))
    fit <- lm(bwt ~ age + lwt + race + smoke + age:smoke, data = s, contrasts = ct)
    a <- anova(lm(bwt ~ 1, data = s), fit)
    sm <- summary(fit)
    # Type 3 tests do not depend on the coding: they are the tests of dropping each effect's
    # columns from the sum-to-zero coded fit.
    sumfit <- lm(bwt ~ age + lwt + race + smoke + age:smoke, data = s,
                 contrasts = list(race = "contr.sum", smoke = "contr.sum"))
    t3 <- drop1(sumfit, scope = ~ age + lwt + race + smoke + age:smoke, test = "F")
    rows <- list(
      c("anova", "model", fmt(a$Df[2]), fmt(a$`Sum of Sq`[2]), fmt(a$F[2]), fmt(a$`Pr(>F)`[2])),
      c("anova", "error", fmt(fit$df.residual), fmt(sum(resid(fit)^2)), "", ""),
      c("fit", "rsq", fmt(sm$r.squared), "", "", ""),
      c("fit", "adjrsq", fmt(sm$adj.r.squared), "", "", ""),
      c("fit", "rmse", fmt(sm$sigma), "", "", ""))
    for (e in rownames(t3)[-1])
      rows[[length(rows) + 1]] <- c("type3", e, fmt(t3[e, "Df"]), fmt(t3[e, "Sum of Sq"]),
                                    fmt(t3[e, "F value"]), fmt(t3[e, "Pr(>F)"]))
    cf <- coef(fit)
    se <- rep(NA, length(cf)); names(se) <- names(cf)
    se[rownames(sm$coefficients)] <- sm$coefficients[, 2]
    for (p in names(cf))
      rows[[length(rows) + 1]] <- c("parm", p, fmt(cf[p]), fmt(se[p]), "", "")
    u <- !duplicated(s$id)
    rs <- rstandard(fit)[u]; rt <- rstudent(fit)[u]; pr <- fitted(fit)[u]
    for (k in seq_along(rs))
      rows[[length(rows) + 1]] <- c("row", s$id[u][k], fmt(pr[k]), fmt(rs[k]), fmt(rt[k]), "")
    m <- do.call(rbind, rows)
    colnames(m) <- c("kind", "key", "v1", "v2", "v3", "v4")
    write.csv(m, out(sprintf("expected_%s_g%s.csv", coding, g)), row.names = FALSE, quote = FALSE)
  }
}

# A singular design: lwt2 is twice lwt, so its coefficient is not estimable (NA).
s <- tr
s$lwt2 <- 2 * s$lwt
fit <- lm(bwt ~ age + lwt + lwt2, data = s)
sm <- summary(fit)
cf <- coef(fit)
rows <- list(c("anova", "error", fmt(fit$df.residual), fmt(sum(resid(fit)^2)), "", ""))
for (p in names(cf)) {
  se <- if (is.na(cf[p])) NA else sm$coefficients[p, 2]
  rows[[length(rows) + 1]] <- c("parm", p, if (is.na(cf[p])) "NA" else fmt(cf[p]), if (is.na(se)) "NA" else fmt(se), "", "")
}
m <- do.call(rbind, rows)
colnames(m) <- c("kind", "key", "v1", "v2", "v3", "v4")
write.csv(m, out("expected_singular.csv"), row.names = FALSE, quote = FALSE)
