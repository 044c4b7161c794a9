// The BLAS library's work buffer made sure of around a run of BLAS calls of level 2 and 3 on one
// thread (the host's xblasbegin and xblasend): where the address space cannot hold the buffer,
// the step ends with "out of memory" and code 1016 instead of the library waiting for it for ever.
#pragma once

#include "zav/calls.h"

class ZBLASBUF {
public:
    // A pass run without a host (the passes' own tests) makes no check.
    ZBLASBUF() : begun_(zav_host != nullptr), ok_(!begun_ || xblasbegin() == 0) {}
    ~ZBLASBUF() {
        if (begun_ && ok_) xblasend();
    }
    ZBLASBUF(const ZBLASBUF&) = delete;
    ZBLASBUF& operator=(const ZBLASBUF&) = delete;
    // False on a worker thread whose step ran out of memory: make no BLAS call (on the step
    // thread the constructor does not return then).
    bool ok() const { return ok_; }

private:
    bool begun_;   // the host was asked
    bool ok_;
};
