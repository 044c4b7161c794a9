// Messages of the MORVEN procedure for failing calls.
#pragma once

// Report a host call that failed: code 1 or 0x803FC002 as "VANTOR_RC_NOMEM", 3 as
// "VANTOR_RC_ERROR", any other code as an unknown return code.
void morVen_ReportRC(int code, const char* routine);

// morVen_ReportRC, then the code back (for "return morVen_Reported(rc, name);").
int morVen_Reported(int code, const char* routine);

// Report a KALDERA call that failed (0x803FC002 as "VQ_NOMEM", any other code as an unknown
// return code); the code back.
int morVen_KalderaRC(int code, const char* call);
