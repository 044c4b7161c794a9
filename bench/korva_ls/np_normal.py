"""The numpy peer of the least-squares benchmark, one fit as a whole process: load the data
(DATA.npz: X and y, written by bench/lib/csv_npz.py), solve the normal equations with an
intercept column (X'X b = X'y, numpy's products and solve), print "FIT <seconds>" (the
products and the solve alone) and write the estimates (the intercept, then one slope per
input) one a line to EST. The BLAS library's threads are those OPENBLAS_NUM_THREADS gives.
   python3 np_normal.py DATA.npz EST"""
import sys
import time

import numpy as np

d = np.load(sys.argv[1])
X, y = d["X"], d["y"]
s = time.perf_counter()
X1 = np.column_stack([np.ones(len(y)), X])
b = np.linalg.solve(X1.T @ X1, X1.T @ y)
print("FIT", time.perf_counter() - s)
np.savetxt(sys.argv[2], b, fmt="%.17g")
