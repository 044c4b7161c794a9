#!/usr/bin/env python3
"""The order PROC SORT must give on a small data set with every kind of value: numbers with
ties, -0 and 0, the missing values ._, . and .A to .Z, texts that differ in case, blanks and
length. Python's sorted() (stable) with the ordering the host documents is the oracle:
numbers with the missing values first (._ below . below .A ... .Z below every number), -0 equal
to 0; texts by their bytes, blank-padded to the column's width.

Writes sort_input.csv and sort_expected.csv (one row per BY specification and observation:
spec, position, id). Run: python3 make_sort.py
"""
import csv
import random

random.seed(20240601)
texts = ["a", "A", "b", "ab", "a b", " a", "", "B", "b"]
numbers = ["1", "-1", "0", "-0", "2.5", "1e3", "-1e-3", ".", "._", ".A", ".Z", ".B", "1", "0"]
rows = []
for i in range(60):
    rows.append({"id": i + 1, "g": random.choice(texts), "x": random.choice(numbers), "y": random.choice(numbers)})

with open("sort_input.csv", "w", newline="") as f:
    # The texts are quoted, so that a leading blank and an empty text are kept as they are.
    f.write("id,g,x,y\n")
    for r in rows:
        f.write('%d,"%s",%s,%s\n' % (r["id"], r["g"], r["x"], r["y"]))


def num_key(v):
    if v == "._":
        return (0, 0.0)
    if v == ".":
        return (1, 0.0)
    if len(v) == 2 and v[0] == "." and v[1].isalpha():
        return (2 + ord(v[1]) - ord("A"), 0.0)
    return (100, float(v) + 0.0)   # -0.0 + 0.0 is 0.0: equal to 0


width = max(len(r["g"]) for r in rows)


def text_key(v):
    return v.ljust(width).encode()


def neg(k):
    # A key that orders the other way round (numbers: negate both parts; texts: invert bytes).
    if isinstance(k, bytes):
        return bytes(255 - b for b in k)
    return tuple(-p for p in k)


specs = {
    "g x": lambda r: (text_key(r["g"]), num_key(r["x"])),
    "descending x g": lambda r: (neg(num_key(r["x"])), text_key(r["g"])),
    "x descending g y": lambda r: (num_key(r["x"]), neg(text_key(r["g"])), num_key(r["y"])),
}

with open("sort_expected.csv", "w", newline="") as f:
    w = csv.writer(f, lineterminator="\n")
    w.writerow(["spec", "nodupkey", "position", "id"])
    for spec, key in specs.items():
        ordered = sorted(rows, key=key)
        for p, r in enumerate(ordered):
            w.writerow([spec, 0, p + 1, r["id"]])
        seen = set()
        p = 0
        for r in ordered:
            k = key(r)
            if k in seen:
                continue
            seen.add(k)
            p += 1
            w.writerow([spec, 1, p, r["id"]])
