#!/usr/bin/python3
# The crossproducts that zav_ols must give, by numpy, for the rows of data.csv.
#
# Rows: a class input a (levels p, q, r; s is a level the layout does not know), interval
# inputs x1, x2, frequency f, weight w, target y. Design row: 1, a==p, a==q (the last level r
# has no column), x1, x1*x2, y. A row is left out when x1 is missing, f or w is not positive,
# or a is not one of p, q, r. Output: data.csv (the rows) and xtwx.csv (the totals and the
# packed lower triangle of sum(f*w*x x')).
import numpy as np

rng = np.random.default_rng(20261215)
n = 240
a = rng.choice(["p", "q", "r"], size=n, p=[0.5, 0.3, 0.2]).astype(object)
x1 = np.round(rng.normal(3, 2, n), 4)
x2 = np.round(rng.uniform(-1, 1, n), 4)
f = rng.integers(1, 4, n).astype(float)
w = np.round(rng.uniform(0.5, 2, n), 3)
y = np.round(1.5 + 2 * x1 - x2 + rng.normal(0, 1, n), 4)
x1m = x1.astype(object)
x1m[[5, 17]] = None          # missing input
f[[9]] = 0                   # frequency not positive
a[[33]] = "s"                # a level the layout does not know

with open("data.csv", "w") as out:
    out.write("id,a,x1,x2,f,w,y\n")
    for i in range(n):
        out.write(f"{i},{a[i]},{'' if x1m[i] is None else repr(float(x1m[i]))},{x2[i]!r},{f[i]!r},{w[i]!r},{y[i]!r}\n")

use = np.array([x1m[i] is not None and f[i] > 0 and a[i] in ("p", "q", "r") for i in range(n)])
X = np.column_stack([np.ones(n), (a == "p").astype(float), (a == "q").astype(float),
                     np.where(use, x1, 0), np.where(use, x1 * x2, 0), y])[use]
fw = (f * w)[use]
M = X.T @ (X * fw[:, None])
packed = [M[i, j] for i in range(M.shape[0]) for j in range(i + 1)]
totals = [f[use].sum(), fw.sum(), float(use.sum()), float(n - use.sum())]
with open("xtwx.csv", "w") as out:
    out.write("what,value\n")
    for k, t in enumerate(totals):
        out.write(f"total{k + 1},{t!r}\n")
    out.write(f"min,{y[use].min()!r}\nmax,{y[use].max()!r}\n")
    for k, v in enumerate(packed):
        out.write(f"cp{k},{v!r}\n")
