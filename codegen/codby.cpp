// BY groups in the scoring code: the condition of the current group and the section around the
// code of its model.
#include "codegen/codby.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codegen/zcod.h"
#include "frame/state/zstate.h"
#include "results/outby.h"
#include "zav/calls.h"
#include "zav/calls_data.h"
#include "zav/calls_parse.h"
#include "zav/missing.h"

namespace {

// A number as the code writes a constant: missing values by their kind (".", "._", ".A").
std::string constant(double x) {
    if (!std::isnan(x)) return zcodnum(x);
    const int k = zavmiss::kind(x);
    if (k == 0) return ".";
    return std::string(".") + (char)k;
}

}  // namespace

bool zcodbyvals(ZSTATE* st, std::string* cond, std::string* shown) {
    cond->clear();
    shown->clear();
    // The values of the group's first observation, read when the group began.
    const ZOUTBY* by = zoutby(st);
    if (!by || by->n == 0 || !by->valid) return false;
    for (int32_t i = 0; i < by->n; ++i) {
        const ZVARDESC* v = by->vars[i];
        const std::string_view name(v->name, v->namelen);
        const char* cell = by->cells + by->off[i];
        if (i) {
            *cond += " and ";
            *shown += " ";
        }
        *cond += zcodname(name) + " = ";
        if (v->type == ZVT_NUM) {
            double x;
            std::memcpy(&x, cell, 8);
            *cond += constant(x);
            *shown += std::string(name) + "=" + constant(x);
        } else {
            const std::string_view text(cell, (size_t)std::max(v->length, 1));
            *cond += zcodquote(text, 1);
            *shown += std::string(name) + "=" + std::string(zcodtrim(text.data(), (int)text.size()));
        }
    }
    return true;
}

bool zcodbybegin(ZSTATE* st, ZCOD* c, char saved[16]) {
    if (zbyitems().empty()) return false;
    std::string cond, shown;
    if (!zcodbyvals(st, &cond, &shown)) return false;
    if (c->pmml) return false;   // a document holds one model: zcodbydoc
    ++c->bygroup;
    std::memcpy(saved, c->prefix, 16);
    // The group's prefix: the record's prefix, cut where needed, then G and the group number.
    const std::string num = "G" + std::to_string(c->bygroup);
    std::string pre(zcodtrim(c->prefix, 16));
    pre = pre.substr(0, std::min(pre.size(), 16 - num.size())) + num;
    std::memset(c->prefix, ' ', 16);
    std::memcpy(c->prefix, pre.data(), pre.size());
    ZCodeLines& o = *c->lines;
    o.line("*** BY group %s;", {zcodcmt(shown)});
    o.line("if not (%s) then goto %sBY;", {cond, pre});
    o.eol();
    return true;
}

void zcodbyend(ZCOD* c, const char saved[16]) {
    ZCodeLines& o = *c->lines;
    o.line("%sBY:;", {zcodtrim(c->prefix, 16)});
    std::memcpy(c->prefix, saved, 16);
}

int zcodbydoc(ZSTATE* st, ZCOD* c, bool written) {
    std::string cond, shown;
    if (!c->pmml || zbyitems().empty() || !zcodbyvals(st, &cond, &shown)) return 0;
    const std::string* held = c->bydoc;
    if (!written) {
        if (held) xmsgn(678, 47, (int)shown.size(), shown.data(), (int)held->size(), held->data());
        return 0;
    }
    int rc = ZCOD_OK;
    if (held) {
        xmsgn(678, 46, (int)shown.size(), shown.data(), (int)held->size(), held->data());
        rc = ZCOD_WARNED;
    }
    if (!c->bydoc) c->bydoc = new std::string();
    *c->bydoc = shown;
    ++c->bygroup;
    return rc;
}
