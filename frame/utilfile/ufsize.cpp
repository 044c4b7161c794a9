// Buffer sizing of the utility files and the opening of a utility file of blocks.
#include "frame/utilfile/ufsize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "frame/state/zstate.h"
#include "frame/support/messages.h"
#include "zav/calls.h"
#include "zav/calls_cat.h"
#include "zav/vqiop.h"

namespace {

// Settles the buffer size and buffer count of a utility file and, for a plain file of blocks,
// opens it. zufrequest fills a request from the step's settings, and zufsize works on it in a
// fixed order: first the size, then the count, then both against the memory share, and last the
// host's own verdict through xcbparm. The accepted numbers stay in the request's parameter block,
// from which zufopts opens the file. Throughout, a negative status ends the work and a positive
// one is reported and passed over.
constexpr int64_t kIntMax = 2147483647;

// Round v up (down) to a multiple of m (m above 0).
int64_t roundUp(int64_t v, int64_t m) { return (v + m - 1) / m * m; }
// A v below m gives 0, for example roundDown(4096, 5000); zufsize lifts such a result to the
// record length afterwards.
int64_t roundDown(int64_t v, int64_t m) { return v / m * m; }

double kb(double bytes) { return bytes * (1.0 / 1024.0); }

// What the sizing trace shows besides the request.
struct Trace {
    double b, s;                 // UBUFNO= and UBUFSIZE= as requested
    ZCBLIMITS lim;               // the limits in force
    int64_t rec;                 // the record length
    int32_t need;                // buffers needed
    int64_t rounded;             // the size after the size choice
    int64_t tentn;               // the count before the memory check
    double divisor, mem;         // the memory divisor and the memory for this file
    int64_t updn, updsize;       // count and size after the memory check
};

// The full sizing trace (note level 2, or the debug switch zcbopen at 2 or more).
void writeTrace(const Trace& t, int64_t n, int64_t size) {
    // The casts match the conversions of the format one by one, so a line added to the text needs
    // its argument at the same place in the list.
    xlogf("%3z%mUtility file information follows.%-2nUBUFNO= option                     %g"
          "%-2nUBUFSIZE= option                   %g bytes or %g KB"
          "%-2nMinimum supported buffer size      %li bytes or %li KB"
          "%-2nMinimum optimal buffer size        %li bytes or %li KB"
          "%-2nMaximum optimal buffer size        %li bytes or %li KB"
          "%-2nSuper optimal buffer size          %li bytes or %li KB"
          "%-2nMaximum supported buffer size      %li bytes or %li KB"
          "%-2nRecord Length                      %li bytes or %li KB"
          "%-2nMinimum number buffers needed      %i"
          "%-2nRounded buffer size                %li bytes or %g KB"
          "%-2nTentative number of buffers        %i"
          "%-2nTentative memory needed            %g bytes or %g KB"
          "%-2nMemory divisor                     %g"
          "%-2nMemory available for buffers       %g bytes or %g KB"
          "%-2nUpdated number of buffers          %i"
          "%-2nUpdated buffer size                %li bytes or %g KB"
          "%-2nPenultimate number of buffers      %i"
          "%-2nPenultimate buffer size            %g bytes or %g KB",
          t.b, t.s, kb(t.s), (long)t.lim.minsup, (long)(t.lim.minsup / 1024), (long)t.lim.minopt,
          (long)(t.lim.minopt / 1024), (long)t.lim.maxopt, (long)(t.lim.maxopt / 1024), (long)t.lim.superopt,
          (long)(t.lim.superopt / 1024), (long)t.lim.maxsup, (long)(t.lim.maxsup / 1024), (long)t.rec,
          (long)(t.rec / 1024), (int)t.need, (long)t.rounded, kb((double)t.rounded), (int)t.tentn,
          (double)t.tentn * (double)t.rounded, kb((double)t.tentn * (double)t.rounded), t.divisor, t.mem, kb(t.mem),
          (int)t.updn, (long)t.updsize, kb((double)t.updsize), (int)n, (double)size, kb((double)size));
}

// The size and count out (both 0 after an error).
void putOut(ZUFOPT* r, int64_t size, int64_t n) {
    // Either receiver may be null, and the caller then reads the result from parm alone.
    if (r->bufsizeout) *r->bufsizeout = (int32_t)size;
    if (r->nbufout) *r->nbufout = (int32_t)n;
}

}  // namespace

ZUFOPT zufrequest(const ZSTATE* st, int32_t reclen, int32_t* size, int32_t* count) {
    // The fields not set here stay 0 and so take their defaults. A caller with a page file sets
    // pagefile and memdiv afterwards, before zufsize. The two pointers are stored, so their
    // targets must still exist when the request is sized or opened.
    ZUFOPT req{};
    req.reclen = reclen;
    req.bufsize = st->ubufsize;
    req.nbuf = st->ubufno;
    req.sizechoice = st->xcbminopt ? 2 : 0;
    req.notelevel = st->perfall ? 2 : st->perfdetails ? 1 : 0;
    req.bufsizeout = size;
    req.nbufout = count;
    return req;
}

int zufsize(ZUFOPT* r) {
    Trace t{};
    t.divisor = r->memdiv > 0 ? r->memdiv : 2.0;
    int64_t s = r->bufsize > 0 ? r->bufsize : (int64_t)zsysoptn(4417, 0);
    int64_t b = r->nbuf > 0 ? r->nbuf : (int64_t)zsysoptn(4416, 0);
    // The parameter block holds 32-bit numbers, so larger system option values are cut to that
    // range first.
    s = std::min(s, kIntMax);
    b = std::min(b, kIntMax);
    t.b = (double)b;
    t.s = (double)s;
    ZCBLIMITS lim{};
    if (int rc = xcblimits(&lim)) {
        xrcmsg(0, rc);
        if (rc < 0) {
            putOut(r, 0, 0);
            return rc;
        }
    }
    // A page file brings four limits of its own; superopt keeps the host's value, and choices 0
    // and -3 work from it.
    if (const VQPFILE* f = r->pagefile) {
        lim.minsup = f->minpage;
        lim.maxsup = f->maxpage;
        lim.minopt = f->minopt;
        lim.maxopt = f->maxopt;
    }
    t.lim = lim;
    int64_t rec = r->reclen >= 1 ? r->reclen : lim.minsup;
    t.rec = rec;
    // A record has to fit in one buffer. Past this check, rounding maxsup down to a multiple of
    // rec gives at least rec.
    if (rec > lim.maxsup) {
        xlogf("%1zThe record length for the utility file, %li bytes or %g KB, exceeds  the maximum buffer size, %li "
              "bytes or %g KB, supported by your computer.",
              (long)rec, kb((double)rec), (long)lim.maxsup, kb((double)lim.maxsup));
        putOut(r, 0, 0);
        return ZUF_EBADSIZE;
    }
    int32_t choice = r->sizechoice;
    // Values 1 to 4 are a choice, not bytes: they override sizechoice, and s = 0 sends the code
    // into the switch below.
    if (r->bufsize >= 1 && r->bufsize <= 4) {
        choice = r->bufsize;
        s = 0;
    }
    int64_t size = s;
    // A size given in bytes is not rounded. A chosen one becomes a multiple of the record: with
    // rec 1000, a minopt of 4096 goes up to 5000 and a maxopt of 65536 goes down to 65000.
    if (size <= 0) {
        switch (choice) {
        case 1: size = roundUp(lim.minsup, rec); break;
        case 2: case -1: size = roundUp(lim.minopt, rec); break;
        case 3: case -2: size = roundDown(lim.maxopt, rec); break;
        case 4: size = roundDown(lim.maxsup, rec); break;
        case 0: case -3: size = roundDown(lim.superopt, rec); break;
        default:
            xlogf("Invalid value %i for which buffer size in zufopts.", (int)choice);
            size = roundDown(lim.superopt, rec);
            break;
        }
    }
    size = std::max(size, rec);
    t.rounded = size;
    const int32_t need = std::max(r->nbufneed, 1);
    t.need = need;
    // The count is at least 1 through need, which keeps the division by n below valid.
    int64_t n = std::max<int64_t>(need, b);
    t.tentn = n;
    int64_t avail = 0;
    xmemavail(&avail);
    const double mem = std::floor((double)avail * 1024.0 / t.divisor);
    t.mem = mem;
    // The count is cut before the size. With mem 1000000, 10 buffers of 300000 and need 1, n
    // becomes 3 and size 333333; with need 5, n stays at 5 and size falls to 200000. The record
    // length and minsup outrank the memory share.
    if (mem < (double)n * (double)size) {
        n = (int64_t)(mem / (double)size);
        if (n <= need) n = need;
        size = (int64_t)std::floor(mem / (double)n);
        size = std::max({size, rec, lim.minsup});
    }
    t.updn = n;
    t.updsize = size;
    r->parm.flags = 0x1000000;
    r->parm.mode = 3;
    r->parm.nbuf = (int32_t)std::min(n, kIntMax);
    r->parm.bufsize = (int32_t)std::min(size, kIntMax);
    int rc = xcbparm(&r->parm);
    if (rc != 0) xrcmsg(0, rc);
    if (rc >= 0) {
        // The block is read back because the host may have changed its numbers, so they are
        // checked again against the record and the need.
        size = r->parm.bufsize;
        n = r->parm.nbuf;
        r->parm.mode += 4;
        if (size < rec) {
            xlogf("%1zThe buffer size for the utility file, %li bytes or %li KB, is less than the record length, %li "
                  "bytes or %li KB.",
                  (long)size, (long)(size / 1024), (long)rec, (long)(rec / 1024));
            size = 0;
            rc = ZUF_EBADSIZE;
        } else if (n < need) {
            xlogf("%1zThe number of buffers for the utility file, %i, is less than the number required, %i.", (int)n,
                  (int)need);
            n = 0;
            rc = ZUF_EBADSIZE;
        }
    } else {
        size = n = 0;
    }
    putOut(r, size, n);
    // The trace is also written when the host's numbers were rejected, but not after the early
    // returns above.
    if (r->notelevel > 1 || zdbgopt("zcbopen") >= 2) writeTrace(t, n, size);
    return rc;
}

void* zufopts(ZUFOPT* r) {
    int rc = zufsize(r);
    if (rc != 0) xrcmsg(0, rc);
    if (rc < 0) return nullptr;
    void* file = nullptr;
    // Both ways of opening end in these two variables: xcbopen can change size through its
    // pointer, while the block is read back after xcbopn2.
    int size = r->parm.bufsize, n = r->parm.nbuf;
    if (zdbgopt("zcbold")) {
        xlogf("%3zUsing old utility file functions (xcbopen instead of xcbopn2).");
        rc = xcbopen(&size, n, &file);
    } else {
        if (zdbgopt("zcbopen")) xlogf("%3zUsing new utility file functions (xcbopn2).");
        rc = xcbopn2(&file, &r->parm);
        size = r->parm.bufsize;
        n = r->parm.nbuf;
    }
    if (rc != 0) {
        xrcmsg(0, rc);
        if (rc < 0) {
            putOut(r, 0, 0);
            return nullptr;
        }
    }
    putOut(r, size, n);
    if (r->notelevel != 0 || zdbgopt("zcbopen"))
        xlogf("%3z%mActual utility file buffer size    %li bytes or %g KB%-2nActual number of buffers           %i",
              (long)size, kb((double)size), n);
    return file;
}
