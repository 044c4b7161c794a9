#!/usr/bin/python3
"""Runs the optimizer bridge's benchmark and scipy.optimize on the same problems and tolerances
(largest gradient element 1e-6) and prints both times with their ratio (ours / scipy).

Usage: bench/nlobr/compare.py BUILD_DIR
"""
import json
import subprocess
import sys
import time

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
    f, g, h, x0 = problem
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        if method in ("BFGS", "CG"):
            minimize(f, x0, jac=g, method=method, options={"gtol": 1e-6, "norm": np.inf, "maxiter": 100000})
        else:
            minimize(f, x0, jac=g, hess=h, method=method, options={"gtol": 1e-6, "maxiter": 100000})
        best = min(best, time.perf_counter() - start)
    return best * 1000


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
ours = {b["name"].split("/")[0].replace("run/", ""): b for b in json.loads(out)["benchmarks"]}
print(f"{'problem':28s} {'ours ms':>9s} {'scipy ms':>9s} {'ratio':>7s}  scipy method")
for name, (problem, method) in peers.items():
    b = ours.get(name)
    if not b:
        continue
    peer = timed(problem, method)
    print(f"{name:28s} {b['real_time']:9.3f} {peer:9.3f} {b['real_time'] / peer:7.3f}  {method}")
