"""The numpy peer of the scoring benchmark, timed as a whole process: read the inputs of the
data set IN (a .zds file), score them with the logit's estimates (the file EST: the intercept,
then one slope per input, one per line) and write the probabilities of the event and of the
other level (OUT.npy), or with ALL the inputs and the probabilities together; the file is synced
to disk (fsync) before the process ends, as the DATA step's data set is.
   python3 np_score.py IN EST OUT [ALL]"""
import os
import sys

import numpy as np

from zds import read_numeric

names, x = read_numeric(sys.argv[1])
b = np.loadtxt(sys.argv[2])
lp = b[0] + x @ b[1:]
p = 1.0 / (1.0 + np.exp(-lp))
out = np.column_stack([x, p, 1.0 - p] if len(sys.argv) > 4 else [p, 1.0 - p])
with open(sys.argv[3], "wb") as f:
    np.save(f, out)
    f.flush()
    os.fsync(f.fileno())
