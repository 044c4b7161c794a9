"""The estimates of a binary logit from the OUTEST= data set of PROC KORVA (a CSV file): the
PARMS row's intercept, then one slope per input in the order of the inputs named, one per line.
   python3 estimates.py EST.csv OUT x1 x2 ..."""
import csv
import sys

with open(sys.argv[1], newline="") as f:
    rows = list(csv.DictReader(f))
parms = next(r for r in rows if r["_TYPE_"].strip() == "PARMS")
lower = {k.lower(): k for k in parms}
values = [parms[next(k for k in parms if k.lower().startswith("intercept"))]]
values += [parms[lower[x.lower()]] for x in sys.argv[3:]]
with open(sys.argv[2], "w") as f:
    f.write("\n".join(str(float(v)) for v in values) + "\n")
