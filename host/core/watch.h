// Watching a condition a while before sleeping on it: a thread that will wait for work or for
// the end of a short cycle first checks for it between pause instructions, since waking a
// sleeping thread costs a system call on each side (and more on a virtual machine).
#pragma once

#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zavh {

// 2,000 pause instructions, some 40 microseconds where we measured (no clock is read: on some
// virtual machines a clock read is itself a system call). Long enough to span the serial work
// between most of a fit's passes, short enough that an idle thread soon stops taking processor
// time.
constexpr int kWatchRounds = 2000;

// Check ready() until it holds or kWatchRounds are spent; its last answer.
template <class Ready>
bool watchFor(Ready ready) {
    for (int i = 0; i < kWatchRounds; ++i) {
        if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#else
        std::this_thread::yield();
#endif
    }
    return ready();
}

}  // namespace zavh
