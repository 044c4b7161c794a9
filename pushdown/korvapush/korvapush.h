// korvapush's routines: the slots of its push-down object and what they share.
#pragma once

#include <cstdint>

#include "pushdown/korvapush/korpush.h"

// The extension's create slot (13): a new object for the connection record, or null.
KORPUSHOBJ* korvapushnew(void** ext, ZSQLCONN* conn);
// The object's slots (0 success, 1 failure).
int korvapushprep(KORPUSHOBJ* obj);
int korvapushcount(KORPUSHOBJ* obj);
int korvapushf(KORPUSHOBJ* obj);
int korvapushfg(KORPUSHOBJ* obj);
int korvapushfgh(KORPUSHOBJ* obj);
int korvapushfree(KORPUSHOBJ* obj);

// Inside: the feed of the blob, the upload of an evaluation's blob into zav_korInfo.
int korvapushfeed(int64_t token, void* ctx, const void** data, int64_t* length);
int korvapushsend(KORPUSHOBJ* obj, bool create);
