// The BLAS library's thread count held at 1 where the caller runs threads of its own: each BLAS
// call then stays on the thread that makes it, since the library's threads on top of the
// caller's would only contend for the same processors. OpenBLAS's idle threads keep spinning a
// while after each call that woke them, so a count raised again between two threaded passes
// takes processors from the next pass: a KORVA step holds the count at 1 from its set-up to its
// end (zblasonestep), whether it runs threads of its own or keeps to one thread (then its budget
// is one processor, whatever the host's options gave the library), and a pass run outside such
// a step holds it for the pass (ZBLASONE).
#pragma once

class ZBLASONE {
public:
    ZBLASONE();    // the BLAS library's thread count set to 1 (when it has more)
    ~ZBLASONE();   // the count before restored
    ZBLASONE(const ZBLASONE&) = delete;
    ZBLASONE& operator=(const ZBLASONE&) = delete;

private:
    int saved_ = 0;   // the count before the pass (0: not changed)
};

// The BLAS library's thread count set to 1 until zblasstepend (a second call while held does
// nothing). For the set-up of every KORVA step.
void zblasonestep();
// The count before zblasonestep given back; nothing when it holds none. The step's clean-up
// calls it, at the normal end and after a failure alike.
void zblasstepend();
// The BLAS library's thread count now: 0 when the library has no such setting (for tests).
int zblasthreads();
