"""The estimates of a model from the OUTEST= data set of PROC KORVA (a CSV file), one per line:
the PARMS row's intercept, then one slope per input in the order of the inputs named; with no
input named, every parameter of the row (its columns not named _..._) in the data set's order.
   python3 estimates.py EST.csv OUT [x1 x2 ...]"""
import csv
import sys

with open(sys.argv[1], newline="") as f:
    rows = list(csv.DictReader(f))
parms = next(r for r in rows if r["_TYPE_"].strip() == "PARMS")
lower = {k.lower(): k for k in parms}
if len(sys.argv) > 3:
    values = [parms[next(k for k in parms if k.lower().startswith("intercept"))]]
    values += [parms[lower[x.lower()]] for x in sys.argv[3:]]
else:
    values = [v for k, v in parms.items() if not k.startswith("_")]
with open(sys.argv[2], "w") as f:
    f.write("\n".join(str(float(v)) for v in values) + "\n")
