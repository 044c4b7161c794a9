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

std::string zcodrootlabel(ZSTATE* st) {
    std::string name, label;
    // Kind 0 has no label prefix: the base label as the target's own output variables take it.
    zcodoutname(st, 0, -1, &name, &label);
    return label;
}

void zcodoutname(ZSTATE* st, int k, int32_t level, std::string* name, std::string* label) {
    // Without a fit's work record (code written from estimates alone) the target's name serves.
    const auto* fw = static_cast<const ZFITWORK*>(st->fitwork);
    auto pick = [](ZNMTEXT** s, int32_t i) -> const ZNMTEXT* { return s ? s[i] : nullptr; };
    const ZNMTEXT* base = !fw ? nullptr : level < 0 || !fw->nmlev ? pick(fw->nmbase, 0) : pick(fw->nmlev, level);
    const ZNMTEXT* lab = !fw ? nullptr
                         : level < 0 ? (fw->lbinto ? pick(fw->lbinto, 0) : pick(fw->lbbase, 0))
                                     : pick(fw->lbbase, level);
    char nbuf[32], lbuf[256];
    ZNMTEXT fallback{};
    std::string own;
    if (!base && st->target && st->target->vdesc) {
        // The bridge's base names reserve room for the prefix in front of the name.
        own.assign((size_t)ZNM_PREFIXROOM, '_');
        own.append(st->target->vdesc->name, st->target->vdesc->namelen);
        if (level >= 0) own += std::to_string(level);
        fallback.len = (uint16_t)own.size();
        fallback.text = own.data();
        base = &fallback;
    }
    const ZOUTNAME n = zoutname(k, base, lab, nbuf, lbuf, 0.95);
    name->assign(nbuf, n.namelen);
    label->assign(lbuf, n.labellen);
}
