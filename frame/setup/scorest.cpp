// The SCORE statement: which data set is scored after the fit, in which role, with which
// outputs.
#include <algorithm>
#include <cstring>
#include <string>

#include "frame/catalog/qmcatalog.h"
#include "frame/setup/services.h"
#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"

namespace {

// Slots and flags of the SCORE statement.
constexpr int kData = 1, kOut = 2, kOutfit = 3, kRole = 4, kFreq = 5, kAlpha = 6;
// Slots and flags are numbered separately, so 1 means kData to zpslot and kOutstep to zpflag.
constexpr int kOutstep = 1, kTirn = 2, kNotirn = 3, kAddres = 4, kClp = 5;

void raise(ZSTATE* st, int code) { st->rc = std::max(st->rc, code); }

// The data set's TYPE attribute begins with TIRN.
bool typeIsTirn(ZDATASET* ds) {
    char type[8];
    // The blanks stand if the query writes nothing, and the test then fails. All eight bytes must
    // match, so a longer type that merely starts with TIRN does not count.
    std::memset(type, ' ', 8);
    xoinfo(ds, ZOI_TYPE, type);
    return std::memcmp(type, "TIRN    ", 8) == 0;
}

// The catalog's header names this data set as the one it summarizes.
bool catalogSource(const ZSTATE* st, ZDATASET* ds) {
    auto* cat = static_cast<const ZQMARENA*>(st->catalog);
    if (!cat) return false;
    const QM_INFOHDR& h = cat->info;
    if (std::memcmp(h.library, ds->libref, 8) != 0) return false;
    // The stored length is held to 0..32 before it is used to read the name.
    int len = std::clamp<int>(h.memlen, 0, 32);
    return zueqci(h.member, (int32_t)zulentrim(h.member, len), ds->memname,
                  (int32_t)zulentrim(ds->memname, ds->memlen)) != 0;
}

// The WHERE= clause of a data set as the host writes it ("" when none).
std::string whereText(ZDATASET* ds) {
    // The first call has no buffer and only learns the length; the second fills a string of that
    // size. A failed query gives the same empty text as no clause.
    ZWHERESQL w{nullptr, 0, 0};
    if (xoinfo(ds, ZOI_WHERESQL, &w) != 0 || w.len <= 0) return {};
    std::string t((size_t)w.len, ' ');
    w.buf = t.data();
    w.cap = w.len;
    return xoinfo(ds, ZOI_WHERESQL, &w) == 0 ? t : std::string();
}

// Two opens of one member deliver the same observations and variables: the same FIRSTOBS=,
// OBS= and WHERE=, and the same variables by name in the same order (KEEP=, DROP=, RENAME=).
bool sameSelection(ZDATASET* a, ZDATASET* b) {
    // These defaults stand for an option the query does not fill in, so two data sets without the
    // option compare equal.
    int64_t fa = 1, fb = 1, oa = -1, ob = -1;
    xoinfo(a, ZOI_FIRSTOBS, &fa);
    xoinfo(b, ZOI_FIRSTOBS, &fb);
    xoinfo(a, ZOI_OBSOPT, &oa);
    xoinfo(b, ZOI_OBSOPT, &ob);
    if (fa != fb || oa != ob || whereText(a) != whereText(b)) return false;
    int32_t na = 0, nb = 0;
    if (xoinfo(a, ZOI_NVARS, &na) != 0 || xoinfo(b, ZOI_NVARS, &nb) != 0 || na != nb) return false;
    // Variables are numbered from 1 and compared position by position, so A B against B A is a
    // different selection. A descriptor that cannot be read also counts as different.
    for (int32_t i = 1; i <= na; ++i) {
        ZVARDESC *va = nullptr, *vb = nullptr;
        if (xvname(a, i, &va) != 0 || xvname(b, i, &vb) != 0 || !va || !vb) return false;
        if (!zueqci(va->name, va->namelen, vb->name, vb->namelen)) return false;
    }
    return true;
}

}  // namespace

const char* zdsname(const ZDATASET* ds) { return ds ? ds->memname : ""; }

// A null on either side gives false, even when both are null, so an absent TESTDATA= or VALIDATA=
// matches nothing.
bool zdssame(const ZDATASET* a, const ZDATASET* b) {
    if (!a || !b) return false;
    if (std::memcmp(a->libref, b->libref, 8) != 0) return false;
    return zueqci(a->memname, (int32_t)zulentrim(a->memname, a->memlen), b->memname,
                  (int32_t)zulentrim(b->memname, b->memlen)) != 0;
}

// Read one SCORE statement.
void zscorest(ZSTATE* st, const ZSTMT* node) {
    auto* r = static_cast<ZROLE*>(xmalloc(zav_host->alloc, sizeof(ZROLE), 0x3006));
    if (!r) {
        xsteprc(ZRC_NOMEM, 0);
        return;
    }
    if (const ZOPTSLOT* o = zpslot(node, kOutfit); o && o->present) r->fitds = static_cast<ZDATASET*>(o->dataset);
    r->rolegiven = (int32_t)zpnumber(node, kRole, 0);
    // The record is not chained yet, so this check and the next can free it and drop the statement
    // while parsing goes on.
    if (r->rolegiven == ZROLE_SCORE && r->fitds) {
        xmsgn(675, 837);
        raise(st, 112);
        xmfree(zav_host->alloc, r, -1, 4);
        return;
    }
    ZDATASET* ds = nullptr;
    if (const ZOPTSLOT* o = zpslot(node, kData); o && o->present) ds = static_cast<ZDATASET*>(o->dataset);
    if (ds && typeIsTirn(ds) && !st->preindexed) {
        xmsgn(675, 838, zdsname(ds));
        raise(st, 112);
        xmfree(zav_host->alloc, r, -1, 4);
        return;
    }
    // Chained in statement order, and only after the checks that free the record; from here on the
    // list refers to it.
    if (st->rolestail)
        static_cast<ZROLE*>(st->rolestail)->next = r;
    else
        st->roles = r;
    st->rolestail = r;
    if (const ZOPTSLOT* o = zpslot(node, kOut); o && o->present) r->outds = static_cast<ZDATASET*>(o->dataset);
    std::memset(r->freqname, ' ', sizeof r->freqname);
    if (const ZOPTSLOT* o = zpslot(node, kFreq); o && o->present) {
        auto vars = zpvars(o);
        ZVARDESC* vd = nullptr;
        // Without DATA= the name is looked up in the training data. Only the first FREQ variable
        // is used, and one that is not found leaves the name blank, which later counts as no FREQ.
        ZDATASET* look = ds ? ds : st->train;
        if (!vars.empty() && look && xvname(look, vars[0], &vd) == 0 && vd) {
            r->freqlen = (int16_t)std::min<int>(vd->namelen, 32);
            std::memcpy(r->freqname, vd->name, (size_t)r->freqlen);
        }
    }
    r->stepout = zpflag(node, kOutstep);
    // These flags only produce a message; the coding is settled below from the TYPE attribute and
    // the match.
    if (zpflag(node, kTirn) || zpflag(node, kNotirn)) xmsgn(675, 835);
    r->stdres = zpflag(node, kAddres);
    // Limits are dropped at any nonzero MINIMAL level. Otherwise alpha is clamped, so a given 0
    // becomes 0.0001.
    if (zpflag(node, kClp) && !st->linear) {
        r->clim = 1;
        if (st->minimal) {
            r->clim = 0;
            xmsgn(675, 839);
        } else {
            r->clalpha = std::clamp(zpnumber(node, kAlpha, 0.05), 0.0001, 0.9999);
        }
    }

    // Identify the data set: m the match code (0 unknown, 1 training, 2 validation, 3 test),
    // c set when it is the catalog's own source.
    int m = 0, c = 0;
    bool identified = false;
    if (!ds) {
        xmsgn(675, 851);
        ds = st->train;
        m = 1;
        c = !st->preindexed;
        identified = true;
    } else if (zdssame(ds, st->train)) {
        // The training member is scored as DATA= reads it: data-set options that would have it
        // read otherwise are not applied, and the log says so.
        if (ds != st->train && !sameSelection(ds, st->train))
            xmsgn(675, 852, (int)zulentrim(ds->libref, 8), ds->libref, (int)ds->memlen, ds->memname);
        m = 1;
        c = !st->preindexed;
        int n = 0;
        xvallvr(ds, &n);
        xvsele(ds);
        identified = true;
    } else {
        if (zdssame(ds, static_cast<ZDATASET*>(st->testds))) m = 3;
        // Tested after TESTDATA=, so a member named in both places ends with m = 2.
        if (zdssame(ds, static_cast<ZDATASET*>(st->validds))) m = 2;
        c = catalogSource(st, ds);
    }
    // The two flags are opposites, and each correction below must flip both.
    r->coded = ds && typeIsTirn(ds);
    r->uncoded = !r->coded;
    if (!identified && m == 0) {
        int n = 0;
        xvallvr(ds, &n);
        xvsele(ds);
        // Only a data set that matched no role is compared with the training data: result 1 ends
        // the step, 2 just writes a message.
        int cmp = xodscmp(ds, st->train);
        if (cmp == 1) {
            xsteprc(1012, 0);
            return;
        }
        if (cmp == 2)
            xmsgn(675, 849, (int)zulentrim(ds->libref, 8), ds->libref, (int)ds->memlen, ds->memname);
        if (catalogSource(st, ds)) {
            c = 1;
            m = 1;
        }
    }
    uint8_t role;
    switch (r->rolegiven) {
    case ZROLE_TRAIN:
        role = ZROLE_TRAIN;
        // Being the catalog's source is enough for the training role, even when the data set is
        // also VALIDATA= (m = 2, c = 1).
        if (m != 1 && c == 0) {
            xmsgn(675, 854);
            xsteprc(1012, 0);
            return;
        }
        break;
    case ZROLE_VALID:
    case ZROLE_TEST:
    case ZROLE_SCORE: role = (uint8_t)r->rolegiven; break;
    // The match code serves directly as the role, so m = 2 gives role 2; an unknown data set is
    // treated as test data.
    default: role = m ? (uint8_t)m : ZROLE_TEST; break;
    }
    r->src.role = role;
    // The first matching arm wins. With preindexed set and no DATA=, m = 1 and c = 0, so a
    // training set without the TIRN type turns from uncoded to coded, with message 381 and rc at
    // least 4. With m = 0 the TYPE attribute's answer stands.
    if (!st->catalog && r->coded) {
        xmsgn(675, 848);
        xsteprc(3000, 0);
    } else if (m == 1 && c == 1 && r->coded) {
        r->coded = 0;
        r->uncoded = 1;
        xmsgn(675, 382);
        raise(st, 4);
    } else if (m == 1 && c == 0 && r->uncoded) {
        r->uncoded = 0;
        r->coded = 1;
        xmsgn(675, 381);
        raise(st, 4);
    } else if (m == 3 && r->coded) {
        r->coded = 0;
        r->uncoded = 1;
        xmsgn(675, 406);
        raise(st, 4);
    } else if (m == 2 && r->coded) {
        r->coded = 0;
        r->uncoded = 1;
        xmsgn(675, 155);
        raise(st, 4);
    }
    int flen = (int)zulentrim(r->freqname, r->freqlen);
    int plen = (int)zulentrim(st->freqname.text, std::clamp<int>(st->freqname.len, 0, 32));
    // A FREQ variable other than the step's own is refused for the training role; in other roles
    // it is accepted and the data set stays as named.
    if (flen && !(flen == plen && zueqci(r->freqname, flen, st->freqname.text, plen))) {
        if (role == ZROLE_TRAIN) {
            xmsgn(675, 855, flen, r->freqname);
            xsteprc(1012, 0);
            return;
        }
    } else if (m == 1 && c == 0 && (role == ZROLE_TRAIN || role == ZROLE_SCORE)) {
        // Reached only without a FREQ variable or with the step's own: preindexed training data is
        // then read through the training source, if one is open.
        ds = st->trainsrc.ds ? st->trainsrc.ds : st->train;
    }
    // Stored last because the branch above may have replaced the data set.
    r->src.ds = ds;
    // Only MINIMAL level 2 turns this off; level 1 keeps it, unlike the confidence limits.
    if (r->stdres && st->minimal == 2) {
        xmsgn(675, 845);
        r->stdres = 0;
    }
}
