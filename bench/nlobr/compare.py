#!/usr/bin/python3
"""Runs the optimizer bridge's benchmark and scipy.optimize on the same problems and tolerances
(largest gradient element 1e-6), both on one thread, and prints the total times and the
optimizers' own times (outside the objective, gradient and Hessian routines) with their ratios
(ours / scipy).

Usage: bench/nlobr/compare.py BUILD_DIR
"""
import json
import os
import subprocess
import sys
import time

os.environ["OPENBLAS_NUM_THREADS"] = "1"   # before numpy loads its BLAS; inherited by the bench
os.environ["OMP_NUM_THREADS"] = "1"

import numpy as np
from scipy.optimize import minimize

build = sys.argv[1] if len(sys.argv) > 1 else "build"


def ext_rosenbrock(n):
    x0 = np.array([-1.2 if i % 2 == 0 else 1.0 for i in range(n)])

    def f(x):
        a, b = x[0::2], x[1::2]
        return float(np.sum(100 * (b - a * a) ** 2 + (1 - a) ** 2))

    def g(x):
        a, b = x[0::2], x[1::2]
        out = np.empty_like(x)
        t = b - a * a
        out[0::2] = -400 * a * t - 2 * (1 - a)
        out[1::2] = 200 * t
        return out

    def h(x):
        a, b = x[0::2], x[1::2]
        m = np.zeros((n, n))
        i = np.arange(0, n, 2)
        m[i, i] = 1200 * a * a - 400 * b + 2
        m[i, i + 1] = m[i + 1, i] = -400 * a
        m[i + 1, i + 1] = 200
        return m

    return f, g, h, x0


def quadratic(n):
    i = np.arange(n)
    a = 1.0 / (1 + np.abs(i[:, None] - i[None, :])) + n * np.eye(n)
    b = np.sin(i + 1.0)
    return (lambda x: float(0.5 * x @ a @ x - b @ x)), (lambda x: a @ x - b), (lambda x: a), np.zeros(n)


def logistic(rows, inputs):
    i = np.arange(1, rows + 1)[:, None]
    j = np.arange(1, inputs + 1)[None, :]
    xs = np.sin(0.37 * i * j)
    y = (np.sin(3.0 * i[:, 0]) + 0.3 * xs.sum(axis=1) > 0).astype(float)
    x = np.hstack([np.ones((rows, 1)), xs])

    def f(b):
        e = x @ b
        return float(np.sum(np.logaddexp(0, e) - y * e))

    def g(b):
        mu = 1 / (1 + np.exp(-(x @ b)))
        return x.T @ (mu - y)

    def h(b):
        mu = 1 / (1 + np.exp(-(x @ b)))
        return (x * (mu * (1 - mu))[:, None]).T @ x

    return f, g, h, np.zeros(inputs + 1)


def timed(problem, method, repeat=5):
    """Best total time and its time outside the routines, in ms."""
    f0, g0, h0, x0 = problem
    inside = [0.0]

    def wrap(fn):
        def w(x):
            t = time.perf_counter()
            try:
                return fn(x)
            finally:
                inside[0] += time.perf_counter() - t
        return w

    f, g, h = wrap(f0), wrap(g0), wrap(h0)
    best = (float("inf"), 0.0)
    for _ in range(repeat):
        inside[0] = 0.0
        start = time.perf_counter()
        if method in ("BFGS", "CG"):
            minimize(f, x0, jac=g, method=method, options={"gtol": 1e-6, "norm": np.inf, "maxiter": 100000})
        else:
            minimize(f, x0, jac=g, hess=h, method=method, options={"gtol": 1e-6, "maxiter": 100000})
        total = time.perf_counter() - start
        if total < best[0]:
            best = (total, total - inside[0])
    return best[0] * 1000, best[1] * 1000


peers = {
    "rosenbrock100_quanew": (ext_rosenbrock(100), "BFGS"),
    "rosenbrock100_bfgs": (ext_rosenbrock(100), "BFGS"),
    "rosenbrock100_congra": (ext_rosenbrock(100), "CG"),
    "rosenbrock100_nrridg": (ext_rosenbrock(100), "trust-exact"),
    "quadratic300_nrridg": (quadratic(300), "trust-exact"),
    "logistic20000x20_nrridg": (logistic(20000, 20), "trust-exact"),
    "logistic20000x20_quanew": (logistic(20000, 20), "BFGS"),
}

out = subprocess.run([f"{build}/bin/nlobr_bench", "--benchmark_format=json", "--benchmark_min_time=0.2"],
                     check=True, capture_output=True, text=True).stdout
ours = {b["name"].split("/", 1)[1]: b for b in json.loads(out)["benchmarks"]}
print(f"{'problem':26s} {'ours ms':>9s} {'scipy ms':>9s} {'ratio':>6s} {'own ms':>8s} {'scipy own':>9s} {'ratio':>6s}"
      "  scipy method")
for name, (problem, method) in peers.items():
    b = ours.get(name)
    if not b:
        continue
    peer, peer_own = timed(problem, method)
    own = b["own_ms"]
    print(f"{name:26s} {b['real_time']:9.3f} {peer:9.3f} {b['real_time'] / peer:6.3f} {own:8.3f} {peer_own:9.3f} "
          f"{own / peer_own:6.3f}  {method}")
