# Predictions of the model of make_manylevels.R (lm of y on the 450-level c and x1) for the
# scoring-code test: the first 60 rows of manylevels.csv, then a row with a level the fit never
# had, one with c missing and one with x1 missing, which the code scores with the mean of y
# (the fit's prediction without its inputs).
#   Rscript make_manylevels_pred.R   (in this folder: writes fresh_manylevels.csv and pred_manylevels.csv)
d <- read.csv("manylevels.csv", colClasses = c("numeric", "character", "numeric"))
fresh <- d[1:60, ]
fresh <- rbind(fresh,
               data.frame(y = 1.5, c = "L999", x1 = 0.25),
               data.frame(y = 2.5, c = NA, x1 = 0.5),
               data.frame(y = 3.5, c = "L007", x1 = NA))
out <- fresh
out$c[is.na(out$c)] <- ""
out$x1 <- ifelse(is.na(out$x1), "", as.character(out$x1))
write.csv(out, "fresh_manylevels.csv", row.names = FALSE, quote = FALSE, na = "")
d$c <- factor(d$c)
f <- lm(y ~ c + x1, data = d, contrasts = list(c = "contr.sum"))
known <- 1:60
p <- rep(mean(d$y), nrow(fresh))
p[known] <- predict(f, newdata = data.frame(c = factor(fresh$c[known], levels = levels(d$c)), x1 = fresh$x1[known]))
write.csv(data.frame(row = seq_along(p), p = sprintf("%.17g", p)), "pred_manylevels.csv", row.names = FALSE, quote = FALSE)
