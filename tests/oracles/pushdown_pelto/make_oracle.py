#!/usr/bin/python3
"""Crossproducts of a selection model, computed independently of the database's zav_pelto.

The table (data.csv): c character class (a, b, c), g numeric class (1, 2), x interval, z binned
interval, y binary target, f frequency, w weight; empty fields are missing. The model's terms
and their coding (as the peltopush test driver sets them up):
  c     levels A, B, C mapped to 2, 0, 1; 3 levels with the last (value 2) the reference:
        2 indicator columns for the values 0 and 1
  c*g   value 2 i + j (i the level of c in A, B, C; j of g in 1, 2): 6 indicator columns
  x     its value, 0.25 (the mean) when missing
  z     (z - 0) / 0.625 (sixteenths of the range 0 to 10), 8 (the mean 5) when missing
  y     0 or 1
z = (1, columns...); expected.csv holds the packed lower triangle of sum f w z z' (i(i+1)/2 + j),
then the totals (sum f, sum f w, rows used, rows skipped), the smallest and the largest y, over
the rows whose y is not missing; a row whose frequency is missing or not positive is skipped.
"""
import csv
import os

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
rng = np.random.default_rng(8104)
rows = []
for i in range(300):
    c = ["a", "b", "c", None][int(rng.integers(0, 4))]
    g = [1.0, 2.0, None][int(rng.integers(0, 3))]
    x = float(np.round(rng.normal(0, 1), 6)) if rng.random() > 0.1 else None
    z = float(np.round(rng.uniform(0, 10), 4)) if rng.random() > 0.1 else None
    y = [0.0, 1.0, None][int(rng.integers(0, 3))] if rng.random() > 0.05 else None
    f = [1.0, 2.0, 3.0, 0.0, None][int(rng.integers(0, 5))]
    w = [0.5, 1.0, 2.0][int(rng.integers(0, 3))]
    rows.append((c, g, x, z, y, f, w))

with open(os.path.join(here, "data.csv"), "w", newline="") as out:
    wr = csv.writer(out, lineterminator="\n")
    wr.writerow(["c", "g", "x", "z", "y", "f", "w"])
    for r in rows:
        wr.writerow(["" if v is None else (v if isinstance(v, str) else repr(v)) for v in r])

cmap = {"a": 2, "b": 0, "c": 1}
clev = {"a": 0, "b": 1, "c": 2}
n = 1 + 2 + 6 + 1 + 1 + 1
xx = np.zeros((n, n))
tot = [0.0, 0.0, 0.0, 0.0]
ys = []
for c, g, x, z, y, f, w in rows:
    if y is None:
        continue
    if f is None or f <= 0:
        tot[3] += 1
        continue
    v = np.zeros(n)
    v[0] = 1
    cv = cmap[c] if c is not None else -1
    if cv in (0, 1):
        v[1 + cv] = 1
    if c is not None and g is not None:
        v[3 + clev[c] * 2 + int(g) - 1] = 1
    v[9] = 0.25 if x is None else x
    v[10] = 8.0 if z is None else (z - 0.0) / 0.625
    v[11] = y
    xx += f * w * np.outer(v, v)
    tot[0] += f
    tot[1] += f * w
    tot[2] += 1
    ys.append(y)

with open(os.path.join(here, "expected.csv"), "w", newline="") as out:
    wr = csv.writer(out, lineterminator="\n")
    wr.writerow(["what", "value"])
    for i in range(n):
        for j in range(i + 1):
            wr.writerow(["xx%d_%d" % (i, j), repr(float(xx[i, j]))])
    for k in range(4):
        wr.writerow(["total%d" % k, repr(tot[k])])
    wr.writerow(["min", repr(min(ys))])
    wr.writerow(["max", repr(max(ys))])
