// xoinfo's answers for the data sets of TERADATA libraries.
#include "host/db/dsinfo.h"

#include <cstring>

#include "host/db/libname.h"
#include "zav/rt_data.h"

namespace zavh::db {

namespace {

// Lends the caller a pointer into s rather than a copy, so s has to be a string of the library's
// stored record, never a temporary; value must point to a ZDBTEXT.
void putText(void* value, const std::string& s) {
    auto* t = static_cast<ZDBTEXT*>(value);
    t->text = s.data();
    t->len = (int64_t)s.size();
}

}  // namespace

// Answer one TERADATA code of xoinfo.
int teradataInfo(std::string_view ref, int code, void* value) {
    const Connection* c = teradataConnection(ref);
    if (!c || !value) return ZST_BADARG;
    switch (code) {
    case ZOI_DBCONNSTR: putText(value, c->connectionString); return 0;
    case ZOI_DBCONNOPT: putText(value, c->connectOptions); return 0;
    case ZOI_DBSCHEMA: putText(value, c->schema); return 0;
    case ZOI_DBCONNOPTMASK: putText(value, c->maskedOptions); return 0;
    case ZOI_DBOPTION: {
        auto* o = static_cast<ZDBOPT*>(value);
        // Cleared before the name is checked, so a null or unmatched name leaves no stale value
        // from an earlier call.
        o->value = nullptr;
        o->len = 0;
        o->result = 0;
        if (!o->name) return ZST_BADARG;
        // Names are compared exactly with those connectionFromOptions kept: a library given
        // UID=abc answers to USER, not to UID or user. It refuses repeats, so at most one entry
        // matches.
        for (const auto& [name, v] : c->options)
            if (name == o->name) {
                o->value = v.data();
                o->len = (int32_t)v.size();
                o->result = 2;
            }
        // An option that was not given is no error: the call still returns 0, and result stays 0
        // to tell it from one given with an empty value.
        return 0;
    }
    default: return ZST_BADARG;
    }
}

}  // namespace zavh::db
