"""The numpy peer of the selection benchmarks: forward selection from the intercept-only model.
At each step every candidate's test comes from one matrix product (the candidates' columns
against the weighted model columns, for what the model's columns explain of each candidate) and
two matrix-vector products (the scores and the candidates' own weighted squares); the candidate
of the smallest p-value enters while that p-value is below SLENTRY.
KIND logit: a binary logit; the test is the score chi-square at the current estimates (1 DF),
the weights p (1 - p), and the model is refitted by Newton's method from the previous
estimates after each entry. KIND ls: least squares; the test is the F test of the extra sum of
squares (1 and n - k - 1 DF with k parameters in the model), the weights 1, and the model
solved by its normal equations after each entry.
The BLAS library's threads are those OPENBLAS_NUM_THREADS gives.
   python3 np_forward.py KIND DATA.npz SLENTRY [ORDER]
DATA.npz holds X (n x p, the candidates) and y (logit: 1 for the event); prints "FIT <seconds>"
(the path alone, the data loaded before) and "ENTERED <count>", and writes the names (x1, x2,
...) of the inputs entered, in order, one per line, to ORDER."""
import sys
import time

import numpy as np
from scipy.stats import chi2, f


def newton(D, y, b):
    """The logit's estimates on the design D from the start b: Newton steps until the largest
    change of an estimate is below 1e-10 (relative to its size, at least 1)."""
    for _ in range(50):
        p = 1.0 / (1.0 + np.exp(-(D @ b)))
        w = p * (1.0 - p)
        step = np.linalg.solve((D * w[:, None]).T @ D, D.T @ (y - p))
        b = b + step
        if np.max(np.abs(step) / np.maximum(np.abs(b), 1.0)) < 1e-10:
            break
    return b


def forward(kind, X, y, slentry):
    n, m = X.shape
    Xsq = X * X
    entered = []
    out = np.ones(m, dtype=bool)
    own = Xsq.sum(axis=0)                               # least squares: the weights are 1
    D = np.ones((n, 1))
    b = newton(D, y, np.zeros(1)) if kind == "logit" else np.array([y.mean()])
    while out.any():
        if kind == "logit":
            p = 1.0 / (1.0 + np.exp(-(D @ b)))
            w = p * (1.0 - p)
            wd = D * w[:, None]
            own = Xsq.T @ w
            r = y - p
        else:
            wd = D
            r = y - D @ b
        score = X.T @ r
        cross = X.T @ wd                                # candidates x model columns
        v = own - np.einsum("ij,ij->i", np.linalg.solve(wd.T @ D, cross.T).T, cross)
        with np.errstate(divide="ignore", invalid="ignore"):
            stat = np.where(out & (v > 1e-12 * own), score * score / v, -1.0)
        j = int(np.argmax(stat))
        if stat[j] < 0:
            break
        if kind == "logit":
            pvalue = chi2.sf(stat[j], 1)
        else:
            dfe = n - D.shape[1] - 1
            pvalue = f.sf(stat[j] / ((r @ r - stat[j]) / dfe), 1, dfe)
        if not pvalue < slentry:
            break
        entered.append(j)
        out[j] = False
        D = np.column_stack([D, X[:, j]])
        b = newton(D, y, np.append(b, 0.0)) if kind == "logit" else np.linalg.solve(D.T @ D, D.T @ y)
    return entered


if __name__ == "__main__":
    d = np.load(sys.argv[2])
    X, y = np.ascontiguousarray(d["X"]), d["y"]
    s = time.perf_counter()
    entered = forward(sys.argv[1], X, y, float(sys.argv[3]))
    print("FIT", time.perf_counter() - s)
    print("ENTERED", len(entered))
    if len(sys.argv) > 4:
        with open(sys.argv[4], "w") as out:
            out.write("".join("x%d\n" % (j + 1) for j in entered))
