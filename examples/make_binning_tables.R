# Makes the tables of examples/binning.zav from the German credit data (1,000 loan applicants,
# 700 good and 300 bad risks) that the caret package ships:
#   german_fine.csv   the DATA= table: quantile fine bins of four numeric inputs, with their
#                     counts of good and bad applicants, weights of evidence and a trend column;
#   german_param.csv  the PARAM= table: the constraints of each input's binning.
# Run from the repository's root: Rscript examples/make_binning_tables.R
# (Debian: apt-get install r-cran-caret).
suppressPackageStartupMessages(library(caret))
data(GermanCredit, package = "caret")
good <- GermanCredit$Class == "Good"

adjust <- 0.5   # added to both counts of a fine bin without goods or without bads

fine_bins <- function(name, x, nbins) {
  # Quantile breaks; ties in the data can make fewer bins.
  breaks <- unique(quantile(x, probs = seq(0, 1, length.out = nbins + 1), type = 7, names = FALSE))
  bin <- findInterval(x, breaks, rightmost.closed = TRUE, all.inside = TRUE)
  k <- length(breaks) - 1
  g <- tabulate(bin[good], nbins = k)
  b <- tabulate(bin[!good], nbins = k)
  gg <- ifelse(g == 0 | b == 0, g + adjust, g)
  bb <- ifelse(g == 0 | b == 0, b + adjust, b)
  woe <- log((gg * (sum(b) / sum(g))) / bb)
  # The trend: the weights of evidence fitted by a straight line in the bins' midpoints,
  # weighted by the bins' sizes; its direction is the one the coarse bins should follow.
  mid <- (breaks[-1] + breaks[-(k + 1)]) / 2
  fit <- lm(woe ~ mid, weights = g + b)
  data.frame(display_var = name, low = breaks[-(k + 1)], high = breaks[-1],
             varG = g, varB = b, woe = woe, woetrend = unname(fitted(fit)),
             stringsAsFactors = FALSE)
}

fine <- rbind(
  fine_bins("Duration", GermanCredit$Duration, 10),
  fine_bins("Amount", GermanCredit$Amount, 20),
  fine_bins("Age", GermanCredit$Age, 12),
  fine_bins("InstallmentRatePercentage", GermanCredit$InstallmentRatePercentage, 4))

param <- data.frame(
  display_var = c("Duration", "Amount", "Age", "InstallmentRatePercentage"),
  minBinG     = c(20, 20, 20, 0),
  minBinB     = c(10, 10, 10, 0),
  minBinTol   = c(50, 50, 50, 50),
  maxBinTol   = c(0, 0, 0, 0),          # 0: no upper bound (all observations)
  minBinWidth = c(0, 0, 0, 0),
  maxBinWidth = c(0, 0, 0, 0),          # 0: no upper bound
  minBinDiff  = c(0.05, 0.1, 0.05, 0),
  minnumbin   = c(2, 2, 2, 1),
  maxnumbin   = c(5, 6, 5, 3),
  woeTrend    = c(1, 0, 1, 1),
  stringsAsFactors = FALSE)

# Numbers as the shortest text that reads back to the same double.
exact <- function(df) {
  for (col in names(df)) if (is.double(df[[col]])) df[[col]] <- sprintf("%.17g", df[[col]])
  df
}
write.csv(exact(fine), "examples/german_fine.csv", row.names = FALSE, quote = 1)
write.csv(param, "examples/german_param.csv", row.names = FALSE, quote = 1)
cat(sprintf("german_fine.csv: %d fine bins; german_param.csv: %d variables\n", nrow(fine), nrow(param)))
