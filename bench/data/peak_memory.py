#!/usr/bin/python3
"""Peak memory and time of zav import and of pandas' read_csv on the benchmark's CSV file.

Usage: /usr/bin/python3 peak_memory.py BUILD_DIR [FILE]  (default file $ZAV_BENCH_CSV or
/tmp/zav_bench_1m_x50.csv, made by data_bench on first use). Each reader runs in a process of its
own, so that the peak resident set of each is its own.
"""
import os
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
path = sys.argv[2] if len(sys.argv) > 2 else os.environ.get("ZAV_BENCH_CSV", "/tmp/zav_bench_1m_x50.csv")


def run(cmd):
    """Seconds and peak resident MiB of one command run as a child."""
    t0 = time.perf_counter()
    child = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    secs = time.perf_counter() - t0
    if status != 0:
        raise SystemExit("%s failed (status %d)" % (cmd[0], status))
    return secs, usage.ru_maxrss / 1024.0


with tempfile.TemporaryDirectory() as lib:
    pandas = run(["/usr/bin/python3", "-c",
                  "import pandas as pd, sys; pd.read_csv(sys.argv[1], na_values=['.'])", path])
    ours = run([os.path.join(build, "bin", "zav"), "--lib", "B=" + lib, "import", path, "b.big"])
print("load %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
print("pandas read_csv: %.2f s, peak %.0f MiB" % pandas)
print("zav import:      %.2f s, peak %.0f MiB" % ours)
print("zav / pandas: time %.2f, peak memory %.2f" % (ours[0] / pandas[0], ours[1] / pandas[1]))
