// The WHERE clause of a data set as one parenthesised text, for the SQL that the push-down
// extensions append as a further condition: whatever the clause holds (an OR included), it
// cannot loosen the condition it is joined to.
#include <cstring>

#include "indb/zsqluse.h"

// The WHERE text of a data set.
int zwhere(ZDATASET* ds, ZWHERETXT* out) {
    out->len = out->len2 = 0;
    out->text = nullptr;
    ZWHERESQL w{};
    const int st = ds ? xoinfo(ds, ZOI_WHERESQL, &w) : -1;
    if (st < 0) {
        if (ds) xrcmsg(0, st);
        return 1012;
    }
    if (w.len == 0) return 0;
    const int64_t total = w.len + 2;
    if (total > 65535) return 9999;
    auto* t = static_cast<char*>(xmalloc(zav_host->galloc, (size_t)total + 1, 0x2004));
    if (!t) {
        xerrset(0);
        return 1016;
    }
    w.buf = t + 1;
    w.cap = w.len;
    if (xoinfo(ds, ZOI_WHERESQL, &w) != 0) {
        xmfree(zav_host->galloc, t, -1, 0);
        return 1012;
    }
    t[0] = '(';
    t[total - 1] = ')';
    t[total] = 0;
    out->len = out->len2 = (uint16_t)total;
    out->text = t;
    return 0;
}
