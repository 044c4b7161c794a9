# Summary statistics of the interval inputs of the model-description fixture (md.csv), computed
# with numpy: mean, standard deviation (divisor n - 1), maximum, minimum, one line per variable.
import csv
import numpy as np

rows = list(csv.DictReader(open("md.csv")))
with open("stats.txt", "w") as out:
    for name in ("x", "y"):
        v = np.array([float(r[name]) for r in rows if r[name] != ""])
        out.write("%s %.17g %.17g %.17g %.17g\n" % (name, v.mean(), v.std(ddof=1), v.max(), v.min()))
