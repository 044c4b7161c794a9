#!/usr/bin/python3
"""Summary statistics of a small table, computed independently of the database's zav_tirn.

Writes data.csv (the table: x, y interval; g numeric class; c character class; f frequency)
and expected.csv: per variable the totals that the per-unit rows of zav_tirn add up to.
Interval rows: I,name,,,n,nmiss,min,max,s1,s2,s3,s4 with n and nmiss the frequency sums with
and without a value and sk the sums of f*x^k (exactly rounded: math.fsum).
Class rows: C,name,level,raw,freq,rows,min,max,s1..s4 per level (level: the formatted value
left-justified, padded to the width; the smallest text among those of one key), and one
C,name,,,freq,rows row of its missing values. T,,,,freq,skipped,,,rows: the table's totals.
Rows whose frequency is missing or not positive are skipped.
"""
import csv
import math
import os

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
rng = np.random.default_rng(20261215)
N = 400
rows = []
texts = ["ab", "AB", " ab", "x;y", "O'N", "", "  ", None, "zz", "Zz"]
for i in range(N):
    x = float(rng.normal(3.0, 2.0)) if rng.random() > 0.1 else None
    y = float(np.round(rng.uniform(-5, 5), 3))
    g = [1.0, 2.0, 3.0, 10.0, -1.0, None][int(rng.integers(0, 6))]
    c = texts[int(rng.integers(0, len(texts)))]
    f = [1.0, 2.0, 3.0, 0.0, None, 1.0, 1.0][int(rng.integers(0, 7))]
    rows.append((x, y, g, c, f))

with open(os.path.join(here, "data.csv"), "w", newline="") as out:
    w = csv.writer(out, lineterminator="\n")
    w.writerow(["x", "y", "g", "c", "f"])
    for x, y, g, c, f in rows:
        w.writerow(["" if v is None else repr(v) for v in (x, y, g)] + ["\\N" if c is None else c] +
                   ["" if f is None else repr(f)])

GW, CW = 12, 6      # formatted widths: g formatted BEST12., c formatted $6.


def level(text, width):
    text = text.lstrip(" ")[:width]
    return text + " " * (width - len(text))


def best12(v):
    return str(int(v)) if v == int(v) else repr(v)


used = [r for r in rows if r[4] is not None and r[4] > 0]
out = []
out.append(["T", "", "", "", repr(sum(r[4] for r in used)), repr(float(len(rows) - len(used))), "", "",
            repr(float(len(rows))), "", "", ""])
for k, name in ((0, "x"), (1, "y")):
    vals = [(r[4], r[k]) for r in used if r[k] is not None]
    n = math.fsum(f for f, _ in vals)
    nmiss = math.fsum(r[4] for r in used if r[k] is None)
    sums = []
    for p in range(1, 5):
        terms = []
        for f, x in vals:
            t = f * x
            for _ in range(p - 1):
                t *= x
            terms.append(t)
        sums.append(math.fsum(terms))
    out.append(["I", name, "", "", repr(n), repr(nmiss), repr(min(x for _, x in vals)), repr(max(x for _, x in vals))] +
               [repr(s) for s in sums])
# g: numeric class
levels = {}
for r in used:
    g, f = r[2], r[4]
    if g is None:
        continue
    d = level(best12(g), GW)
    e = levels.setdefault(d.upper(), {"disp": d, "freq": 0.0, "rows": 0, "x": []})
    e["disp"] = min(e["disp"], d)
    e["freq"] += f
    e["rows"] += 1
    e["x"].append((f, g))
out.append(["C", "g", "", "", repr(math.fsum(r[4] for r in used if r[2] is None)),
            repr(float(sum(1 for r in used if r[2] is None))), "", "", "", "", "", ""])
for key in sorted(levels):
    e = levels[key]
    xs = [x for _, x in e["x"]]
    sums = [math.fsum(f * x ** p for f, x in e["x"]) for p in range(1, 5)]
    out.append(["C", "g", e["disp"], "", repr(e["freq"]), repr(float(e["rows"])), repr(min(xs)), repr(max(xs))] +
               [repr(s) for s in sums])
# c: character class, storage length 6
levels = {}
miss = [r for r in used if r[3] is None or r[3].strip(" ") == ""]
for r in used:
    c, f = r[3], r[4]
    if c is None or c.strip(" ") == "":
        continue
    d = level(c, CW)
    raw = c + " " * (6 - len(c))
    e = levels.setdefault(d.upper(), {"disp": d, "raw": raw, "freq": 0.0, "rows": 0})
    e["disp"] = min(e["disp"], d)
    e["raw"] = min(e["raw"], raw)
    e["freq"] += f
    e["rows"] += 1
out.append(["C", "c", "", "", repr(math.fsum(r[4] for r in miss)), repr(float(len(miss))), "", "", "", "", "", ""])
for key in sorted(levels):
    e = levels[key]
    out.append(["C", "c", e["disp"], e["raw"], repr(e["freq"]), repr(float(e["rows"])), "", "", "", "", "", ""])

with open(os.path.join(here, "expected.csv"), "w", newline="") as f:
    w = csv.writer(f, lineterminator="\n")
    w.writerow(["type", "name", "level", "raw", "freq", "miss", "min", "max", "s1", "s2", "s3", "s4"])
    w.writerows(out)
