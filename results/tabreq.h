// Requests of the result tables: make a table and its columns, open it under a template path,
// send rows, end and output it, and notes. Every request goes through zudispatch; a negative
// status is reported through zrcchk (completion code 120) and the caller goes on.
#pragma once

#include <cstdint>

#include "zav/calls.h"

// Send a request; its status (a negative one has been reported).
int32_t ztreqsend(ZOUTOBJ* obj, int32_t code, int32_t n, OUTITEM* items);

// A new data table on the manager: CREATE with "ulk", "data", the name and the label.
// Null when the request was refused.
ZOUTOBJ* ztreqnew(ZOUTOBJ* mgr, const char* name, ZTEXTOBJ* label);

// One column: value type (1, 3, 5 or 6), name, label (null: none), width (character columns),
// the bound cell, generic name (null: none), and for a character column whose cell may hold a
// text cut to its width, the address of a pointer to the row's full text (null: none).
void ztreqcol(ZOUTOBJ* tab, int32_t type, ZTEXTOBJ* name, ZTEXTOBJ* label, int32_t width, void* cell,
              ZTEXTOBJ* generic, const char* const* full = nullptr);

// A double column whose bound cell holds a value as the listing shows it (ExpEst capped at 999)
// and fullcell the value itself, which the JSON carries.
void ztreqcolfull(ZOUTOBJ* tab, ZTEXTOBJ* name, ZTEXTOBJ* label, double* cell, const double* fullcell);

// The columns are complete.
void ztreqcolsend(ZOUTOBJ* tab);

// Open the table under a template path, optionally with one dynamic (name, value item with key
// 287); the output handle, or null when refused.
ZOUTOBJ* ztreqopen(ZOUTOBJ* mgr, ZOUTOBJ* tab, const char* path, ZTEXTOBJ* dynamic = nullptr,
                   const OUTITEM* value = nullptr);

// One row (the bound cells are read now).
void ztreqrow(ZOUTOBJ* tab);

// Rows end (item 291 = 1) and output through the manager.
void ztreqend(ZOUTOBJ* mgr, ZOUTOBJ* tab, ZOUTOBJ* handle);

// A note: lines of space before it (371), justification 'l' or 'c' (273), its text (577).
void ztreqnote(ZOUTOBJ* mgr, int32_t space, char justify, ZTEXTOBJ* text);
