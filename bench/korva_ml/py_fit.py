"""The Python peers of the binary logit benchmark, one fit as a whole process: load the data
(DATA.npz: X and y, 1 for the event, written by bench/lib/csv_npz.py), fit the logit with
PEER, sk (scikit-learn's LogisticRegression, newton-cholesky, no penalty) or sm (statsmodels'
Logit, Newton), print "FIT <seconds>" (the fit alone) and write the estimates (the intercept,
then one slope per input) one a line to EST. The threads of the BLAS library and of
OpenMP are those OPENBLAS_NUM_THREADS and OMP_NUM_THREADS give.
   python3 py_fit.py DATA.npz PEER EST"""
import sys
import time

import numpy as np

d = np.load(sys.argv[1])
X, y = d["X"], d["y"]
if sys.argv[2] == "sk":
    from sklearn.linear_model import LogisticRegression
else:
    import statsmodels.api as sm
s = time.perf_counter()
if sys.argv[2] == "sk":
    m = LogisticRegression(solver="newton-cholesky", penalty=None, tol=1e-8).fit(X, y)
    b = np.concatenate([m.intercept_, m.coef_[0]])
else:
    b = sm.Logit(y, sm.add_constant(X, has_constant="add")).fit(method="newton", disp=0, tol=1e-8).params
print("FIT", time.perf_counter() - s)
np.savetxt(sys.argv[3], b, fmt="%.17g")
