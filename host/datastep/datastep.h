// The host's DATA step: DATA out; SET in; statements (or %INCLUDE 'file';) RUN;
//
// It runs the scoring code that procedures generate (and small steps written by hand): the
// statements, functions and formats listed in docs/datastep.md, the normalisation macros
// %QMNORMCP and %QMNORMIP, and the macro variable QMNORLEN they read. A step is read and
// compiled whole before it runs; an error names its line and column and ends the step (3000 for
// a statement that is refused, 1008 for a data set that cannot be read, 1012 for a failure while
// it runs), and a step that does not end cleanly leaves its outputs as they were.
#pragma once

namespace zavh::datastep {

// The value QMNORLEN has unless a program sets it: the longest normalised text.
constexpr const char* kNormLengthDefault = "32767";

// Install the DATA step in the program runner and define QMNORLEN (once, from hostInit).
void installDataStep();

// Run the DATA step whose text is the running step's source.
void runDataStep();

}  // namespace zavh::datastep
