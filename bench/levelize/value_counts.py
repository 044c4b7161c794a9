"""pandas value_counts per class variable on the data levelize_bench wrote (raw doubles, one
variable after the other), repeated; prints the median seconds of the ten counts together, elapsed
and of processor time (the latter comparable on a loaded machine).
   python3 value_counts.py FILE ROWS [REPEATS]"""
import statistics
import sys
import time

import numpy as np
import pandas as pd

path, rows = sys.argv[1], int(sys.argv[2])
reps = int(sys.argv[3]) if len(sys.argv) > 3 else 3
v = np.fromfile(path, dtype=np.float64)
nvars = v.size // rows
df = pd.DataFrame({f"c{j + 1}": v[j * rows:(j + 1) * rows] for j in range(nvars)})
del v
times, cpu = [], []
for _ in range(reps):
    t, p = time.perf_counter(), time.process_time()
    counts = [df[c].value_counts() for c in df.columns]
    times.append(time.perf_counter() - t)
    cpu.append(time.process_time() - p)
print("pandas value_counts: median %.3f s over %d runs (%s)" % (statistics.median(times), reps,
      " ".join("%.3f" % x for x in times)))
print("levels:", " ".join(str(len(c)) for c in counts))
print("PANDAS_MEDIAN %.6f" % statistics.median(times))
print("PANDAS_CPU_MEDIAN %.6f" % statistics.median(cpu))
