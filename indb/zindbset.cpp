// The in-database client's part in a KORVA step.
#include "indb/zindbset.h"

#include "frame/state/zstate.h"
#include "indb/zsqluse.h"

// The usability check of the training data set.
int zindbset(ZSTATE* st) {
    if (!st || !st->train) return 0;
    ZSQLUSE u{};
    u.ds = st->train;
    u.funclist = st->linear ? ZSQL_FUNCS_OLS : ZSQL_FUNCS_KORVA;
    const int use = zsqluse1(&u, 2);
    if (use) {
        xlogf("%3z INDB: %s can be processed in the database; this release runs the data passes in the procedure.",
              u.display);
    } else if (u.why.count > 0) {
        xlogf("%3z INDB: %s is not processed in the database, for these reasons:", u.display);
        zsqlwhylog(&u.why);
    }
    zsqlwhyfree(&u.why);
    if (u.pool) poolDestroy(u.pool);
    return 0;
}
