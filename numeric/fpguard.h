// Floating-point signalling of the numeric library.
//
// The host runs with every floating-point exception masked. Where the library must signal an
// exception (zexp above its overflow threshold, the flag check after a BLAS call) it calls the
// raise hook with the exception kind (ZFP_OVERFLOW, ZFP_DIVZERO, ZFP_INVALID of zav/host.h). A
// module sets the hook to the host's raise routine when it is loaded; with no hook nothing is
// signalled.
#pragma once

#include <zav/host.h>

#include <cstdint>

// The host's raise routine: kind is one of ZFP_OVERFLOW, ZFP_DIVZERO, ZFP_INVALID.
using ZFPRAISE = void (*)(int kind);

// Installs the library-global raise hook (null: nothing is signalled). Returns the previous hook.
ZFPRAISE zfpsetraise(ZFPRAISE hook);

// Signals one floating-point exception through the raise hook (nothing when no hook is set).
void zfpraise(int kind);

// Guard around one BLAS call (or a short run of BLAS calls and the arithmetic that joins them).
// On construction: saves the caller's floating-point control and status, masks every exception and
// clears the status flags. check(): reads the flags the call left and signals at most one exception,
// the first of overflow, division by zero and invalid operation. On destruction the caller's control
// and status are restored as they were, also when the raise routine unwinds.
class ZFPGUARD {
public:
    ZFPGUARD();
    ~ZFPGUARD();
    ZFPGUARD(const ZFPGUARD&) = delete;
    ZFPGUARD& operator=(const ZFPGUARD&) = delete;
    void check() const;

private:
    uint32_t saved_;        // the caller's MXCSR (x86-64) or fenv status word
    uint64_t savedenv_[4];  // the caller's full environment where MXCSR is not available
};
