#!/usr/bin/python3
"""Time pandas' read_csv on the benchmark's CSV file (made by data_bench on first use).

Usage: /usr/bin/python3 pandas_read_csv.py [FILE]  (default $ZAV_BENCH_CSV or
/tmp/zav_bench_1m_x50.csv). Prints the best and median of three reads in milliseconds.
"""
import os
import statistics
import sys
import time

import pandas as pd

path = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("ZAV_BENCH_CSV", "/tmp/zav_bench_1m_x50.csv")
times = []
for _ in range(3):
    t0 = time.perf_counter()
    df = pd.read_csv(path, na_values=["."])
    times.append((time.perf_counter() - t0) * 1000.0)
print("pandas %s read_csv %s: %d rows x %d columns; best %.0f ms, median %.0f ms"
      % (pd.__version__, path, df.shape[0], df.shape[1], min(times), statistics.median(times)))
