// The worker pool: start, queue, wait, reset and shut down.
#include "host/ext/vqepdl/pool.h"

#include <new>
#include <system_error>

#include "host/core/watch.h"

namespace zavx {

namespace {

thread_local const WorkerPool* t_ownPool = nullptr;   // the pool whose worker this thread is

// A descriptor the pool can take.
bool validSpec(const VQPDLSPEC& s) {
    const uint32_t known = VQPDL_F_VALID | VQPDL_F_FPENV;
    return (s.flags & VQPDL_F_VALID) && !(s.flags & ~known) && s.reserved40 == 0 && s.reserved0 == 0 &&
           s.reserved1 == 0 && s.worker && s.threads >= 1 && s.threads <= VQPDL_MAX_THREADS &&
           s.minthreads >= 1 && s.minthreads <= s.threads && s.maxthreads >= s.threads;
}

}  // namespace

// Check the descriptor and start the workers.
int WorkerPool::create(const VQPDLSPEC& spec, const VQPDLOPS* ops, FaultSwitch& faults,
                       std::unique_ptr<WorkerPool>* out) {
    out->reset();
    if (!validSpec(spec)) return VQ_BADARG;
    if (faults.hit("create")) return VQPDL_E_THREAD;
    std::unique_ptr<WorkerPool> p(new (std::nothrow) WorkerPool);
    if (!p) return VQ_NOMEM;
    p->ops = ops;
    p->context = spec.context;
    p->threads = (int32_t)spec.threads;
    p->reserved = 0;
    p->worker_ = spec.worker;
    p->faults_ = &faults;
    p->useFenv_ = (spec.flags & VQPDL_F_FPENV) != 0;
    if (p->useFenv_) std::fegetenv(&p->fenv_);
    int status = 0;
    try {
        p->workers_.reserve((size_t)spec.threads);
        for (int64_t i = 0; i < spec.threads; ++i) {
            if (faults.hit("thread")) {
                status = VQPDL_E_THREAD;
                break;
            }
            p->workers_.emplace_back(&WorkerPool::work, p.get());
        }
    } catch (const std::system_error&) {
        status = VQPDL_E_THREAD;
    } catch (const std::bad_alloc&) {
        status = VQ_NOMEM;
    }
    if (status != 0) {
        p->shutdown(false, nullptr);   // ends the workers already started; no item was queued
        return status;
    }
    *out = std::move(p);
    return 0;
}

// Shut down (queued items run) unless that was done.
WorkerPool::~WorkerPool() { shutdown(false, nullptr); }

// The calling thread is one of the pool's workers.
bool WorkerPool::isOwnWorker() const { return t_ownPool == this; }

// Spin a while, the lock not held: true once an item is queued or the pool is stopping.
bool WorkerPool::watchQueue() {
    return zavh::watchFor([this] {
        return queued_.load(std::memory_order_relaxed) > 0 || stopping_.load(std::memory_order_relaxed);
    });
}

// A worker: take the oldest item, run it, count it as finished; end when stopping and empty.
// Out of items it watches the queue a while, then sleeps until an item or the end is signalled.
void WorkerPool::work() {
    std::fesetenv(useFenv_ ? &fenv_ : FE_DFL_ENV);   // the creator's, or the host's defaults
    t_ownPool = this;
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
        if (queue_.empty() && !stopping_) {
            lk.unlock();
            watchQueue();
            lk.lock();
            // Counted as asleep under the lock: an enqueue that sees no sleeper finds this
            // worker checking the queue again before it sleeps.
            ++sleepers_;
            workCv_.wait(lk, [this] { return !queue_.empty() || stopping_; });
            --sleepers_;
        }
        if (queue_.empty()) break;
        void* item = queue_.front();
        queue_.pop_front();
        queued_.store((int64_t)queue_.size(), std::memory_order_relaxed);
        lk.unlock();
        bool threw = false;
        try {
            worker_(this, item);
        } catch (...) {
            threw = true;   // the item is over; the cycle reports it
        }
        lk.lock();
        if (threw) status_ = VQPDL_E_ITEM;
        finishOne(lk);
    }
    t_ownPool = nullptr;
}

// An item is over: at zero items queued or running, wake the waiters and post their events.
void WorkerPool::finishOne(std::unique_lock<std::mutex>& lk) {
    if (--pending_ > 0) return;
    if (idleSleepers_ > 0) idleCv_.notify_all();
    if (waiters_.empty()) return;
    std::vector<VQEVENT*> post;
    post.swap(waiters_);
    int status = status_;
    lk.unlock();
    for (VQEVENT* e : post) eventPost(e, status);   // a waiter frees its event only once posted
    lk.lock();
}

// Queue one item.
int WorkerPool::enqueue(void* item) {
    if (faults_->hit("enqueue")) return VQ_NOMEM;
    {
        std::lock_guard<std::mutex> g(mu_);
        // While the queue drains at shutdown, the pool's own items may still add to it.
        if (stopping_ && (cancelling_ || !isOwnWorker())) return VQPDL_E_SHUTDOWN;
        try {
            queue_.push_back(item);
        } catch (const std::bad_alloc&) {
            return VQ_NOMEM;
        }
        queued_.store((int64_t)queue_.size(), std::memory_order_relaxed);
        ++pending_;
        // Workers still watching take the item without being woken.
        if (sleepers_ == 0) return 0;
    }
    workCv_.notify_one();
    return 0;
}

// With an event, post it at the end of the cycle; without, wait for the end of the cycle.
int WorkerPool::wait(VQEVENT* done) {
    if (isOwnWorker()) return VQPDL_E_SELF;   // its own item would never end
    if (faults_->hit("wait")) return VQ_NOMEM;
    if (!done) {
        // The cycle's items are usually a pass of a few milliseconds or less: watch for its end
        // before sleeping.
        zavh::watchFor([this] { return pending_.load(std::memory_order_acquire) == 0; });
        std::unique_lock<std::mutex> lk(mu_);
        ++idleSleepers_;
        idleCv_.wait(lk, [this] { return pending_ == 0; });
        --idleSleepers_;
        return status_;
    }
    std::unique_lock<std::mutex> lk(mu_);
    if (pending_ == 0) {
        int status = status_;
        lk.unlock();
        eventPost(done, status);
        return 0;
    }
    try {
        waiters_.push_back(done);
    } catch (const std::bad_alloc&) {
        return VQ_NOMEM;
    }
    return 0;
}

// Start a new cycle.
int WorkerPool::reset() {
    if (isOwnWorker()) return VQPDL_E_SELF;
    std::lock_guard<std::mutex> g(mu_);
    if (pending_ > 0) return VQPDL_E_BUSY;
    status_ = 0;
    return 0;
}

// Take no further items, run or drop the queued ones and end the workers.
int WorkerPool::shutdown(bool cancel, int64_t* dropped) {
    if (dropped) *dropped = 0;
    if (isOwnWorker()) return VQPDL_E_SELF;
    {
        std::unique_lock<std::mutex> lk(mu_);
        stopping_ = true;
        if (cancel) {
            cancelling_ = true;
            int64_t n = (int64_t)queue_.size();
            queue_.clear();
            queued_.store(0, std::memory_order_relaxed);
            if (dropped) *dropped = n;
            if (n > 0) {
                pending_ -= n - 1;   // finishOne takes the last one off and wakes the waiters
                finishOne(lk);
            }
        }
    }
    workCv_.notify_all();
    std::lock_guard<std::mutex> g(joinMu_);
    for (std::thread& t : workers_)
        if (t.joinable()) t.join();
    return 0;
}

}  // namespace zavx
