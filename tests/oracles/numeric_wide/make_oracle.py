#!/usr/bin/python3
"""Decimal numbers of 17 to 40 significant digits and their correctly rounded doubles,
computed independently of the database (Python's exact Decimal arithmetic and its correctly
rounded conversion of a decimal text to a float).

Writes values.csv: text,bits with text a decimal number (as a user could store it in a numeric
column) and bits the 16 hex digits of the nearest double (ties to even). The numbers are chosen
where rounding is hard: exact midpoints between two adjacent doubles (integers above 2^53 and
fractions of up to 30 decimal places), the midpoints moved by one unit of their last digit or
of a digit further down, numbers of 20 digits or so as a division leaves them, and random ones
of every length; signs alternate.
"""
import csv
import os
import random
import struct
from decimal import Decimal, getcontext

getcontext().prec = 200
here = os.path.dirname(os.path.abspath(__file__))
rnd = random.Random(20261216)


def bits(x):
    return struct.pack(">d", x).hex()


def exact(d):
    """The double nearest to the Decimal d (Python rounds a decimal text correctly)."""
    return float(str(d))


def midpoint(top, e):
    """The exact midpoint between top * 2^e and (top + 1) * 2^e (top of 53 bits)."""
    return (Decimal(2 * top + 1) * (Decimal(2) ** (e - 1))).normalize()


def text(d):
    s = format(d, "f")
    return s


values = set()
for _ in range(400):
    top = rnd.randrange(1 << 52, 1 << 53)
    # e from -30 (fractions of up to 31 places) to 66 (integers of up to 36 digits)
    e = rnd.randrange(-30, 67)
    m = midpoint(top, e)
    sign = rnd.choice([1, -1])
    values.add(sign * m)
    # one unit of the last digit and of a digit further down, each way
    exp = m.as_tuple().exponent
    for shift in (0, -3):
        u = Decimal(1).scaleb(exp + shift)
        values.add(sign * (m + u))
        values.add(sign * (m - u))
    # the double itself and its neighbour written out exactly when short enough
    values.add(sign * (Decimal(top) * (Decimal(2) ** e)).normalize())
# as a division of numbers leaves them (20 significant digits)
for _ in range(300):
    a = rnd.randrange(1, 10 ** rnd.randrange(1, 12))
    b = rnd.randrange(1, 10 ** rnd.randrange(1, 6))
    q = (Decimal(a) / Decimal(b)).quantize(Decimal(1).scaleb(-20))
    values.add(q if rnd.random() < 0.5 else -q)
# random digits of every length and place
for _ in range(800):
    n = rnd.randrange(17, 41)
    digits = "".join(rnd.choice("0123456789") for _ in range(n)).lstrip("0") or "7"
    point = rnd.randrange(-8, n + 30)
    d = Decimal(int(digits)).scaleb(-point)
    values.add(d if rnd.random() < 0.5 else -d)

rows = sorted(values, key=lambda d: (abs(d), d))
with open(os.path.join(here, "values.csv"), "w", newline="") as f:
    w = csv.writer(f, lineterminator="\n")
    w.writerow(["text", "bits"])
    for d in rows:
        t = text(d)
        w.writerow([t, bits(exact(Decimal(t)))])
