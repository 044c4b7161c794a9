# The estimates and -2 log L of five logistic models, fitted by R's glm to full convergence
# (epsilon 1e-15), for the precision the optimizer's criteria give (tests/korva_ml/precision_test.cpp
# and docs/korva.md): MASS::birthwt (low ~ age lwt race smoke ht, 189 births, sum-to-zero coding
# with the levels in the procedure's order, so that the parameters are KORVA's), datasets::infert
# (case ~ spontaneous induced age parity), MASS::biopsy (class ~ V1 ... V9, the 683 complete
# rows), MASS::Pima.tr (type ~ npreg glu bp skin bmi ped age) and MASS::quine (Sex ~ Days Eth Age
# Lrn, sum-to-zero coding, the levels ascending), and two score tests of a stepwise selection on
# biopsy.
# Run: Rscript make_precision.R (writes precision_<data>.csv and precision_expected.csv).
library(MASS)
options(contrasts = c("contr.sum", "contr.poly"))
b <- birthwt
b$race <- factor(c("white", "black", "other")[b$race], levels = c("black", "other", "white"))
b$smoke <- factor(ifelse(b$smoke == 1, "yes", "no"), levels = c("no", "yes"))
b$ht <- factor(ifelse(b$ht == 1, "yes", "no"), levels = c("no", "yes"))
b$low <- ifelse(b$low == 1, "yes", "no")
write.csv(b[c("low", "age", "lwt", "race", "smoke", "ht")], "precision_birthwt.csv", row.names = FALSE)
write.csv(infert[c("case", "spontaneous", "induced", "age", "parity")], "precision_infert.csv", row.names = FALSE)
bio <- biopsy[complete.cases(biopsy), -1]
write.csv(bio, "precision_biopsy.csv", row.names = FALSE)
write.csv(Pima.tr, "precision_pima.csv", row.names = FALSE)
write.csv(quine[c("Sex", "Days", "Eth", "Age", "Lrn")], "precision_quine.csv", row.names = FALSE)

ctl <- glm.control(epsilon = 1e-15, maxit = 100)
fb <- glm(I(low == "yes") ~ age + lwt + race + smoke + ht, family = binomial, data = b, control = ctl)
fi <- glm(case ~ spontaneous + induced + age + parity, family = binomial, data = infert, control = ctl)
fbio <- glm(class ~ ., family = binomial, data = bio, control = ctl)
fp <- glm(type ~ ., family = binomial, data = Pima.tr, control = ctl)
fq <- glm(Sex ~ Days + Eth + Age + Lrn, family = binomial, data = quine, control = ctl)
row <- function(data, names, f) data.frame(data = data, parameter = c(names, "m2ll"),
                                            value = sprintf("%.17g", c(coef(f), -2 * as.numeric(logLik(f)))))
out <- rbind(row("birthwt", c("Intercept", "age", "lwt", "race black", "race other", "smoke no", "ht no"), fb),
             row("infert", c("Intercept", "spontaneous", "induced", "age", "parity"), fi),
             row("biopsy", c("Intercept", paste0("V", 1:9)), fbio),
             row("pima", c("Intercept", "npreg", "glu", "bp", "skin", "bmi", "ped", "age"), fp),
             row("quine", c("Intercept", "Days", "Eth A", "Age F0", "Age F1", "Age F2", "Lrn AL"), fq))
# The score tests of biopsy's stepwise selection at its second and third steps (V3 entering beside
# V6, then V1 beside V6 and V3): R's add1(test = "Rao") at the fits run to full convergence.
f6 <- glm(class ~ V6, family = binomial, data = bio, control = ctl)
f63 <- update(f6, . ~ . + V3)
scope <- ~ V1 + V2 + V3 + V4 + V5 + V6 + V7 + V8 + V9
score <- data.frame(data = "biopsy_stepwise", parameter = c("V3", "V1"),
                    value = sprintf("%.17g", c(add1(f6, scope, test = "Rao")["V3", "Rao score"],
                                                add1(f63, scope, test = "Rao")["V1", "Rao score"])))
out <- rbind(out, score)
write.csv(out, "precision_expected.csv", row.names = FALSE, quote = FALSE)
