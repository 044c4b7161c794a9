# What zav export writes for the QM_CLASS.CLASSES entry of the summary catalog PROC TIRN makes of
# R's mtcars with a frequency variable and a few missing values, computed from the data by R:
# per class level the observations and the frequency sum, per class variable its missing values,
# per interval variable the frequency sums of its values and of its missing values, the weighted
# mean, standard deviation (divisor n - 1 with n the frequency sum), minimum, maximum, sum,
# uncorrected and corrected sums of squares and variance.
# Run: Rscript make_catalog_view.R (writes cars.csv and expected_classes.csv).
d <- mtcars[c("mpg", "hp", "wt", "cyl", "gear", "am")]
d$w <- rep(c(1, 2, 3, 1), length.out = nrow(d))
d$w[5] <- 0                 # not used: frequency not positive
d$hp[c(2, 9)] <- NA         # interval missing values
d$cyl[c(3, 5)] <- NA        # class missing values (observation 5 is not used at all)
write.csv(d, "cars.csv", row.names = FALSE, na = ".")

u <- d[d$w > 0, ]
rows <- list()
add <- function(...) rows[[length(rows) + 1]] <<- data.frame(..., stringsAsFactors = FALSE)
for (v in c("cyl", "gear", "am")) {
  role <- if (v == "am") "target" else "input"
  x <- u[[v]]
  lv <- sort(unique(x[!is.na(x)]))
  for (i in seq_along(lv)) {
    sel <- !is.na(x) & x == lv[i]
    add(Variable = v, Role = role, Kind = "class", Level = i - 1, Value = format(lv[i]),
        Count = sum(sel), Frequency = sum(u$w[sel]), N = NA, NMiss = NA, Mean = NA, StdDev = NA,
        Min = NA, Max = NA, Sum = NA, USS = NA, CSS = NA, Variance = NA)
  }
  add(Variable = v, Role = role, Kind = "class", Level = NA, Value = "", Count = sum(is.na(x)),
      Frequency = NA, N = NA, NMiss = NA, Mean = NA, StdDev = NA, Min = NA, Max = NA, Sum = NA,
      USS = NA, CSS = NA, Variance = NA)
}
for (v in c("mpg", "hp", "wt")) {
  x <- u[[v]]; w <- u$w
  ok <- !is.na(x)
  n <- sum(w[ok]); m <- sum(w[ok] * x[ok]) / n
  css <- sum(w[ok] * (x[ok] - m)^2)
  add(Variable = v, Role = "input", Kind = "interval", Level = NA, Value = "", Count = NA,
      Frequency = NA, N = n, NMiss = sum(w[!ok]), Mean = m, StdDev = sqrt(css / (n - 1)),
      Min = min(x[ok]), Max = max(x[ok]), Sum = sum(w[ok] * x[ok]), USS = sum(w[ok] * x[ok]^2),
      CSS = css, Variance = css / (n - 1))
}
out <- do.call(rbind, rows)
for (k in names(out)) if (is.numeric(out[[k]]))   # every digit of the doubles
  out[[k]] <- ifelse(is.na(out[[k]]), ".", sprintf("%.17g", out[[k]]))
write.csv(out, "expected_classes.csv", row.names = FALSE, quote = c(1, 2, 3, 5))
