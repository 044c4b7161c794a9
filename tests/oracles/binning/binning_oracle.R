# The optimal binning of an example's tables, found by dynamic programming in R: the expected
# OUTPUT= and STATUS= tables of examples/binning.zav (German credit) and
# examples/pima_binning.zav (Pima diabetes).
#
# A binning is a run of coarse bins, each a run of adjacent fine bins, that keep the bounds on
# goods, bads, observations and width of their PARAM= row, number between minnumbin and
# maxnumbin, and whose adjacent weights of evidence differ by more than minBinDiff: in the
# direction of the woetrend column when woeTrend is 1, either way when it is 0. Its loss is
# the sum over the bins of sum |woe_r - WOE_bin| * N_r / N over their fine bins. When no
# binning can follow the trend (the least total shortfall above 1e-6), the trend is dropped.
#
# Run from the repository's root (the last argument names the files PREFIX_bins.csv and
# PREFIX_status.csv; the fine bins of the width tables leave gaps or hold one value each):
#   Rscript tests/oracles/binning/binning_oracle.R examples/german_fine.csv \
#       examples/german_param.csv tests/oracles/binning german
#   Rscript tests/oracles/binning/binning_oracle.R examples/pima_fine.csv \
#       examples/pima_param.csv tests/oracles/binning pima
#   Rscript tests/oracles/binning/make_width_tables.R tests/oracles/binning
#   Rscript tests/oracles/binning/binning_oracle.R tests/oracles/binning/width_fine.csv \
#       tests/oracles/binning/width_param.csv tests/oracles/binning width
args <- commandArgs(trailingOnly = TRUE)
fine <- read.csv(args[1], stringsAsFactors = FALSE)
param <- read.csv(args[2], stringsAsFactors = FALSE)
out <- args[3]
prefix <- args[4]
adjust <- 0.5

# Sums in row order, one double at a time, as the procedure adds them.
seqsum <- function(x) { s <- 0; for (v in x) s <- s + v; s }

grand <- sum(fine$varG + fine$varB)
vars <- unique(fine$display_var)
bins <- data.frame(display_var = character(), low = numeric(), high = numeric(), woe = numeric(),
                   stringsAsFactors = FALSE)
status <- data.frame(display_var = character(), status = character(), stringsAsFactors = FALSE)

for (name in vars) {
  p <- param[param$display_var == name, ]
  if (nrow(p) == 0) next
  p <- p[nrow(p), ]
  d <- fine[fine$display_var == name, ]
  n <- nrow(d)
  # A coarse bin's width is its span, high of its last fine bin - low of its first; no binning
  # meets a maxBinWidth below the widest fine bin. maxBinWidth 0 is no bound.
  widest <- max(d$high - d$low)
  if (p$maxBinTol == 0) p$maxBinTol <- grand
  if (p$maxBinWidth == 0) p$maxBinWidth <- Inf
  if (p$minnumbin == 0) p$minnumbin <- 1
  if (p$maxnumbin == 0) p$maxnumbin <- nrow(fine)
  if (!(p$woeTrend %in% c(0, 1))) p$woeTrend <- 1
  if (widest > p$maxBinWidth) {
    status <- rbind(status, data.frame(display_var = name, status = "INFEASIBLE"))
    next
  }
  G <- d$varG; B <- d$varB; N <- G + B
  gt <- seqsum(G); bt <- seqsum(B); nt <- seqsum(N)
  kmax <- if (p$maxnumbin < 1) 0 else min(p$maxnumbin, n)

  # Runs s..e-1 (1-based s, e one past the end): passes, weight of evidence, loss.
  ok <- matrix(FALSE, n, n + 1); W <- matrix(NA_real_, n, n + 1); L <- matrix(NA_real_, n, n + 1)
  for (s in 1:n) for (e in (s + 1):(n + 1)) {
    g <- seqsum(G[s:(e - 1)]); b <- seqsum(B[s:(e - 1)]); w <- d$high[e - 1] - d$low[s]
    ok[s, e] <- !(p$minBinB > b || p$minBinG > g || p$minBinTol > g + b || g + b > p$maxBinTol ||
                  p$minBinWidth > w || w > p$maxBinWidth)
    gg <- g; bb <- b
    if (gg == 0 || bb == 0) { gg <- gg + adjust; bb <- bb + adjust }
    W[s, e] <- log((gg * (bt / gt)) / bb)
    L[s, e] <- seqsum(abs(d$woe[s:(e - 1)] - W[s, e]) * N[s:(e - 1)] / nt)
  }
  sgn <- c(0, ifelse(d$woetrend[-1] > d$woetrend[-n], 1, -1))   # at the start of fine bin r

  # Least cost of a binning of fine bins 1..e-1 whose last bin is s..e-1 at position k, by a
  # pass over e; step(d, s) is the cost of joining two bins (Inf: not allowed).
  solve <- function(step, bincost) {
    best <- array(Inf, c(n, n + 1, max(kmax, 1))); from <- array(0L, c(n, n + 1, max(kmax, 1)))
    if (kmax == 0) return(NULL)
    for (e in 2:(n + 1)) if (ok[1, e]) best[1, e, 1] <- bincost(1, e)
    for (s in 2:n) for (e in (s + 1):(n + 1)) if (ok[s, e]) for (k in 2:kmax)
      for (s0 in 1:(s - 1)) {
        prev <- best[s0, s, k - 1]
        if (!is.finite(prev)) next
        c <- step(W[s, e] - W[s0, s], sgn[s])
        if (!is.finite(c)) next
        v <- prev + c + bincost(s, e)
        if (v < best[s, e, k]) { best[s, e, k] <- v; from[s, e, k] <- s0 }
      }
    # The binning: the best last bin that ends at the end, with enough bins.
    top <- Inf; at <- NULL
    for (s in 1:n) for (k in max(1, p$minnumbin):kmax) if (best[s, n + 1, k] < top) {
      top <- best[s, n + 1, k]; at <- c(s, k)
    }
    if (is.null(at)) return(NULL)
    runs <- list(); s <- at[1]; e <- n + 1; k <- at[2]
    while (k >= 1) { runs <- c(list(c(s, e)), runs); s0 <- from[s, e, k]; e <- s; s <- s0; k <- k - 1 }
    list(cost = top, runs = runs)
  }

  trend <- p$woeTrend
  if (trend == 1) {
    shortfall <- function(dw, sg) max(0, -sg * (dw - sg * p$minBinDiff))
    f <- solve(shortfall, function(s, e) 0)
    if (is.null(f) || f$cost > 1e-6) trend <- 0
    if (is.null(f)) {
      status <- rbind(status, data.frame(display_var = name, status = "INFEASIBLE"))
      next
    }
  }
  allowed <- if (trend == 1) {
    function(dw, sg) if (sg * (dw - sg * p$minBinDiff) > 0) 0 else Inf
  } else {
    function(dw, sg) if (dw - p$minBinDiff > 0 || dw + p$minBinDiff < 0) 0 else Inf
  }
  r <- solve(allowed, function(s, e) L[s, e])
  if (is.null(r)) {
    status <- rbind(status, data.frame(display_var = name, status = "INFEASIBLE"))
    next
  }
  for (run in r$runs)
    bins <- rbind(bins, data.frame(display_var = name, low = d$low[run[1]], high = d$high[run[2] - 1],
                                   woe = W[run[1], run[2]]))
  status <- rbind(status, data.frame(display_var = name, status = "OPTIMAL"))
  cat(sprintf("%s: %d bins, loss %.17g%s\n", name, length(r$runs), r$cost,
              if (trend != p$woeTrend) " (trend dropped)" else ""))
}

num <- function(df) {
  for (col in names(df)) if (is.double(df[[col]])) df[[col]] <- sprintf("%.17g", df[[col]])
  df
}
write.csv(num(bins), file.path(out, paste0(prefix, "_bins.csv")), row.names = FALSE, quote = 1)
write.csv(status, file.path(out, paste0(prefix, "_status.csv")), row.names = FALSE, quote = TRUE)
