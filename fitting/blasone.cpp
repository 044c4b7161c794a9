// The BLAS library's thread count held at 1 for the life of a threaded pass.
#include "fitting/blasone.h"

extern "C" {
// OpenBLAS's thread count (absent from other BLAS libraries: then null).
void openblas_set_num_threads(int n) __attribute__((weak));
int openblas_get_num_threads() __attribute__((weak));
}

ZBLASONE::ZBLASONE() {
    if (!openblas_set_num_threads || !openblas_get_num_threads) return;
    saved_ = openblas_get_num_threads();
    if (saved_ > 1) openblas_set_num_threads(1);
}

ZBLASONE::~ZBLASONE() {
    if (saved_ > 1) openblas_set_num_threads(saved_);
}
