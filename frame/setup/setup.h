// Set-up of a KORVA step: statement parsing and options, the model and design set-up, the target,
// the data sources, and the per-BY-group set-up with its least-squares training pass.
#pragma once

#include <cstdint>

struct ZDATASET;
struct ZDATASRC;
struct ZDESCTX;
struct ZGETREQ;
struct ZROLE;
struct ZSTATE;
struct ZSTMT;

// The INEST= reader: the data set, its get request and the buffers it reads into.
struct ZINEST {
    ZDATASET* ds;          // the INEST= data set
    ZGETREQ* get;          // get request of _TYPE_ and the parameters (declared by zdesign)
    char type[8];          // the _TYPE_ value of the current observation
    double* values;        // one double per parameter
};

// A counted effect name (effnames entry): room, length, text.
struct ZEFFNAME {
    uint16_t room;         // 32
    uint16_t len;          // length of the name
    uint32_t pad_;
    const char* text;      // the model effect's name
};
static_assert(sizeof(ZEFFNAME) == 16);

// The step's set-up: pools, statements and options, utility members, work blocks, templates and
// the model and design set-up. 0, or 1 when the step must stop.
int zsetup(ZSTATE* st);
// The statements: the parser, the output manager, the clean-up callback, the PROC and MODEL
// options, CODE, SCORE, DECISION, REMOTE and PERFORMANCE. 0 or 1.
int zparse(ZSTATE* st);
// The PROC, MODEL, CLASS, FREQ and BY options of the procedure statement's node. 0, or 1 when the
// target is also an input (rc at least 2000); other failures end the step.
int zprocopt(ZSTATE* st, const ZSTMT* node);
// The model and design set-up. 0, or 1 after its messages.
int zdesign(ZSTATE* st);
// Open a data source against the design: mode 1 TESTDATA=, 2 VALIDATA=, 3 a SCORE data set
// (with its role record). Fills its variable list and frequency flag; 0, or 1 after messages.
int zdsopen(ZSTATE* st, ZDESCTX* x, ZROLE* role, ZDATASRC* src, int mode);
// The target and response set-up. 0; 1 when the fitting set-up failed or the class target has no
// catalog entry; 1008 when the target has no level.
int ztarget(ZSTATE* st);
// The BY group's set-up and its training pass. 0, or a return code (112 no usable observation,
// 116 no group pool, 1 in-database failure, the likelihood pass's result).
int zrunsetup(ZSTATE* st);
// Threads and utility files off for the rest of the step, with a note.
void zthroff(ZSTATE* st);
// The selection state of a BY group: status strings and counters.
void zselinit(ZSTATE* st);
// Read one SCORE statement into a role record chained to the state, or drop the statement with
// its message (rc at least 112). A data set that cannot serve its role ends the step (1012, 3000).
void zscorest(ZSTATE* st, const ZSTMT* node);
// The DECISION statement into the procedure state's decision record; a failure ends the step.
void zdecstmt(ZSTATE* st, const ZSTMT* node);
// A decision criterion of CHOOSE= without decisions ends the step; a selection without CHOOSE=
// and with two or more decisions chooses by VDECDATA with VALIDATA=, else by TDECDATA.
void zdecchoose(ZSTATE* st);
// The cost variables of the DECISION statement: ndecvar, and one response entry each behind the
// counted responses (the training data's descriptor, or one of ours for a name it lacks).
void zdeccostvars(ZSTATE* st);
// The cost variables against the training data, when the step needs their values there
// (TDECDATA, XDECDATA, OUTEST= or a selection): message 812 for the first one missing; 1 then.
int zdeccostcheck(ZSTATE* st);
// The decision data read once the target is known: 0, or 1 when the step must stop.
int zdecmodel(ZSTATE* st);
// The address of the member name inside a host data-set record (messages name data sets by it).
const char* zdsname(const ZDATASET* ds);
// Two data sets are the same when their member names are equal case-blind (trailing blanks
// ignored) and their librefs are equal byte for byte.
bool zdssame(const ZDATASET* a, const ZDATASET* b);
// The NLOPTIONS statement: read by the optimizer bridge into the step's options record, which
// replaces the bridge's own (675, 843 and nothing else for a model without the bridge; 675, 836
// and completion code 3000 for options the bridge refuses).
void znloptions(ZSTATE* st, const ZSTMT* node);
// The optimizer bridge's heading and iteration-line callbacks, and the procedure's line buffer
// for its print record (a bridge that is not loaded is left alone).
struct ZOPTBR;
int zoptmsgcb(ZOPTBR* br);
int zoptprtcb(ZOPTBR* br);
void zoptlines(ZSTATE* st);
// The REMOTE statement: its node goes to the bridge's print record (each iteration's status
// line then goes to the log).
void zremote(ZSTATE* st, const ZSTMT* node);
// The target levels of a BY group after its training pass (class targets): the notes of empty
// levels and of a degenerate target, the target-level status of the work record (0 normal, 1
// empty levels left out, 2 a single level, 3 one level used, 4 no usable observation: shares
// from the catalog) with the start values of a degenerate group, whose selection is turned off
// (514-516), and, for a binary target, the note naming the event level.
void zlevelstate(ZSTATE* st);
// The step's selection settings: kept once set-up has read them, restored as each BY group starts.
void zselkeep(ZSTATE* st);
void zselrestore(ZSTATE* st);
// One step of forward entry or backward removal: 0 when an effect entered or left, nonzero when
// the selection cannot go on.
int zselfwd(ZSTATE* st);
int zselback(ZSTATE* st);
// The final model of a selection.
void zselfinal(ZSTATE* st);
