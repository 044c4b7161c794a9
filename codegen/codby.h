// BY groups in the scoring code: the code of each BY group's model is one section of the
// program, run only for observations of that group. A section starts with a test of the BY
// values that jumps past it for any other observation; its working arrays and labels take the
// group's number after the name prefix, so the sections of one program never clash.
#pragma once

#include <string>

struct ZSTATE;
struct ZCOD;

// The text of the current BY group of the step, for the code: the condition that holds for its
// observations ("race = 1 and sex = 'F'") and a comment text ("race=1 sex=F"). false when the
// step has no BY variables or the group's values cannot be read.
bool zcodbyvals(ZSTATE* st, std::string* cond, std::string* shown);

// Start the section of the current BY group on the open record: the comment, the test that skips
// the section, and the group's name prefix (kept in *saved until zcodbyend). Nothing without BY
// variables, and in PMML mode (a document holds one model: zcodbydoc); false then.
bool zcodbybegin(ZSTATE* st, ZCOD* c, char saved[16]);
// End the section: the label the test jumps to, and the record's own prefix back.
void zcodbyend(ZCOD* c, const char saved[16]);

// After the PMML document of the current BY group was written (written) or not: a document
// written over one of an earlier group warns that it replaces that group's, and one not
// written notes which group's document the destination keeps. 4 (ZCOD_WARNED) when a document
// was replaced, else 0; nothing without BY variables or in text mode.
int zcodbydoc(ZSTATE* st, ZCOD* c, bool written);
