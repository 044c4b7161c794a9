# Fine bins of R's MASS data whose bins leave gaps or hold one value each, and their
# constraints: width_fine.csv and width_param.csv, the DATA= and PARAM= tables of the MORVEN
# width cases (binning_oracle.R gives their expected bins).
#
#   thick2, thick4, thick3b5, thick2w: Melanoma tumour thickness in 20 equal-width fine bins,
#     the empty ones dropped (gaps); bad = died of melanoma (status 1). At most 2 or 4 bins, at
#     most 3 with 5 bads each, and 2 bins with maxBinWidth 1000 (as wide as no bound).
#   biopsy_V1 .. biopsy_V9: one fine bin [v, v] per value of the cytology scores (rows with a
#     missing score left out); bad = malignant. At most 4 bins, so that bins span several values.
#   crabs_FL: frontal lobe size in 10 equal-width fine bins (1.59 wide); bad = male.
#     maxBinWidth 5: the variable is 15.9 wide, each fine bin meets the bound.
#
# Run from the repository's root:
#   Rscript tests/oracles/binning/make_width_tables.R tests/oracles/binning
library(MASS)
args <- commandArgs(trailingOnly = TRUE)
out <- args[1]
adjust <- 0.5

# The table of one variable from its fine bins' lows, highs and counts.
fine_rows <- function(name, low, high, g, b) {
  gg <- ifelse(g == 0 | b == 0, g + adjust, g); bb <- ifelse(g == 0 | b == 0, b + adjust, b)
  woe <- log((gg / sum(g)) / (bb / sum(b)))                         # ln(%good/%bad)
  data.frame(display_var = name, low = low, high = high, varG = g, varB = b, woe = woe,
             woetrend = low)
}

# Equal-width fine bins [low, high) of x (the last one closed), the empty ones dropped.
equal_width <- function(name, x, bad, nbins) {
  br <- seq(min(x), max(x), length.out = nbins + 1)
  bin <- cut(x, br, include.lowest = TRUE, right = FALSE)
  g <- as.vector(table(bin[!bad])); b <- as.vector(table(bin[bad]))
  keep <- g + b > 0
  fine_rows(name, br[-(nbins + 1)][keep], br[-1][keep], g[keep], b[keep])
}

param_row <- function(name, minBinB = 0, maxBinWidth = 0, maxnumbin = 0)
  data.frame(display_var = name, minBinG = 0, minBinB = minBinB, minBinTol = 0, maxBinTol = 0,
             minBinWidth = 0, maxBinWidth = maxBinWidth, minBinDiff = 0, minnumbin = 0,
             maxnumbin = maxnumbin, woeTrend = 0)

fine <- list(); param <- list()
died <- Melanoma$status == 1
for (v in list(list("thick2", 0, 0, 2), list("thick4", 0, 0, 4), list("thick3b5", 5, 0, 3),
               list("thick2w", 0, 1000, 2))) {
  fine[[length(fine) + 1]] <- equal_width(v[[1]], Melanoma$thickness, died, 20)
  param[[length(param) + 1]] <- param_row(v[[1]], minBinB = v[[2]], maxBinWidth = v[[3]],
                                          maxnumbin = v[[4]])
}
malignant <- biopsy$class == "malignant"
for (k in 1:9) {
  x <- biopsy[[paste0("V", k)]]
  ok <- !is.na(x)
  vals <- sort(unique(x[ok]))
  g <- sapply(vals, function(v) sum(x[ok] == v & !malignant[ok]))
  b <- sapply(vals, function(v) sum(x[ok] == v & malignant[ok]))
  name <- paste0("biopsy_V", k)
  fine[[length(fine) + 1]] <- fine_rows(name, vals, vals, g, b)
  param[[length(param) + 1]] <- param_row(name, maxnumbin = 4)
}
fine[[length(fine) + 1]] <- equal_width("crabs_FL", crabs$FL, crabs$sex == "M", 10)
param[[length(param) + 1]] <- param_row("crabs_FL", maxBinWidth = 5)

num <- function(df) {
  for (col in names(df)) if (is.double(df[[col]])) df[[col]] <- sprintf("%.17g", df[[col]])
  df
}
write.csv(num(do.call(rbind, fine)), file.path(out, "width_fine.csv"), row.names = FALSE, quote = 1)
write.csv(do.call(rbind, param), file.path(out, "width_param.csv"), row.names = FALSE, quote = 1)
