// A test switch of the levelization (not for production use): named fault points that make a
// step of the threaded levelize pass or cell count fail as the real failure would, so that every
// fall-back can be tested. Syntax of a list: host/ext/support/faults.h, library "korvamod"; the
// environment variable ZAV_TEST_FAULTS is read once per process, zlvfaults replaces the list.
//
//   korvamod.lvthread    starting a levelize thread fails (=N: the N-th thread started)
//   korvamod.lvbuffer    the record buffers of the levelize threads cannot be had
//   korvamod.lvindex     a levelize thread's raw-value index cannot grow for a new raw value
//   korvamod.lvnotify    a levelize thread is stopped by a notification of its task (number 3)
//                        at the N-th record it takes
//   korvamod.lvmerge     a block the merge of the threads' raw values and levels needs cannot be had
//   korvamod.cellthread  starting a cell-count thread fails
//   korvamod.cellnodes   a cell-count thread cannot get a block of cell nodes
//   korvamod.cellmerge   a key node the merge of the threads' cells needs cannot be had
#pragma once

// Replace the list; 0, or -1 (list unchanged) when an entry of this library is malformed.
int zlvfaults(const char* spec);
// Count a call at the point; true when this call is to fail.
bool zlvfault(const char* point);
