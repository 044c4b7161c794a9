# Oracle of the rounding of the host's numeric formats: each value x is a double, written in its
# shortest form so that it reads back as itself; the expected text is the exact value of that
# double (as Python's Decimal holds it, digit for digit) rounded half away from zero
# (decimal.ROUND_HALF_UP) to the format's decimals: w.d with d = 0 to 6, COMMA32.2, DOLLAR32.2,
# and BEST12. / BEST6. / BEST4., whose text is the most significant digits that fit the width.
#
# Run from this folder: python3 make_rounding.py   (writes rounding.csv)
import decimal
import random
from decimal import Decimal

decimal.getcontext().prec = 800
HALF_UP = decimal.ROUND_HALF_UP

# Exact halves at each decimal place (k / 2^m), values stored a little off a half (0.15, 2.675,
# 1.005), large and small ones, and their negatives.
xs = [0.5, 1.5, 2.5, 3.5, 12.5, 0.25, 0.75, 1.25, 0.125, 0.375, 0.625, 2.675, 1.005, 0.15, 0.35,
      0.0625, 0.1875, 0.03125, 0.015625, 0.0078125, 1234.5, 99.5, 9.5, 0.95, 0.995, 999999.5,
      1e15 + 0.5, 2.0 ** 51 + 0.5, 123456.125, 0.000125, 7.0, 0.0, 1e-7, 3.14159265358979,
      1234567.891, 0.045, 8.345, 2.5e-5]
rng = random.Random(61)
for _ in range(60):
    m = rng.randint(1, 9)
    xs.append(rng.randint(0, 10 ** rng.randint(0, 6)) + rng.randint(1, 2 ** m - 1) / 2 ** m)
for _ in range(20):
    xs.append(round(rng.uniform(0, 1000), rng.randint(1, 4)))
xs = xs + [-x for x in xs if x != 0]


def fixed(x, d):
    q = Decimal(x).quantize(Decimal(1).scaleb(-d), rounding=HALF_UP)
    s = format(abs(q), "f")
    return ("-" if q < 0 and q != 0 else "") + s


def commas(s):
    neg = s.startswith("-")
    s = s.lstrip("-")
    ip, _, fp = s.partition(".")
    g = ""
    for i, c in enumerate(ip):
        if i and (len(ip) - i) % 3 == 0:
            g += ","
        g += c
    return ("-" if neg else "") + g + ("." + fp if fp else "")


def general(x, p):
    # printf's %.pG of the exact value rounded half up to p significant digits.
    d = Decimal(x)
    if d == 0:
        return "0"
    q = d.quantize(Decimal(1).scaleb(d.adjusted() - p + 1), rounding=HALF_UP)
    e = q.adjusted()
    if e < -4 or e >= p:
        return None   # the exponent form: left out of the oracle
    s = format(abs(q).quantize(Decimal(1).scaleb(e - p + 1)), "f")
    if "." in s:
        s = s.rstrip("0").rstrip(".")
    return ("-" if q < 0 else "") + s


def best(x, w):
    if x == int(x) and abs(x) < 1e15 and len("%d" % x) <= w:
        return "%d" % x
    for p in range(15, 0, -1):
        s = general(x, p)
        if s is None:
            return None
        if len(s) > w and s.startswith("0."):
            s = s[1:]
        if len(s) > w and s.startswith("-0."):
            s = "-" + s[2:]
        if len(s) <= w:
            return s
    return None


cols = ["f%d" % d for d in range(7)] + ["comma", "dollar", "best12", "best6", "best4"]
with open("rounding.csv", "w") as f:
    f.write("x," + ",".join(cols) + "\n")
    for x in xs:
        row = [fixed(x, d) for d in range(7)]
        row.append(commas(fixed(x, 2)))
        c = commas(fixed(x, 2))
        row.append(("-$" + c[1:]) if c.startswith("-") else "$" + c)
        for w in (12, 6, 4):
            b = best(x, w)
            row.append(b if b is not None else "")
        # Every text quoted, so that it reads back as text.
        f.write(repr(x) + "," + ",".join('"' + t + '"' for t in row) + "\n")
