# The models of precision_models.py: binary logistic fits on R's data sets, each written as a CSV
# file (the target y, "yes" for the modelled event, then the inputs) with its KORVA statements,
# and R's glm fitted to full convergence (epsilon 1e-15) with sum-to-zero coding and the class
# levels in ascending order, so that R's coefficients are KORVA's parameters in its order.
# Usage: Rscript precision_models.R DIR   (writes DIR/models.csv, DIR/<id>.csv, DIR/<id>_ref.csv)
suppressPackageStartupMessages(library(MASS))
options(contrasts = c("contr.sum", "contr.poly"))
dir <- commandArgs(TRUE)[1]
yn <- function(b) ifelse(b, "yes", "no")
fct <- function(x, labels = NULL) {
  x <- if (is.null(labels)) as.character(x) else labels[x]
  factor(x, levels = sort(unique(x)))
}
bw <- birthwt
bw$race <- fct(bw$race, c("white", "black", "other"))
bw$smoke <- fct(yn(bw$smoke == 1)); bw$ht <- fct(yn(bw$ht == 1)); bw$ui <- fct(yn(bw$ui == 1))
bw$y <- yn(bw$low == 1)
inf <- infert; inf$y <- yn(inf$case == 1)
pima <- rbind(Pima.tr, Pima.te); pima$y <- yn(pima$type == "Yes")
bio <- na.omit(biopsy); bio$y <- yn(bio$class == "malignant")
mel <- Melanoma; mel$y <- yn(mel$status == 1); mel$ulcer <- fct(yn(mel$ulcer == 1)); mel$sex <- fct(ifelse(mel$sex == 1, "m", "f"))
mt <- mtcars; mt$y <- yn(mt$vs == 1)
esoph2 <- within(data.frame(agegp = rep(as.character(esoph$agegp), esoph$ncases + esoph$ncontrols),
                            alc = rep(as.integer(esoph$alcgp), esoph$ncases + esoph$ncontrols),
                            tob = rep(as.integer(esoph$tobgp), esoph$ncases + esoph$ncontrols)), {
  y <- yn(unlist(mapply(function(a, b) c(rep(TRUE, a), rep(FALSE, b)), esoph$ncases, esoph$ncontrols)))
})
esoph2$agegp <- fct(esoph2$agegp)
models <- list(
  list(id = "birthwt_a", d = bw, x = c("age", "lwt", "smoke"), cls = c("smoke")),
  list(id = "birthwt_b", d = bw, x = c("age", "lwt", "race", "smoke", "ht"), cls = c("race", "smoke", "ht")),
  list(id = "birthwt_c", d = bw, x = c("age", "lwt", "race", "smoke", "ptl", "ht", "ui", "ftv"),
       cls = c("race", "smoke", "ht", "ui")),
  list(id = "birthwt_d", d = bw, x = c("age", "lwt"), cls = character()),
  list(id = "infert", d = inf, x = c("spontaneous", "induced", "age", "parity"), cls = character()),
  list(id = "pima", d = pima, x = c("npreg", "glu", "bp", "skin", "bmi", "ped", "age"), cls = character()),
  list(id = "biopsy", d = bio, x = c("V1", "V3", "V4", "V6", "V7"), cls = character()),
  list(id = "melanoma", d = mel, x = c("thickness", "ulcer", "age", "sex"), cls = c("ulcer", "sex")),
  list(id = "mtcars", d = mt, x = c("mpg", "wt"), cls = character()),
  list(id = "esoph", d = esoph2, x = c("agegp", "alc", "tob"), cls = c("agegp"))
)
index <- NULL
for (m in models) {
  d <- m$d[c("y", m$x)]
  write.csv(d, file.path(dir, paste0(m$id, ".csv")), row.names = FALSE)
  f <- glm(as.formula(paste("I(y == 'yes') ~", paste(m$x, collapse = " + "))), family = binomial, data = d,
           control = glm.control(epsilon = 1e-15, maxit = 100))
  write.csv(data.frame(parameter = names(coef(f)), value = sprintf("%.17g", coef(f)),
                       stderr = sprintf("%.17g", sqrt(diag(vcov(f))))),
            file.path(dir, paste0(m$id, "_ref.csv")), row.names = FALSE, quote = FALSE)
  index <- rbind(index, data.frame(id = m$id, n = nrow(d), inputs = paste(m$x, collapse = " "),
                                   classes = paste(m$cls, collapse = " "),
                                   m2ll = sprintf("%.17g", -2 * as.numeric(logLik(f)))))
}
write.csv(index, file.path(dir, "models.csv"), row.names = FALSE, quote = FALSE)
