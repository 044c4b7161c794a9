// The worker pool behind vqepdl's pool objects: a fixed number of std::thread workers taking
// items from one first-in first-out queue, with a count of the items queued or running that
// tells a waiter when a cycle has ended.
#pragma once

#include <cfenv>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/ext/support/faults.h"
#include "zav/vqepdl.h"

namespace zavx {

class WorkerPool : public VQPDL {
public:
    // Check the descriptor and start the workers. 0 and the pool, or VQ_BADARG (descriptor),
    // VQ_NOMEM, VQPDL_E_THREAD (then every worker already started has ended).
    static int create(const VQPDLSPEC& spec, const VQPDLOPS* ops, FaultSwitch& faults,
                      std::unique_ptr<WorkerPool>* out);
    ~WorkerPool();   // shuts down as shutdown(false) when that was not done

    int enqueue(void* item);                     // queue one item
    int wait(VQEVENT* done);                     // see puddleWait
    int reset();                                 // start a new cycle
    int shutdown(bool cancel, int64_t* dropped); // end the workers
    bool isOwnWorker() const;                    // the calling thread is one of this pool's workers

private:
    WorkerPool() = default;
    void work();                                 // a worker's loop
    void finishOne(std::unique_lock<std::mutex>& lk);   // an item has returned (lock held)

    VQPDLWORKER worker_ = nullptr;               // runs one item
    FaultSwitch* faults_ = nullptr;              // the extension's test switch
    bool useFenv_ = false;                       // workers take fenv_
    std::fenv_t fenv_{};                         // the creating thread's floating-point environment

    std::mutex mu_;
    std::condition_variable workCv_;             // workers: an item, or the end
    std::condition_variable idleCv_;             // waiters: nothing queued or running
    std::deque<void*> queue_;                    // items not yet started, oldest first
    int64_t pending_ = 0;                        // items queued or running
    int status_ = 0;                             // VQPDL_E_ITEM once an item threw, until reset
    bool stopping_ = false;                      // no further items; workers end when the queue is empty
    bool cancelling_ = false;                    // shutting down with the queued items dropped
    std::vector<VQEVENT*> waiters_;              // events to post when pending_ drops to 0
    std::vector<std::thread> workers_;
    std::mutex joinMu_;                          // one thread joins the workers
};

}  // namespace zavx
