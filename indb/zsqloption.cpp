// The option arrays of a database data set: the engine table ZSQLENGINE, the lookup of one
// option by code (zsqloption), the listing of one option and of all of them (zsqloptall).
#include <cstring>
#include <string>

#include "frame/support/messages.h"
#include "indb/zsqlopt.h"

namespace {

// Rows of ZSQLENGINE: the engine's option numbers for USER, pseudo-option 1006, SERVER,
// DATABASE, SCHEMA as LIBNAME and as data set option, the counts of its own LIBNAME and data set
// options, MODE and ACCOUNT (-1: not supported).
constexpr ZSQLENGINE kEngines[] = {
    {"TERADATA", 0, 1, 2, 4, 24, 1, 36, 55, 18, 3},  {"DB2     ", 0, 1, 36, 2, 10, 0, 54, 43, -1, -1},
    {"ORACLE  ", 0, 1, 2, 8, 8, 1, 26, 34, -1, -1},   {"ZAVIOAST", 0, 1, 40, 41, 10, 0, 44, 32, -1, -1},
    {"ASTER   ", 0, 1, 40, 41, 10, 0, 44, 32, -1, -1}, {"ZAVIONZA", 0, 1, 4, 3, 10, 0, 26, 17, -1, -1},
    {"NETEZZA ", 0, 1, 4, 3, 10, 0, 26, 17, -1, -1},  {"GREENPLM", 0, 1, 32, 7, 10, 0, 38, 36, -1, -1},
};

// These counts bound the portable arrays: valid numbers are 0 to 32 for LIBNAME options and 0 to
// 28 for data set options. zsqloption rejects anything beyond them and zsqloptall loops up to
// them, so a count larger than the real array would make both read past its end.
constexpr int kPortableLib = 33, kPortableDs = 29;

const char* setName(int code) {
    // The data set bit wins when both bits are set. zsqloption picks the array in the same order,
    // so its messages name the set that is really searched.
    return (code & ZSQLOPT_DSO) ? "Data Set " : (code & ZSQLOPT_LIB) ? "LIBNAME " : "Homeless ";
}

// Type -1, which the listing shows as yes/no, belongs to neither of these two groups.
bool textType(int32_t t) { return t == 2 || t == 3; }
bool integerType(int32_t t) { return t == -2 || t == 4; }

}  // namespace

// The engine row of a data set (null when its engine is not in the table); engine gets the name.
const ZSQLENGINE* zsqlengine(ZDATASET* ds, char engine[8]) {
    // The name is a blank-padded field of eight characters without a terminator. Filling it first
    // gives the caller defined content even when there is no data set to ask.
    std::memset(engine, ' ', 8);
    if (!ds || xoinfo(ds, ZOI_ENGINE, engine) != 0) return nullptr;
    // All eight bytes are compared, so a shorter name needs its padding in the table, as the DB2
    // row has.
    for (const ZSQLENGINE& e : kEngines)
        if (std::memcmp(e.name, engine, 8) == 0) return &e;
    return nullptr;
}

// The engine number of an option code: pseudo-options through the engine's row.
int zsqloptnum(const ZSQLENGINE* e, int code) {
    // The low 20 bits hold the option number and the bits above them the flags. Code 0x6003EC
    // gives 0x3EC = 1004, which selects the SERVER number, 2 in the TERADATA row.
    const int n = code & 0xFFFFF;
    switch (n) {
    case 1001: return e->user;
    case 1002: return e->database;
    // SCHEMA sits at a different index in each set: for TERADATA it is 24 among the LIBNAME
    // options and 1 among the data set options.
    case 1003: return (code & ZSQLOPT_DSO) ? e->schemads : e->schemalib;
    case 1004: return e->server;
    case 1005: return e->mode;
    case 1006: return e->opt1006;
    case 1007: return e->account;
    // Ordinary numbers are already array indexes. An unassigned one such as 1008 also passes
    // through here and is stopped later by the count test in zsqloption.
    default: return n;
    }
}

// The listing of one option (after a type error, and for each option of zsqloptall). The value
// of the engine option behind pseudo-option 1006 (the password) is never written.
void zsqloptlist(const char* set, int number, const ZDBOPTENT* e, bool secret) {
    xlogf("%n%n=============================================%n%sOption %i", set, number);
    if (e->naliases <= 0) xlogf("------ no aliases");
    for (int k = 0; k < e->naliases && k < 6; ++k) {
        // Aliases are fixed fields of eight characters, so the length is given explicitly and the
        // padding is stripped afterwards.
        std::string a(e->aliases[k], 8);
        while (!a.empty() && a.back() == ' ') a.pop_back();
        xlogf("------ alias %i: %s", k, a.c_str());
    }
    xlogf("--- category=%li", (long)e->category);
    xlogf("--- type=%li", (long)e->type);
    xlogf(e->userset ? "--- set by user" : e->set ? "--- set by default" : "--- not set by user or by default");
    // Only these two categories go on to the value; for others the listing stops before the value
    // pointer is looked at.
    if (e->category & 1) {
        xlogf("--- single valued");
    } else if (e->category & 0x40) {
        xlogf("--- validate value");
    } else {
        xlogf("--- not applicable");
        return;
    }
    if (!e->value) {
        xlogf("--- option value pointer is NULL");
    } else if (integerType(e->type)) {
        // An integer option keeps its number in len itself, and the text pointer plays no part.
        xlogf("--- integer value=%i", e->value->len);
    } else if (e->type == -1 || textType(e->type)) {
        const char* kind = e->type == -1 ? "yes/no" : "text";
        if (!e->value->text) xlogf("--- text pointer is NULL");
        else if (secret) xlogf("--- %s length=%i value=%s", kind, e->value->len, "********");
        else xlogf("--- %s length=%i value=%*s", kind, e->value->len, e->value->len, e->value->text);
    } else {
        xlogf("--- unknown type=%li", (long)e->type);
    }
}

// Look up one option by code.
int zsqloption(ZDATASET* ds, int code, const ZDBOPTENT** out) {
    const char* set = setName(code);
    *out = nullptr;
    char engine[8];
    if (!ds) {
        xbug("%1zzsqlopt - fileid is NULL for %s option %i", set, code & 0xFFFFF);
        return 0;
    }
    const ZSQLENGINE* row = zsqlengine(ds, engine);
    if (!row) {
        // Without an engine row the pseudo-option cannot be translated, so the message shows the
        // number taken from the code.
        xlogf("%1zzsqlopt - option %i not supported for %s", code & 0xFFFFF, set);
        return 0;
    }
    const int number = zsqloptnum(row, code);
    // A -1 in the row marks a pseudo-option the engine lacks, such as MODE for ORACLE. It has to
    // be caught here because number later serves as an array index.
    if (number < 0) {
        xlogf("%1zzsqlopt - option %i not supported for %s", code & 0xFFFFF, set);
        return 0;
    }
    // The result of xoinfo is not examined; the pointer starts as null and the test after the call
    // decides whether there is anything to read.
    ZDBIXOE* ix = nullptr;
    xoinfo(ds, ZOI_DBIXOE, &ix);
    if (!ix) {
        xbug("%1zzsqlopt - DBIXOE pointer is NULL for %s option %i", set, number);
        return 0;
    }
    if (!ix->pool_id) {
        xbug("%1zzsqlopt - pool_id is NULL for %s option %i", set, number);
        return 0;
    }
    const ZDBOPTREC* rec = nullptr;
    int count = 0;
    // This one bit selects both the count and the array. The two choices must agree, or the range
    // test would be made against the wrong array's size.
    const bool own = (code & ZSQLOPT_ENGINE) != 0;
    if (code & ZSQLOPT_DSO) {
        if (!ix->openstr) {
            xbug("%1zzsqlopt - OPENSTR pointer is NULL for %s option %i", set, number);
            return 0;
        }
        if (!(rec = ix->openstr->options)) {
            xbug("%1zzsqlopt - data set options pointer is NULL for %s option %i", set, number);
            return 0;
        }
        count = own ? row->dscount : kPortableDs;
    } else if (code & ZSQLOPT_LIB) {
        if (!ix->libstr) {
            xbug("%1zzsqlopt - LIBSTR pointer is NULL for %s option %i", set, number);
            return 0;
        }
        if (!(rec = ix->libstr->options)) {
            xbug("%1zzsqlopt - LIBNAME options pointer is NULL for %s option %i", set, number);
            return 0;
        }
        count = own ? row->libcount : kPortableLib;
    } else {
        xbug("%1zzsqlopt - neither ZSQLOPT_DSO nor ZSQLOPT_LIB was specified for %s option %i", set, number);
        return 0;
    }
    const ZDBOPTENT* array = own ? rec->engine : rec->portable;
    if (!array) {
        xbug("%1zzsqlopt - option array pointer is NULL for %s option %i", set, number);
        return 0;
    }
    // Negative numbers were turned away earlier, so after this test the index lies within 0 to
    // count - 1.
    if (number >= count) {
        xlogf("%1zzsqlopt - option %i not supported for %s", number, set);
        return 0;
    }
    const ZDBOPTENT* e = &array[number];
    // An option that is not set counts as absent, and with ZSQLOPT_USER so does one that only has
    // its default.
    if (!e->set) return 0;
    if ((code & ZSQLOPT_USER) && !e->userset) return 0;
    const int result = e->userset ? 2 : 1;
    // The number identifies the password only within the engine's own LIBNAME array; the same
    // index in another array is a different option.
    const bool secret = own && (code & ZSQLOPT_LIB) && number == row->opt1006;
    if (code & ZSQLOPT_TEXT) {
        // A text option that is set but has no text or a zero length is reported as 0, as if it
        // had not been set.
        if (textType(e->type)) {
            if (e->value && e->value->text && e->value->len != 0) *out = e;
            else return 0;
        } else if (integerType(e->type)) {
            // On a type mismatch *out stays null while the function still returns 1 or 2, so a
            // nonzero result alone does not mean that an entry was delivered.
            xbug("zsqloption - a text option was requested, but the optcode is for an integer option with type=%li for %s "
                 "option %i",
                 (long)e->type, set, number);
            zsqloptlist(set, number, e, secret);
        } else {
            xbug("zsqloption - a text option was requested, but the optcode is for an unknown type=%li for %s option %i",
                 (long)e->type, set, number);
            zsqloptlist(set, number, e, secret);
        }
    } else if (code & ZSQLOPT_INT) {
        if (integerType(e->type)) {
            *out = e;
        } else if (textType(e->type)) {
            xbug("zsqloption - an integer option was requested, but the optcode is for a text option with type=%li for %s "
                 "option %i",
                 (long)e->type, set, number);
            zsqloptlist(set, number, e, secret);
        } else {
            xbug("zsqloption - an integer option was requested, but the optcode is for an unknown type=%li for %s option "
                 "%i",
                 (long)e->type, set, number);
            zsqloptlist(set, number, e, secret);
        }
    } else {
        *out = e;
    }
    return result;
}

// List every option of a data set.
void zsqloptall(ZDATASET* ds) {
    xlogf("%n******  LIBNAME and data set options ******");
    // Each exit goes through this closing line, so the listing is always bracketed in the log.
    auto end = [] { xlogf("%n****** End of LIBNAME and data set options ******%n"); };
    if (!ds) {
        xlogf("--- fileid is NULL");
        return end();
    }
    ZDBIXOE* ix = nullptr;
    xoinfo(ds, ZOI_DBIXOE, &ix);
    if (!ix) {
        xlogf("--- DBIXOE pointer is NULL");
        return end();
    }
    if (!ix->pool_id) {
        xlogf("--- pool_id is NULL");
        return end();
    }
    // A missing OPENSTR ends the whole listing, whereas a missing LIBSTR further down only skips
    // the LIBNAME sections.
    if (!ix->openstr) {
        xlogf("--- OPENSTR pointer is NULL");
        return end();
    }
    char engine[8];
    const ZSQLENGINE* row = zsqlengine(ds, engine);
    auto section = [&](const char* heading, const ZDBOPTENT* array, int count, int secretNumber) {
        xlogf(heading);
        if (!array) {
            xlogf("--- option array pointer is NULL");
            return;
        }
        // The set name is left blank because the heading already tells it. A secretNumber of -1
        // matches no index, so nothing is masked in that section.
        for (int k = 0; k < count; ++k) zsqloptlist("", k, &array[k], k == secretNumber);
    };
    const ZDBOPTREC* lib = nullptr;
    if (!ix->libstr) xlogf("--- LIBSTR pointer is NULL");
    else if (!(lib = ix->libstr->options)) xlogf("--- LIBNAME options pointer is NULL");
    if (lib) {
        section("%n*** Portable LIBNAME options ***", lib->portable, kPortableLib, -1);
        // With an engine that is not in the table the count is 0: the heading appears but no entry
        // is read, since the array's size is unknown.
        section("%n*** Access engine specific LIBNAME options ***", lib->engine, row ? row->libcount : 0,
                row ? row->opt1006 : -1);
    }
    const ZDBOPTREC* dso = ix->openstr->options;
    if (!dso) {
        xlogf("--- data set options pointer is NULL");
    } else {
        section("%n*** Portable data set options ***", dso->portable, kPortableDs, -1);
        section("%n*** Access engine specific data set options ***", dso->engine, row ? row->dscount : 0, -1);
    }
    end();
}
