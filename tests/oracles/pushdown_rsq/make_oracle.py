#!/usr/bin/python3
"""R-square sums of a table, computed independently of the database's zav_peltor2.

The table (data.csv): c character class (levels A, B, C; B the reference, so any other value and
a missing one count as B), g numeric class (levels 1, 2, 3; reference 3), x interval (buckets of
width 0.5 from -2, fill value 0.1 for a missing value), y interval target, f frequency, w
weight. The vector (expected.csv, in order): sum fw, sum fw y, sum fw y^2; per level of c
(A, B, C) sum fw and sum fw y; the same for g; for x sum fw x, sum fw x^2, sum fw x y and per
bucket 0..15 (the first and last open) sum fw and sum fw y. Rows with y missing, a frequency
missing or not positive are not summed.
"""
import csv
import math
import os

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
rng = np.random.default_rng(8106)
rows = []
for i in range(250):
    c = ["A", "B", "C", "D", None][int(rng.integers(0, 5))]
    g = [1.0, 2.0, 3.0, None][int(rng.integers(0, 4))]
    x = float(np.round(rng.normal(0.5, 2), 5)) if rng.random() > 0.1 else None
    y = float(np.round(rng.normal(10, 3), 4)) if rng.random() > 0.05 else None
    f = [1.0, 2.0, 0.0, None][int(rng.integers(0, 4))]
    w = [0.5, 1.0, 3.0][int(rng.integers(0, 3))]
    rows.append((c, g, x, y, f, w))
with open(os.path.join(here, "data.csv"), "w", newline="") as out:
    wr = csv.writer(out, lineterminator="\n")
    wr.writerow(["c", "g", "x", "y", "f", "w"])
    for r in rows:
        wr.writerow(["" if v is None else (v if isinstance(v, str) else repr(v)) for v in r])

vec = [0.0] * (3 + 6 + 6 + 3 + 32)
for c, g, x, y, f, w in rows:
    if y is None or f is None or f <= 0:
        continue
    fw = f * w
    vec[0] += fw
    vec[1] += fw * y
    vec[2] += fw * y * y
    cl = {"A": 0, "C": 2}.get(c, 1)
    vec[3 + 2 * cl] += fw
    vec[4 + 2 * cl] += fw * y
    gl = {1.0: 0, 2.0: 1}.get(g, 2)
    vec[9 + 2 * gl] += fw
    vec[10 + 2 * gl] += fw * y
    xv = 0.1 if x is None else x
    vec[15] += fw * xv
    vec[16] += fw * xv * xv
    vec[17] += fw * xv * y
    b = math.floor((xv - (-2.0)) / 0.5)
    b = 0 if b <= 0 else 15 if b >= 15 else int(b)
    vec[18 + 2 * b] += fw
    vec[19 + 2 * b] += fw * y
with open(os.path.join(here, "expected.csv"), "w", newline="") as out:
    wr = csv.writer(out, lineterminator="\n")
    wr.writerow(["k", "value"])
    for k, v in enumerate(vec):
        wr.writerow([k, repr(v)])
