// The host's sweep of one pivot of a packed symmetric matrix (xsweep of the core routine table).
#pragma once

namespace zavh {

// Sweep pivot k of the packed matrix a of order n; see xsweep in zav/rt_core.h.
int sweepPivot(double* a, int k, int n, char* status, double* work, double tol);

}  // namespace zavh
