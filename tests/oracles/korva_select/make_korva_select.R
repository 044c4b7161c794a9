# Reference values of the KORVA effect-selection tests: forward, backward and stepwise selection
# of least-squares models, rebuilt step by step from R's add1(lm, test = "F") and
# drop1(lm, test = "F"), with the per-step criteria of CHOOSE= and the final model's estimates.
#
#   Rscript tests/oracles/korva_select/make_korva_select.R   (from the repository root)
#
# Writes, beside this script:
#   bw.csv        MASS::birthwt with race and smoke as class variables and grp (ftv > 0) for BY
#   bwt.csv, bwv.csv  bw.csv split for VALIDATA=: every fourth observation validates
#   swap.csv      a generated data set on which stepwise selection enters x1, then x2 and x3,
#                 removes x1, enters x4, enters x1 again and removes it at once; k is constant,
#                 f a frequency (every third row counts twice)
#   path_<id>.csv one row per candidate test and per step of a selection:
#                 kind  cand   a candidate's test at a step (step, effect, df, F, p)
#                       enter / remove  the step's effect (step, effect, df, F, p)
#                       crit   the model after the step (step, "", parameters, AIC, SBC, SSE)
#                       press  the leave-one-out prediction SS of the model after the step
#                              (sum((resid / (1 - hatvalues))^2), no refit: step, "", "", PRESS)
#                       verr   with validation data: its error SS under the model after the step
#                       chosen the step CHOOSE=AIC, SBC, XERROR or VALIDATA picks (step, criterion)
#                       estAIC, estSBC, estXERROR, estVALIDATA  that step's estimates
#                       rcand  a removal candidate's test at a step (step, effect, df, F, p)
#                       stop   the step at which nothing qualified (step, the reason)
#                       est    the chosen (last) model's estimates (effect = R's coefficient name)
# Rules rebuilt: the candidate with the smallest p-value enters when p < SLENTRY; the effect with
# the largest p-value leaves when p >= SLSTAY; ties go to the effect earlier in the MODEL list;
# stepwise runs removals after every entry once something is in the model and stops when the
# effect just entered leaves at once, when the model repeats an earlier one or on MAXSTEP=.
suppressPackageStartupMessages(library(MASS))
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))
out <- function(f) file.path(here, f)
fmt <- function(x) ifelse(is.na(x), "", trimws(formatC(x, digits = 17, format = "g")))

bw <- MASS::birthwt
bw$race <- factor(c("white", "black", "other")[bw$race], levels = c("black", "other", "white"))
bw$smoke <- factor(ifelse(bw$smoke == 1, "yes", "no"), levels = c("no", "yes"))
bw$grp <- ifelse(bw$ftv > 0, "B", "A")
bw$id <- seq_len(nrow(bw))
bw <- bw[order(bw$grp, bw$id), c("id", "grp", "bwt", "age", "lwt", "race", "smoke", "ptl", "ht", "ui", "ftv")]
write.csv(bw, out("bw.csv"), row.names = FALSE, quote = FALSE)

set.seed(1)
n <- 60
x2 <- rnorm(n); x3 <- rnorm(n)
x1 <- x2 + x3 + rnorm(n, sd = 0.5)
x4 <- rnorm(n)
y <- 1 + 2 * x2 + 1.5 * x3 + rnorm(n, sd = 1)
swap <- data.frame(id = seq_len(n), y = round(y, 6), x1 = round(x1, 6), x2 = round(x2, 6),
                   x3 = round(x3, 6), x4 = round(x4, 6), k = 1, f = 1 + (seq_len(n) %% 3 == 0))
write.csv(swap, out("swap.csv"), row.names = FALSE, quote = FALSE)

ct <- list(race = "contr.sum", smoke = "contr.sum")
fitof <- function(d, y, inmodel) {
  f <- as.formula(paste(y, "~", if (length(inmodel)) paste(inmodel, collapse = " + ") else "1"))
  cts <- ct[intersect(names(ct), inmodel)]
  if (length(cts)) lm(f, data = d, contrasts = cts) else lm(f, data = d)
}

# One selection; method "forward", "backward" or "stepwise".
select <- function(d, y, effects, method, slentry = 0.05, slstay = 0.05, maxstep = NA, start = 0,
                   freq = FALSE, include = 0, single = FALSE, valid = NULL, multiple = FALSE) {
  rows <- list()
  # A frequency counts an observation f times: the tests and criteria are those of the expanded
  # data. Leaving out an observation leaves out all f copies: its leave-one-out residual is
  # r / (1 - f q), q = x'(X'FX)^-1 x, which is R's hatvalues of the fit weighted by f.
  dw <- d
  if (freq) d <- d[rep(seq_len(nrow(d)), d$f), ]
  add <- function(...) rows[[length(rows) + 1]] <<- c(...)
  inmodel <- if (method == "backward") effects else effects[seq_len(max(start, include))]
  forced <- effects[seq_len(include)]
  # RULE=SINGLE: an interaction a:b enters only after a and b, and a and b leave only after it.
  parts <- function(e) strsplit(e, ":")[[1]]
  held <- function(e) single && length(parts(e)) > 1 && !all(parts(e) %in% inmodel)
  holds <- function(e) single && any(sapply(setdiff(inmodel, e), function(f) e %in% parts(f)))
  n <- nrow(d)
  fits <- list()
  crits <- NULL
  crit <- function(step, fit) {
    p <- length(coef(fit)); sse <- sum(resid(fit)^2)
    fits[[step + 1]] <<- fit
    press <- if (freq) {
      fw <- lm(formula(fit), data = dw, weights = f, contrasts = fit$contrasts)
      sum(dw$f * (resid(fw) / (1 - hatvalues(fw)))^2)
    } else sum((resid(fit) / (1 - hatvalues(fit)))^2)
    verr <- if (is.null(valid)) NA else sum((valid[[y]] - predict(fit, newdata = valid))^2)
    if (!is.null(valid)) add("verr", step, "", "", fmt(verr), "", "")
    crits <<- rbind(crits, c(step, p, n * log(sse / n) + 2 * p, n * log(sse / n) + p * log(n), press, verr))
    add("crit", step, "", p, fmt(n * log(sse / n) + 2 * p), fmt(n * log(sse / n) + p * log(n)), fmt(sse))
    add("press", step, "", "", fmt(press), "", "")
  }
  fit <- fitof(d, y, inmodel)
  crit(0, fit)
  step <- 1
  lastenter <- ""
  entry <- function() {
    out <- setdiff(effects, inmodel)
    if (!length(out)) { add("stop", step, "all in", "", "", ""); return(NA) }
    out <- out[!sapply(out, held)]
    a <- add1(fit, scope = as.formula(paste("~ . +", paste(out, collapse = " + "))), test = "F")
    best <- NA; bp <- 2; bestrow <- NULL
    for (e in out) {
      # RULE=MULTIPLE: an interaction is tested together with the effects it contains that are
      # out, as one group (the F test of the larger model against the current one).
      g <- if (multiple && length(parts(e)) > 1) setdiff(parts(e), inmodel) else character(0)
      if (length(g)) {
        f2 <- fitof(d, y, effects[effects %in% c(inmodel, g, e)])
        t <- anova(fit, f2)
        row <- list(paste0("<=", e), t$Df[2], t$F[2], t$`Pr(>F)`[2])
      } else row <- list(e, a[e, "Df"], a[e, "F value"], a[e, "Pr(>F)"])
      p <- row[[4]]
      add("cand", step, row[[1]], row[[2]], fmt(row[[3]]), fmt(p))
      if (!is.na(p) && log(p) < log(bp) - 1e-12) { best <- c(e, g); bp <- p; bestrow <- row }
    }
    if (bp >= slentry) { add("stop", step, "slentry", "", "", ""); return(NA) }
    add("enter", step, bestrow[[1]], bestrow[[2]], fmt(bestrow[[3]]), fmt(bp))
    best
  }
  removal <- function() {
    cands <- setdiff(inmodel, forced)
    cands <- cands[!sapply(cands, holds)]
    if (!length(cands)) return(NA)
    dr <- drop1(fit, scope = as.formula(paste("~", paste(cands, collapse = " + "))), test = "F")
    best <- NA; bp <- -1
    for (e in cands) {
      add("rcand", step, e, dr[e, "Df"], fmt(dr[e, "F value"]), fmt(dr[e, "Pr(>F)"]))
      if (dr[e, "Pr(>F)"] > bp + 1e-12) { best <- e; bp <- dr[e, "Pr(>F)"] }
    }
    if (bp < slstay) { add("stop", step, "slstay", "", "", ""); return(NA) }
    add("remove", step, best, dr[best, "Df"], fmt(dr[best, "F value"]), fmt(bp))
    best
  }
  models <- list(sort(inmodel))      # the model after every step, step 0 first
  repeat {
    if (method == "backward") {
      e <- removal(); if (is.na(e)) break
      inmodel <- setdiff(inmodel, e)
      fit <- fitof(d, y, inmodel); crit(step, fit); step <- step + 1
      next
    }
    e <- entry(); if (is.na(e[1])) break
    inmodel <- effects[effects %in% c(inmodel, e)]
    fit <- fitof(d, y, inmodel); crit(step, fit); step <- step + 1
    models[[length(models) + 1]] <- sort(inmodel)
    lastenter <- e[1]
    if (method == "forward") next
    if (!is.na(maxstep) && step > maxstep) { add("stop", step, "maxstep", "", "", ""); break }
    removed <- character(0); limit <- FALSE
    repeat {
      r <- removal(); if (is.na(r)) break
      inmodel <- setdiff(inmodel, r); removed <- c(removed, r)
      fit <- fitof(d, y, inmodel); crit(step, fit); step <- step + 1
      models[[length(models) + 1]] <- sort(inmodel)
      if (!is.na(maxstep) && step > maxstep) { limit <- TRUE; break }
    }
    if (length(removed) == 1 && removed == lastenter) { add("stop", step, "reversal", "", "", ""); break }
    k <- length(models)
    if (k > 1 && any(sapply(models[-k], function(m) identical(m, models[[k]])))) {
      add("stop", step, "repeat", "", "", ""); break }
    if (limit) { add("stop", step, "maxstep", "", "", ""); break }
  }
  for (nm in names(coef(fit))) add("est", "", nm, "", fmt(coef(fit)[[nm]]), "")
  # The model CHOOSE=AIC, SBC and XERROR pick: the smallest value; a tie within a relative
  # 1.11e-13 goes to the model with fewer parameters, else to the earlier step.
  for (k in if (is.null(valid)) 1:3 else 1:4) {
    best <- NA
    for (i in seq_len(nrow(crits))) {
      v <- crits[i, 2 + k]
      if (is.na(best)) { best <- i; next }
      b <- crits[best, 2 + k]
      if (abs(b - v) <= max(abs(b), abs(v)) * 1.110223024625157e-13) {
        if (crits[i, 2] < crits[best, 2]) best <- i
      } else if (v < b) best <- i
    }
    what <- c("AIC", "SBC", "XERROR", "VALIDATA")[k]
    add("chosen", crits[best, 1], what, "", "", "")
    cf <- coef(fits[[crits[best, 1] + 1]])
    for (nm in names(cf)) add(paste0("est", what), crits[best, 1], nm, "", fmt(cf[[nm]]), "")
  }
  rows
}

write_path <- function(id, rows) {
  m <- do.call(rbind, lapply(rows, function(r) c(r, rep("", 7 - length(r)))))
  m[m[, 1] %in% c("cand", "rcand", "enter", "remove", "skip"), 3] <- gsub(":", "*", m[m[, 1] %in% c("cand", "rcand", "enter", "remove", "skip"), 3])
  colnames(m) <- c("kind", "step", "effect", "df", "v1", "v2", "v3")
  write.csv(m, out(paste0("path_", id, ".csv")), row.names = FALSE, quote = FALSE)
}

bweff <- c("age", "lwt", "race", "smoke", "ptl", "ht", "ui", "ftv")
write_path("fwd", select(bw, "bwt", bweff, "forward", slentry = 0.2))
write_path("back", select(bw, "bwt", bweff, "backward", slstay = 0.1))
for (g in c("A", "B")) {
  s <- bw[bw$grp == g, ]
  write_path(paste0("fwd_g", g), select(s, "bwt", c("age", "lwt", "race", "smoke", "ptl", "ht", "ui"),
                                        "forward", slentry = 0.3))
}
swapeff <- c("x1", "x2", "x3", "x4")
# SEQUENTIAL: the effects enter in the order of the MODEL statement while each one's p-value is
# below SLENTRY=; a constant column (k) cannot be tested and is passed over.
seqpath <- function(d, y, effects, slentry) {
  rows <- list(); inmodel <- character(0); step <- 1
  for (e in effects) {
    f <- fitof(d, y, inmodel)
    a <- add1(f, scope = as.formula(paste("~ . +", e)), test = "F")
    if (is.na(a[e, "Pr(>F)"])) { rows[[length(rows) + 1]] <- c("skip", step, e, 0, "", "", ""); next }
    if (a[e, "Pr(>F)"] >= slentry) { rows[[length(rows) + 1]] <- c("stop", step, "slentry", "", "", "", ""); break }
    rows[[length(rows) + 1]] <- c("enter", step, e, a[e, "Df"], fmt(a[e, "F value"]), fmt(a[e, "Pr(>F)"]), "")
    inmodel <- c(inmodel, e); step <- step + 1
  }
  f <- fitof(d, y, inmodel)
  for (nm in names(coef(f))) rows[[length(rows) + 1]] <- c("est", "", nm, "", fmt(coef(f)[[nm]]), "", "")
  rows
}
write_path("seq", seqpath(swap, "y", c("k", "x2", "x4", "x1", "x3"), slentry = 0.05))
bwv <- bw$id %% 4 == 0
write.csv(bw[!bwv, ], out("bwt.csv"), row.names = FALSE, quote = FALSE)
write.csv(bw[bwv, ], out("bwv.csv"), row.names = FALSE, quote = FALSE)
write_path("valid", select(bw[!bwv, ], "bwt", bweff, "forward", slentry = 0.7, valid = bw[bwv, ]))
write_path("include", select(swap, "y", swapeff, "stepwise", slentry = 0.3, slstay = 0.25, include = 1))
write_path("start", select(bw, "bwt", bweff, "forward", slentry = 0.2, start = 2))
write_path("single", select(bw, "bwt", c("age", "lwt", "smoke", "race", "age:smoke", "lwt:race"), "stepwise",
                            slentry = 0.2, slstay = 0.15, single = TRUE))
write_path("multiple", select(bw, "bwt", c("lwt", "race", "age", "smoke", "age:smoke"), "forward",
                              slentry = 0.2, multiple = TRUE))
write_path("freq", select(swap, "y", swapeff, "forward", slentry = 0.3, freq = TRUE))
write_path("swap", select(swap, "y", swapeff, "stepwise", slentry = 0.3, slstay = 0.25))
write_path("swap_max", select(swap, "y", swapeff, "stepwise", slentry = 0.3, slstay = 0.25, maxstep = 2))
