# Oracle of the DATA step's numeric functions: R's values of PROBNORM (pnorm), EXP, LOG, LOG10
# and SQRT at points across their ranges, 17 significant digits.
#
# Run from this folder: Rscript make_functions.R   (writes functions.csv)
x_norm <- c(-38, -37.5, -30, -20, -10, -8.3, -5, -3.2, -2, -1.5, -1, -0.7, -0.46875, -0.3, -1e-10, 0,
            1e-10, 0.25, 0.46875, 0.5, 0.66, 1, 1.96, 2.5, 3, 4, 5.5, 6, 7, 8, 8.3, 9)
x_pos <- c(1e-300, 1e-10, 0.001, 0.1, 0.5, 1, 2, 2.718281828459045, 10, 123.456, 1e10, 1e300)
x_exp <- c(-745, -700, -50, -1, -1e-10, 0, 1e-10, 0.5, 1, 10, 100, 700, 709.78)
rows <- rbind(
  data.frame(fn = "PROBNORM", x = x_norm, value = pnorm(x_norm)),
  data.frame(fn = "EXP", x = x_exp, value = exp(x_exp)),
  data.frame(fn = "LOG", x = x_pos, value = log(x_pos)),
  data.frame(fn = "LOG10", x = x_pos, value = log10(x_pos)),
  data.frame(fn = "SQRT", x = x_pos, value = sqrt(x_pos)))
f <- function(v) sprintf("%.17g", v)
write.csv(data.frame(fn = rows$fn, x = f(rows$x), value = f(rows$value)), "functions.csv",
          row.names = FALSE, quote = FALSE)
