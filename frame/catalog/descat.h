// The catalog a design without TIRNCAT= describes: one class entry per class variable of the
// design, made from the levels the levelization counted, so that the writers that describe a
// class variable by its catalog entry (scoring code, PMML, the unformatted target values of OUT=)
// serve a step without a catalog alike. Its entries differ from PROC TIRN's in one respect: their
// keys are the level texts as the design matches them, which keep their case; the entry says so
// (zqmkeepcase).
#pragma once

#include <cstdint>

struct ZQMARENA;
struct ZQMCLSENT;
struct ZSTATE;

// The step's catalog entries for the writers: the TIRNCAT= catalog, or the one made from the
// design (once per step, from the step's work pool). Null without either (a state without a
// design) or when memory ran out (completion code 1016).
const ZQMARENA* zdescat(ZSTATE* st);

// The entry of class variable i (null when the catalog lacks it) and the stored level of its
// design level u (-1 when none).
const ZQMCLSENT* zdesclsent(ZSTATE* st, int32_t i);
int32_t zdesstored(const ZSTATE* st, int32_t i, int32_t u);
