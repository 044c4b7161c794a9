// The one-row query that asks the database to format a variable's value with zav_put (or
// zav_puti), and the data set's table name in SQL.
#include <cstring>
#include <string>

#include "frame/support/textutil.h"
#include "indb/zsqluse.h"
#include "zav/sqlquote.h"

namespace {

bool sameCi(std::string_view a, const char* b) {
    return zueqci(a.data(), (int32_t)a.size(), b, (int32_t)std::strlen(b)) != 0;
}

// Only trailing blanks go; a field that is all blanks becomes an empty string.
std::string trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

// The data set's table: schema and member, each quoted, joined by ".".
std::string zcatdsopt(const ZSQLUSE* u) {
    // A null or empty schema leaves the member name alone, without a leading dot.
    std::string schema = u->schema ? std::string(u->schema, (size_t)u->schemalen) : std::string();
    std::string t = zsqlQuoted(std::string_view(u->member, u->memberlen), '"');
    return schema.empty() ? t : zsqlQuoted(schema, '"') + "." + t;
}

// The format query of one variable.
int zsqlput(ZSQLUSE* u, ZDATASET* ds, int varnum, std::string* text, int flags) {
    // Clearing comes before the checks, so a failed call leaves no text from an earlier one.
    text->clear();
    if (!u) {
        xbug("ZSQLUSE pointer is NULL in zsqlput");
        return 9999;
    }
    if (!ds) {
        xbug("fileid is NULL in zsqlput");
        return 9999;
    }
    if (varnum < 1) {
        xbug("varnum=%i is nonpositive in zsqlput", varnum);
        return 9999;
    }
    const bool plain = sameCi(std::string_view(u->locale, (size_t)u->localelen), "EN_US") &&
                       sameCi(std::string_view(u->encoding, (size_t)u->encodinglen), "wlatin1");
    ZVARDESC* d = nullptr;
    const int st = xvname(ds, varnum, &d);
    // A positive status is only reported and the work goes on; a negative one, or no descriptor,
    // ends with 1012.
    if (st != 0) xrcmsg(0, st);
    if (st < 0 || !d) return 1012;
    // The record points at the descriptor's name rather than copying it, and each call replaces
    // these fields with those of the latest variable.
    u->varname = d->name;
    u->varnamelen = d->namelen;
    std::string fname = trimmed(std::string_view(d->fmtname, 32));
    if (fname.size() > 32) fname.resize(32);
    std::memcpy(u->fmtname, fname.c_str(), fname.size() + 1);
    u->fmtnamelen = (int32_t)fname.size();
    // COMMA with width 10 and 2 decimals gives "COMMA10.2"; DATE with width 9 and none gives
    // "DATE9.", keeping the dot.
    std::string ftext = fname + std::to_string(d->fwidth) + "." + (d->fmtd != 0 ? std::to_string(d->fmtd) : "");
    // The cut leaves room for the terminator in fmttext, and the query uses the same shortened
    // text.
    if (ftext.size() >= sizeof u->fmttext) ftext.resize(sizeof u->fmttext - 1);
    std::memcpy(u->fmttext, ftext.c_str(), ftext.size() + 1);
    u->fmttextlen = (int32_t)ftext.size();
    const std::string name = zsqlQuoted(std::string_view(d->name, d->namelen), '"');
    std::string& s = *text;
    if (flags & 1) s += "select top 1 ";
    // Variables with this bit are selected by name, without a formatting call or a cast.
    if (d->flags & 0x2000) {
        s += name;
    } else {
        s += std::string(" cast( ") + (plain ? "zav_put(" : "zav_puti(") + name + ", " + zsqlQuoted(ftext, '\'');
        // zav_puti takes the session's locale and encoding as two further literals.
        if (!plain)
            s += ", " + zsqlQuoted(trimmed(std::string_view(u->locale, (size_t)u->localelen)), '\'') + ", " +
                 zsqlQuoted(trimmed(std::string_view(u->encoding, (size_t)u->encodinglen)), '\'');
        // The cast fixes the result at the format's width, so COMMA10.2 yields char(10).
        s += ") as char(" + std::to_string(d->fwidth) + ") )";
    }
    // Without flag 1 the text is just the expression, with neither select nor table.
    if (flags & 1) s += " from " + zcatdsopt(u);
    return 0;
}
