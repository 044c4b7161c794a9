#!/usr/bin/python3
"""The plain-SQL sums of an R-square selection, computed independently of the database.

The table is data.csv (made by make_oracle.py) with more interval columns the test adds in SQL:
x2 = 2x + 1, x3 = -x, x4 = x + 3, x5 = x / 2, x6 = x - 1, x7 = 3x. Class inputs code their levels as the query does: c (levels A, B,
C; reference B) A 0, C 2, anything else (D, missing) 1; g (levels 1, 2, 3; reference 3) 1 0, 2 1,
anything else 2. The class target c codes A 0, C 1 and has no value otherwise. An interval
input takes its fill value when missing and falls into bucket floor((x - lower) / width), the
first and last buckets open. Rows with the target missing, a frequency or weight missing or not
positive (where the case has them) are left out.

The vector of a case: sum v, sum v y, sum v y^2 (v the frequency times the weight, 1 without
them); per class input and level the sum of v and of v y; per pair of class inputs and pair of
levels the same; per interval input sum v x, sum v x^2, sum v x y and per bucket 0..15 the sum
of v and of v y. A missing target value (class target) adds nothing to the sums with y.
Writes expected_sums.csv: case, k, value.
"""
import csv
import math
import os

here = os.path.dirname(os.path.abspath(__file__))


def num(s):
    return None if s == "" else float(s)


rows = []
with open(os.path.join(here, "data.csv")) as f:
    for r in csv.DictReader(f):
        x = num(r["x"])
        rows.append({"c": r["c"] or None, "g": num(r["g"]), "x": x, "x2": None if x is None else 2 * x + 1,
                     "x3": None if x is None else -x, "x4": None if x is None else x + 3,
                     "x5": None if x is None else x / 2, "x6": None if x is None else x - 1,
                     "x7": None if x is None else 3 * x, "y": num(r["y"]), "f": num(r["f"]), "w": num(r["w"])})

CODE = {"c": lambda v: {"A": 0, "C": 2}.get(v, 1), "g": lambda v: {1.0: 0, 2.0: 1}.get(v, 2)}
LEVELS = {"c": 3, "g": 3}
# lower, width, fill
RANGE = {"x": (-2.0, 0.5, 0.1), "x2": (-4.0, 1.0, 0.0), "x3": (-3.0, 0.25, -0.5), "x4": (0.0, 0.5, 3.0),
         "x5": (-1.0, 0.2, 0.0), "x6": (-3.0, 0.4, -1.0), "x7": (-6.0, 0.75, 0.0)}
CASES = {
    "fw": dict(f=True, w=True, cls=["c", "g"], ints=["x", "x2", "x3"], target="y"),
    "plain": dict(f=False, w=False, cls=["c"], ints=["x"], target="y"),
    "f": dict(f=True, w=False, cls=["g"], ints=["x"], target="y"),
    "classtarget": dict(f=True, w=True, cls=["g"], ints=["x"], target="c"),
    "wide248": dict(f=True, w=True, cls=[], ints=["x", "x2", "x3", "x4", "x5", "x6", "x7"], target="y"),
}


def vector(case):
    f_on, w_on, cls, ints, tname = case["f"], case["w"], case["cls"], case["ints"], case["target"]
    pairs = [(a, b) for i, a in enumerate(cls) for b in cls[i + 1:]]
    vec = [0.0] * (3 + sum(2 * LEVELS[c] for c in cls) + sum(2 * LEVELS[a] * LEVELS[b] for a, b in pairs) + 35 * len(ints))
    for r in rows:
        if r[tname] is None:
            continue
        if f_on and (r["f"] is None or r["f"] <= 0):
            continue
        if w_on and (r["w"] is None or r["w"] <= 0):
            continue
        v = (float(int(r["f"])) if f_on else 1.0) * (r["w"] if w_on else 1.0)
        y = r["y"] if tname == "y" else {"A": 0.0, "C": 1.0}.get(r["c"])
        vy = 0.0 if y is None else v * y
        vec[0] += v
        vec[1] += vy
        vec[2] += 0.0 if y is None else v * y * y
        at = 3
        for c in cls:
            k = CODE[c](r[c])
            vec[at + 2 * k] += v
            vec[at + 2 * k + 1] += vy
            at += 2 * LEVELS[c]
        for a, b in pairs:
            k = CODE[a](r[a]) * LEVELS[b] + CODE[b](r[b])
            vec[at + 2 * k] += v
            vec[at + 2 * k + 1] += vy
            at += 2 * LEVELS[a] * LEVELS[b]
        for name in ints:
            lower, width, fill = RANGE[name]
            x = fill if r[name] is None else r[name]
            vec[at] += v * x
            vec[at + 1] += v * x * x
            vec[at + 2] += 0.0 if y is None else v * x * y
            b = math.floor((x - lower) / width)
            b = 0 if b <= 0 else 15 if b >= 15 else int(b)
            vec[at + 3 + 2 * b] += v
            vec[at + 4 + 2 * b] += vy
            at += 35
    return vec


with open(os.path.join(here, "expected_sums.csv"), "w", newline="") as out:
    wr = csv.writer(out, lineterminator="\n")
    wr.writerow(["case", "k", "value"])
    for name, case in CASES.items():
        for k, v in enumerate(vector(case)):
            wr.writerow([name, k, repr(v)])
