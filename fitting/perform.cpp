// The thread settings of a step: system options and the PERFORMANCE statement.
#include <cstring>

#include "fitting/threadopt.h"
#include "frame/state/zstate.h"
#include "zav/calls.h"

namespace {

// Flags of the PERFORMANCE statement's node and its CPUCOUNT= slot.
constexpr int kThreads = 1, kNoThreads = 2, kCpuMin = 3, kCpuMax = 4, kCpuActual = 5, kDetails = 6,
              kNoTiming = 7, kStatus = 8, kAllDetails = 9, kForce = 10;
// Slots are numbered apart from flags: this 1 goes to zphas and zpnumber, kThreads to zpflag.
constexpr int kCpuCount = 1;
constexpr int32_t kMostThreads = 1024;   // CPUCOUNT=MAX

}  // namespace

// Fills the step's thread fields in layers: cleared switches, then the defaults of zthropts, then
// what the statement sets. Without a statement the defaults stand.
void zperform(const ZSTMT* first, ZSTATE* st) {
    st->perfstmt = nullptr;
    st->perfdetails = st->perfall = st->timing = st->perfstatus = st->perfforce = 0;
    int count = 0;
    const ZSTMT* perf = nullptr;
    for (const ZSTMT* n = first; n; n = n->next)
        if (std::memcmp(n->name, "PERFORM", 7) == 0) {
            ++count;
            // The last matching statement is the one kept.
            perf = n;
        }
    if (count > 1) xmsgn(210, 1300);
    st->perfstmt = const_cast<ZSTMT*>(perf);
    // Set before the options are read, because kCpuActual copies it into nthreads.
    st->hostcpus = zhostcpus();
    zthropts(&st->threadson, &st->nthreads);
    if (!perf) return;
    if (zpflag(perf, kThreads)) st->threadson = 1;
    // Tested after kThreads, so this flag wins when both are present.
    if (zpflag(perf, kNoThreads)) st->threadson = 0;
    st->perfdetails = zpflag(perf, kDetails) ? 1 : 0;
    st->perfall = zpflag(perf, kAllDetails) ? 1 : 0;
    // Timing needs the details flag; kNoTiming only takes it away.
    st->timing = st->perfdetails && !zpflag(perf, kNoTiming) ? 1 : 0;
    st->perfstatus = zpflag(perf, kStatus) ? 1 : 0;
    st->perfforce = zpflag(perf, kForce) ? 1 : 0;
    // The first flag present decides, and the numeric value is read only when none of the three is
    // set.
    if (zpflag(perf, kCpuMin))
        st->nthreads = 1;
    else if (zpflag(perf, kCpuMax))
        st->nthreads = kMostThreads;
    else if (zpflag(perf, kCpuActual))
        st->nthreads = st->hostcpus;
    else if (zphas(perf, kCpuCount))
        st->nthreads = (int32_t)zpnumber(perf, kCpuCount, 1);
}

