"""The Python peers of the ordinal and nominal benchmarks, one fit as a whole process: load the
data (DATA.npz: X and y, the target's level numbers 0, 1, ... written by bench/lib/csv_npz.py),
fit, print "FIT <seconds>" (the fit alone) and write the estimates one a line to EST, in the
order and sign of KORVA's OUTEST=. PEER: ordinal-sm (statsmodels' OrderedModel, logit, BFGS),
nominal-sk (scikit-learn's LogisticRegression, multinomial, lbfgs, no penalty) or nominal-sm
(statsmodels' MNLogit, Newton). The threads of the BLAS library and
of OpenMP are those OPENBLAS_NUM_THREADS and OMP_NUM_THREADS give.
   python3 py_cat.py DATA.npz PEER EST"""
import sys
import time

import numpy as np

d = np.load(sys.argv[1])
X, y = d["X"], d["y"].astype(int)
peer = sys.argv[2]
if peer == "nominal-sk":
    from sklearn.linear_model import LogisticRegression
else:
    import statsmodels.api as sm
    from statsmodels.miscmodels.ordinal_model import OrderedModel
s = time.perf_counter()
if peer == "ordinal-sm":
    # P(y <= j) = F(t_j - x'b), the cut points t_0 and then the logs of their increments.
    r = OrderedModel(y, X, distr="logit").fit(method="bfgs", disp=0, maxiter=2000, gtol=1e-8).params
    p = X.shape[1]
    cuts = np.cumsum(np.concatenate([r[p:p + 1], np.exp(r[p + 1:])]))
    b = np.concatenate([cuts, -r[:p]])
elif peer == "nominal-sk":
    m = LogisticRegression(solver="lbfgs", penalty=None, tol=1e-10, max_iter=10000).fit(X, y)
    W = np.column_stack([m.intercept_, m.coef_])       # levels x (1 + p)
    b = (W[:-1] - W[-1]).T.ravel()                      # against the last level
else:
    r = sm.MNLogit(y, sm.add_constant(X, has_constant="add")).fit(method="newton", disp=0, tol=1e-10).params
    W = np.vstack([np.zeros(X.shape[1] + 1), np.asarray(r).T])   # against the first level
    b = (W[:-1] - W[-1]).T.ravel()
print("FIT", time.perf_counter() - s)
np.savetxt(sys.argv[3], b, fmt="%.17g")
