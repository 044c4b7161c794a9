// The BLAS library's thread count held at 1 for a threaded pass or a threaded step.
#include "fitting/blasone.h"

extern "C" {
// OpenBLAS's thread count (absent from other BLAS libraries: then null).
void openblas_set_num_threads(int n) __attribute__((weak));
int openblas_get_num_threads() __attribute__((weak));
}

namespace {

int g_stepSaved = 0;   // the count before zblasonestep (0: no hold); steps run one at a time

// Set the count to 1: the count before when it was more, else 0 (nothing changed).
int holdone() {
    if (!openblas_set_num_threads || !openblas_get_num_threads) return 0;
    const int saved = openblas_get_num_threads();
    if (saved <= 1) return 0;
    openblas_set_num_threads(1);
    return saved;
}

}  // namespace

ZBLASONE::ZBLASONE() : saved_(holdone()) {}

ZBLASONE::~ZBLASONE() {
    if (saved_ > 1) openblas_set_num_threads(saved_);
}

void zblasonestep() {
    if (g_stepSaved == 0) g_stepSaved = holdone();
}

void zblasstepend() {
    if (g_stepSaved > 1) openblas_set_num_threads(g_stepSaved);
    g_stepSaved = 0;
}

int zblasthreads() { return openblas_get_num_threads ? openblas_get_num_threads() : 0; }
