// The coding of one input variable in scoring code: completing its record (zipcheck), building
// its level codes (zipenc), and the entry zcodvar that hands it to the class-input writer
// (zcodlook) or the interval-input writer (zcodmisc).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/zipvar.h"

struct ZCOD;
struct ZQMARENA;
struct ZQMCLSENT;
struct ZALLOC;
struct PW_WRITER;

// Flag word of the coding writers.
constexpr uint32_t ZCOD_WARN = 0x1;       // missing: warning letter M; unrecognised: U
constexpr uint32_t ZCOD_BAD = 0x2;        // OMITCASE marks the observation with _QM_BAD = 1
constexpr uint32_t ZCOD_OWNFIND = 0x4;    // one found-flag per input
constexpr uint32_t ZCOD_DELETE = 0x8;     // "delete;" instead of the codes
constexpr uint32_t ZCOD_COUNT = 0x10;     // "_qm_miss + 1;"
constexpr uint32_t ZCOD_FROM = 0x20;      // normalised value into the from variable (target)
constexpr uint32_t ZCOD_PMMLMINING = 0x100;   // PMML: only the input's MiningField
constexpr uint32_t ZCOD_PMMLNEUROUT = 0x200;  // PMML: each derived field in a NeuralOutput
constexpr uint32_t ZCOD_PMMLNEURIN = 0x400;   // PMML: each derived field in a NeuralInput (class: no formatting field)
constexpr uint32_t ZCOD_PMMLNOMAP = 0x800;    // PMML: no mapping fields (class), nothing at all (interval)
// PMML: the class input's formatting field is in the document already (written for its other
// use); its mapping fields refer to it.
constexpr uint32_t ZCOD_PMMLFMTDONE = 0x100000;

// Complete the codes and counts of a record: 0, 4 or 2000.
int zipcheck(ZIPVAR* zv);
// Build the level codes of a class input into zv->value from pool: 0 or 1016.
int zipenc(ZIPVAR* zv, ZALLOC* pool);
// Check a record and print it: 0 for a valid record, 9999 (with the internal error "who: invalid
// ZIPVAR structure") otherwise. flags 1 prints every field, 4 prints only an invalid record.
int zipdump(const ZIPVAR* zv, const char* who, int flags);
// Write the code of one input: the writer's status; above 4 the code line "ABORT; ...".
int zcodvar(ZCOD* code, ZIPVAR* zv, const ZQMARENA* arena, uint32_t flags);
// The class-input writer (encodings 0 and 3 to 12).
int zcodlook(ZCOD* code, ZIPVAR* zv, const ZQMARENA* arena, uint32_t flags);
// The interval-input writer (encodings 1 and 2).
int zcodmisc(ZCOD* code, ZIPVAR* zv, const ZQMARENA* arena, uint32_t flags);
// Write the formatting and normalisation of a class variable's value into the variable named
// name (or "_qm<w>" when name is empty).
void zcodnorm(ZCOD* code, const void* cls, const char* name, int len);

// The PMML forms of the two writers, into the code record's PMML writer: the class input's fields
// over its derived columns' names, the interval input's field named O. Their status.
int zcodlookpmml(ZCOD* code, ZIPVAR* zv, const std::vector<std::string>& names, uint32_t flags);
int zcodmiscpmml(ZCOD* code, ZIPVAR* zv, std::string_view O, uint32_t flags);
// The format function of a class input inside the open DerivedField (flags 1: with the
// normalisation of its text): 0, or 1 with its PMML error when the format has no PMML form.
int zcodpmfmt(PW_WRITER* w, const ZQMCLSENT* cls, uint32_t flags);
// Compare a counted text with a NUL-terminated one byte by byte (unsigned), a text that ends
// first sorting first: -1, 0 or 1.
int zucmpz(const char* text, int32_t length, const char* z);

// Name of the record's input as a view.
inline std::string_view zipname(const ZIPVAR* zv) {
    return zv->name.text ? std::string_view(zv->name.text, zv->name.curlen) : std::string_view();
}

// A counted text as a view.
inline std::string_view zipctext(const ZCTEXT& t) {
    return t.text ? std::string_view(t.text, t.curlen) : std::string_view();
}
