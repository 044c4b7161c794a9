"""Whether two files of numbers (one a line, or several on a line) agree: prints the largest
difference of the numbers of OURS from those of PEER, relative to the largest number of PEER in
magnitude (so that estimates near 0 are not held to digits below the others'), and exits 1,
loudly, when the files hold different counts of numbers or that difference is above TOL.
   python3 close.py OURS PEER TOL WHAT   (WHAT names the numbers in the message)"""
import sys

import numpy as np

a, b = np.loadtxt(sys.argv[1], ndmin=1).ravel(), np.loadtxt(sys.argv[2], ndmin=1).ravel()
tol, what = float(sys.argv[3]), sys.argv[4]
if a.size != b.size:
    print("FAILED: %s: %d numbers against the peer's %d" % (what, a.size, b.size))
    sys.exit(1)
rel = float(np.max(np.abs(a - b)) / max(np.max(np.abs(b)), 1e-300))
print("%s: largest relative difference %.3g (at most %g)" % (what, rel, tol))
if not rel <= tol:
    print("FAILED: %s differ from the peer's" % what)
    sys.exit(1)
