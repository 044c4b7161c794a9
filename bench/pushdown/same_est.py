"""Whether the OUTEST= data sets (CSV files) of one step run three ways hold the same model: the
same columns and rows, every text equal (blanks at the ends aside), every missing value missing
in both, and every number within TOL of the first file's, relative to the largest number of its
row in magnitude. Prints the largest difference; exits 1, loudly, on any other.
   python3 same_est.py TOL WHAT FIRST.csv OTHER.csv..."""
import csv
import sys


def read(path):
    with open(path, newline="") as f:
        return list(csv.reader(f))


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


tol, what = float(sys.argv[1]), sys.argv[2]
first = read(sys.argv[3])
worst = 0.0
for path in sys.argv[4:]:
    other = read(path)
    if len(other) != len(first) or [h.lower() for h in other[0]] != [h.lower() for h in first[0]]:
        print("FAILED: %s: %s has other columns or rows than %s" % (what, path, sys.argv[3]))
        sys.exit(1)
    for r, (a, b) in enumerate(zip(first[1:], other[1:]), 1):
        nums = [abs(x) for x in map(number, a) if x is not None]
        scale = max(nums + [1e-300])
        for c, (x, y) in enumerate(zip(a, b)):
            p, q = number(x), number(y)
            if p is None or q is None:
                if x.strip() != y.strip():
                    print("FAILED: %s: row %d, %s: %r against %r" % (what, r, first[0][c], y, x))
                    sys.exit(1)
                continue
            worst = max(worst, abs(p - q) / scale)
if worst > tol:
    print("FAILED: %s: the estimates differ by %.3g (relative), above %g" % (what, worst, tol))
    sys.exit(1)
print("%s: the same estimates, to %.3g (relative)" % (what, worst))
