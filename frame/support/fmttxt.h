// A variable's format text as 16-bit text, and output-variable marking around the host's
// variable copy.
#pragma once

#include <cstdint>

#include "zav/calls.h"

// The output record of zfmttxt.
struct ZFMTOUT {
    int64_t len;          // 0: length written, in 16-bit units
    int64_t cap;          // 8: capacity of buf, in 16-bit units
    char16_t* buf;        // 16: the 16-bit buffer
    uint8_t found;        // 24: 1 when the host's format look-up knew the format
    uint8_t note;         // 25: set by the caller: write a note naming the format
    uint8_t pad_[2];
    int32_t width;        // 28: the format width used
};
static_assert(offsetof(ZFMTOUT, found) == 24 && offsetof(ZFMTOUT, note) == 25);
static_assert(offsetof(ZFMTOUT, width) == 28 && sizeof(ZFMTOUT) == 32);

// The format text of a variable ("COMMA10.2", "BEST12.", "$8.") into the record. 0, or 1 when
// the text does not fit the record or cannot be made 16-bit (only the width is then set).
int zfmttxt(const ZVARDESC* desc, ZFMTOUT* out);

// Add variables of an input data set to a put request (xvflags with the same arguments); when
// the input data set reports information code 128, each listed variable (the absolute value of
// each number, or every variable when the list is null) carries descriptor flag 0x400 for the
// duration of the call. The result of xvflags.
int zoutvflg(ZPUTREQ* put, ZDATASET* in, const int* list, int count, int flags);
