"""The check of the import benchmark: the numeric variables of the data set zav import wrote
(OURS.zds) must hold bit for bit the correctly rounded values of the CSV file (pandas' parse
with float_precision="round_trip"), and the raw doubles fread's result was written as (PEER,
column after column) must be within 1e-15 relative of them (fread's parse is off by one unit in
the last place on some 15-digit numbers). Prints the outcome; exits 1, loudly, when either
fails.
   python3 same_import.py FILE.csv OURS.zds PEER"""
import os
import sys

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scoring"))
from zds import read_numeric  # noqa: E402

exact = pd.read_csv(sys.argv[1], float_precision="round_trip").to_numpy(dtype=float)
names, ours = read_numeric(sys.argv[2])
peer = np.fromfile(sys.argv[3], dtype=np.float64)
n, p = exact.shape
ok = ours.shape == exact.shape and np.array_equal(np.ascontiguousarray(ours).view(np.uint64), exact.view(np.uint64))
print("zav import against the correctly rounded values: %d x %d, %s" % (n, p, "the same bits" if ok else "FAILED: values differ"))
if peer.size != n * p:
    print("FAILED: fread's result has %d values, the file %d" % (peer.size, n * p))
    sys.exit(1)
peer = peer.reshape(p, n).T
rel = float(np.max(np.abs(peer - exact) / np.maximum(np.abs(exact), 1e-300)))
print("fread against the correctly rounded values: largest relative difference %.3g (at most 1e-15)" % rel)
if not rel <= 1e-15:
    print("FAILED: fread's values differ")
    ok = False
sys.exit(0 if ok else 1)
