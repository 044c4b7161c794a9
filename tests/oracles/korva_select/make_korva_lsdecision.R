# Reference values of CHOOSE=TDECDATA and XDECDATA for a least-squares model of an interval
# target: the forward path of birth weight (bw.csv, the path of path_fwd.csv: ui, race, smoke,
# ht, lwt enter in that order) with decisions whose profits are given at knots of the target
# and interpolated linearly between them (beyond the first and last knot along the end
# segments). Each observation takes the decision of the largest profit at its prediction and
# earns that decision's profit at its observed weight; per step:
#   train  the total over the training data at the fitted values,
#   xval   the total at the leave-one-out predictions y - r / (1 - h), h the leverage.
# And the same models with a frequency fw (1, 2, 3 by id; bwf.csv), the effects entered in that
# order (SEQUENTIAL): the totals weigh each observation by its frequency, the leverage is that of
# the frequency-weighted fit (leaving an observation out leaves out all its copies).
#
#   Rscript tests/oracles/korva_select/make_korva_lsdecision.R   (from the repository root)
#
# Writes lsdec_fwd.csv and lsdec_freq.csv beside this script: kind ("dec" per step: step, "", "",
# train, xval; "chosen": step, TPROFIT or XPROFIT, the largest total, ties to fewer parameters),
# and bwf.csv, bw.csv with the frequency fw.
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))
fmt <- function(x) ifelse(is.na(x), "", trimws(formatC(x, digits = 17, format = "g")))
bw <- read.csv(file.path(here, "bw.csv"), stringsAsFactors = FALSE)
bw$race <- factor(bw$race, levels = c("black", "other", "white"))
bw$smoke <- factor(bw$smoke, levels = c("no", "yes"))
ct <- list(race = "contr.sum", smoke = "contr.sum")
entered <- c("ui", "race", "smoke", "ht", "lwt")
knots <- c(1500, 2500, 3500, 4500)
M <- rbind(c(100, 20, -10), c(40, 30, 5), c(-20, 25, 30), c(-60, 10, 45))
at <- function(x) {
  s <- if (x <= knots[1]) 2 else if (x >= knots[4]) 4 else which(x < knots)[1]
  M[s - 1, ] + (M[s, ] - M[s - 1, ]) * (x - knots[s - 1]) / (knots[s] - knots[s - 1])
}
total <- function(pred, y, w) {
  pick <- max.col(t(sapply(pred, at)), ties.method = "first")
  sum(w * t(sapply(y, at))[cbind(seq_along(y), pick)])
}
path <- function(d, w) {
  rows <- list(); crit <- NULL
  for (k in 0:length(entered)) {
    inm <- entered[seq_len(k)]
    f <- as.formula(paste("bwt ~", if (k) paste(inm, collapse = " + ") else "1"))
    cts <- ct[intersect(names(ct), inm)]
    d$w <- w
    fit <- if (length(cts)) lm(f, data = d, weights = w, contrasts = cts) else lm(f, data = d, weights = w)
    loo <- d$bwt - resid(fit) / (1 - hatvalues(fit))
    tr <- total(fitted(fit), d$bwt, w); xv <- total(loo, d$bwt, w)
    crit <- rbind(crit, c(k, length(coef(fit)), tr, xv))
    rows[[length(rows) + 1]] <- c("dec", k, "", "", fmt(tr), fmt(xv), "")
  }
  for (j in 1:2) {
    best <- 1
    for (i in seq_len(nrow(crit))[-1]) {
      v <- -crit[i, 2 + j]; b <- -crit[best, 2 + j]
      if (abs(b - v) <= max(abs(b), abs(v)) * 1.110223024625157e-13) {
        if (crit[i, 2] < crit[best, 2]) best <- i
      } else if (v < b) best <- i
    }
    rows[[length(rows) + 1]] <- c("chosen", crit[best, 1], c("TPROFIT", "XPROFIT")[j], "", "", "", "")
  }
  m <- do.call(rbind, rows)
  colnames(m) <- c("kind", "step", "effect", "df", "v1", "v2", "v3")
  m
}
write.csv(path(bw, rep(1, nrow(bw))), file.path(here, "lsdec_fwd.csv"), row.names = FALSE, quote = FALSE)
bw$fw <- c(1, 2, 3)[bw$id %% 3 + 1]
write.csv(bw, file.path(here, "bwf.csv"), row.names = FALSE, quote = FALSE)
write.csv(path(bw, bw$fw), file.path(here, "lsdec_freq.csv"), row.names = FALSE, quote = FALSE)
