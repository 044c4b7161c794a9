// Design-column names and labels.
#include "design/names.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "design/dalloc.h"
#include "design/desctx.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"
#include "zav/rt_data.h"

namespace {

// The VALIDVARNAME rule: the name limit and whether number-like pieces are repaired.
struct NameRule {
    // These defaults hold when the option cannot be read or names neither V6 nor ANY: 32
    // characters, with number-like pieces repaired.
    int32_t limit = 32;
    bool any = false;
};
NameRule nameRule() {
    NameRule r;
    char buf[40];
    int len = (int)sizeof buf;
    if (xoptget("VALIDVARNAME", 0, buf, &len, ztaskhandle()) < 0) return r;
    len = (int)zulentrim(buf, len);
    int b = 0;
    while (b < len && buf[b] == ' ') ++b;
    // V6 only shortens the limit and ANY only turns the repair off, so under ANY the limit stays
    // 32.
    if (zucmpci(buf + b, len - b, "V6", 2, nullptr) == 0) r.limit = 8;
    if (zucmpci(buf + b, len - b, "ANY", 3, nullptr) == 0) r.any = true;
    return r;
}

// A blank-padded field as a trimmed string.
std::string trimmed(const char* f, int w) {
    // The text ends at the first NUL or at w, whichever comes first, and then loses its trailing
    // blanks. Leading blanks stay, because the common-indent step in zvalidnm works on them and
    // labels may keep what is left.
    int n = 0;
    while (n < w && f[n]) ++n;
    return std::string(f, (size_t)zulentrim(f, n));
}
void setField(char* f, int w, const std::string& s) {
    // Blanking first gives short text its padding, and longer text is cut at w. No NUL is written,
    // so these fields must be read with their width, as trimmed does.
    std::memset(f, ' ', (size_t)w);
    std::memcpy(f, s.data(), std::min(s.size(), (size_t)w));
}

// Left-justify a field and blank it from its first NUL on.
void leftNul(char* f, int w) {
    for (int i = 0; i < w; ++i)
        if (f[i] == 0) {
            // Bytes behind the NUL are blanked before the justification, so leftovers there cannot
            // become part of the name.
            std::memset(f + i, ' ', (size_t)(w - i));
            break;
        }
    zujustify(f, w, 'l', nullptr, nullptr);
}

// Repair a number-like piece: + P, - N, . D, other non-name characters _.
void repair(char* f, int w) {
    int n = (int)zulentrim(f, w);
    if (n == 0 || f[0] == 'E') return;
    // One character outside the set leaves the whole piece alone, so only number-like text is
    // changed: "-1.5" becomes "N1D5" and "1E+2" becomes "1EP2", while "1e5" stays because a
    // lower-case e is not in the set. The separate test for 0 is needed because strchr also finds
    // the terminating NUL of its string.
    for (int i = 0; i < n; ++i)
        if (!std::strchr("1234567890.-+E", f[i]) || f[i] == 0) return;
    for (int i = 0; i < n; ++i) {
        char c = f[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) f[i] = c == '+' ? 'P' : c == '-' ? 'N' : c == '.' ? 'D' : '_';
    }
}

// The name part P of a record.
int32_t namePart(const ZNAMEREC* r, int32_t limit) {
    // A record's maxname counts only when it is tighter than the option's limit; -1, 0 or a larger
    // number falls back to the limit.
    int32_t m = (r->maxname >= 1 && r->maxname <= limit - 1) ? r->maxname : limit;
    // Without an explicit namepart, the level part keeps at least 2 characters and at most all of
    // m. With m = 8 and reservew = 3 the name gets 5 characters, so "Treatment" gives "Treat";
    // with reservew = 8 it gets none.
    int32_t p = r->namepart >= 0 ? r->namepart : m - std::min(std::max(r->reservew, 2), m);
    // The cut to the trimmed length keeps padding blanks from coming between the name and the
    // level text.
    if (p != 0) p = std::min<int32_t>(p, (int32_t)zulentrim(r->name, 32));
    return std::max(p, 0);
}

// Variable label A, separator S and level text B into a 256-character label.
void composeLabel(const ZNAMEREC* r, const char* level, char* out) {
    std::string a = trimmed(r->label, 256);
    if (r->labelpart >= 0 && (int)a.size() > r->labelpart) a.resize((size_t)r->labelpart);
    // An empty variable label takes its separator with it, so the result then is the level text
    // alone.
    std::string s = a.empty() ? "" : (r->sep ? std::string(r->sep, (size_t)std::max(r->seplen, 0)) : " ");
    std::string b = trimmed(level, 256);
    // With no labelpart limit, an overlong label is split by budget. If separator and level text
    // fit in 128, only the variable label shrinks: lengths 200, 1 and 100 become 155, 1 and 100.
    // If both sides are long, each half gets 128, the separator counted with the level: 200, 1 and
    // 150 become 128, 1 and 127. If only the level text is long, it alone is cut.
    if (r->labelpart < 0 && a.size() + s.size() + b.size() >= 257) {
        if (b.size() + s.size() <= 128) {
            if (a.size() > 128) a.resize(256 - (s.size() + b.size()));
        } else if (a.size() > 128) {
            b.resize(128 - std::min<size_t>(s.size(), 128));
            a.resize(128);
        } else {
            b.resize(256 - (s.size() + a.size()));
        }
    }
    // What is still too long, as with an explicit labelpart, loses single characters from the
    // longer of variable label and level text, so the two even out. Lengths 200, 1 and 200 end as
    // 127, 1 and 128. The size is tested again before each further cut, so the result does not
    // fall below 256.
    while (a.size() + s.size() + b.size() > 256) {
        size_t before = a.size() + s.size() + b.size();
        if (a.size() >= b.size() && a.size() >= 9) a.pop_back();
        if (a.size() + s.size() + b.size() > 256 && b.size() >= a.size() && b.size() >= 9) b.pop_back();
        if (a.size() + s.size() + b.size() > 256 && s.size() > a.size() && s.size() > b.size() && s.size() >= 9) s.pop_back();
        if (a.size() + s.size() + b.size() == before) b.pop_back();
    }
    setField(out, 256, a + s + b);
}

}  // namespace

int32_t znamelimit() { return nameRule().limit; }

ZNAMEREC* znamesnew(int32_t count, ZALLOC* pool) {
    auto* r = static_cast<ZNAMEREC*>(zdalloc(pool, count, sizeof(ZNAMEREC), ZA_ZERO));
    for (int32_t i = 0; r && i < count; ++i) {
        std::memset(r[i].name, ' ', 32);
        std::memset(r[i].scratch, ' ', 256);
        std::memset(r[i].label, ' ', 256);
        // Zero would be a real setting here: a namepart or labelpart of 0 drops the variable's
        // name or label altogether. The -1 marks them as not given; the other members stay zero
        // from the allocation.
        r[i].reservew = r[i].namepart = r[i].labelpart = r[i].maxname = r[i].seplen = -1;
    }
    return r;
}

// Run this once per set of records and before zeffnames, which reads the labels and validpc
// written here. The level labels are both input and output, so a second run would put the variable
// label in front again.
void zvalidnm(ZNAMEREC* recs, int32_t count) {
    NameRule rule = nameRule();
    for (int32_t k = 0; k < count; ++k) {
        ZNAMEREC* r = &recs[k];
        if (r->strip) {
            // The smallest indent over all nodes is removed from each of them, so relative indents
            // survive: "  1" and "   20" become "1" and " 20". An all-blank label counts 256 and
            // does not affect the minimum; if every label is blank, or there are no nodes, nothing
            // moves.
            int lead = 256;
            for (ZNAMEPIECE* p = r->pieces; p; p = p->next) {
                int i = 0;
                while (i < 256 && p->levlabel[i] == ' ') ++i;
                lead = std::min(lead, i);
            }
            for (ZNAMEPIECE* p = r->pieces; p && lead > 0 && lead < 256; p = p->next) {
                // Source and target overlap within the same field, which is why this is a memmove.
                std::memmove(p->levlabel, p->levlabel + lead, (size_t)(256 - lead));
                std::memset(p->levlabel + 256 - lead, ' ', (size_t)lead);
            }
        }
        int32_t part = namePart(r, rule.limit);
        for (ZNAMEPIECE* p = r->pieces; p; p = p->next) {
            char tmp[256];
            composeLabel(r, p->levlabel, tmp);
            std::memcpy(p->levlabel, tmp, 256);
            composeLabel(r, p->codlabel, tmp);
            std::memcpy(p->codlabel, tmp, 256);
            leftNul(p->codname, 32);
            if (!rule.any) repair(p->codname, 32);
            // The level name is justified and repaired in a copy, so levname keeps the value text,
            // whereas codname above is changed in place.
            char lv[32];
            std::memcpy(lv, p->levname, 32);
            leftNul(lv, 32);
            if (!rule.any) repair(lv, 32);
            // For a variable Dose whose name part is whole, level "-1.5" gives "DoseN1D5". The
            // field is cut to 32 before xmkname turns it into a valid name.
            std::string v = std::string(r->name, (size_t)part) + trimmed(lv, 32);
            setField(p->validpc, 32, v);
            xmkname(p->validpc, 32);
        }
    }
}

void zeffnames(ZNAMECOL* cols, int32_t count) {
    NameRule rule = nameRule();
    for (int32_t k = 0; k < count; ++k) {
        ZNAMECOL* c = &cols[k];
        std::string t = c->sep && c->seplen > 0 ? std::string(c->sep, (size_t)c->seplen) : " * ";
        std::string mname, mlabel;
        for (int32_t i = 0; i < c->npieces; ++i) {
            ZNAMEPIECE* p = c->pieces[i];
            std::string np, lp;
            // Crossed members join the owner's name part with the coded text, while nested members
            // take the level's own valid name from validpc. The two differ for the orthogonal
            // codings, where the coded text is not the level's value.
            if (i < c->ncrossed) {
                np = std::string(p->owner->name, (size_t)namePart(p->owner, rule.limit)) + trimmed(p->codname, 32);
                lp = trimmed(p->codlabel, 256);
            } else {
                np = trimmed(p->validpc, 32);
                lp = trimmed(p->levlabel, 256);
            }
            mname = (mname + np).substr(0, 32);
            // The separator goes in only between two non-blank labels, so a blank one leaves no
            // dangling separator.
            if (!mlabel.empty() && !lp.empty()) mlabel += t;
            mlabel = (mlabel + lp).substr(0, 256);
        }
        std::string cname, clabel;
        int32_t n = c->nconts;
        for (int32_t j = 0; j < n; ++j) {
            ZNAMECONT* e = c->conts[j];
            std::string en = trimmed(e->name, 32), el = trimmed(e->label, 256);
            // Each later continuous variable has one character held back for it. With n = 2 and 20
            // characters already used by the levels, the first gets 0 + 33 - 2 - 20 = 11 and the
            // second 1 + 33 - 2 - 20 - 11 = 1, which fills 32 exactly.
            int64_t room = (int64_t)j + 33 - n - (int64_t)mname.size() - (int64_t)cname.size();
            if (room > 0) cname = (cname + en.substr(0, (size_t)room)).substr(0, 32);
            // The name stands in for a missing label only when the column has other parts; a lone
            // continuous variable without a label keeps an empty one.
            std::string piece = (el.empty() && (n > 1 || c->npieces > 0)) ? en : el;
            if (!clabel.empty() && !piece.empty()) clabel += t;
            clabel += piece;
        }
        std::string name, label;
        if (c->contfirst) {
            name = cname + mname;
            label = clabel + (!clabel.empty() && !mlabel.empty() ? t : "") + mlabel;
        } else {
            name = mname + cname;
            label = mlabel + (!mlabel.empty() && !clabel.empty() ? t : "") + clabel;
        }
        setField(c->name, 32, name.substr(0, 32));
        setField(c->label, 256, label.substr(0, 256));
    }
}

int32_t zdesnames(ZDESCTX* x) {
    ZDESREC* d = x->design;
    // Finished names go to the binding's allocator, or the host's general one, because they stay
    // in the design record after the working pool is gone.
    ZALLOC* keep = x->bind && x->bind->alloc ? x->bind->alloc : zav_host->galloc;
    ZALLOC* pool = xpoolnew(0, 1024, 0);
    if (!pool) {
        xsteprc(ZRC_NOMEM, 0);
        return 0;
    }
    // The pool is deleted on every return, early ones included, so nothing stored in the design
    // may point into it.
    struct PoolGuard {
        ZALLOC* p;
        ~PoolGuard() { xpooldel(p); }
    } guard{pool};

    // Name records of the class variables with levels.
    ZNAMEREC* recs = d->nclass ? znamesnew(d->nclass, pool) : nullptr;
    if (d->nclass && !recs) return 0;
    // nodes[i][l] is the node of level l of class variable i. The order must follow the level
    // numbers, since the cell tables index these lists directly.
    std::vector<std::vector<ZNAMEPIECE*>> nodes((size_t)d->nclass);
    for (int32_t i = 0; i < d->nclass; ++i) {
        ZDESVAR& v = d->classv[i];
        ZNAMEREC& r = recs[i];
        const ZVARDESC* vd = v.vdesc;
        std::string nm = vd && vd->name ? std::string(vd->name, vd->namelen) : "";
        std::string lb = vd && vd->label && vd->labellen ? std::string(vd->label, vd->labellen) : nm;
        setField(r.name, 32, nm);
        setField(r.label, 256, lb);
        r.reservew = v.namew;
        r.namepart = v.cprefix;
        r.labelpart = v.lprefix;
        ZNAMEPIECE** tail = &r.pieces;
        for (int32_t l = 0; l < v.nlev; ++l) {
            auto* p = static_cast<ZNAMEPIECE*>(zdalloc(pool, sizeof(ZNAMEPIECE), ZA_ZERO));
            if (!p) return 0;
            std::string text = v.levtext && v.levtext[l] ? trimmed(v.levtext[l], v.keyw) : "";
            // Leading blanks go here already, so these records leave strip at zero.
            size_t lead = text.find_first_not_of(' ');
            text = lead == std::string::npos ? "" : text.substr(lead);
            setField(p->levname, 32, text.substr(0, 32));
            setField(p->levlabel, 256, text);
            char cn[33], cl[257];
            // With these two codings a crossed column is named by its position: the third level
            // gives OEFF3 or OREF3, labelled "OEFF 3" or "OREF 3". The level's own text stays in
            // levname and levlabel for nested use.
            if (v.paramcode == ZPC_ORTHEFFECT || v.paramcode == ZPC_ORTHREF) {
                const char* stem = v.paramcode == ZPC_ORTHEFFECT ? "OEFF" : "OREF";
                xsfmt(cn, (int)sizeof cn, "%s%d", stem, l + 1);
                xsfmt(cl, (int)sizeof cl, "%s %d", stem, l + 1);
                setField(p->codname, 32, cn);
                setField(p->codlabel, 256, cl);
            } else {
                std::memcpy(p->codname, p->levname, 32);
                std::memcpy(p->codlabel, p->levlabel, 256);
            }
            p->owner = &r;
            std::memset(p->validpc, ' ', 32);
            *tail = p;
            tail = &p->next;
            nodes[(size_t)i].push_back(p);
        }
    }
    // Continuous entries.
    auto* conts = static_cast<ZNAMECONT*>(zdalloc(pool, d->ncontv, sizeof(ZNAMECONT), ZA_ZERO));
    if (d->ncontv && !conts) return 0;
    for (int32_t i = 0; i < d->ncontv; ++i) {
        const ZVARDESC* vd = d->contv[i].vdesc;
        setField(conts[i].name, 32, vd && vd->name ? std::string(vd->name, vd->namelen) : "");
        // A missing label stays blank here, unlike for class variables, because zeffnames decides
        // from the rest of the column whether the name replaces it.
        setField(conts[i].label, 256, vd && vd->label ? std::string(vd->label, vd->labellen) : "");
    }
    // Column records.
    auto* cols = static_cast<ZNAMECOL*>(zdalloc(pool, d->ncols, sizeof(ZNAMECOL), ZA_ZERO));
    if (d->ncols && !cols) return 0;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        for (int32_t c = 0; c < m.mencol; ++c) {
            ZNAMECOL& col = cols[m.mecol + c];
            col.ncrossed = m.mencross;
            col.nconts = m.mencont;
            col.conts = static_cast<ZNAMECONT**>(zdalloc(pool, m.mencont, sizeof(void*), ZA_ZERO));
            for (int32_t j = 0; j < m.mencont; ++j) col.conts[j] = &conts[m.mecontl[j]];
            // Row c of the cell table describes column c. The mecells table has mencells rows and
            // another table has mencol, so columns beyond the rows get no level nodes.
            if (m.menclass > 0 && m.mecelltab && c < (m.mecelltab == m.mecells ? m.mencells : m.mencol)) {
                const int32_t* row = m.mecelltab + (int64_t)c * (m.mecellw > 0 ? m.mecellw : m.menclass);
                col.pieces = static_cast<ZNAMEPIECE**>(zdalloc(pool, m.menclass, sizeof(void*), ZA_ZERO));
                for (int32_t j = 0; j < m.menclass; ++j) {
                    auto& list = nodes[(size_t)m.meclassl[j]];
                    // A level number outside the variable's list, such as a negative one, adds no
                    // node, so the pieces in use are contiguous.
                    if (row[j] >= 0 && row[j] < (int32_t)list.size()) col.pieces[col.npieces++] = list[(size_t)row[j]];
                }
            }
        }
    }
    zvalidnm(recs, d->nclass);
    zeffnames(cols, d->ncols);
    // The design's names and labels.
    d->colname = static_cast<char**>(zdalloc(keep, d->ncols, sizeof(char*), ZA_ZERO));
    d->collabel = static_cast<char**>(zdalloc(keep, d->ncols, sizeof(char*), ZA_ZERO));
    if (d->ncols && (!d->colname || !d->collabel)) return 0;
    d->colnamew = d->collabw = 0;
    for (int32_t i = 0; i < d->ncols; ++i) {
        // The intercept is the first column of a first effect that has neither class nor
        // continuous members, unless the design says it has none. Its fixed name bypasses xmkname.
        bool icpt = d->nmeff > 0 && d->meff[0].menclass == 0 && d->meff[0].mencont == 0 && i == d->meff[0].mecol &&
                    !(d->desflags & ZDF_NOINT);
        char nm[33];
        std::string name = icpt ? "Intercept" : trimmed(cols[i].name, 32);
        if (!icpt && !name.empty()) {
            setField(nm, 32, name);
            int n = xmkname(nm, 32);
            name = std::string(nm, (size_t)n);
        }
        std::string label = icpt ? "Intercept" : trimmed(cols[i].label, 256);
        for (auto [dst, text] : {std::pair<char**, std::string*>{&d->colname[i], &name}, {&d->collabel[i], &label}}) {
            *dst = static_cast<char*>(zdalloc(keep, (int64_t)text->size() + 1, ZA_PLAIN));
            if (!*dst) return 0;
            std::memcpy(*dst, text->c_str(), text->size() + 1);
        }
        // The widths are the longest text lengths, without the terminating NUL that each stored
        // string carries.
        d->colnamew = std::max(d->colnamew, (int32_t)name.size());
        d->collabw = std::max(d->collabw, (int32_t)label.size());
    }
    return 0;
}
