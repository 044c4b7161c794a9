// The Teradata column type codes that the in-database functions can or cannot read.
#pragma once

#include <span>

struct ZSQLTYPE {
    char code[3];          // the two-character type code ("I ", "CV")
    const char* name;      // the type's name
    bool supported;        // the in-database functions read it
    bool unformatted;      // a variable of the type can be used without its format
};

// The row of a type code (its first two characters), or null for an unrecognized code.
const ZSQLTYPE* zsqltype(const char* code, int len);
// Every row of the table, in code order.
std::span<const ZSQLTYPE> zsqltypes();
