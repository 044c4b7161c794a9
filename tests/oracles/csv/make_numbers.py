#!/usr/bin/python3
"""Number texts of a CSV column and the doubles they must read as, for the CSV reader's tests.

Python's float() rounds every decimal text to the nearest double (ties to even), as the reader
must; texts beyond the range of doubles read as an infinity or a zero of their sign, as in R's
read.csv and Python. Missing markers (NA, N/A, NaN, NULL, #N/A, <NA>, in any case) and the empty
field read as the ordinary missing value.

Writes numbers.csv (header "x", one text a line) and numbers_expected.txt (per line the 16 hex
digits of the double's bits, or "missing"); and numbers_wide.csv, the same texts and more of the
forms a row of numbers is read in one walk for (plain decimals of 15 to 21 digits, points at
every place, leading zeros, signs, blanks, exponents at the edges of the quick paths), laid out
three times in shuffled rows of seven columns, so that each text stands first, inside and last
in a row at every place of the eight-byte words; numbers_wide_expected.txt has a line per row.
Run: /usr/bin/python3 make_numbers.py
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

# The wide file: the texts above (those with a separator or a quote aside: there are none) and
# the forms of the one-walk read of plain decimals.
wide = list(texts)
wide += ["9007199254740992", "9007199254740993", "-9007199254740992", ".9007199254740992",
         "900719925474099.2", "9007199254740991.5", "1234567890123456789", "12345678901234567890",
         "123456789012345678901", "0.1234567890123456789", "0.12345678901234567891", "000000000000000000001",
         "0000000000000000001.5", "0.0000000000000000000001", "0.00000000000000000000001",
         "1" + "0" * 22, "1" + "0" * 23, "-0", "-0.000", "+0.0", "0.", "-.0", "+.5", "5.", "-5.",
         "0.1", "0.2", "0.3", "2.675", "1.0000000000000002", "1.00000000000000011102230246251565404236316680908203125",
         "0." + "0" * 280 + "1", "1" + "0" * 298, "1e22", "1E-22", "1e23", "1e-23", "1e+5", "1e0022",
         "4.9e-324", "2.2250738585072014e-308", " 12.5", "12.5 ", "\t-3", "+7", "-", "."]
# Plain decimals (no exponent) halfway between two neighbouring doubles of moderate size, and
# just above and below halfway: 20 to 40 digits, read by the full conversion inside the walk.
for _ in range(60):
    x = rng.uniform(1e-3, 1e6)
    b = bits(x)
    y = from_bits(b + 1)
    mid = (decimal.Decimal(x) + decimal.Decimal(y)) / 2
    eps = decimal.Decimal(y) - decimal.Decimal(x)
    for t in (mid, mid + eps / 10**6, mid - eps / 10**6):
        wide.append(format(t, "f"))
for _ in range(400):
    nd = rng.randint(1, 21)
    digits = "".join(rng.choice("0123456789") for _ in range(nd))
    point = rng.randint(-1, nd)
    t = digits if point < 0 else digits[:point] + "." + digits[point:]
    wide.append(rng.choice(["", "", "-", "+"]) + t)
wide = [t for t in wide if t.strip() not in ("-", "+")]   # a lone sign is text
cells = []
for _ in range(3):
    order = list(wide)
    rng.shuffle(order)
    cells += order
while len(cells) % 7:
    cells.append("0")

with open(os.path.join(here, "numbers.csv"), "w", newline="") as f:
    f.write("x\n")
    for t in texts:
        f.write(t + "\n")
with open(os.path.join(here, "numbers_expected.txt"), "w") as f:
    for e in expected:
        f.write(e + "\n")
with open(os.path.join(here, "numbers_wide.csv"), "w", newline="") as f:
    f.write(",".join("c%d" % (k + 1) for k in range(7)) + "\n")
    for r in range(0, len(cells), 7):
        f.write(",".join(cells[r:r + 7]) + "\n")
with open(os.path.join(here, "numbers_wide_expected.txt"), "w") as f:
    for r in range(0, len(cells), 7):
        row = []
        for t in cells[r:r + 7]:
            row.append("missing" if t.strip().upper() in MISSING else "%016x" % bits(float(t)))
        f.write(" ".join(row) + "\n")
print(len(texts), "texts;", len(cells) // 7, "wide rows")
