// The standardisation dispatcher: one request to the estimator of its method.
#include "codegen/stdize.h"
#include "numeric/missing.h"
#include "zav/calls.h"

// Sets location and scale to missing before handing the request to an estimator, so one that
// returns early without a result leaves them missing. zsdzmest depends on this to notice a failed
// start. NONE is answered here with 0 and 1, which changes no value.
int zsdzmeth(ZSDZREQ* r) {
    r->loc = r->scale = ZMISSING;
    switch (r->method) {
    case ZSDZ_NONE:
        r->loc = 0;
        r->scale = 1;
        return 0;
    case ZSDZ_MEAN:
    case ZSDZ_SUM:
    case ZSDZ_USTD:
    case ZSDZ_STD:
        return zsdzmom(r);
    case ZSDZ_MEDIAN:
    case ZSDZ_RANGE:
    case ZSDZ_MIDRANGE:
    case ZSDZ_MAXABS:
    case ZSDZ_IQR:
    case ZSDZ_MAD:
        return zsdzorder(r);
    case ZSDZ_EUCLEN:
        return zsdzeuc(r);
    case ZSDZ_ABW:
    case ZSDZ_AHUBER:
    case ZSDZ_AWAVE:
        return zsdzmest(r);
    case ZSDZ_AGK:
    case ZSDZ_SPACING:
        return zsdzspace(r);
    case ZSDZ_LEASTP:
        return zsdzlp(r);
    default:
        xbug("Undefined standardization method detected.");
        return 2000;
    }
}
