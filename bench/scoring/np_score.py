"""The numpy peer of the scoring benchmark, timed as a whole process: read the inputs of the
data set IN (a .zds file), score them with the logit's estimates (the file EST: the intercept,
then one slope per input, one per line) and write the probabilities of the event and of the
other level (OUT.npy), or with ALL the inputs and the probabilities together.
   python3 np_score.py IN EST OUT [ALL]"""
import sys

import numpy as np

from zds import read_numeric

names, x = read_numeric(sys.argv[1])
b = np.loadtxt(sys.argv[2])
lp = b[0] + x @ b[1:]
p = 1.0 / (1.0 + np.exp(-lp))
if len(sys.argv) > 4:
    np.save(sys.argv[3], np.column_stack([x, p, 1.0 - p]))
else:
    np.save(sys.argv[3], np.column_stack([p, 1.0 - p]))
