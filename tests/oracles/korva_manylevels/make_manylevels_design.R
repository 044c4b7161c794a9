# The design rows of the 450 levels of c in manylevels.csv under effect coding (R's contr.sum,
# the last level the reference), as the nonzero cells of the ClassLevelInfo table: level (its
# row, from 1), design column (from 1) and value.
#   Rscript make_manylevels_design.R   (in this folder: writes design_manylevels.csv)
d <- read.csv("manylevels.csv", colClasses = c("numeric", "character", "numeric"))
m <- contr.sum(nlevels(factor(d$c)))
nz <- which(m != 0, arr.ind = TRUE)
nz <- nz[order(nz[, 1], nz[, 2]), ]
write.csv(data.frame(level = nz[, 1], column = nz[, 2], value = m[nz]), "design_manylevels.csv", row.names = FALSE,
          quote = FALSE)
