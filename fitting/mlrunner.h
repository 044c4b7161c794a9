// Threads kept for a series of passes over the cached rows: a likelihood fit's optimizer makes
// tens of passes and a selection step's entry tests two, and a pool made and ended for each pass
// costs the creation of its threads every time (hundreds of microseconds on eight threads, more
// than a pass of a few model columns takes). A selection keeps one pool for all its steps.
#pragma once

#include <cstdint>

#include "fitting/blasone.h"
#include "fitting/poolwrap.h"

// One item of work: fn(item) runs it.
struct ZMLTASK {
    void (*fn)(ZMLTASK* self) = nullptr;
};

struct ZSTATE;

class ZMLRUNNER {
public:
    // threads threads: the calling thread and a pool of threads - 1 (none for one); the BLAS
    // library held at one thread meanwhile.
    explicit ZMLRUNNER(int32_t threads);
    // A share of another runner's pool: at most threads of its threads (one: the calling thread).
    ZMLRUNNER(ZMLRUNNER* shared, int32_t threads);
    ~ZMLRUNNER();
    ZMLRUNNER(const ZMLRUNNER&) = delete;
    ZMLRUNNER& operator=(const ZMLRUNNER&) = delete;
    int32_t threads() const { return threads_; }
    // Run tasks[0..n) (here and on the pool, or here alone with one thread or a pool that failed) and return
    // when every one has run.
    void run(ZMLTASK* const* tasks, int32_t n);

private:
    int32_t threads_;
    ZMLRUNNER* shared_ = nullptr;   // the runner whose pool this one uses (null: its own)
    ZBLASONE blas_;
    ZPUDL pool_{};
};

// The threads a selection's fits and entry tests share from the first step that needs them to
// the end of the BY group's selection (zmlselend): null unless a selection runs on threads.
ZMLRUNNER* zmlselrunner(ZSTATE* st);
// End the selection's threads (nothing when there are none).
void zmlselend(ZSTATE* st);
