/*
 * Turns the codes of failing calls into error lines of the log and statuses into the text shown in
 * the tables; no code is changed on the way.
 */
#include "binning/morven_report.h"

#include "binning/morven_ctx.h"
#include "zav/calls.h"

void morVen_ReportRC(int code, const char* routine) {
    // The constant does not fit a positive 32-bit int; the cast makes it -2143305726, the form in
    // which an int code carries it.
    if (code == 1 || code == (int)0x803FC002)
        xlogf("%1zMORVEN failed in %s with return code = %s", routine, "VANTOR_RC_NOMEM");
    else if (code == 3) xlogf("%1zMORVEN failed in %s with return code = %s", routine, "VANTOR_RC_ERROR");
    else xlogf("%1zMORVEN failed in %s with unknown return code = %d", routine, code);
}

int morVen_Reported(int code, const char* routine) {
    morVen_ReportRC(code, routine);
    return code;
}

int morVen_KalderaRC(int code, const char* call) {
    if (code == KLDR_NOMEM) morVen_Log("%1zMORVEN failed in %s with return code = %s", call, "VQ_NOMEM");
    else morVen_Log("%1zMORVEN failed in %s with unknown return code = %ld", call, (long)code);
    return code;
}

const char* morVen_StatusText(int32_t status) {
    switch (status) {
    case MORVEN_OPTIMAL: return "OPTIMAL";
    case MORVEN_INFEASIBLE: return "INFEASIBLE";
    case MORVEN_NOTIME: return "NO TIME";
    // Takes MORVEN_ERROR and any unknown value, as morVen_Summary does when it counts.
    default: return "ERROR";
    }
}
