// A variable of a test's model description, added to the variable table as the push-down
// driver adds it (the server tests of the push-down extensions build their models with it).
#pragma once

#include <cstdint>
#include <string>

#include "indb/zmdesc.h"

// The fields a test gives a variable.
struct TestVar {
    const char16_t* name;      // its name
    int32_t role;              // ZVR_*
    int32_t levelkind;         // ZVL_*
    int32_t valuekind;         // 0 character, 1 numeric
    const char16_t* format;    // its format, or null
    int64_t fmtwidth;          // formatted width
    ZVARSTAT* stats;           // its statistics, or null
    int32_t number = 0;        // the variable's number
};

// Add the variable to the description's table; the table's node.
inline ZVARNODE* addTestVar(ZMDESC* d, const TestVar& t) {
    ZVARNODE v{};
    v.name = t.name;
    v.namelen = (int64_t)std::char_traits<char16_t>::length(t.name);
    v.number = t.number;
    v.role = t.role;
    v.levelkind = t.levelkind;
    v.valuekind = t.valuekind;
    v.format = t.format;
    v.formatlen = t.format ? (int64_t)std::char_traits<char16_t>::length(t.format) : 0;
    v.fmtwidth = t.fmtwidth;
    v.stats = t.stats;
    return d->vartab->zvtadd(d->vartab, &v);
}
