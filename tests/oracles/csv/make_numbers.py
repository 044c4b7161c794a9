#!/usr/bin/python3
"""Number texts of a CSV column and the doubles they must read as, for the CSV reader's tests.

Python's float() rounds every decimal text to the nearest double (ties to even), as the reader
must; texts beyond the range of doubles read as an infinity or a zero of their sign, as in R's
read.csv and Python. Missing markers (NA, N/A, NaN, NULL, #N/A, <NA>, in any case) and the empty
field read as the ordinary missing value.

Writes numbers.csv (header "x", one text a line) and numbers_expected.txt (per line the 16 hex
digits of the double's bits, or "missing"). Run: /usr/bin/python3 make_numbers.py
"""
import decimal
import os
import random
import struct

here = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(20240614)
decimal.getcontext().prec = 2000

MISSING = {"", "NA", "N/A", "NAN", "-NAN", "+NAN", "NULL", "#N/A", "<NA>", "."}


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def from_bits(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


texts = [
    "0", "-0", "+0", "1", "-1", "+5", "0.1", "1.", ".5", "-.5", "  7  ", "\t8",
    "inf", "-inf", "Inf", "-Inf", "INF", "Infinity", "-infinity", "+inf",
    "NA", "na", "N/A", "n/a", "NaN", "nan", "-nan", "NAN", "NULL", "null", "#N/A", "<NA>", "",
    "1e999", "-1e999", "1E+400", "1e-400", "-1e-400", "0.0000000000e-999", "123456789e-99999",
    "1" + "0" * 400, "-1" + "0" * 400, "0." + "0" * 400 + "1",
    "2.4703282292062327e-324", "2.4703282292062328e-324", "4.9406564584124654e-324",
    "2.2250738585072011e-308", "2.2250738585072014e-308",
    "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
    "9007199254740993", "9007199254740995", "0.30000000000000004", "123456789012345678901234567890",
]
# Random doubles in their shortest and 17-digit forms.
for _ in range(300):
    b = rng.getrandbits(64)
    x = from_bits(b)
    if x != x or x in (float("inf"), float("-inf")):
        continue
    texts.append(repr(x))
    texts.append("%.17g" % x)
# Texts exactly halfway between two neighbouring doubles, and just above and below halfway.
for _ in range(200):
    b = rng.getrandbits(63)
    x = from_bits(b)
    if x != x or x == float("inf"):
        continue
    y = from_bits(b + 1)
    if y == float("inf"):
        continue
    mid = (decimal.Decimal(x) + decimal.Decimal(y)) / 2
    s = format(mid, "e")
    texts.append(s)
    eps = decimal.Decimal(y) - decimal.Decimal(x)
    texts.append(format(mid + eps / 10**6, "e"))
    texts.append(format(mid - eps / 10**6, "e"))
# Subnormal numbers with many digits.
for _ in range(100):
    x = from_bits(rng.getrandbits(52))
    texts.append("%.25e" % x)

expected = []
for t in texts:
    if t.strip().upper() in MISSING:
        expected.append("missing")
    else:
        expected.append("%016x" % bits(float(t)))

with open(os.path.join(here, "numbers.csv"), "w", newline="") as f:
    f.write("x\n")
    for t in texts:
        f.write(t + "\n")
with open(os.path.join(here, "numbers_expected.txt"), "w") as f:
    for e in expected:
        f.write(e + "\n")
print(len(texts), "texts")
