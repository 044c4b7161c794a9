// Buffer sizing of the procedure's utility files: one rule for the plain utility file of blocks
// (zufopts, which opens it) and for the per-thread page files (zufsize, whose page file brings
// its own limits). The size and count come from UBUFSIZE= and UBUFNO= (or the system options of
// those names), the record length, the host's buffer limits and the memory available.
#pragma once

#include <cstdint>

#include "zav/rt_cat.h"

struct VQPFILE;
struct ZSTATE;

// The sizing request (zero-filled by the caller).
struct ZUFOPT {
    VQPFILE* pagefile;     // the page file whose limits replace the host's; null: a utility file
    double memdiv;         // share of the memory available this file may take (memory / memdiv);
                           //   0 or less: 2
    int32_t reclen;        // bytes of one record; below 1: the minimum supported buffer size
    int32_t bufsize;       // UBUFSIZE= in bytes; 0: system option 4417; 1 to 4: a size choice
    int32_t nbuf;          // UBUFNO=; 0: system option 4416
    int32_t nbufneed;      // buffers needed at least; below 1: 1
    int32_t sizechoice;    // with no size given: 0 or -3 super optimal, 1 minimum supported,
                           //   2 or -1 minimum optimal, 3 or -2 maximum optimal, 4 maximum supported
    int32_t notelevel;     // 0 silent, 1 note the sizes, 2 and above also the sizing trace
    int32_t* bufsizeout;   // receives the buffer size chosen (0 after an error)
    int32_t* nbufout;      // receives the number of buffers chosen (0 after an error)
    ZCBPARM parm;          // the host's parameter block (flags 0x1000000, mode 3 (+4 once the
                           //   host accepted it), buffers, buffer size)
};

// The status of the procedure's own sizing checks.
constexpr int ZUF_EBADSIZE = (int)0x80000803;

// A request for records of reclen bytes from the step's settings: UBUFSIZE= and UBUFNO=
// (BUFSIZE=, BUFNO=), the minimum optimal size with XCBMINOPT, the notes of PERFORMANCE DETAILS
// (1) and ALLDETAILS (2); the size and count chosen go to *size and *count.
ZUFOPT zufrequest(const ZSTATE* st, int32_t reclen, int32_t* size, int32_t* count);

// Size a request: 0, a positive host status (reported, accepted) or a negative status
// (ZUF_EBADSIZE for the procedure's own checks, each with its error line).
int zufsize(ZUFOPT* req);

// Size a request and open the utility file of blocks it describes; null when the sizing or the
// open failed (reported).
void* zufopts(ZUFOPT* req);
