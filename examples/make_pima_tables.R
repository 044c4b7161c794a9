# Makes the tables of examples/pima_binning.zav from the Pima Indians diabetes data of R's MASS
# package (Pima.tr and Pima.te together: 532 women, 355 without diabetes, the goods, and 177
# with, the bads), in the layouts of docs/morven.md:
#   pima_fine.csv    the DATA= table: each input cut at its deciles into fine bins [low, high),
#                    with the counts of goods and bads, the weight of evidence ln(%good/%bad)
#                    and a trend column;
#   pima_param.csv   the PARAM= table: the constraints of each input's binning.
# Run from the repository's root: Rscript examples/make_pima_tables.R
library(MASS)
pima <- rbind(Pima.tr, Pima.te)
good <- pima$type == "No"

adjust <- 0.5   # ADJUSTFACTOR: added to both counts of a bin without goods or without bads

fine_bins <- function(name, x, nbins = 10) {
  # Deciles that are values of the data (type 1), so that the bins' ends are values a woman has.
  breaks <- unique(quantile(x, probs = seq(0, 1, length.out = nbins + 1), type = 1, names = FALSE))
  # Bins [low, high), the last one closed; ties in the data can make fewer bins.
  bin <- cut(x, breaks, right = FALSE, include.lowest = TRUE)
  g <- as.vector(table(bin[good]))
  b <- as.vector(table(bin[!good]))
  gg <- ifelse(g == 0 | b == 0, g + adjust, g)
  bb <- ifelse(g == 0 | b == 0, b + adjust, b)
  woe <- log((gg / sum(g)) / (bb / sum(b)))
  # The trend the coarse bins follow: a straight line fitted to the fine weights of evidence
  # over the bins' midpoints, weighted by the bins' sizes.
  k <- length(breaks) - 1
  mid <- (breaks[-1] + breaks[-(k + 1)]) / 2
  trend <- fitted(lm(woe ~ mid, weights = g + b))
  data.frame(display_var = name, low = breaks[-(k + 1)], high = breaks[-1],
             varG = g, varB = b, woe = woe, woetrend = trend)
}

inputs <- c("npreg", "glu", "bp", "skin", "bmi", "ped", "age")
fine <- do.call(rbind, lapply(inputs, function(v) fine_bins(v, pima[[v]])))

param <- data.frame(display_var = inputs,
                    minBinG = 20, minBinB = 10, minBinTol = 40,
                    maxBinTol = 0,       # 0: no upper bound
                    minBinWidth = 0,
                    maxBinWidth = 0,     # 0: no upper bound
                    minBinDiff = 0.1,
                    minnumbin = 2, maxnumbin = 5,
                    woeTrend = 1)

write.csv(fine, "examples/pima_fine.csv", row.names = FALSE)
write.csv(param, "examples/pima_param.csv", row.names = FALSE)
cat(sprintf("pima_fine.csv: %d fine bins of %d inputs; pima_param.csv: %d rows\n",
            nrow(fine), length(inputs), nrow(param)))
