// The worker pool behind vqepdl's pool objects: a fixed number of std::thread workers taking
// items from one first-in first-out queue, with a count of the items queued or running that
// tells a waiter when a cycle has ended. A worker that runs out of items, and a waiter, watch
// for a while before they sleep: a fit's passes follow each other within tens of microseconds,
// and waking a sleeping thread costs a system call on each side and more on a virtual machine.
#pragma once

#include <atomic>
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
    bool watchQueue();                           // spin a while: true once an item or the end is there
    void finishOne(std::unique_lock<std::mutex>& lk);   // an item has returned (lock held)

    VQPDLWORKER worker_ = nullptr;               // runs one item
    FaultSwitch* faults_ = nullptr;              // the extension's test switch
    bool useFenv_ = false;                       // workers take fenv_
    std::fenv_t fenv_{};                         // the creating thread's floating-point environment

    std::mutex mu_;
    std::condition_variable workCv_;             // workers: an item, or the end
    std::condition_variable idleCv_;             // waiters: nothing queued or running
    std::deque<void*> queue_;                    // items not yet started, oldest first
    std::atomic<int64_t> queued_{0};             // queue_'s size, for the workers' watch (set under mu_)
    std::atomic<int64_t> pending_{0};            // items queued or running (changed under mu_)
    int sleepers_ = 0;                           // workers asleep on workCv_ (under mu_)
    int idleSleepers_ = 0;                       // waiters asleep on idleCv_ (under mu_)
    int status_ = 0;                             // VQPDL_E_ITEM once an item threw, until reset
    std::atomic<bool> stopping_{false};          // no further items; workers end when the queue is empty
    bool cancelling_ = false;                    // shutting down with the queued items dropped
    std::vector<VQEVENT*> waiters_;              // events to post when pending_ drops to 0
    std::vector<std::thread> workers_;
    std::mutex joinMu_;                          // one thread joins the workers
};

}  // namespace zavx
