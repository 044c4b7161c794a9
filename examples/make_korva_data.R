# The data of examples/korva.zav: MASS::birthwt (189 births at a US medical centre, 1986), with
# the mother's race and smoking as texts, split into training, validation and test data.
#
#   Rscript examples/make_korva_data.R     (from the repository root)
suppressPackageStartupMessages(library(MASS))
d <- MASS::birthwt
d$race <- c("white", "black", "other")[d$race]
d$smoke <- ifelse(d$smoke == 1, "yes", "no")
d$ht <- ifelse(d$ht == 1, "yes", "no")
d$low <- ifelse(d$low == 1, "yes", "no")
d$id <- seq_len(nrow(d))
d <- d[, c("id", "bwt", "age", "lwt", "race", "smoke", "ht", "ptl", "low")]
role <- rep(c("train", "train", "train", "valid", "test"), length.out = nrow(d))
for (r in c("train", "valid", "test"))
  write.csv(d[role == r, ], file.path("examples", paste0("birthwt_", r, ".csv")),
            row.names = FALSE, quote = FALSE)
