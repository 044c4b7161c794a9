// The least-squares preparation of the push-down driver.
#include "indb/zindbls.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "design/desrec.h"
#include "frame/state/zstate.h"
#include "frame/support/fmttxt.h"
#include "indb/wide.h"
#include "indb/zindbset.h"
#include "indb/zmdesc.h"
#include "pushdown/lsqpush/lsqpush.h"

namespace {

// A variable node of the description for a design variable (described once). A class
// variable's levels are the design's in its level order, or those of order (norder design
// level indexes) when given.
ZVARNODE* node(ZMDESC* md, VQPOOL* pool, const ZDESVAR* dv, bool cls, int32_t role, const int32_t* order = nullptr,
               int32_t norder = 0) {
    // Each null return here makes zindbdesc give up the whole description, so a variable is never
    // left out quietly.
    const ZVARDESC* vd = dv->vdesc;
    if (!vd) return nullptr;
    const std::u16string name = zsqlwide(std::string_view(vd->name, (size_t)vd->namelen));
    // A variable can appear in several effects, such as x and x*z, but gets one node: an equal
    // length and the same 16-bit characters return the node already in the table.
    for (ZVARNODE* v = md->vartab->first; v; v = v->next)
        if (v->namelen == (int64_t)name.size() && std::memcmp(v->name, name.data(), 2 * name.size()) == 0) return v;
    ZVARNODE d{};
    d.name = name.data();
    d.namelen = (int64_t)name.size();
    d.role = role;
    char16_t fbuf[48];
    if (cls) {
        ZFMTOUT fo{};
        fo.cap = 48;
        fo.buf = fbuf;
        // The format text must fit the 48 characters of fbuf; an error or an empty format ends the
        // description.
        if (zfmttxt(vd, &fo) != 0 || fo.len <= 0) return nullptr;
        d.levelkind = ZVL_CLASS;
        d.format = fbuf;
        d.formatlen = fo.len;
        d.fmtwidth = dv->keyw > 0 ? dv->keyw : vd->fwidth;
        // The design's levels, in its level order: the database's level index is the design's.
        auto* s = static_cast<ZVARSTAT*>(poolAlloc(pool, sizeof(ZVARSTAT), VQPOOL_ZERO));
        // With order given, n counts the levels it picks, which may be fewer than the design has.
        // Each level text is w bytes long.
        const int32_t n = order ? norder : dv->nlev, w = dv->keyw;
        if (!s || n <= 0 || w <= 0 || !dv->levtext) return nullptr;
        std::vector<std::u16string> texts;
        // Widths are measured after conversion, since w bytes need not become w characters.
        // Starting at 1 keeps the block below from having size zero even if every text is empty.
        size_t width = 1;
        for (int32_t l = 0; l < n; ++l) {
            const int32_t at = order ? order[l] : l;
            if (at < 0 || at >= dv->nlev) return nullptr;
            texts.push_back(zsqlwide(std::string_view(dv->levtext[at], (size_t)w)));
            width = std::max(width, texts.back().size());
        }
        // One block holds the levels side by side, each in a slot of the same width. With n = 3
        // and width = 5 it takes 30 bytes, and level 2 starts at character 10.
        auto* all = static_cast<char16_t*>(poolAlloc(pool, 2 * width * (size_t)n, VQPOOL_ZERO));
        if (!all) return nullptr;
        for (int32_t l = 0; l < n; ++l) {
            char16_t* at = all + (size_t)l * width;
            std::memcpy(at, texts[(size_t)l].data(), 2 * texts[(size_t)l].size());
            // Shorter texts are filled up with blanks, because the zeroed pool memory would
            // otherwise leave null characters inside the slot.
            for (size_t j = texts[(size_t)l].size(); j < width; ++j) at[j] = u' ';
        }
        s->classflag = 1;
        s->nlevels = n;
        s->levwidth = (int32_t)width;
        s->levels = all;
        d.stats = s;
    }
    return md->vartab->zvtadd(md->vartab, &d);
}

}  // namespace

// Walks the design's effects and adds one term for each that has variables, then the target and,
// if used, the frequency variable. Everything is built in the pool, so a null return halfway
// releases nothing here; the pool's owner does that.
ZMDESC* zindbdesc(ZSTATE* st, VQPOOL* pool, const int32_t* tlevels, int32_t ntlevels) {
    const ZDESREC* d = st->desctx.design;
    ZMDESC* md = nullptr;
    if (!d || !st->target || zmdcreate(pool, &md) != 0) return nullptr;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        const int32_t vars = m.mencont + m.menclass;
        if (vars == 0 && m.mencol == 0) continue;   // the intercept
        // This accepts one class variable alone or a product of continuous variables only; an
        // effect with columns but no variables is turned down.
        if (vars == 0 || m.menest > 0 || (m.menclass > 0 && (m.menclass > 1 || m.mencont > 0))) return nullptr;
        ZVARNODE* members[16];
        if (vars > 16) return nullptr;
        int32_t k = 0;
        // Class members come before continuous ones, and their count goes to zmdaddterm along with
        // the list.
        for (int32_t i = 0; i < m.menclass; ++i)
            if (!(members[k++] = node(md, pool, &d->classv[m.meclassl[i]], true, ZVR_INPUT))) return nullptr;
        for (int32_t i = 0; i < m.mencont; ++i)
            if (!(members[k++] = node(md, pool, &d->contv[m.mecontl[i]], false, ZVR_INPUT))) return nullptr;
        ZMDTERM* t = md->zmdaddterm(md, u"t", 1, members, k, m.menclass);
        if (!t) return nullptr;
        // The term keeps its effect's index, not its own position: the skipped intercept makes the
        // two differ. zindbprepml uses it to look up the effect's status.
        t->colnum = e;
    }
    if (tlevels) {
        // A class target goes through the same level building as the inputs, with tlevels choosing
        // and ordering its levels.
        if (!node(md, pool, st->target, true, ZVR_TARGET, tlevels, ntlevels)) return nullptr;
    } else {
        const ZVARDESC* tv = st->target->vdesc;
        ZVARNODE tn{};
        const std::u16string tname = zsqlwide(std::string_view(tv->name, (size_t)tv->namelen));
        tn.name = tname.data();
        tn.namelen = (int64_t)tname.size();
        tn.role = ZVR_TARGET;
        if (!md->vartab->zvtadd(md->vartab, &tn)) return nullptr;
    }
    const ZDESVAR* fdv = st->desctx.freqvar;
    if (st->hasfreq && fdv && fdv->vdesc) {
        ZVARNODE fnode{};
        const ZVARDESC* fv = fdv->vdesc;
        const std::u16string fname = zsqlwide(std::string_view(fv->name, (size_t)fv->namelen));
        fnode.name = fname.data();
        fnode.namelen = (int64_t)fname.size();
        fnode.role = ZVR_FREQ;
        fnode.valuekind = 1;
        if (!md->vartab->zvtadd(md->vartab, &fnode)) return nullptr;
    }
    return md->zmdfinish(md) == 0 ? md : nullptr;
}

int zindbprepls(ZSTATE* st, ZINDB* c, const ZINDBFIT* fit) {
    auto* o = static_cast<LSQPUSHOBJ*>(c->lsqobj);
    if (!o || !o->lsqpushlev) return 1;
    // Described afresh for each fit: the design's levels are those of the current group.
    ZMDESC* md = zindbdesc(st, c->pool);
    if (!md) {
        xlogf("%1z INDB: The model's effects cannot be described to the database.");
        return 1;
    }
    // The description lives in the context's pool, so zindbfree clears this pointer before it
    // destroys the pool.
    st->mdobj = md;
    // The matrix, description and table must be in place before the levels slot is called below.
    o->parm->matrix = fit->matrix;
    o->inst->mdesc = md;
    o->inst->table = c->table;
    o->inst->tablelen = c->tablelen;
    const int rc = o->lsqpushlev(o);
    // The journals are written before rc is looked at, so messages of a successful call reach the
    // log too.
    zindblog(o, 1);
    return rc == 0 ? 0 : 1;
}
