# Oracle of the levelization of a design without a summary catalog.
#
# Writes the training data of four designs and, for every class variable of each design, its
# levels in model order with their frequencies and smallest raw values, and for every continuous
# variable its range. Counted with R's table() on the formatted values of the complete
# observations, independently of the system:
#   - an observation takes part only when no class value is missing or blank and no continuous
#     value is missing; it counts its frequency truncated to an integer (0 for a frequency that
#     is missing or below 1: it still makes its levels and counts in the ranges);
#   - a numeric class value is formatted with its format (BEST12. without one: "%.12g"; 3.0 for
#     Wind: "%.0f"), a character one is its text; leading blanks are dropped (values that differ
#     only in leading or trailing blanks are one level; case makes two);
#   - levels are ordered by descending frequency; equal frequencies keep the order that the
#     diminishing-increment sort (gaps n/2, n/4, ..., 1, swapping only when strictly out of
#     order) leaves from the ascending byte order of the texts.
# Run from this folder: Rscript make_levelize.R
suppressMessages(library(MASS))
Sys.setlocale("LC_COLLATE", "C")

aq <- airquality
names(aq)[names(aq) == "Solar.R"] <- "Solar_R"
mname <- month.abb[aq$Month]
mname[aq$Day %% 10 == 3] <- tolower(mname[aq$Day %% 10 == 3])
mname[aq$Day %% 10 == 7] <- paste0(" ", mname[aq$Day %% 10 == 7])
mname[aq$Day == 15] <- ""
aq$mname <- mname
aq$f <- (aq$Day %% 4) + 0.7
write.csv(aq, "aq.csv", row.names = FALSE, na = "")

es <- data.frame(agegp = as.character(esoph$agegp), alcgp = as.character(esoph$alcgp),
                 tobgp = as.character(esoph$tobgp), ncases = esoph$ncases, ncontrols = esoph$ncontrols)
write.csv(es, "esoph.csv", row.names = FALSE, na = "")

bw <- birthwt
write.csv(bw, "birthwt.csv", row.names = FALSE, na = "")

designs <- list(
  aq    = list(data = aq, class = c("Month", "Wind", "mname"), cont = c("Temp", "Ozone"), freq = NA),
  aqf   = list(data = aq, class = c("Month", "Wind", "mname"), cont = c("Temp"), freq = "f"),
  esoph = list(data = es, class = c("agegp", "alcgp", "tobgp"), cont = c("ncontrols"), freq = NA),
  bwt   = list(data = bw, class = c("race", "smoke", "ht", "ui", "ftv"), cont = c("age", "lwt"), freq = NA))

formatted <- function(var, x) {
  if (is.character(x)) return(substr(sub("^ +", "", x), 1, 16))
  if (var == "Wind") return(sprintf("%.0f", x))
  sprintf("%.12g", x)
}

shell_desc <- function(freq) {
  idx <- seq_along(freq)
  n <- length(freq)
  gap <- n %/% 2
  while (gap > 0) {
    if (gap < n) for (i in (gap + 1):n) {
      j <- i - gap
      while (j >= 1 && freq[j] < freq[j + gap]) {
        t <- freq[j]; freq[j] <- freq[j + gap]; freq[j + gap] <- t
        t <- idx[j]; idx[j] <- idx[j + gap]; idx[j + gap] <- t
        j <- j - gap
      }
    }
    gap <- gap %/% 2
  }
  idx
}

levels_out <- NULL
ranges_out <- NULL
for (dn in names(designs)) {
  d <- designs[[dn]]
  x <- d$data
  ok <- rep(TRUE, nrow(x))
  for (v in d$class) ok <- ok & (if (is.character(x[[v]])) nzchar(trimws(x[[v]])) else !is.na(x[[v]]))
  for (v in d$cont) ok <- ok & !is.na(x[[v]])
  # The weight is the frequency's integer part, 0 for one that is missing or below 1: an
  # observation of weight 0 still makes its levels (with frequency 0) and counts in the ranges.
  w <- rep(1, nrow(x))
  if (!is.na(d$freq)) {
    w <- trunc(x[[d$freq]])
    w[is.na(w) | w < 1] <- 0
  }
  x <- x[ok, ]
  w <- w[ok]
  for (v in d$class) {
    txt <- formatted(v, x[[v]])
    tab <- tapply(w, txt, sum)
    texts <- sort(names(tab), method = "radix")
    freq <- as.numeric(tab[texts])
    ord <- shell_desc(freq)
    raw <- sapply(texts, function(t) {
      r <- x[[v]][txt == t]
      if (is.character(r)) sort(r, method = "radix")[1] else sprintf("%.17g", min(r))
    })
    levels_out <- rbind(levels_out, data.frame(design = dn, var = v, pos = seq_along(ord) - 1,
                                               text = texts[ord], freq = freq[ord], raw = raw[ord]))
  }
  for (v in d$cont)
    ranges_out <- rbind(ranges_out, data.frame(design = dn, var = v, min = sprintf("%.17g", min(x[[v]])),
                                               max = sprintf("%.17g", max(x[[v]])), n = sum(w)))
}
write.csv(levels_out, "levels.csv", row.names = FALSE)
write.csv(ranges_out, "ranges.csv", row.names = FALSE)
