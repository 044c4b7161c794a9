# Oracle of the DATA step's ROUND(x, unit): the exact value of the double x (as Python's Decimal
# holds it, digit for digit) divided by the unit the user wrote (the shortest decimal of the
# double unit: 0.1 is one tenth), rounded half away from zero to a whole number n in exact
# decimal arithmetic; the result is n divided by the unit's reciprocal when that is a whole
# number (the double nearest n tenths), else n times the unit.
#
# Run from this folder: python3 make_round.py   (writes round.csv)
import decimal
from decimal import Decimal

decimal.getcontext().prec = 400
xs = [0.15, 0.25, 0.35, 0.45, 1.45, 2.5, 0.5, 1.5, -0.15, -0.25, -2.5, 2.675, 1.005, -1.005, 0.285, 5.015,
      1234.5678, 123456789.125, 1e-20, 0.049999999999999996, 0.05, 7.0, -7.5, 1e15 + 0.5, 3.14159265358979]
units = [0.1, 0.01, 0.001, 0.5, 0.25, 1.0, 2.0, 5.0, 10.0, 100.0]
# Values whose multiples of the unit lie beyond the doubles' spacing near them (1E308 to a tenth:
# the answer is the value itself), or beyond the range of doubles: the nearest double to n units.
large = [1e308, -1e308, 1.7976931348623157e308, 2.0 ** 53 + 2, 2.0 ** 52 + 1]
rows = []
for x in xs + large:
    for u in units:
        q = Decimal(x) / Decimal(repr(u))
        n = q.quantize(Decimal(1), rounding=decimal.ROUND_HALF_UP)
        k = 1.0 / u
        if x in large:
            value = float(n * Decimal(repr(u)))
        else:
            value = float(n) / k if k >= 1 and k == int(k) else float(n) * u
        rows.append((x, u, value))
with open("round.csv", "w") as f:
    f.write("x,unit,value\n")
    for x, u, v in rows:
        f.write("%.17g,%.17g,%.17g\n" % (x, u, v))
