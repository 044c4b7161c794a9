#!/usr/bin/env python3
"""The expected MORVEN results of a table of edge cases, by brute force over every binning.

The cases (CASES below) are variables of a few fine bins each: adjacent bins of the same
good:bad ratio, counts and bounds beyond 2^31, negative constraints, variables without goods
or bads, counts that are not whole numbers. The script writes their DATA= and PARAM= tables
(edge_fine.csv, edge_param.csv) and what docs/morven.md says MORVEN makes of them
(edge_status.csv, edge_bins.csv).

Every binning (every way to cut the fine bins into runs) is tried under the rules of
docs/morven.md, read on their own:
  - counts: a missing or negative count, or counts that add up to more than 2^53, refuse the
    variable (ERROR); fractions are cut toward zero;
  - PARAM=: integer columns are cut toward zero; a negative constraint refuses the variable
    (ERROR); 0 is "no bound" for maxBinTol and maxBinWidth, 1 for minnumbin, the rows of the
    whole table for maxnumbin; a woeTrend other than 0 and 1 is 1;
  - a variable without goods or without bads is refused (ERROR), whatever its constraints;
  - a coarse bin keeps the bounds on goods, bads, observations and width; the bins number
    from minnumbin to maxnumbin;
  - adjacent weights of evidence differ by more than minBinDiff, in the direction of the
    woetrend column when woeTrend is 1. The weights of evidence are compared as the exact
    real numbers ln(%good/%bad) of the counts (fractions for the ratios, mpmath for the
    logarithms), so bins of the same good:bad ratio are equal;
  - woeTrend 1: when the least total shortfall of any binning from the trend is above 1e-6
    the trend is dropped; otherwise a binning may also use the joins of a binning of least
    shortfall (which one the search keeps is its own: every such binning is tried and each
    least loss it gives is allowed);
  - the loss of a binning is sum over fine bins r of |woe_r - WOE(bin of r)| * N_r / N.

Run from the repository's root (python3 with mpmath):
    python3 tests/oracles/binning/edge_oracle.py tests/oracles/binning
"""
import csv
import math
import os
import random
import sys
from fractions import Fraction
from itertools import product

import mpmath

mpmath.mp.dps = 60
ADJUST = Fraction(1, 2)        # ADJUSTFACTOR=0.5
COUNT_MAX = 2 ** 53
TREND_TOLERANCE = 1e-6


def fine(name, G, B, trend=None, low=None, high=None, woe=None):
    """A variable's fine bins [r, r + 1) (or the lows and highs given), woe from the counts."""
    n = len(G)
    return {"name": name, "G": G, "B": B,
            "trend": trend if trend is not None else list(range(n)),
            "low": low if low is not None else list(range(n)),
            "high": high if high is not None else [r + 1 for r in range(n)],
            "woe": woe}


def param(**kw):
    p = {"minBinG": 0, "minBinB": 0, "minBinTol": 0, "maxBinTol": 0, "minBinWidth": 0,
         "maxBinWidth": 0, "minBinDiff": 0, "minnumbin": 0, "maxnumbin": 0, "woeTrend": 0}
    p.update(kw)
    return p


# (fine bins, PARAM= row). Names say the kind: t ties, c 64-bit counts and bounds, o negative
# constraints, n no goods or no bads, f fractional counts, w woeTrend out of range.
CASES = [
    # Ties of equal good:bad ratios, woeTrend 0 and minBinDiff 0: equal ratios never differ.
    (fine("t_issue_a", [1, 3, 30], [1, 3, 4]), param(minnumbin=3)),
    (fine("t_issue_b", [2, 2, 30], [2, 2, 4]), param(minnumbin=3)),
    # Two pairs of equal ratios (5:3 = 10:6, 7:9 = 21:27): merged, the least loss is 0.
    (fine("t_pairs", [5, 10, 40, 7, 21], [3, 6, 10, 9, 27]), param()),
    (fine("t_pairs4", [5, 10, 40, 7, 21], [3, 6, 10, 9, 27]), param(minnumbin=4)),
    (fine("t_pairs5", [5, 10, 40, 7, 21], [3, 6, 10, 9, 27]), param(minnumbin=5)),
    # 1:3 = 7:21 = 11:33 in a row, and 13:39 at the end after another ratio.
    (fine("t_run", [1, 7, 11, 50, 13, 9], [3, 21, 33, 20, 39, 40]), param(minnumbin=3)),
    # A bin without bads (adjusted: 0.5 / 2.5 = 1:5) next to 1:5 and 3:15.
    (fine("t_adjust", [0, 1, 3, 40, 8], [2, 5, 15, 9, 30]), param(minnumbin=3)),
    # The trend with minBinDiff 0: equal ratios fall short of it by nothing.
    (fine("t_trend_up", [10, 6, 12, 20, 44], [20, 10, 20, 12, 10]),
     param(woeTrend=1, minnumbin=5)),
    (fine("t_trend_down", [44, 20, 12, 6, 30], [10, 12, 20, 10, 50], trend=[5, 4, 3, 2, 1]),
     param(woeTrend=1, minnumbin=4)),
    # A least difference: equal ratios (and 20:8 against 25:10) never pass it.
    (fine("t_diff", [3, 6, 20, 25, 9], [9, 18, 8, 10, 2]), param(minBinDiff=0.2, minnumbin=2)),
    # 64-bit counts: 2,147,483,000 goods in one fine bin (no constraints: every fine bin alone).
    (fine("c_issue", [2147483000, 500, 300, 100], [1000, 400, 600, 900]), param()),
    (fine("c_maxtol", [2147483000, 500, 300, 100], [1000, 400, 600, 900]),
     param(maxBinTol=3e9, maxnumbin=3)),
    (fine("c_ming", [2147483000, 500, 300, 100], [1000, 400, 600, 900]), param(minBinG=3e9)),
    # Counts of several billions each; bounds between 2^31 and 2^53.
    (fine("c_big", [5e9, 3e9, 4e9, 6e9, 1e9], [1e9, 2e9, 4e9, 1.5e9, 3e9]),
     param(minBinTol=7e9, minBinB=2.5e9, maxBinTol=1.5e10)),
    (fine("c_big_ties", [3e9, 6e9, 9e9, 1e9, 4000000007], [1e9, 2e9, 2e9, 3e9, 12000000021]),
     param(minnumbin=3)),
    (fine("c_big_mingood", [3e9, 6e9, 9e9, 1e9, 4000000007], [1e9, 2e9, 2e9, 3e9, 12000000021]),
     param(minBinG=9.5e9)),
    # Counts that add up to more than 2^53 in the third fine bin.
    (fine("c_too_many", [2 ** 52, 2 ** 51, 2 ** 51 + 10, 7], [5, 6, 7, 8]), param()),
    # Negative constraints.
    (fine("o_ming", [10, 30, 20, 40], [40, 10, 30, 20]), param(minBinG=-1)),
    (fine("o_minb", [10, 30, 20, 40], [40, 10, 30, 20]), param(minBinB=-2)),
    (fine("o_mintol", [10, 30, 20, 40], [40, 10, 30, 20]), param(minBinTol=-3)),
    (fine("o_maxtol", [10, 30, 20, 40], [40, 10, 30, 20]), param(maxBinTol=-5)),
    (fine("o_minw", [10, 30, 20, 40], [40, 10, 30, 20]), param(minBinWidth=-0.5)),
    (fine("o_maxw", [10, 30, 20, 40], [40, 10, 30, 20]), param(maxBinWidth=-1)),
    (fine("o_mindiff", [10, 30, 30, 40], [40, 10, 10, 20]), param(minBinDiff=-1)),
    (fine("o_minnum", [10, 30, 20, 40], [40, 10, 30, 20]), param(minnumbin=-1)),
    (fine("o_maxnum", [10, 30, 20, 40], [40, 10, 30, 20]), param(maxnumbin=-2)),
    (fine("o_ming_half", [10, 30, 20, 40], [40, 10, 30, 20]), param(minBinG=-0.5)),
    # No goods or no bads: ERROR whatever the bounds.
    (fine("n_nogood_ming", [0, 0, 0], [10, 20, 30], woe=[0, 0, 0]), param(minBinG=5)),
    (fine("n_nobad_minb", [10, 20, 30], [0, 0, 0], woe=[0, 0, 0]), param(minBinB=3)),
    (fine("n_nogood", [0, 0], [4, 6], woe=[0, 0]), param()),
    (fine("n_nogood_tol", [0, 0], [4, 6], woe=[0, 0]), param(minBinTol=100)),
    # Fractional counts are cut: 2.5 goods are 2, 10.9 are 10 (then 2:4 = 10:20 is a tie).
    (fine("f_frac", [2.5, 10.9, 30, 12], [4, 20, 5, 30.75]), param(minnumbin=3)),
    (fine("f_frac_b", [8, 16, 30], [4.2, 8.9, 20]), param(maxnumbin=2)),
    # A woeTrend other than 0 and 1 is 1.
    (fine("w_trend3", [10, 40, 10, 40, 25], [40, 10, 40, 10, 20]), param(woeTrend=3, minnumbin=2)),
]


def cut(x):
    return int(math.trunc(x))


def woe_ratio(g, b, gt, bt):
    """%good/%bad as an exact fraction (ADJUSTFACTOR added to a bin without goods or bads)."""
    g, b = Fraction(g), Fraction(b)
    if g == 0 or b == 0:
        g, b = g + ADJUST, b + ADJUST
    return (g / b) * (Fraction(bt) / Fraction(gt))


def ln(q):
    return mpmath.log(mpmath.mpf(q.numerator) / q.denominator)


def solve(var, p, nrows):
    """The status of a variable and, when OPTIMAL, its least losses and one least binning."""
    out = {"status": None, "trend_dropped": 0, "losses": [], "bins": None}
    n = len(var["G"])
    # Counts.
    total = 0
    for g, b in zip(var["G"], var["B"]):
        if g < 0 or b < 0:
            out["status"] = "ERROR"
            return out
        total += cut(g) + cut(b)
        if total > COUNT_MAX:
            out["status"] = "ERROR"
            return out
    G = [cut(g) for g in var["G"]]
    B = [cut(b) for b in var["B"]]
    # Constraints.
    cols = ["minBinG", "minBinB", "minBinTol", "maxBinTol", "minBinWidth", "maxBinWidth",
            "minBinDiff", "minnumbin", "maxnumbin"]
    if any(p[c] < 0 for c in cols):
        out["status"] = "ERROR"
        return out
    minG, minB, minTol = cut(p["minBinG"]), cut(p["minBinB"]), cut(p["minBinTol"])
    maxTol = cut(p["maxBinTol"]) or math.inf
    minW = p["minBinWidth"]
    maxW = p["maxBinWidth"] or math.inf
    mbd = mpmath.mpf(Fraction(p["minBinDiff"]).numerator) / Fraction(p["minBinDiff"]).denominator
    minnum = cut(p["minnumbin"]) or 1
    maxnum = cut(p["maxnumbin"]) or nrows
    trend = cut(p["woeTrend"])
    if trend not in (0, 1):
        trend = 1
    gt, bt = sum(G), sum(B)
    if gt == 0 or bt == 0:
        out["status"] = "ERROR"
        return out
    N = [g + b for g, b in zip(G, B)]
    nt = sum(N)

    def passes(s, e):
        g, b = sum(G[s:e]), sum(B[s:e])
        width = var["high"][e - 1] - var["low"][s]
        return not (minB > b or minG > g or minTol > g + b or g + b > maxTol or minW > width or width > maxW)

    R = {}
    for s in range(n):
        for e in range(s + 1, n + 1):
            R[s, e] = woe_ratio(sum(G[s:e]), sum(B[s:e]), gt, bt)
    sign = [0] + [1 if var["trend"][r] > var["trend"][r - 1] else -1 for r in range(1, n)]

    def diff(a, c):
        """WOE(c) - WOE(a), exactly 0 for equal ratios."""
        return mpmath.mpf(0) if R[a] == R[c] else ln(R[c]) - ln(R[a])

    def check_margin(d):
        # The module compares doubles: no case may hang on the last bits of a comparison.
        if mbd > 0 and d != 0:
            assert abs(abs(d) - mbd) > 1e-9, (var["name"], d)

    def follows(a, c, s):
        d = diff(a, c)
        check_margin(d)
        return d > mbd if s > 0 else d < -mbd

    def differs(a, c):
        d = diff(a, c)
        check_margin(d)
        return d > mbd or d < -mbd

    def shortfall(a, c, s):
        d = diff(a, c)
        return max(mpmath.mpf(0), -s * (d - s * mbd))

    binnings = []
    for cuts in product([0, 1], repeat=n - 1):
        bins, s = [], 0
        for r in range(1, n + 1):
            if r == n or cuts[r - 1]:
                bins.append((s, r))
                s = r
        if minnum <= len(bins) <= maxnum and all(passes(*x) for x in bins):
            binnings.append(bins)
    if not binnings:
        out["status"] = "INFEASIBLE"
        return out

    def loss(bins):
        total = 0.0
        for s, e in bins:
            W = float(ln(R[s, e]))
            for r in range(s, e):
                total += abs(var["woe"][r] - W) * N[r] / nt
        return total

    joins = lambda bins: [(bins[m - 1], bins[m], m) for m in range(1, len(bins))]
    allowed = []      # the binnings the search may choose from (per kept path)
    if trend == 1:
        short = {tuple(b): sum((shortfall(a, c, sign[c[0]]) for a, c, _ in joins(b)), mpmath.mpf(0))
                 for b in binnings}
        least = min(short.values())
        if least > TREND_TOLERANCE:
            trend = 0
            out["trend_dropped"] = 1
        else:
            for kept in (b for b in binnings if short[tuple(b)] == least):
                keptJoins = set(joins(kept))
                allowed.append([b for b in binnings
                                if all(follows(a, c, sign[c[0]]) or (a, c, m) in keptJoins
                                       for a, c, m in joins(b))])
    if trend == 0:
        allowed.append([b for b in binnings if all(differs(a, c) for a, c, _ in joins(b))])

    losses, best = [], []
    for group in allowed:
        if not group:
            continue
        least = min(loss(b) for b in group)
        losses.append(least)
        best += [b for b in group if loss(b) <= least + 1e-12 * max(1.0, least)]
    if not losses:
        out["status"] = "INFEASIBLE"
        return out
    out["status"] = "OPTIMAL"
    out["losses"] = sorted(set(round(x, 15) for x in losses))
    unique = {tuple(b) for b in best}
    if len(unique) == 1:
        out["bins"] = [(s, e, float(ln(R[s, e]))) for s, e in best[0]]
    return out


def random_cases(count, seed):
    """Variables whose fine bins are multiples of a few good:bad ratios, so that adjacent bins
    (and runs of them) often have equal ratios, with random constraints; the counts of one
    variable in five are billions."""
    rng = random.Random(seed)
    ratios = [(1, 1), (1, 3), (3, 1), (2, 5), (5, 2), (4, 1)]
    cases = []
    while len(cases) < count:
        n = rng.randint(2, 8)
        G, B = [], []
        scale = 10 ** 9 if rng.random() < 0.2 else 1   # counts beyond 2^31 in one variable of five
        for _ in range(n):
            a, b = rng.choice(ratios)
            k = rng.randint(1, 6) * scale
            G.append(a * k)
            B.append(b * k)
        trend = [rng.randint(0, 3) for _ in range(n)]
        p = param(woeTrend=rng.randint(0, 1), minnumbin=rng.randint(0, 4), maxnumbin=rng.choice([0, 0, 2, 3, 5]),
                  minBinDiff=rng.choice([0, 0, 0, 0.05, 0.3]), minBinTol=rng.choice([0, 0, 0, 5, 12]))
        var = fine("r%03d" % len(cases), G, B, trend=trend)
        try:
            solve(dict(var, woe=fine_woe(var)), p, 1000)
        except AssertionError:
            continue   # a least difference too close to one of the variable's
        cases.append((var, p))
    return cases


def fine_woe(var):
    G = [cut(g) for g in var["G"]]
    B = [cut(b) for b in var["B"]]
    gt, bt = sum(G), sum(B)
    if gt == 0 or bt == 0:
        return [0.0] * len(G)
    return [float(ln(woe_ratio(g, b, gt, bt))) for g, b in zip(G, B)]


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else "."
    CASES.extend(random_cases(120, 20261218))
    nrows = sum(len(v["G"]) for v, _ in CASES)
    with open(os.path.join(outdir, "edge_fine.csv"), "w", newline="") as f:
        w = csv.writer(f, quoting=csv.QUOTE_MINIMAL, lineterminator="\n")
        w.writerow(["display_var", "low", "high", "varG", "varB", "woe", "woetrend"])
        for var, _ in CASES:
            if var["woe"] is None:
                var["woe"] = fine_woe(var)
            for r in range(len(var["G"])):
                w.writerow([var["name"], repr(float(var["low"][r])), repr(float(var["high"][r])),
                            num(var["G"][r]), num(var["B"][r]), repr(var["woe"][r]), num(var["trend"][r])])
    with open(os.path.join(outdir, "edge_param.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        cols = ["minBinG", "minBinB", "minBinTol", "maxBinTol", "minBinWidth", "maxBinWidth",
                "minBinDiff", "minnumbin", "maxnumbin", "woeTrend"]
        w.writerow(["display_var"] + cols)
        for var, p in CASES:
            w.writerow([var["name"]] + [num(p[c]) for c in cols])
    st = open(os.path.join(outdir, "edge_status.csv"), "w", newline="")
    bn = open(os.path.join(outdir, "edge_bins.csv"), "w", newline="")
    ws, wb = csv.writer(st, lineterminator="\n"), csv.writer(bn, lineterminator="\n")
    ws.writerow(["display_var", "status", "trend_dropped", "losses"])
    wb.writerow(["display_var", "low", "high", "woe"])
    for var, p in CASES:
        r = solve(var, p, nrows)
        ws.writerow([var["name"], r["status"], r["trend_dropped"], ";".join(repr(x) for x in r["losses"])])
        for s, e, W in r["bins"] or []:
            wb.writerow([var["name"], repr(float(var["low"][s])), repr(float(var["high"][e - 1])), repr(W)])
        print(var["name"], r["status"], "dropped" if r["trend_dropped"] else "", r["losses"],
              "bins " + str([(s, e) for s, e, _ in r["bins"]]) if r["bins"] else "")
    st.close()
    bn.close()


def num(x):
    """A number as the CSV file holds it: whole numbers without a fraction or an exponent."""
    if isinstance(x, int) or (isinstance(x, float) and x.is_integer() and abs(x) < 1e17):
        return str(int(x))
    return repr(float(x))


if __name__ == "__main__":
    main()
