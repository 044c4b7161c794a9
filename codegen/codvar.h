// The coding of one input variable in scoring code: completing its record (zipcheck), building
// its level codes (zipenc), and the entry zcodvar that hands it to the class-input writer
// (zcodlook) or the interval-input writer (zcodmisc).
#pragma once

#include <cstdint>
#include <string_view>

#include "codegen/zipvar.h"

struct ZCOD;
struct ZQMARENA;
struct ZALLOC;

// Flag word of the coding writers.
constexpr uint32_t ZCOD_WARN = 0x1;       // missing: warning letter M; unrecognised: U
constexpr uint32_t ZCOD_BAD = 0x2;        // OMITCASE marks the observation with _QM_BAD = 1
constexpr uint32_t ZCOD_OWNFIND = 0x4;    // one found-flag per input
constexpr uint32_t ZCOD_DELETE = 0x8;     // "delete;" instead of the codes
constexpr uint32_t ZCOD_COUNT = 0x10;     // "_qm_miss + 1;"
constexpr uint32_t ZCOD_FROM = 0x20;      // normalised value into the from variable (target)

// Complete the codes and counts of a record: 0, 4 or 2000.
int zipcheck(ZIPVAR* zv);
// Build the level codes of a class input into zv->value from pool: 0 or 1016.
int zipenc(ZIPVAR* zv, ZALLOC* pool);
// Write the code of one input: the writer's status; above 4 the code line "ABORT; ...".
int zcodvar(ZCOD* code, ZIPVAR* zv, const ZQMARENA* arena, uint32_t flags);
// The class-input writer (encodings 0 and 3 to 12).
int zcodlook(ZCOD* code, ZIPVAR* zv, const ZQMARENA* arena, uint32_t flags);
// The interval-input writer (encodings 1 and 2).
int zcodmisc(ZCOD* code, ZIPVAR* zv, const ZQMARENA* arena, uint32_t flags);
// Write the formatting and normalisation of a class variable's value into the variable named
// name (or "_qm<w>" when name is empty).
void zcodnorm(ZCOD* code, const void* cls, const char* name, int len);

// Name of the record's input as a view.
inline std::string_view zipname(const ZIPVAR* zv) {
    return zv->name.text ? std::string_view(zv->name.text, zv->name.curlen) : std::string_view();
}

// A counted text as a view.
inline std::string_view zipctext(const ZCTEXT& t) {
    return t.text ? std::string_view(t.text, t.curlen) : std::string_view();
}
