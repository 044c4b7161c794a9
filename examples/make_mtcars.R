# R's mtcars (32 cars) as examples/mtcars.csv: the data of the worked example of docs/tirn.md.
# Run from the repository's root: Rscript examples/make_mtcars.R
write.csv(mtcars[c("mpg", "wt", "disp", "hp", "drat", "cyl", "gear", "am")], "examples/mtcars.csv",
          row.names = FALSE)
