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
#include "frame/support/procenv.h"
#include "zav/calls.h"
#include "zav/calls_data.h"
#include "zav/calls_parse.h"
#include "zav/missing.h"

namespace {

// The BY items of the step (the procedure statement's first slot).
std::span<ZBYITEM> byItems() {
    const ZPROCENV* env = zcurenv();
    const auto* first = env ? static_cast<const ZSTMT*>(env->stmts) : nullptr;
    return first ? zpbyvars(zpslot(first, 0)) : std::span<ZBYITEM>();
}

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
    const std::span<ZBYITEM> by = byItems();
    if (by.empty() || !st->train) return false;
    std::vector<ZVARDESC*> vars;
    size_t width = 0;
    for (const ZBYITEM& b : by) {
        ZVARDESC* v = nullptr;
        if (xvname(st->train, b.varnum, &v) != 0 || !v || !v->name) return false;
        vars.push_back(v);
        width += v->type == ZVT_NUM ? 8 : (size_t)std::max(v->length, 1);
    }
    // The values of the group's first observation.
    std::vector<char> buf(width);
    ZGETREQ* get = nullptr;
    if (xvgeti(st->train, (int)vars.size(), &get) != 0 || !get) return false;
    size_t off = 0;
    for (ZVARDESC* v : vars) {
        const int len = v->type == ZVT_NUM ? 8 : std::max(v->length, 1);
        xvgetd(get, v->number, 0, buf.data() + off, len, v->type == ZVT_NUM ? ZGK_NUM : ZGK_CHAR, 0, 0);
        off += (size_t)len;
    }
    xvgete(get);
    ZIOREC io{};
    io.ds = st->train;
    xomode(st->train, ZOM_READ);
    const bool found = xoreadstep(&io) != 0;
    if (found) XVGET(get, buf.data());
    xvgett(get);
    xomode(st->train, ZOM_READ);
    if (!found) return false;
    off = 0;
    for (size_t i = 0; i < vars.size(); ++i) {
        const ZVARDESC* v = vars[i];
        const std::string_view name(v->name, v->namelen);
        if (i) {
            *cond += " and ";
            *shown += " ";
        }
        *cond += zcodname(name) + " = ";
        if (v->type == ZVT_NUM) {
            double x;
            std::memcpy(&x, buf.data() + off, 8);
            *cond += constant(x);
            *shown += std::string(name) + "=" + constant(x);
            off += 8;
        } else {
            const std::string_view text(buf.data() + off, (size_t)std::max(v->length, 1));
            *cond += zcodquote(text, 1);
            *shown += std::string(name) + "=" + std::string(zcodtrim(text.data(), (int)text.size()));
            off += text.size();
        }
    }
    return true;
}

bool zcodbybegin(ZSTATE* st, ZCOD* c, char saved[16]) {
    if (byItems().empty()) return false;
    std::string cond, shown;
    if (!zcodbyvals(st, &cond, &shown)) return false;
    if (c->pmml) {
        // A PMML document holds one model: each group's document takes the place of the last.
        if (++c->bygroup > 1) xmsgn(678, 46, (int)shown.size(), shown.data());
        return false;
    }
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
