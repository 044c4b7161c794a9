#include "host/core/blasthreads.h"

#include <dlfcn.h>
#include <sys/resource.h>

#include <cstdlib>

#include "host/core/options.h"

namespace zavh {

namespace {

bool g_userChose = false;   // the user gave the BLAS thread count in the environment

}  // namespace

void blasThreadsAtStart() {
    g_userChose = std::getenv("OPENBLAS_NUM_THREADS") || std::getenv("OMP_NUM_THREADS");
    if (!g_userChose) setenv("OPENBLAS_NUM_THREADS", "1", 0);
}

int blasThreadBudget() {
    rlimit as{};
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) return 1;
    auto on = optionNumber("THREADS", 0);
    if (!on || *on == 0) return 1;
    auto n = optionNumber("CPUCOUNT", 0);
    if (!n || *n < 1) return 1;
    return *n > 1024 ? 1024 : (int)*n;
}

void blasThreadsForStep() {
    if (g_userChose) return;
    // Only a library already loaded (by a module) is asked: RTLD_NOLOAD loads nothing.
    for (const char* lib : {"libopenblas.so.0", "libopenblasp.so.0", "libblas.so.3"}) {
        void* h = dlopen(lib, RTLD_NOW | RTLD_NOLOAD);
        if (!h) continue;
        auto set = reinterpret_cast<void (*)(int)>(dlsym(h, "openblas_set_num_threads"));
        auto get = reinterpret_cast<int (*)()>(dlsym(h, "openblas_get_num_threads"));
        int want = blasThreadBudget();
        if (set && (!get || get() != want)) set(want);
        dlclose(h);
        if (set) return;
    }
}

}  // namespace zavh
