"""A benchmark's CSV file (the target y first, then numeric inputs) as the numpy arrays its
Python peers load: X (n x p, float64, row-major) and y (a text target: 1.0 where it is EVENT,
else 0.0, or with EVENT "-" the number of its level in sorted order from 0; a numeric one as
read), in the uncompressed file OUT.npz.
   python3 csv_npz.py IN.csv OUT.npz [EVENT]   (EVENT: e)"""
import sys

import numpy as np
import pandas as pd

d = pd.read_csv(sys.argv[1])
X = np.ascontiguousarray(d.drop(columns="y").to_numpy(dtype=float))
y = d["y"]
event = sys.argv[3] if len(sys.argv) > 3 else "e"
if y.dtype != object:
    y = y.to_numpy(dtype=float)
elif event == "-":
    y = np.unique(y.to_numpy(), return_inverse=True)[1].astype(float)
else:
    y = (y == event).to_numpy(dtype=float)
np.savez(sys.argv[2], X=X, y=y)
