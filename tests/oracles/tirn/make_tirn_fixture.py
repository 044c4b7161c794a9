#!/usr/bin/python3
"""Reference statistics for the PROC TIRN catalog test, computed with numpy and pandas.

Writes train.csv (a data set with a frequency variable, a character and a numeric class
variable, two interval variables with missing values) and expected.txt with what the summary
catalog must hold: per interval variable the frequency-weighted count, count of missing values,
sum, mean, corrected sum of squares, variance (divisor n - 1), standard deviation, minimum and
maximum; per class variable every level with its observation count and frequency sum.
Run: /usr/bin/python3 make_tirn_fixture.py (numpy, pandas).
"""
import numpy as np
import pandas as pd

rng = np.random.default_rng(20240607)
n = 1000
grp = rng.choice(["north", "South", "east", "West", "centre"], size=n)
code = rng.choice([3, 1, 2, 10], size=n).astype(float)
x = np.round(rng.normal(50.0, 12.5, size=n), 3)
y = np.round(rng.gamma(2.0, 3.0, size=n), 4)
x[rng.choice(n, 37, replace=False)] = np.nan
y[rng.choice(n, 5, replace=False)] = np.nan
code[rng.choice(n, 11, replace=False)] = np.nan
f = rng.integers(0, 4, size=n).astype(float)     # 0: the observation is not used
target = rng.integers(0, 2, size=n)

df = pd.DataFrame({"grp": grp, "code": code, "x": x, "y": y, "f": f, "target": target})
df.to_csv("train.csv", index=False, na_rep=".", float_format="%.17g")

used = df[df.f > 0]
w = used.f.to_numpy()
with open("expected.txt", "w") as out:
    out.write("# interval: name n nmiss sum mean css var std min max\n")
    for v in ["x", "y"]:
        a = used[v].to_numpy()
        ok = ~np.isnan(a)
        wn = w[ok].sum()
        s = (w[ok] * a[ok]).sum()
        mean = s / wn
        css = (w[ok] * (a[ok] - mean) ** 2).sum()
        var = css / (wn - 1)
        out.write("interval %s %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n" % (
            v, wn, w[~ok].sum(), s, mean, css, var, np.sqrt(var), a[ok].min(), a[ok].max()))
    out.write("# class: name level count freq (levels in catalog order)\n")
    for v in ["grp", "code", "target"]:
        col = used[v]
        keys = col.dropna()
        levels = sorted(keys.unique(), key=lambda t: (t if not isinstance(t, str) else t.encode()))
        for lv in levels:
            m = col == lv
            out.write("class %s %s %d %.17g\n" % (v, lv if isinstance(lv, str) else "%g" % lv,
                                                 int(m.sum()), float(used.f[m].sum())))
    out.write("obs %d %d\n" % (n, int((df.f <= 0).sum())))
