# The Python peers of the binary logit benchmark on the data args[1], each fit repeated args[2]
# times on one thread: statsmodels' Logit (Newton) and, where scikit-learn is installed, its
# LogisticRegression (newton-cholesky, no penalty). Prints "<PEER>_MEDIAN <seconds>" per peer,
# the fit alone (the data are read once, before the timing), and "<PEER>_CPU <seconds>", the
# median processor time of the same fits.
import sys
import time

import numpy as np
import pandas as pd
import statsmodels.api as sm

d = pd.read_csv(sys.argv[1])
reps = int(sys.argv[2])
X = np.ascontiguousarray(d.drop(columns="y").to_numpy(dtype=float))
y = (d["y"] == "e").to_numpy(dtype=float)
X1 = np.column_stack([np.ones(len(y)), X])


def median_time(name, fit):
    times, cpu = [], []
    for _ in range(reps):
        s, c = time.perf_counter(), time.process_time()
        fit()
        times.append(time.perf_counter() - s)
        cpu.append(time.process_time() - c)
    print(name + "_MEDIAN", float(np.median(times)))
    print(name + "_CPU", float(np.median(cpu)))


median_time("SM", lambda: sm.Logit(y, X1).fit(method="newton", disp=0, tol=1e-8))
try:
    from sklearn.linear_model import LogisticRegression
except ImportError:
    sys.exit(0)
median_time("SK", lambda: LogisticRegression(solver="newton-cholesky", penalty=None, tol=1e-8).fit(X, y))
