// The BY variables in the output data sets of a BY-group step: their columns come first in
// OUTEST=, OUTFIT=, OUTTERMS= and OUT=, bound to cells that hold the values of the current BY
// group (the group whose model wrote the row).
#pragma once

#include <cstdint>
#include <span>

struct ZBYITEM;
struct ZDATASET;
struct ZPUTREQ;
struct ZSTATE;
struct ZVARDESC;

// The BY variables of the step and the values of the current group.
struct ZOUTBY {
    int32_t n;             // BY variables (0: the step has none)
    int32_t width;         // bytes of cells
    ZVARDESC** vars;       // their descriptors in the training data, in BY order
    int32_t* off;          // per variable the offset of its cell in cells
    char* cells;           // the current group's values: a double per number, the length of a text
    uint8_t valid;         // 1 once a group's values are in cells (zoutbygroup)
    uint8_t pad_[7];
};

// The BY items of the running step (the procedure statement's first slot); empty without BY.
std::span<ZBYITEM> zbyitems();

// The step's BY record, made on first use from the training data's BY variables (its n is 0
// when the step has none).
ZOUTBY* zoutby(ZSTATE* st);

// Read the values of the current BY group (its first observation) into the cells: at the start
// of each group, before the group's rows are written; false when there is no group or no BY.
bool zoutbygroup(ZSTATE* st);

// Declare the BY columns in a put request, in BY order, bound to the cells: name, type, length,
// label and format of the training variables. Nothing without BY variables. skip (optional)
// gets the BY variables' numbers in data set in (0 when in lacks a variable): a caller that
// carries in's variables into the same request leaves those out.
void zoutbycols(ZSTATE* st, ZPUTREQ* put, ZDATASET* in = nullptr, int32_t* skip = nullptr);
