"""The numpy peer of the logit selection benchmark: forward selection of a binary logit from the
intercept-only model. At each step every candidate's score chi-square at the current estimates
comes from one matrix product (the candidates' columns against the weighted model columns, for
the information the model's parameters take from each candidate) and two matrix-vector
products (the scores and the candidates' own information); the candidate with the largest
chi-square enters while its p-value (chi-square, 1 DF) is below SLENTRY, and the model is then
refitted by Newton's method from the previous estimates. The BLAS library's threads are those
OPENBLAS_NUM_THREADS gives.
   python3 np_forward.py DATA.npz SLENTRY [ORDER]
DATA.npz holds X (n x p, the candidates) and y (1 for the event); prints "FIT <seconds>" (the
path alone, the data loaded before) and "ENTERED <count>", and writes the names (x1, x2, ...)
of the inputs entered, in order, one per line, to ORDER."""
import sys
import time

import numpy as np
from scipy.stats import chi2


def newton(X, y, b):
    """The logit's estimates on the design X from the start b: Newton steps until the largest
    change of an estimate is below 1e-10 (relative to its size, at least 1)."""
    for _ in range(50):
        p = 1.0 / (1.0 + np.exp(-(X @ b)))
        w = p * (1.0 - p)
        step = np.linalg.solve((X * w[:, None]).T @ X, X.T @ (y - p))
        b = b + step
        if np.max(np.abs(step) / np.maximum(np.abs(b), 1.0)) < 1e-10:
            break
    return b


def forward(X, y, slentry):
    n, m = X.shape
    Xsq = X * X
    entered = []
    out = np.ones(m, dtype=bool)
    design = np.ones((n, 1))
    b = newton(design, y, np.zeros(1))
    while out.any():
        p = 1.0 / (1.0 + np.exp(-(design @ b)))
        w = p * (1.0 - p)
        wd = design * w[:, None]
        info = wd.T @ design
        score = X.T @ (y - p)
        cross = X.T @ wd                                # candidates x model parameters
        own = Xsq.T @ w
        v = own - np.einsum("ij,ij->i", np.linalg.solve(info, cross.T).T, cross)
        with np.errstate(divide="ignore", invalid="ignore"):
            stat = np.where(out & (v > 1e-12 * own), score * score / v, -1.0)
        j = int(np.argmax(stat))
        if stat[j] < 0 or chi2.sf(stat[j], 1) >= slentry:
            break
        entered.append(j)
        out[j] = False
        design = np.column_stack([design, X[:, j]])
        b = newton(design, y, np.append(b, 0.0))
    return entered


if __name__ == "__main__":
    d = np.load(sys.argv[1])
    X, y = np.ascontiguousarray(d["X"]), d["y"]
    s = time.perf_counter()
    entered = forward(X, y, float(sys.argv[2]))
    print("FIT", time.perf_counter() - s)
    print("ENTERED", len(entered))
    if len(sys.argv) > 3:
        with open(sys.argv[3], "w") as f:
            f.write("".join("x%d\n" % (j + 1) for j in entered))
