// The in-database client's part in a KORVA step: whether the training data's passes could run
// in the database of its TERADATA library.
#pragma once

struct ZSTATE;

// Run the usability check on the training data set of a TERADATA library and say the outcome
// in notes (the reasons when the database is not used). The passes run in the procedure either
// way: 0 always.
int zindbset(ZSTATE* st);
