"""The agreement of the scoring benchmark's results: the probabilities the DATA step wrote
(the data set OUT, its variables P_ye and P_yn) against numpy's (NP.npy), and, where ROWWISE is
given, the DATA step's data set run by blocks against the one run one observation at a time,
record for record and bit for bit. Prints the largest relative difference and exits 1 when it
is above 1e-12 or a record differs.
   python3 check.py OUT.zds NP.npy [ROWWISE.zds]"""
import sys

import numpy as np

from zds import read_numeric

names, d = read_numeric(sys.argv[1])
upper = [n.upper() for n in names]
ours = d[:, [upper.index("P_YE"), upper.index("P_YN")]]
peer = np.load(sys.argv[2])[:, -2:]
rel = float(np.max(np.abs(ours - peer) / np.maximum(np.abs(peer), 1e-300)))
print("largest relative difference of the probabilities, DATA step against numpy: %.3g" % rel)
bad = rel > 1e-12
if len(sys.argv) > 3:
    a = np.memmap(sys.argv[1], dtype=np.uint8, mode="r")
    b = np.memmap(sys.argv[3], dtype=np.uint8, mode="r")
    same = a.size == b.size and np.array_equal(a, b)
    print("data set by blocks and one observation at a time: %s" % ("the same bytes" if same else "DIFFERENT"))
    bad = bad or not same
sys.exit(1 if bad else 0)
