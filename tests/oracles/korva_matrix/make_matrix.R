# Reference values of the KORVA fit matrix (tests/korva_matrix): every model kind (least squares;
# binary logit, probit, cloglog with and without DESCENDING; ordinal logit and probit; nominal)
# on R's data (MASS::birthwt, datasets::infert, MASS::housing, datasets::CO2), with main effects,
# crossings, nestings and an aliased input, under every coding (CODING=EFFECT, CODING=GLM,
# PARAM=REF with REF=FIRST, LAST or a level, and the effect and GLM codings with a quoted
# reference), in BY groups of which one has an empty input level and an empty target level.
#
#   Rscript tests/oracles/korva_matrix/make_matrix.R   (from the repository root)
#
# The fits are R's own (lm; glm; MASS::polr and nnet::multinom, each polished by Newton steps on
# the exact likelihood and checked against the function's estimates), in KORVA's parameters:
# - the levels of a class target ascend by their values (C locale); a binary model's event is the
#   first level (the last with DESCENDING); an ordinal model is P(Y <= j) = F(c_j + x'b), so b is
#   minus polr's slopes; a nominal model's reference level is the last;
# - a class input's levels ascend by their values, its reference level moves last under
#   CODING=GLM; the effect coding gives the reference level -1 in every column, the reference
#   coding 0; a crossing's columns vary the first variable slowest, a nesting's the nested
#   variable fastest; a column that depends on the columns before it is not estimated (0, DF 0);
# - standard errors and Wald tests from the observed information (-log L's Hessian).
#
# Writes, beside this script, the data sets (bw.csv with the BY variable grp: group A all 189
# births, group B those of race white or black whose bwc is not "b"; infert.csv; housing.csv;
# co2.csv) and expected.csv with the rows
#   family, coding, grp, kind, key, v, df
# kind: m2ll (-2 log L) or sse (least squares); type3 (statistic: Wald chi-square, or F for least
# squares); parm and se (key: the effect and its levels as ParameterEstimates names the parameter,
# joined by "|", a nominal model's response level after "#"); prob (key: row number within the group, df: the level's position, v
# its probability; least squares: the predicted value).
suppressPackageStartupMessages({ library(MASS); library(nnet) })
script <- sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "../korva_ml/mlmodels.R"))
here <- function(f) file.path(dirname(script), f)
csort <- function(x) sort(unique(x), method = "radix")

# ---- data ------------------------------------------------------------------------------------
b <- MASS::birthwt
b <- data.frame(low = ifelse(b$low == 1, "yes", "no"),
                bwc = as.character(cut(b$bwt, c(0, 2000, 2500, 3000, 6000), labels = c("a", "b", "c", "d"))),
                race = c("white", "black", "other")[b$race], smoke = ifelse(b$smoke == 1, "yes", "no"),
                ht = ifelse(b$ht == 1, "yes", "no"), age = b$age, lwt = b$lwt, bwt = b$bwt,
                stringsAsFactors = FALSE)
b$agelwt <- b$age + b$lwt
bw <- rbind(cbind(grp = "A", b), cbind(grp = "B", b[b$race != "other" & b$bwc != "b", ]))
write.csv(bw, here("bw.csv"), row.names = FALSE)

inf <- datasets::infert
inf <- data.frame(grp = "A", case2 = ifelse(inf$case == 1, "yes", "no"), education = as.character(inf$education),
                  age = inf$age, spontaneous = inf$spontaneous, induced = inf$induced, stringsAsFactors = FALSE)
write.csv(inf, here("infert.csv"), row.names = FALSE)

h <- MASS::housing
h <- data.frame(grp = "A", sat = c(Low = "1low", Medium = "2medium", High = "3high")[as.character(h$Sat)],
                infl = as.character(h$Infl), type = as.character(h$Type), cont = as.character(h$Cont),
                freq = h$Freq, stringsAsFactors = FALSE)
write.csv(h, here("housing.csv"), row.names = FALSE)

co <- as.data.frame(datasets::CO2)
co <- data.frame(grp = "A", Plant = as.character(co$Plant), Type = as.character(co$Type),
                 Treatment = as.character(co$Treatment), conc = co$conc, uptake = co$uptake, stringsAsFactors = FALSE)
write.csv(co, here("co2.csv"), row.names = FALSE)

# ---- models ----------------------------------------------------------------------------------
# An effect: cls (class variables, in the order of its name), cont (continuous variables),
# nest (the variables it is nested in); name as KORVA prints it.
E <- function(name, cls = character(), cont = character(), nest = character()) list(name = name, cls = cls, cont = cont, nest = nest)
fams <- list(
  list(id = "ls_bw_main", kind = "ls", data = "bw", y = "bwt", eff = list(E("age", cont = "age"), E("lwt", cont = "lwt"), E("race", "race"), E("smoke", "smoke"), E("ht", "ht"))),
  list(id = "ls_bw_cross", kind = "ls", data = "bw", y = "bwt", eff = list(E("lwt", cont = "lwt"), E("race", "race"), E("smoke", "smoke"), E("race*smoke", c("race", "smoke")))),
  list(id = "ls_bw_nest", kind = "ls", data = "bw", y = "bwt", eff = list(E("lwt", cont = "lwt"), E("race", "race"), E("smoke(race)", "smoke", nest = "race"))),
  list(id = "ls_bw_alias", kind = "ls", data = "bw", y = "bwt", eff = list(E("age", cont = "age"), E("lwt", cont = "lwt"), E("agelwt", cont = "agelwt"), E("smoke", "smoke"))),
  list(id = "ls_co2_nest", kind = "ls", data = "co2", y = "uptake", eff = list(E("Type", "Type"), E("Treatment", "Treatment"), E("Plant(Type*Treatment)", "Plant", nest = c("Type", "Treatment")))),
  list(id = "logit_bw_main", kind = "logit", data = "bw", y = "low", eff = list(E("age", cont = "age"), E("lwt", cont = "lwt"), E("race", "race"), E("smoke", "smoke"), E("ht", "ht"))),
  list(id = "logit_bw_cross", kind = "logit", data = "bw", y = "low", eff = list(E("lwt", cont = "lwt"), E("race", "race"), E("smoke", "smoke"), E("race*smoke", c("race", "smoke")))),
  list(id = "logit_bw_nest", kind = "logit", data = "bw", y = "low", eff = list(E("lwt", cont = "lwt"), E("race", "race"), E("smoke(race)", "smoke", nest = "race"))),
  list(id = "logit_bw_alias", kind = "logit", data = "bw", y = "low", eff = list(E("age", cont = "age"), E("lwt", cont = "lwt"), E("agelwt", cont = "agelwt"), E("smoke", "smoke"))),
  list(id = "probit_bw_main", kind = "probit", data = "bw", y = "low", eff = list(E("age", cont = "age"), E("lwt", cont = "lwt"), E("race", "race"), E("smoke", "smoke"), E("ht", "ht"))),
  list(id = "probit_bw_cross", kind = "probit", data = "bw", y = "low", eff = list(E("lwt", cont = "lwt"), E("race", "race"), E("smoke", "smoke"), E("race*smoke", c("race", "smoke")))),
  list(id = "cloglog_inf_main", kind = "cloglog", data = "infert", y = "case2", eff = list(E("age", cont = "age"), E("education", "education"), E("spontaneous", cont = "spontaneous"), E("induced", cont = "induced"))),
  list(id = "cloglog_inf_cross", kind = "cloglog", data = "infert", y = "case2", eff = list(E("education", "education"), E("spontaneous", cont = "spontaneous"), E("spontaneous*education", "education", cont = "spontaneous"))),
  list(id = "cloglogd_inf_main", kind = "cloglogd", data = "infert", y = "case2", eff = list(E("age", cont = "age"), E("education", "education"), E("spontaneous", cont = "spontaneous"), E("induced", cont = "induced"))),
  list(id = "cloglogd_inf_cross", kind = "cloglogd", data = "infert", y = "case2", eff = list(E("education", "education"), E("spontaneous", cont = "spontaneous"), E("spontaneous*education", "education", cont = "spontaneous"))),
  list(id = "ordlogit_bw_main", kind = "ordlogit", data = "bw", y = "bwc", eff = list(E("age", cont = "age"), E("lwt", cont = "lwt"), E("race", "race"), E("smoke", "smoke"))),
  list(id = "ordlogit_bw_cross", kind = "ordlogit", data = "bw", y = "bwc", eff = list(E("lwt", cont = "lwt"), E("race", "race"), E("smoke", "smoke"), E("race*smoke", c("race", "smoke")))),
  list(id = "ordlogit_bw_alias", kind = "ordlogit", data = "bw", y = "bwc", eff = list(E("age", cont = "age"), E("lwt", cont = "lwt"), E("agelwt", cont = "agelwt"), E("smoke", "smoke"))),
  list(id = "ordprobit_bw_nest", kind = "ordprobit", data = "bw", y = "bwc", eff = list(E("lwt", cont = "lwt"), E("race", "race"), E("smoke(race)", "smoke", nest = "race"))),
  list(id = "ordlogit_hs_cross", kind = "ordlogit", data = "housing", y = "sat", freq = "freq", eff = list(E("infl", "infl"), E("type", "type"), E("cont", "cont"), E("infl*cont", c("infl", "cont")))),
  list(id = "nominal_bw_main", kind = "nominal", data = "bw", y = "race", eff = list(E("age", cont = "age"), E("lwt", cont = "lwt"), E("smoke", "smoke"), E("ht", "ht"))),
  list(id = "nominal_bw_cross", kind = "nominal", data = "bw", y = "race", eff = list(E("lwt", cont = "lwt"), E("smoke", "smoke"), E("age", cont = "age"), E("age*smoke", "smoke", cont = "age"))),
  list(id = "nominal_hs_main", kind = "nominal", data = "housing", y = "sat", freq = "freq", eff = list(E("infl", "infl"), E("type", "type"), E("cont", "cont")))
)
datasets <- list(bw = bw, infert = inf, housing = h, co2 = co)
# The quoted reference levels of the codings effq, glmq and refq.
qref <- c(race = "black", smoke = "yes", ht = "no", education = "6-11yrs", infl = "Medium", type = "Atrium",
          cont = "High", Plant = "Qn1", Type = "Quebec", Treatment = "chilled")
codings <- c("effect", "glm", "reffirst", "reflast", "refq", "effq", "glmq")

# The levels of class variable v in KORVA's order under a coding, with the reference level, and
# its coding matrix (rows: levels in that order; columns: the design columns).
classcoding <- function(levs, v, coding) {
  glm <- coding %in% c("glm", "glmq")
  ref <- if (coding == "reffirst") levs[1] else if (coding %in% c("refq", "effq", "glmq")) qref[[v]] else levs[length(levs)]
  if (glm) {
    levs <- c(setdiff(levs, ref), ref)
    M <- diag(length(levs)); colnames(M) <- levs
  } else {
    cols <- setdiff(levs, ref)
    M <- outer(levs, cols, "==") * 1
    if (coding %in% c("effect", "effq")) M[levs == ref, ] <- -1
    colnames(M) <- cols
  }
  rownames(M) <- levs
  M
}

# The design matrix of the effects (intercept first), with one name per column (effect|levels),
# for the data d and the catalog's levels (levs: per class variable, in order); glevs the levels
# the group has.
design <- function(d, eff, levs, coding, sumcode = FALSE, glevs = NULL) {
  X <- matrix(1, nrow(d), 1); nm <- "Intercept"; owner <- 0; clv <- list(character())
  for (k in seq_along(eff)) {
    e <- eff[[k]]
    cols <- matrix(1, nrow(d), 1); cn <- character(1)
    vars <- if (length(e$nest)) c(e$nest, e$cls) else e$cls   # slowest first
    if (sumcode && length(e$nest)) {
      # The nesting's span beyond the effects of its nesting variables: the sum-to-zero
      # interactions of the nesting variables, then the sum-to-zero contrasts of the nested
      # variable within each cell of the nesting variables.
      if (length(e$nest) >= 2) {
        Z <- matrix(1, nrow(d), 1)
        for (v in e$nest) {
          m <- contr.sum(length(levs[[v]])); rownames(m) <- levs[[v]]
          Zv <- m[match(d[[v]], levs[[v]]), , drop = FALSE]
          Z <- do.call(cbind, lapply(seq_len(ncol(Z)), function(i) Z[, i] * Zv))
        }
        X <- cbind(X, Z); nm <- c(nm, rep("", ncol(Z))); owner <- c(owner, rep(k, ncol(Z)))
        clv <- c(clv, rep(list(character()), ncol(Z)))
      }
      cell <- do.call(paste, c(d[e$nest], sep = "\t"))
      for (cc in unique(cell)) {
        inl <- csort(d[[e$cls]][cell == cc])
        if (length(inl) < 2) next
        m <- contr.sum(length(inl)); rownames(m) <- inl
        Z <- m[match(d[[e$cls]], inl), , drop = FALSE]; Z[cell != cc, ] <- 0
        X <- cbind(X, Z); nm <- c(nm, rep("", ncol(Z))); owner <- c(owner, rep(k, ncol(Z)))
        clv <- c(clv, rep(list(character()), ncol(Z)))
      }
      next
    }
    for (v in vars) {
      # A nesting variable's indicators follow its levels in the coding's order (under GLM its
      # reference level last).
      M <- if (v %in% e$nest) { o <- rownames(classcoding(levs[[v]], v, coding)); m <- diag(length(o)); dimnames(m) <- list(o, o); m }
           else if (sumcode) { m <- contr.sum(length(levs[[v]])); dimnames(m) <- list(levs[[v]], levs[[v]][-length(levs[[v]])]); m }
           else classcoding(levs[[v]], v, coding)
      Z <- M[match(d[[v]], rownames(M)), , drop = FALSE]
      newcols <- NULL; newn <- NULL
      for (i in seq_len(ncol(cols))) for (j in seq_len(ncol(Z))) {
        newcols <- cbind(newcols, cols[, i] * Z[, j]); newn <- c(newn, paste(cn[i], colnames(M)[j], sep = "\t"))
      }
      cols <- newcols; cn <- newn
    }
    for (v in e$cont) cols <- cols * d[[v]]
    # Level names in KORVA's order of the ClassVal cells: the class variables of the effect as
    # named, the nesting variables after them.
    lv <- strsplit(sub("^\t", "", cn), "\t")
    order_names <- c(e$cls, e$nest)
    key <- sapply(lv, function(l) {
      if (!length(vars)) return(e$name)
      names(l) <- vars
      paste(c(e$name, l[order_names]), collapse = "|")
    })
    X <- cbind(X, cols); nm <- c(nm, key); owner <- c(owner, rep(k, ncol(cols)))
    clv <- c(clv, lapply(lv, function(l) if (length(vars)) setNames(l, vars) else character()))
  }
  colnames(X) <- nm
  # Under a coding of full rank a column of a level the group does not have is left out (the
  # effect coding's column of an empty level would otherwise carry its reference level alone).
  empty <- sapply(clv, function(l) !is.null(glevs) && length(l) && any(!mapply(function(v, x) x %in% glevs[[v]], names(l), l)))
  # Columns that depend on the columns before them are not estimated.
  keep <- logical(ncol(X)); r <- 0
  for (j in seq_len(ncol(X))) {
    if (empty[j] && !(coding %in% c("glm", "glmq"))) next
    q <- qr(X[, c(which(keep), j), drop = FALSE], tol = 1e-9)$rank
    keep[j] <- q > r; r <- q
  }
  list(X = X, keep = keep, owner = owner)
}

out <- list()
put <- function(...) out[[length(out) + 1]] <<- c(...)
f17 <- function(x) if (is.na(x)) "NA" else fmt(x)

# The Wald statistic of the columns j of b with covariance V (their pivots that can be taken).
wald <- function(b, V, j) {
  if (!length(j)) return(c(NA, 0))
  Vj <- V[j, j, drop = FALSE]
  ev <- eigen(Vj, symmetric = TRUE)
  ok <- ev$values > 1e-12 * max(ev$values)
  if (!any(ok)) return(c(NA, 0))
  z <- crossprod(ev$vectors[, ok, drop = FALSE], b[j])
  c(sum(z^2 / ev$values[ok]), sum(ok))
}

# The fit of one family in one group under a design: estimates (named by the kept columns),
# their covariance, -2 log L (or SSE), and the per-row probabilities (or predictions).
fitmodel <- function(f, d, D, ylev, w) {
  X <- D$X[, D$keep, drop = FALSE]
  kind <- f$kind
  if (kind == "ls") {
    m <- lm(d[[f$y]] ~ X - 1)
    b <- coef(m); V <- vcov(m)
    return(list(b = b, V = V, crit = sum(resid(m)^2), P = matrix(fitted(m)), icpt = NULL, Xs = X))
  }
  if (kind %in% c("logit", "probit", "cloglog", "cloglogd")) {
    ln <- if (kind == "cloglogd") "cloglog" else kind
    ev <- ylev[1]
    y <- as.numeric(d[[f$y]] == ev)
    m <- suppressWarnings(glm(y ~ X - 1, family = binomial(link = ln), weights = w, control = glm.control(epsilon = 1e-15, maxit = 200)))
    b <- coef(m); L <- links[[ln]]
    V <- solve(crossprod(X, (w * obswt(X, b, y, L)) * X))
    p <- L$F(drop(X %*% b))
    # DESCENDING reverses the target's levels: the event comes first there too.
    P <- cbind(p, 1 - p)
    return(list(b = b, V = V, crit = -2 * sum(w * log(ifelse(y == 1, p, 1 - p))), P = P))
  }
  if (kind %in% c("ordlogit", "ordprobit")) {
    L <- links[[if (kind == "ordlogit") "logit" else "probit"]]
    used <- ylev[ylev %in% d[[f$y]][w > 0]]
    lev <- match(d[[f$y]], used)
    Xs <- X[, -1, drop = FALSE]
    yf <- factor(d[[f$y]], levels = used)
    pf <- polr(yf ~ Xs, weights = w, method = if (kind == "ordlogit") "logistic" else "probit", control = list(reltol = 1e-15, maxit = 5000))
    theta <- c(pf$zeta, -pf$coefficients)
    K <- length(pf$zeta)
    wnll <- function(t) { q <- ordparts(t, L, Xs, lev); -sum(w * log(q$p)) }
    wgrad <- function(t) { q <- ordparts(t, L, Xs, lev); dp <- q$fu * q$Au - q$fl * q$Al; -colSums(w * dp / q$p) }
    whess <- function(t) {
      q <- ordparts(t, L, Xs, lev); dp <- q$fu * q$Au - q$fl * q$Al
      crossprod(sqrt(w) * dp / q$p) - crossprod(q$Au, (w * q$du / q$p) * q$Au) + crossprod(q$Al, (w * q$dl / q$p) * q$Al)
    }
    for (it in 1:30) theta <- theta - solve(whess(theta), wgrad(theta))
    stopifnot(max(abs(wgrad(theta))) < 1e-7, max(abs(theta - c(pf$zeta, -pf$coefficients))) < 1e-2)
    V <- solve(whess(theta))
    Pu <- ordprobs(theta, L, Xs)
    P <- matrix(0, nrow(d), length(ylev)); P[, match(used, ylev)] <- Pu
    return(list(b = theta, V = V, crit = 2 * wnll(theta), P = P, icpt = used, K = K))
  }
  if (kind == "nominal") {
    used <- ylev[ylev %in% d[[f$y]][w > 0]]
    y <- match(d[[f$y]], used)
    k <- length(used) - 1
    yf <- factor(d[[f$y]], levels = rev(used))   # multinom's reference is its first level
    m <- multinom(yf ~ X - 1, weights = w, trace = FALSE, maxit = 2000, reltol = 1e-15)
    B <- coef(m); if (is.null(dim(B))) B <- matrix(B, nrow = 1)
    B <- B[rev(seq_len(nrow(B))), , drop = FALSE]   # responses in level order, the reference last
    theta <- as.vector(B)                           # response fastest
    wnll <- function(t) { Bm <- matrix(t, nrow = k); eta <- cbind(X %*% t(Bm), 0); M <- apply(eta, 1, max)
      -sum(w * (eta[cbind(seq_along(y), y)] - M - log(rowSums(exp(eta - M))))) }
    wgrad <- function(t) { P <- nomparts(t, X, y, k)$P[, 1:k, drop = FALSE]; Y <- outer(y, 1:k, "==") * 1; as.vector(t(w * (P - Y)) %*% X) }
    whess <- function(t) { P <- nomparts(t, X, y, k)$P[, 1:k, drop = FALSE]; n <- ncol(X); H <- matrix(0, n * k, n * k)
      for (i in seq_len(nrow(X))) { p <- P[i, ]; H <- H + w[i] * kronecker(tcrossprod(X[i, ]), diag(p, k) - tcrossprod(p)) }; H }
    for (it in 1:30) theta <- theta - solve(whess(theta), wgrad(theta))
    stopifnot(max(abs(wgrad(theta))) < 1e-7)
    V <- solve(whess(theta))
    Pu <- nomparts(theta, X, y, k)$P
    P <- matrix(0, nrow(d), length(ylev)); P[, match(used, ylev)] <- Pu
    return(list(b = theta, V = V, crit = 2 * wnll(theta), P = P, icpt = used, k = k))
  }
}

# The observed-information weights of a binary model's rows.
obswt <- function(X, b, y, L) {
  eta <- drop(X %*% b); p <- L$F(eta); q <- 1 - p; fe <- L$f(eta); dfe <- L$df(eta)
  y * (fe^2 / p^2 - dfe / p) + (1 - y) * (fe^2 / q^2 + dfe / q)
}

for (f in fams) {
  message(f$id)
  dall <- datasets[[f$data]]
  cls <- unique(unlist(lapply(f$eff, function(e) c(e$cls, e$nest))))
  ylev <- csort(dall[[f$y]])
  if (f$kind == "cloglogd") ylev <- rev(ylev)   # DESCENDING
  for (g in csort(dall$grp)) {
    d <- dall[dall$grp == g, ]
    w <- if (is.null(f$freq)) rep(1, nrow(d)) else d[[f$freq]]
    levs <- lapply(setNames(cls, cls), function(v) csort(dall[[v]]))
    # The levels the group has: an empty level keeps no column (and no Type 3 DF).
    glevs <- lapply(setNames(cls, cls), function(v) csort(d[[v]]))
    for (coding in codings) {
      D <- design(d, f$eff, levs, coding, glevs = glevs)
      D$keep <- D$keep & colSums(D$X != 0) > 0
      fit <- fitmodel(f, d, D, ylev, w)
      nk <- sum(D$keep)
      kcols <- which(D$keep)
      if (coding == "effect") {
        put(f$id, "", g, if (f$kind == "ls") "sse" else "m2ll", "", f17(fit$crit), "")
        for (i in seq_len(nrow(fit$P))) for (l in seq_len(ncol(fit$P))) put(f$id, "", g, "prob", i, f17(fit$P[i, l]), l)
      }
      # Parameter positions of the estimates: least squares and binary: the kept columns;
      # ordinal: the cut points, then the kept columns but the intercept; nominal: per kept
      # column its k responses.
      nb <- length(fit$b)
      pos_of_col <- function(j) {   # j indexes kept columns (1 = intercept)
        if (f$kind %in% c("ordlogit", "ordprobit")) return(if (j == 1) integer() else fit$K + j - 1)
        if (f$kind == "nominal") return((j - 1) * fit$k + seq_len(fit$k))
        j
      }
      # Type 3: the coding's own columns of each effect, or under the GLM codings the Wald test of
      # the sum-to-zero coding (a nesting in the effects of its nested variable's sum code).
      T3 <- if (coding %in% c("glm", "glmq")) {
        Ds <- design(d, f$eff, glevs, coding, sumcode = TRUE)
        Ds$keep <- Ds$keep & colSums(Ds$X != 0) > 0
        list(D = Ds, fit = fitmodel(f, d, Ds, ylev, w))
      } else list(D = D, fit = fit)
      tk <- which(T3$D$keep)
      for (k in seq_along(f$eff)) {
        jj <- unlist(lapply(which(T3$D$owner[tk] == k), function(j) {
          if (f$kind %in% c("ordlogit", "ordprobit")) T3$fit$K + j - 1
          else if (f$kind == "nominal") (j - 1) * T3$fit$k + seq_len(T3$fit$k) else j }))
        t3 <- wald(T3$fit$b, T3$fit$V, jj)
        if (f$kind == "ls" && t3[2] > 0) t3[1] <- t3[1] / t3[2]
        put(f$id, coding, g, "type3", f$eff[[k]]$name, f17(t3[1]), t3[2])
      }
      # Estimates and standard errors by parameter name.
      se <- sqrt(diag(fit$V))
      nm <- colnames(D$X)
      if (f$kind %in% c("ordlogit", "ordprobit")) {
        # The cut points of every target level but the last: an empty level repeats the one below.
        last <- NA; u <- 0
        for (l in ylev[-length(ylev)]) {
          if (l %in% fit$icpt && match(l, fit$icpt) <= fit$K) { u <- match(l, fit$icpt); put(f$id, coding, g, "parm", paste("Intercept", l, sep = "|"), f17(fit$b[u]), ""); put(f$id, coding, g, "se", paste("Intercept", l, sep = "|"), f17(se[u]), "") }
          else { v <- if (u == 0) -1e30 else if (u >= fit$K) 1e30 else fit$b[u]; put(f$id, coding, g, "parm", paste("Intercept", l, sep = "|"), f17(v), "") }
        }
      }
      for (j in seq_along(nm)) {
        if (j == 1 && f$kind %in% c("ordlogit", "ordprobit")) next
        kj <- match(j, kcols)
        resp <- if (f$kind == "nominal") setdiff(ylev, ylev[length(ylev)]) else ""
        for (r in seq_along(resp)) {
          key <- if (f$kind == "nominal") paste(nm[j], resp[r], sep = "#") else nm[j]
          if (is.na(kj)) { put(f$id, coding, g, "parm", key, "0", 0); next }
          p <- pos_of_col(kj)[r]
          if (f$kind == "nominal" && !(resp[r] %in% fit$icpt)) { put(f$id, coding, g, "parm", key, if (j == 1) "-1e30" else "0", 0); next }
          if (f$kind == "nominal") p <- (kj - 1) * fit$k + match(resp[r], fit$icpt)
          put(f$id, coding, g, "parm", key, f17(fit$b[p]), 1)
          put(f$id, coding, g, "se", key, f17(se[p]), 1)
        }
      }
    }
  }
}
res <- do.call(rbind, out)
colnames(res) <- c("family", "coding", "grp", "kind", "key", "v", "df")
write.csv(res, here("expected.csv"), row.names = FALSE, quote = FALSE)
cat("rows:", nrow(res), "\n")

# ---- forward selection with an aliased candidate ---------------------------------------------
# The logit model of low's first level ("no") on group A of bw: from the intercept, each step
# enters the candidate with the largest score chi-square (R's add1 test "Rao") while its p-value
# is below 0.05. agelwt = age + lwt can enter first; once age and lwt are in, it has nothing left.
# Rows: family select_logit_bw, kind step, key "<step>:<effect>", v the score chi-square, df.
d <- bw[bw$grp == "A", ]
d$y <- as.numeric(d$low == "no")
for (v in c("race", "smoke", "ht")) d[[v]] <- factor(d[[v]], levels = csort(d[[v]]))
cands <- c("age", "lwt", "agelwt", "race", "smoke", "ht")
inmodel <- character(); sel <- list(); step <- 0
repeat {
  f0 <- glm(reformulate(c("1", inmodel), "y"), family = binomial, data = d, control = glm.control(epsilon = 1e-15, maxit = 100))
  a <- add1(f0, scope = reformulate(cands), test = "Rao")
  a <- a[-1, ]
  a <- a[!is.na(a$Rao) & a$Df > 0, ]
  if (!nrow(a)) break
  p <- pchisq(a$Rao, a$Df, lower.tail = FALSE)
  best <- which.min(p)
  if (p[best] >= 0.05) break
  step <- step + 1
  sel[[length(sel) + 1]] <- c("select_logit_bw", "", "A", "step", paste0(step, ":", rownames(a)[best]), fmt(a$Rao[best]), a$Df[best])
  inmodel <- c(inmodel, rownames(a)[best])
}
write.table(do.call(rbind, sel), here("expected.csv"), sep = ",", append = TRUE, col.names = FALSE, row.names = FALSE, quote = FALSE)
cat("selection steps:", length(sel), "\n")
