#!/usr/bin/env python3
"""How close KORVA's binary logistic fits come to R's glm run to full convergence (epsilon
1e-15), over the models of precision_models.R (R's data sets, fewer than 40 parameters, so the
default technique is Newton-Raphson with ridging), under the default criteria and under
NLOPTIONS GCONV=0 ABSGCONV=1e-9 (the full-precision setting of docs/korva.md).

Usage: bench/korva_ml/precision_models.py [BUILD_DIR]   (default build; prints the table that
precision_models.txt holds). Per model and setting: the iterations, the criterion that ended the
run, the largest relative difference of an estimate from R's, the largest difference in units
of R's standard error, and the relative difference of -2 log L. Data and programs live in a
temporary directory removed at the end."""
import csv
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build")
SETTINGS = [("default", ""), ("GCONV=0 ABSGCONV=1e-9", "nloptions gconv=0 absgconv=1e-9;")]


def table(jdir, name):
    f = [x for x in sorted(os.listdir(jdir)) if x.endswith("Pelto.Korva." + name + ".json")]
    if len(f) != 1:
        raise SystemExit("no single %s table in %s" % (name, jdir))
    t = json.load(open(os.path.join(jdir, f[0])))
    cols = [c["name"] for c in t["columns"]]
    return [dict(zip(cols, r)) for r in t["rows"]]


def main():
    with tempfile.TemporaryDirectory(prefix="zavprecision") as d:
        subprocess.run(["Rscript", os.path.join(HERE, "precision_models.R"), d], check=True)
        models = list(csv.DictReader(open(os.path.join(d, "models.csv"))))
        print("%-10s %4s %3s  %-22s %4s  %-15s %9s %9s %9s" %
              ("model", "n", "p", "setting", "iter", "criterion", "est.rel", "est/se", "m2ll.rel"))
        for m in models:
            ref = list(csv.DictReader(open(os.path.join(d, m["id"] + "_ref.csv"))))
            cls = m["classes"].split()
            intervals = [x for x in m["inputs"].split() if x not in cls]
            for label, nlopt in SETTINGS:
                prog = os.path.join(d, "p.zav")
                with open(prog, "w") as f:
                    f.write("libname c csv '%s';\n" % d)
                    f.write("proc tirn data=c.%s catalog=work.cat; class y %s; %s target y; run;\n" %
                            (m["id"], " ".join(cls), ("var %s;" % " ".join(intervals)) if intervals else ""))
                    f.write("proc korva data=c.%s tirncat=work.cat descending;\n  class y %s;\n  model y = %s;\n"
                            "  %s\nrun;\n" % (m["id"], " ".join(cls), m["inputs"], nlopt))
                jdir = os.path.join(d, "json_%s_%d" % (m["id"], len(nlopt)))
                r = subprocess.run([os.path.join(BUILD, "bin", "zav"), "run", prog, "--json", jdir],
                                   capture_output=True, text=True)
                if r.returncode != 0:
                    raise SystemExit(r.stderr)
                pe = [row for row in table(jdir, "ParameterEstimates")]
                if len(pe) != len(ref):
                    raise SystemExit("%s: %d parameters, R has %d" % (m["id"], len(pe), len(ref)))
                rel = max(abs(row["Estimate"] - float(x["value"])) / abs(float(x["value"])) for row, x in zip(pe, ref))
                ses = max(abs(row["Estimate"] - float(x["value"])) / float(x["stderr"]) for row, x in zip(pe, ref))
                m2ll = table(jdir, "GlobalTest")[0]["Neg2LogLike"]
                it = table(jdir, "IterHist")[-1]["Iter"]
                reason = table(jdir, "ConvergenceStatus")[0]["Reason"]
                crit = re.search(r"\(([^)]*)\)", reason)
                print("%-10s %4s %3d  %-22s %4d  %-15s %9.1e %9.1e %9.1e" %
                      (m["id"], m["n"], len(ref), label, it, crit.group(1) if crit else reason, rel, ses,
                       abs(m2ll - float(m["m2ll"])) / float(m["m2ll"])))


main()
