// The step's CODE records: one per CODE statement, in statement order, and the writing of their
// code once a BY group's final model is fixed.
#pragma once

struct ZSTATE;
struct ZSTMT;

// Read one CODE statement into a new record at the end of the step's list; a statement whose
// options conflict is dropped and its code becomes the step's completion code.
void zcodestmt(ZSTATE* st, const ZSTMT* stmt);
// Write the code of every CODE record for the final model; the greatest result is kept as the
// step's return code. 0 or that result.
int zcodeall(ZSTATE* st);
// Release what the CODE records keep across BY groups (the step's clean-up).
void zcodefree(ZSTATE* st);
