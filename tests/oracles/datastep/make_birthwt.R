# Oracle of the DATA-step scoring test: a logistic model of MASS::birthwt fitted by R, the data
# to score (the training data and a few new observations with missing inputs, unseen and
# differently written levels), R's predictions, and the scoring program for that model, written
# in the form the regression code writer gives it (class inputs formatted, normalised and looked
# up; missing inputs answered with the training proportions).
#
# Run from this folder: Rscript make_birthwt.R
# Writes birthwt.csv, birthwt_code.zav and birthwt_expected.csv.
library(MASS)

d <- birthwt
d$race <- c("White", "Black", "Other")[d$race]
d$ftv2 <- pmin(d$ftv, 2)
d$id <- seq_len(nrow(d))
train <- d[, c("id", "low", "age", "lwt", "race", "ftv2", "smoke", "ht", "ui")]

fit <- glm(low ~ age + lwt + factor(race, levels = c("White", "Black", "Other")) + factor(ftv2) +
             smoke + ht + ui, family = binomial, data = train)
b <- coef(fit)
p1 <- mean(train$low)     # training share of low = 1: the answer for unusable observations

# New observations: id, age, lwt, race, ftv2, smoke, ht, ui, and whether the model can score them.
new <- data.frame(
  id = 190:197,
  low = NA,
  age = c(NA, 25, 30, 22, 28, 19, 33, 24),
  lwt = c(120, 130, 140, 150, 110, 125, 135, 160),
  race = c("White", "Asian", "", "  black", "OTHER", "white", "Black", "Other"),
  ftv2 = c(0, 1, 2, 0, 1, 7, NA, 2),
  smoke = c(1, 0, 1, 0, 1, 0, 1, 0),
  ht = c(0, 0, 1, 0, 0, 1, 0, 0),
  ui = c(1, 0, 0, 1, 0, 0, 1, 0),
  stringsAsFactors = FALSE)
usable <- c(FALSE, FALSE, FALSE, TRUE, TRUE, FALSE, FALSE, TRUE)
all <- rbind(train, new)

# The normalised race: leading blanks dropped, upper case; the model's levels in its own spelling.
norm <- toupper(sub("^ +", "", all$race))
lev <- c(WHITE = "White", BLACK = "Black", OTHER = "Other")
score <- all
score$race <- unname(lev[norm])
ok <- c(rep(TRUE, nrow(train)), usable)
pred <- rep(p1, nrow(all))
pred[ok] <- predict(fit, newdata = score[ok, ], type = "response")

f <- function(x) sprintf("%.17g", x)
out <- all
write.csv(out, "birthwt.csv", row.names = FALSE, na = "", quote = which(names(out) == "race"))
write.csv(data.frame(id = all$id, p_low1 = f(pred), i_low = ifelse(pred > 1 - pred + 1e-8, "1", "0")),
          "birthwt_expected.csv", row.names = FALSE, quote = FALSE)

# The scoring program.
L <- character()
w <- function(...) L <<- c(L, paste0(...))
star <- strrep("*", 37)
w(star, ";"); w("*** begin scoring code for regression;"); w(star, ";"); w("")
w("length _WARN_ $4;"); w("label _WARN_ = 'Warnings';"); w("")
w("length I_low $ 1;"); w("label I_low = 'Into: low';"); w("*** Target Values;")
w("array _KVF[2] $ 1 _temporary_ ('1' '0' );")
w("label U_low = 'Unnormalized Into: low';"); w("format U_low BEST12.;")
w("*** Unnormalized target values;"); w("ARRAY _KVU[2]  _TEMPORARY_ (1 0 );"); w("")
w("drop _QM_BAD;"); w("_QM_BAD=0;")
for (v in c("age", "lwt", "smoke", "ht", "ui")) {
  w(""); w("*** Check ", v, " for missing values ;")
  w("if missing( ", v, " ) then do;"); w("   substr(_warn_,1,1) = 'M';"); w("   _QM_BAD = 1;"); w("end;")
}
# race: a character class, normalised with %QMNORMCP and looked up level by level.
w(""); w("*** Generate dummy variables for race ;")
w("drop _2_0 _2_1 ;"); w("length _qm5 $ 5; drop _qm5 ;")
w("if missing( race ) then do;"); w("   _2_0 = .;"); w("   _2_1 = .;")
w("   substr(_warn_,1,1) = 'M';"); w("   _QM_BAD = 1;"); w("end;"); w("else do;")
w("   %QMNORMCP( race , _qm5 )")
codes <- list(WHITE = c(0, 0), BLACK = c(1, 0), OTHER = c(0, 1))
first <- TRUE
for (k in names(codes)) {
  w("   ", if (first) "" else "else ", "if _qm5 = '", k, "' then do;")
  w("      _2_0 = ", codes[[k]][1], ";"); w("      _2_1 = ", codes[[k]][2], ";"); w("   end;")
  first <- FALSE
}
w("   else do;"); w("      _2_0 = .;"); w("      _2_1 = .;"); w("      substr(_warn_,2,1) = 'U';")
w("      _QM_BAD = 1;"); w("   end;"); w("end;")
# ftv2: a numeric class, formatted with BEST12., normalised in place, looked up by SELECT.
w(""); w("*** Generate dummy variables for ftv2 ;")
w("drop _3_0 _3_1 ;"); w("length _qm12 $ 12; drop _qm12 ;")
w("if missing( ftv2 ) then do;"); w("   _3_0 = .;"); w("   _3_1 = .;")
w("   substr(_warn_,1,1) = 'M';"); w("   _QM_BAD = 1;"); w("end;"); w("else do;")
w("   _qm12 = put( ftv2 , BEST12. );"); w("   %QMNORMIP( _qm12 )")
w("   select( _qm12 );")
fcodes <- list("0" = c(0, 0), "1" = c(1, 0), "2" = c(0, 1))
for (k in names(fcodes)) {
  w("      when ('", k, "') do;"); w("         _3_0 = ", fcodes[[k]][1], ";")
  w("         _3_1 = ", fcodes[[k]][2], ";"); w("      end;")
}
w("      otherwise do;"); w("         _3_0 = .;"); w("         _3_1 = .;")
w("         substr(_warn_,2,1) = 'U';"); w("         _QM_BAD = 1;"); w("      end;"); w("   end;"); w("end;")
w(""); w("*** If missing inputs, use averages;"); w("if _QM_BAD > 0 then do;")
w("   _P0 = ", f(p1), ";"); w("   _P1 = ", f(1 - p1), ";"); w("   goto _KV1;"); w("end;"); w("")
w("*** Compute Linear Predictor;"); w("drop _TEMP;"); w("drop _LP0;"); w("_LP0 = 0;")
for (v in c("age", "lwt")) {
  w(""); w("***  Effect: ", v, " ;"); w("_TEMP = ", v, " ;"); w("_LP0 = _LP0 + (", f(b[[v]]), " * _TEMP);")
}
w(""); w("***  Effect: race ;"); w("_TEMP = 1;")
rn <- 'factor(race, levels = c("White", "Black", "Other"))'
w("_LP0 = _LP0 + (", f(b[[paste0(rn, "Black")]]), ") * _TEMP * _2_0;")
w("_LP0 = _LP0 + (", f(b[[paste0(rn, "Other")]]), ") * _TEMP * _2_1;")
w(""); w("***  Effect: ftv2 ;"); w("_TEMP = 1;")
w("_LP0 = _LP0 + (", f(b[["factor(ftv2)1"]]), ") * _TEMP * _3_0;")
w("_LP0 = _LP0 + (", f(b[["factor(ftv2)2"]]), ") * _TEMP * _3_1;")
for (v in c("smoke", "ht", "ui")) {
  w(""); w("***  Effect: ", v, " ;"); w("_TEMP = ", v, " ;"); w("_LP0 = _LP0 + (", f(b[[v]]), " * _TEMP);")
}
w(""); w("*** Naive Posterior Probabilities;"); w("drop _MAXP _IY _P0 _P1;")
w("_TEMP = ", f(b[["(Intercept)"]]), " + _LP0;")
w("if (_TEMP < 0) then do;"); w("   _TEMP = exp(_TEMP);"); w("   _P0 = _TEMP / (1 + _TEMP);"); w("end;")
w("else _P0 = 1 / (1 + exp(-_TEMP));"); w("_P1 = 1.0 - _P0;"); w("")
w("_KV1:"); w(""); w("*** Posterior Probabilities and Predicted Level;")
w("label P_low1 = 'Predicted: low=1';"); w("label P_low0 = 'Predicted: low=0';")
w("P_low1 = _P0;"); w("_MAXP = _P0;"); w("_IY = 1;"); w("P_low0 = _P1;")
w("if (_P1 >  _MAXP + 1e-08) then do;"); w("   _MAXP = _P1;"); w("   _IY = 2;"); w("end;")
w("I_low = _KVF[_IY];"); w("U_low = _KVU[_IY];"); w("")
w(star, ";"); w("***** end scoring code for regression;"); w(star, ";")
writeLines(L, "birthwt_code.zav")
