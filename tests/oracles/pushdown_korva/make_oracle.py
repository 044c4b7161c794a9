#!/usr/bin/env python3
"""Fixtures of the push-down likelihood tests: a small data set and the maximum-likelihood fits
of a binary logit (statsmodels GLM, binomial, frequency weights) and of a three-level
generalized logit (R nnet::multinom, case weights) with effect coding of the class input A
(its last level the reference) and the inputs x1 and x1*x2.

Writes data.csv (a, x1, x2, f, w, y, yn) and fits.csv (model, parameter, estimate, stderr,
minus log-likelihood). Run: python3 make_oracle.py (needs numpy, statsmodels, Rscript with nnet).
"""
import csv
import math
import os
import subprocess

import numpy as np
import statsmodels.api as sm

here = os.path.dirname(os.path.abspath(__file__))
rows = []
for i in range(1, 241):
    a = i % 3
    x1 = math.sin(0.7 * i) * 1.5
    x2 = 1.5 + 0.5 * math.cos(1.3 * i)
    f = 1 + i % 4
    w = 0.5 + 0.25 * (i % 3)
    ea = 0.4 if a == 0 else (-0.3 if a == 1 else -0.1)
    eta = ea + 0.7 * x1 - 0.4 * x1 * x2
    u = 0.5 + 0.49 * math.sin(12.9898 * i)
    lat = eta + math.log(u / (1 - u))
    y = 0 if lat > 0.2 else 1            # 0 is the event level
    v = 0.5 + 0.49 * math.sin(78.233 * i)
    yn = min(2, int(3 * v + (0.8 if eta > 0 else 0.0)) % 3)
    rows.append((a, x1, x2, f, w, y, yn))

with open(os.path.join(here, "data.csv"), "w", newline="") as fh:
    out = csv.writer(fh)
    out.writerow(["a", "x1", "x2", "f", "w", "y", "yn"])
    for r in rows:
        out.writerow([r[0], repr(r[1]), repr(r[2]), r[3], repr(r[4]), r[5], r[6]])

A = np.array([r[0] for r in rows])
x1 = np.array([r[1] for r in rows])
x2 = np.array([r[2] for r in rows])
wt = np.array([r[3] * r[4] for r in rows])
X = np.column_stack([np.ones(len(rows)), np.where(A == 2, -1.0, (A == 0) * 1.0),
                     np.where(A == 2, -1.0, (A == 1) * 1.0), x1, x1 * x2])
event = np.array([1.0 if r[5] == 0 else 0.0 for r in rows])
glm = sm.GLM(event, X, family=sm.families.Binomial(), freq_weights=wt).fit(tol=1e-14, maxiter=100)
fits = []
for k, name in enumerate(["Intercept", "A1", "A2", "x1", "x1*x2"]):
    fits.append(("binary", name, glm.params[k], glm.bse[k], -glm.llf))

r_script = r"""
library(nnet)
d <- read.csv(file.path(commandArgs(TRUE)[1], "data.csv"))
d$e1 <- ifelse(d$a == 2, -1, as.numeric(d$a == 0))
d$e2 <- ifelse(d$a == 2, -1, as.numeric(d$a == 1))
d$xx <- d$x1 * d$x2
# the last level the reference: levels ordered 2, 0, 1
d$r <- factor(d$yn, levels = c(2, 0, 1))
m <- multinom(r ~ e1 + e2 + x1 + xx, data = d, weights = f * w, Hess = TRUE, reltol = 1e-16,
              abstol = 1e-300, maxit = 1000, trace = FALSE)
b <- coef(m)
se <- sqrt(diag(solve(m$Hessian)))
cat(sprintf("%.17g", -as.numeric(logLik(m))), "\n")
for (j in 1:nrow(b)) for (c in 1:ncol(b)) {
  nm <- paste0(rownames(b)[j], ":", colnames(b)[c])
  cat(nm, sprintf("%.17g", b[j, c]), sprintf("%.17g", se[nm]), "\n")
}
"""
res = subprocess.run(["Rscript", "-e", r_script, here], check=True, capture_output=True, text=True).stdout.split("\n")
nll = float(res[0])
for line in res[1:]:
    if line.strip():
        name, est, se = line.split()
        fits.append(("nominal", name, float(est), float(se), nll))

with open(os.path.join(here, "fits.csv"), "w", newline="") as fh:
    out = csv.writer(fh)
    out.writerow(["model", "parameter", "estimate", "stderr", "nll"])
    for m in fits:
        out.writerow([m[0], m[1], repr(float(m[2])), repr(float(m[3])), repr(float(m[4]))])
