/*
 * Builds two output tables from the state of a finished step: the performance settings as
 * label-value rows, and the time spent in each section of the work. Both send requests to the
 * output manager, but in different ways. The settings table is created by one request that hands
 * back its object, and each row is then a request of its own. The timing table binds its columns
 * to local variables, and a row is sent by changing these and calling the row routine.
 */
#include "results/perftables.h"

#include <cstring>

#include "results/tabreq.h"
#include "results/tabtemplates.h"

namespace {

constexpr int kSet = 675;

// One label-value row of a factoid table; the value item is given (its key is set here).
void factrow(ZOUTOBJ* t, int label, OUTITEM value) {
    value.key = OUTK_VALUE;
    OUTITEM it[2] = {outTextObj(OUTK_LABEL, xtmsg(kSet, label)), value};
    ztreqsend(t, OUTREQ_FACTROW, 2, it);
}

OUTITEM textValue(int number) { return outTextObj(OUTK_VALUE, xtmsg(kSet, number)); }

}  // namespace

void ztabperf(ZTABSTATE* st) {
    OUTITEM it[8] = {outText(OUTK_SYSTEM, "ulk"),
                     outText(OUTK_KIND, "factoid"),
                     outReceive(OUTK_RECEIVE),
                     outTextObj(OUTK_PATH, xtlit("Common.Factoid", -1)),
                     outInt(OUTK_POSITION, -1),
                     outTextObj(OUTK_NAME, xtlit("PerfSettings", -1)),
                     outTextObj(OUTK_CONTENTS, xtmsg(kSet, 960)),
                     outTextObj(OUTK_LABEL, xtmsg(kSet, 960))};
    ztreqsend(st->outmgr, OUTREQ_CREATE, 8, it);
    // The create request fills the receiving item, so the object can be read from it only after
    // the send.
    auto* t = static_cast<ZOUTOBJ*>(it[2].v.p);
    factrow(t, 961, textValue(st->thrdon ? 962 : 963));
    // Thread and processor counts get separate rows when they differ; when equal, a single row
    // stands for both.
    if (st->nthreads != st->hostcpus) {
        factrow(t, 976, outInt(OUTK_VALUE, st->nthreads));
        factrow(t, 977, outInt(OUTK_VALUE, st->hostcpus));
    } else {
        factrow(t, 964, outInt(OUTK_VALUE, st->nthreads));
    }
    factrow(t, 965, textValue(st->ufuse ? 966 : 967));
    // The requested count appears only when one was given and it differs from the count used,
    // which follows in its own row.
    if (st->ufuse && st->ufreqn >= 1 && st->ufreqn != st->ufused) factrow(t, 969, outInt(OUTK_VALUE, st->ufreqn));
    if (st->ufuse) factrow(t, 968, outInt(OUTK_VALUE, st->ufused));
    if (st->perfalldet && st->threaded) {
        factrow(t, 970, textValue(st->ufsparse ? 971 : 972));
        // Whole kilobytes, rounded down: 2047 bytes show as 1.
        int32_t kb = st->ufbufsize ? (int32_t)(st->ufbufsize[0] / 1024) : 0;
        factrow(t, 973, outInt(OUTK_VALUE, kb));
        if (st->ubufsize >= 1 && st->ubufsize != (st->ufbufsize ? st->ufbufsize[0] : 0))
            factrow(t, 974, outInt(OUTK_VALUE, st->ubufsize / 1024));
        factrow(t, 975, outInt(OUTK_VALUE, st->ubufno));
        factrow(t, 984, outInt(OUTK_VALUE, st->obscutoff));
        factrow(t, 985, outInt(OUTK_VALUE, st->parmscutoff));
    }
    ztreqsend(t, OUTREQ_ROWSEND, 0, nullptr);
    // The table's own end routine delivers it; its result is not looked at.
    if (t) zoutend(t);
}

void ztiming(ZTABSTATE* st) {
    char section[25];
    int32_t threads = 0;
    double secs = 0;
    ZOUTOBJ* t = ztreqnew(st->outmgr, "ScalableTiming", xtmsg(kSet, 979));
    ztreqcol(t, ZTC_CHARS, xtlit("CodeSection", -1), nullptr, (int32_t)sizeof section, section, nullptr);
    ztreqcol(t, ZTC_INT, xtlit("Threads", -1), nullptr, 0, &threads, nullptr);
    ztreqcol(t, ZTC_DOUBLE, xtlit("time", -1), nullptr, 0, &secs, nullptr);
    ztreqcolsend(t);
    OUTITEM it[3] = {outReceive(OUTK_OBJECT), outObject(OUTK_TABLE, t),
                     outTextObj(OUTK_PATH, xtlit("PELTO.KORVA.ScalableTiming", -1))};
    ztreqsend(st->outmgr, OUTREQ_TEMPLATE, 3, it);
    auto* handle = static_cast<ZOUTOBJ*>(it[0].v.p);
    double total = 0;
    auto row = [&](int label, int32_t n, double s) {
        // The buffer is shared by all rows, so it is blanked first to keep the tail of a longer
        // label out of a shorter one.
        std::memset(section, ' ', sizeof section);
        xttext(xtmsg(kSet, label), section, (int)sizeof section, 1);
        threads = n;
        secs = s;
        total += s;
        ztreqrow(t);
    };
    // The set-up's levelization pass (no catalog) ran before the step's clock started.
    if (st->levsecs > 0) row(987, st->levthreads, st->levsecs);
    // Time up to here lies outside the step's clock and must not be taken off the elapsed time
    // below.
    const double setup = total;
    // The training read: on the block path's threads, or on the calling thread (0).
    if (st->blkthreads > 0 || st->blksecs > 0) row(986, st->blkthreads, st->blksecs);
    if (st->ufuse) row(980, st->ufused, st->ufsecs);
    if (st->threaded) row(981, st->fitthreads, st->objsecs);
    if (st->swpsecs != 0) row(982, st->fitthreads, st->swpsecs);
    // The rest of the elapsed time. With 2 seconds of levelization, 3 of reading, 4 of fitting and
    // 10 elapsed, total is 9 and setup 2, which leaves 10 - 7 = 3. The argument is worked out
    // before row adds it to total.
    row(983, 0, xtime() - st->stepstart - (total - setup));
    ztreqsend(t, OUTREQ_ROWSEND, 0, nullptr);
    OUTITEM out = outObject(OUTK_OBJECT, handle);
    ztreqsend(st->outmgr, OUTREQ_OUTPUT, 1, &out);
}
