// The Teradata column type table.
#include "indb/dbmstypes.h"

#include <cstring>

namespace {

// Turns a two-character Teradata type code into a row giving its name and two separate flags.
// zsqltype scans this constant table from the top, while zsqltypes hands out the whole of it.
// One-letter codes are stored with a trailing blank, and the rows stay in code order, as the
// header promises. The flags are independent: DATE is readable but needs its format, CLOB is the
// reverse.
constexpr ZSQLTYPE kTypes[] = {
    {"AT", "TIME", true, false},
    {"BF", "BYTE", false, false},
    {"BO", "BLOB", false, false},
    {"BV", "VARBYTE", false, false},
    {"CF", "CHAR", true, true},
    {"CO", "CLOB", false, true},
    {"CV", "VARCHAR", true, true},
    {"D ", "DECIMAL", true, true},
    {"DA", "DATE", true, false},
    {"DH", "INTERVAL DAY TO HOUR", false, false},
    {"DM", "INTERVAL DAY TO MINUTE", false, false},
    {"DS", "INTERVAL DAY TO SECOND", false, false},
    {"DY", "INTERVAL DAY", false, false},
    {"F ", "FLOAT", true, true},
    {"GF", "GRAPHIC", false, false},
    {"GV", "VARGRAPHIC", false, false},
    {"HM", "INTERVAL HOUR TO MINUTE", false, false},
    {"HR", "INTERVAL HOUR", false, false},
    {"HS", "INTERVAL HOUR TO SECOND", false, false},
    {"I ", "INTEGER", true, true},
    {"I1", "BYTEINT", true, true},
    {"I2", "SMALLINT", true, true},
    {"MI", "INTERVAL MINUTE", false, false},
    {"MO", "INTERVAL MONTH", false, false},
    {"MS", "INTERVAL MINUTE TO SECOND", false, false},
    {"SC", "INTERVAL SECOND", false, false},
    {"SZ", "TIMESTAMP WITH TIME ZONE", false, false},
    {"TS", "TIMESTAMP", true, false},
    {"TZ", "TIME WITH TIME ZONE", false, false},
    {"UT", "UDT", false, false},
    {"YM", "INTERVAL YEAR TO MONTH", false, false},
    {"YR", "INTERVAL YEAR", false, false},
};

}  // namespace

// The row of a type code.
const ZSQLTYPE* zsqltype(const char* code, int len) {
    // A short code is padded with a blank, so "I" with len 1 finds INTEGER and not BYTEINT ("I1").
    // With len 0 the pointer is not read and two blanks match no row.
    const char c0 = len > 0 ? code[0] : ' ';
    const char c1 = len > 1 ? code[1] : ' ';
    for (const ZSQLTYPE& t : kTypes)
        if (t.code[0] == c0 && t.code[1] == c1) return &t;
    return nullptr;
}

// Every row of the table.
std::span<const ZSQLTYPE> zsqltypes() { return kTypes; }
