// The overflow store of the row cache in the per-thread page files.
#include "frame/utilfile/ufrows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "fitting/mlrows.h"
#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "frame/support/messages.h"
#include "frame/utilfile/ufsize.h"
#include "frame/utilfile/utilfiles.h"
#include "zav/calls.h"
#include "zav/calls_cat.h"
#include "zav/vqiop.h"

namespace {

// The store of one BY group's cache (in the group's pool).
struct Store {
    ZMLOVER ops;           // what the cache calls
    ZSTATE* st;            // the state whose files hold the rows
    ZUFWRITER w;           // the writer of the rows
    int32_t n;             // design columns of a row
    uint8_t begun;         // the files were begun for this group
    uint8_t sealed;        // the last row is in
    uint8_t pad_[2];
    int64_t* firsts;       // per page in writing order, the store row it begins with
    int64_t npages;        // pages begun
    int64_t cap;           // room of firsts
};

// A page begun: its first row into the table (a refused table is caught by seal).
void onPage(void* ctx, int64_t first) {
    auto* s = static_cast<Store*>(ctx);
    if (s->npages == s->cap) {
        const int64_t cap = std::max<int64_t>(64, 2 * s->cap);
        auto* grown = static_cast<int64_t*>(xmalloc(s->st->bypool, (size_t)cap * sizeof(int64_t), 0));
        if (!grown) {
            s->cap = -1;   // no room: the store cannot be read
            return;
        }
        if (s->firsts) {
            std::memcpy(grown, s->firsts, (size_t)s->npages * sizeof(int64_t));
            xmfree(s->st->bypool, s->firsts, -1, 0);
        }
        s->firsts = grown;
        s->cap = cap;
    }
    if (s->cap > 0) s->firsts[s->npages++] = first;
}

// A row into the files; the first one makes them (files that cannot be made turn threading
// off, as every failure to make them does, and leave the rows in memory).
int32_t put(void* self, const double* x, int32_t level, double freq) {
    auto* s = static_cast<Store*>(self);
    if (!s->begun) {
        s->w.onpage = &onPage;
        s->w.ctx = s;
        if (!s->st->ufon || !zufwbegin(s->st, &s->w, s->n)) {
            if (s->st->ufon) zthroff(s->st);
            return 1;
        }
        s->begun = 1;
    }
    return s->cap >= 0 && zufwrow(&s->w, x, level, freq) ? 0 : -1;
}

bool seal(void* self) {
    auto* s = static_cast<Store*>(self);
    if (s->cap < 0 || !zufwend(&s->w)) return false;
    s->sealed = 1;
    return true;
}

// One thread's reader: the page it holds and its place in it.
class Reader {
public:
    explicit Reader(Store* s) : s_(s), dense_((size_t)std::max(s->n, 1)) {}
    ~Reader() { release(); }

    bool row(int64_t i, const double** x, int32_t* level, double* freq) {
        if (g_ < 0 || i < at_ || i >= end(g_)) {
            if (!s_->sealed || i < 0 || i >= s_->w.written) return false;
            if (!load(std::upper_bound(s_->firsts, s_->firsts + s_->npages, i) - s_->firsts - 1)) return false;
        }
        while (at_ < i) skip();
        const int32_t n = s_->n;
        if (v_.sparse) {
            const int32_t k = ix_[0];
            std::fill(dense_.begin(), dense_.end(), 0.0);
            for (int32_t q = 0; q < k; ++q) dense_[(size_t)ix_[1 + q]] = val_[q];
            *x = dense_.data();
            *level = (int32_t)val_[k];
            *freq = val_[k + 1];
        } else {
            *x = val_;
            *level = (int32_t)val_[n];
            *freq = val_[n + 1];
        }
        skip();
        return true;
    }

private:
    // One past the last row of page g.
    int64_t end(int64_t g) const { return g + 1 < s_->npages ? s_->firsts[g + 1] : s_->w.written; }

    // Page g of the writing: page g / F + 1 of file g % F.
    bool load(int64_t g) {
        release();
        ZSTATE* st = s_->st;
        if (!st->uffiles || st->ufnfiles < 1) {
            xlogf("%1zThe utility files of the rows were released before the rows were read.");
            return false;
        }
        file_ = (int32_t)(g % st->ufnfiles);
        if (!zufpageat(st, file_, g / st->ufnfiles + 1, &rec_, &v_)) return false;
        g_ = g;
        at_ = s_->firsts[g];
        ix_ = v_.index;
        val_ = v_.values;
        return true;
    }

    // Past the row at at_.
    void skip() {
        if (v_.sparse) {
            const int32_t k = ix_[0];
            ix_ += k + 1;
            val_ += k + 4;
        } else {
            val_ += s_->n + 4;
        }
        ++at_;
    }

    void release() {
        if (g_ >= 0) zufpageback(s_->st, file_, &rec_);
        g_ = -1;
    }

    Store* s_;                  // the store
    int64_t g_ = -1;            // the page held (-1 none)
    int32_t file_ = 0;          // its file
    VQPPAGE rec_{};             // this reader's page record
    ZUFPAGEVIEW v_{};           // the page held
    int64_t at_ = 0;            // the store row at ix_ and val_
    const int32_t* ix_ = nullptr;   // sparse: its count and indexes
    const double* val_ = nullptr;   // its values
    std::vector<double> dense_;     // a sparse row made dense
};

void* open(void* self) { return new (std::nothrow) Reader(static_cast<Store*>(self)); }

bool row(void* reader, int64_t i, const double** x, int32_t* level, double* freq) {
    return static_cast<Reader*>(reader)->row(i, x, level, freq);
}

void close(void* reader) { delete static_cast<Reader*>(reader); }

}  // namespace

int64_t zufrowsallow(const ZSTATE* st, int32_t cols) {
    const double rowbytes = 8.0 * cols + sizeof(int32_t) + sizeof(double);
    double bytes;
    if (st->ubufno > 0 || zsysoptn(4416, 0) > 0) {
        // UBUFNO= given: its buffers of the sized buffer size.
        int32_t size = 0, count = 0;
        ZUFOPT req = zufrequest(st, (cols + 4) * 8, &size, &count);
        req.notelevel = 0;
        if (zufsize(&req) < 0) return 0;
        bytes = (double)size * (double)count;
    } else {
        int64_t kb = 0;
        xmemavail(&kb);
        bytes = std::floor((double)kb * 1024.0 / 2.0);
    }
    return (int64_t)(bytes / rowbytes);
}

bool zufrowsover(ZSTATE* st, ZMLROWS* rows) {
    if (!st->ufon || st->ufnfiles < 1) return false;
    auto* s = static_cast<Store*>(xmalloc(st->bypool, sizeof(Store), ZALLOC_ZERO));
    if (!s) return false;
    s->ops = ZMLOVER{s, &put, &seal, &open, &row, &close};
    s->st = st;
    s->n = rows->cols;
    zmlrowsoverflow(rows, &s->ops, zufrowsallow(st, rows->cols));
    return true;
}
