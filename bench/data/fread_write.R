# The peer of the import benchmark, as a whole process: data.table's fread of the CSV file
# args[1] on args[3] threads, then its result written to the file args[2] as raw doubles
# (column after column) and that file synced to disk (coreutils' sync FILE, an fsync), as zav
# import writes its data set durably. Prints "FREAD <seconds>", the parse alone.
suppressPackageStartupMessages(library(data.table))
a <- commandArgs(TRUE)
t <- system.time(d <- fread(a[1], nThread = as.integer(a[3]), showProgress = FALSE))[["elapsed"]]
con <- file(a[2], "wb")
for (col in d) writeBin(as.double(col), con)
close(con)
if (system2("sync", a[2]) != 0) stop("sync failed")
cat("FREAD", t, "\n")
