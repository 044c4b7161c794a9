// While a pass runs its own threads, each BLAS call stays on the thread that makes it: the
// library's threads on top of the pass's would only contend for the same processors.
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
