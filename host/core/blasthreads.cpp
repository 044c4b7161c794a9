#include "host/core/blasthreads.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "host/core/options.h"
#include "host/core/step.h"
#include "zav/host.h"

namespace zavh {

namespace {

// Can a map of the library's buffer fail? -1 not known yet, else 0 or 1 (set again each step).
std::atomic<int> g_mapCanFail{-1};
// Where a map can fail, held by each call from its check to its end (a thread's nested calls
// count once): one call at a time is in the library, so a buffer it let go is the next one's.
std::recursive_mutex g_call;
thread_local bool t_hadBuffer = false;   // a call of this thread had its buffer
thread_local int t_holding = 0;          // this thread's calls that hold g_call

// An address-space limit, or the kernel refusing to overcommit memory.
bool mapCanFail() {
    int v = g_mapCanFail.load(std::memory_order_relaxed);
    if (v >= 0) return v == 1;
    rlimit as{};
    bool can = getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY;
    if (!can) {
        std::ifstream f("/proc/sys/vm/overcommit_memory");
        int mode = 0;
        can = (f >> mode) && mode == 2;
    }
    g_mapCanFail.store(can ? 1 : 0, std::memory_order_relaxed);
    return can;
}

}  // namespace

int blasCallBegin() {
    if (!mapCanFail()) return 0;
    g_call.lock();
    // The first call of a thread may map a buffer: only with room for it.
    if (!t_hadBuffer && t_holding == 0) {
        void* p = mmap(nullptr, kBlasBufferBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) {
            g_call.unlock();
            raiseOutOfMemory();
            return ZRC_NOMEM;
        }
        munmap(p, kBlasBufferBytes);
    }
    ++t_holding;
    return 0;
}

void blasCallEnd() {
    if (t_holding == 0) return;
    t_hadBuffer = true;
    --t_holding;
    g_call.unlock();
}

void blasThreadsAtStart() {
    // Over the user's OPENBLAS_NUM_THREADS or OMP_NUM_THREADS as well (the library reads this one
    // first): a count from the environment started its workers at load, each spinning on the
    // processors that a step kept to CPUCOUNT=1 was not given.
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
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
    g_mapCanFail.store(-1);   // the limits are read again
    // Only a library already loaded (by a module) is asked: RTLD_NOLOAD loads nothing.
    for (const char* lib : {"libopenblas.so.0", "libopenblasp.so.0", "libblas.so.3"}) {
        void* h = dlopen(lib, RTLD_NOW | RTLD_NOLOAD);
        if (!h) continue;
        auto set = reinterpret_cast<void (*)(int)>(dlsym(h, "openblas_set_num_threads"));
        auto get = reinterpret_cast<int (*)()>(dlsym(h, "openblas_get_num_threads"));
        // Lowered only: raising it would start workers that spin whether used or not.
        const int most = blasThreadBudget();
        if (set && get && get() > most) set(most);
        dlclose(h);
        if (set) return;
    }
}

}  // namespace zavh
