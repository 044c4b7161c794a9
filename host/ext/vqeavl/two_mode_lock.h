// The lock object of a tree (VQLOCK of zav/vqeavl.h): many holders in the shared mode (0) or one
// in the exclusive mode (1).
#pragma once

#include <shared_mutex>

#include "zav/toolkit.h"
#include "zav/vqeavl.h"

namespace zavx {

class TwoModeLock : public VQLOCK {
public:
    TwoModeLock() { ops = &kOps; }
    TwoModeLock(const TwoModeLock&) = delete;
    TwoModeLock& operator=(const TwoModeLock&) = delete;

private:
    static TwoModeLock* self(VQLOCK* l) { return static_cast<TwoModeLock*>(l); }

    // Take the lock: mode 0 shared, 1 exclusive; without waiting, VQLOCK_BUSY when it is held.
    static int acquire(VQLOCK* l, int mode, int wait) {
        if (!l || (mode != 0 && mode != 1)) return VQ_BADARG;
        TwoModeLock* k = self(l);
        if (mode == 1) {
            if (wait) k->mu_.lock();
            else if (!k->mu_.try_lock()) return VQLOCK_BUSY;
            k->exclusive_ = true;
            return 0;
        }
        if (wait) k->mu_.lock_shared();
        else if (!k->mu_.try_lock_shared()) return VQLOCK_BUSY;
        return 0;
    }
    // Give back the mode held: only the exclusive holder can see exclusive_ set, since no shared
    // holder exists beside it.
    static int release(VQLOCK* l) {
        if (!l) return VQ_BADARG;
        TwoModeLock* k = self(l);
        if (k->exclusive_) {
            k->exclusive_ = false;
            k->mu_.unlock();
        } else {
            k->mu_.unlock_shared();
        }
        return 0;
    }

    static constexpr VQLOCKOPS kOps = {acquire, release};
    std::shared_mutex mu_;     // the two modes
    bool exclusive_ = false;   // set while held in mode 1
};

}  // namespace zavx
