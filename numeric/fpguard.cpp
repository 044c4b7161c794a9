// Raise hook and BLAS floating-point guard.
#include "numeric/fpguard.h"

#include <atomic>
#include <cfenv>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define ZAV_HAVE_MXCSR 1
#endif

namespace {

std::atomic<ZFPRAISE> g_raise{nullptr};  // the host's raise routine, or null

#if ZAV_HAVE_MXCSR
constexpr uint32_t MXCSR_ALLMASKED = 0x1F80;  // every exception masked, flags clear, round to nearest
constexpr uint32_t MXCSR_INVALID = 0x01;      // status flag: invalid operation
constexpr uint32_t MXCSR_DIVZERO = 0x04;      // status flag: division by zero
constexpr uint32_t MXCSR_OVERFLOW = 0x08;     // status flag: overflow
#endif

}  // namespace

ZFPRAISE zfpsetraise(ZFPRAISE hook) { return g_raise.exchange(hook, std::memory_order_acq_rel); }

void zfpraise(int kind) {
    ZFPRAISE hook = g_raise.load(std::memory_order_acquire);
    if (hook) hook(kind);
}

#if ZAV_HAVE_MXCSR

ZFPGUARD::ZFPGUARD() : saved_(_mm_getcsr()), savedenv_{} { _mm_setcsr(MXCSR_ALLMASKED); }

ZFPGUARD::~ZFPGUARD() { _mm_setcsr(saved_); }

void ZFPGUARD::check() const {
    uint32_t flags = _mm_getcsr();
    if (flags & MXCSR_OVERFLOW) zfpraise(ZFP_OVERFLOW);
    else if (flags & MXCSR_DIVZERO) zfpraise(ZFP_DIVZERO);
    else if (flags & MXCSR_INVALID) zfpraise(ZFP_INVALID);
}

#else

static_assert(sizeof(std::fenv_t) <= sizeof(uint64_t) * 4, "fenv_t does not fit the saved area");

ZFPGUARD::ZFPGUARD() : saved_(0), savedenv_{} {
    std::fenv_t env;
    std::feholdexcept(&env);  // saves the environment, clears the flags, masks every trap
    std::memcpy(savedenv_, &env, sizeof env);
}

ZFPGUARD::~ZFPGUARD() {
    std::fenv_t env;
    std::memcpy(&env, savedenv_, sizeof env);
    std::fesetenv(&env);
}

void ZFPGUARD::check() const {
    if (std::fetestexcept(FE_OVERFLOW)) zfpraise(ZFP_OVERFLOW);
    else if (std::fetestexcept(FE_DIVBYZERO)) zfpraise(ZFP_DIVZERO);
    else if (std::fetestexcept(FE_INVALID)) zfpraise(ZFP_INVALID);
}

#endif
