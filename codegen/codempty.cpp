// What the scoring-code writers read from the fit's work record.
#include "codegen/codempty.h"

#include "fitting/fitwork.h"
#include "frame/state/zstate.h"
#include "results/report.h"
#include "zav/nnmsr.h"

std::vector<int32_t> zcodemptylev(const ZSTATE* st, int32_t i) {
    std::vector<int32_t> out;
    for (auto* e = static_cast<const ZNOTEENT*>(st->emptylev); e; e = e->nextent)
        if (e->nvar == i && e->emptylv)
            out.insert(out.end(), e->emptylv, e->emptylv + e->nempty);
    return out;
}

void zcodoutname(ZSTATE* st, int k, int32_t level, std::string* name, std::string* label) {
    ZFITWORK* fw = zfitwork(st);
    auto pick = [](ZNMTEXT** s, int32_t i) -> const ZNMTEXT* { return s ? s[i] : nullptr; };
    const ZNMTEXT* base = level < 0 || !fw->nmlev ? pick(fw->nmbase, 0) : pick(fw->nmlev, level);
    const ZNMTEXT* lab = level < 0 ? (fw->lbinto ? pick(fw->lbinto, 0) : pick(fw->lbbase, 0)) : pick(fw->lbbase, level);
    char nbuf[32], lbuf[256];
    ZNMTEXT fallback{};
    if (!base && st->target && st->target->vdesc) {
        fallback.len = st->target->vdesc->namelen;
        fallback.text = st->target->vdesc->name;
        base = &fallback;
    }
    const ZOUTNAME n = zoutname(k, base, lab, nbuf, lbuf, 0.95);
    name->assign(nbuf, n.namelen);
    label->assign(lbuf, n.labellen);
}
