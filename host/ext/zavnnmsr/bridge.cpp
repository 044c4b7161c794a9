// The naming bridge module: its entry fills the procedure's interface block with the release,
// naming and decision-naming routines and its request record; every answer is a counted text that
// the bridge keeps until the release routine runs.
#include <cstring>
#include <algorithm>
#include <deque>
#include <memory>
#include <new>
#include <string>

#include "host/ext/zavnnmsr/rules.h"
#include "zav/image.h"
#include "zav/nnmsr.h"
#include "zav/rt_data.h"

namespace {

// What one interface block holds on the bridge's side (its first reserved word points here).
struct Bridge {
    ZNMREQ request{};                    // the request record the procedure fills
    std::deque<std::string> texts;       // the characters of every answer
    std::deque<ZNMTEXT> answers;         // the counted texts handed out
};

Bridge* bridgeOf(ZNMBLOCK* b) { return b ? static_cast<Bridge*>(b->resv0[0]) : nullptr; }

// Keep a text and hand out its counted form.
ZNMTEXT* answer(Bridge* br, std::string text) {
    br->texts.push_back(std::move(text));
    const std::string& t = br->texts.back();
    br->answers.push_back(ZNMTEXT{0, (uint16_t)t.size(), 0, t.data()});
    return &br->answers.back();
}

std::string_view textOf(const ZNMTEXT* t) {
    return t && t->text ? std::string_view(t->text, t->len) : std::string_view();
}

// Level i of the request's level texts.
std::string_view levelOf(const ZNMREQ& r, int32_t i) {
    if (!r.levels || r.levw <= 0 || i < 0 || i >= r.nlev) return {};
    return std::string_view(r.levels + (int64_t)i * r.levw, (size_t)r.levw);
}

void release(ZNMBLOCK* b) {
    Bridge* br = bridgeOf(b);
    if (!br) return;
    b->resv0[0] = nullptr;
    b->request = nullptr;
    delete br;
}

int naming(ZNMBLOCK* b, void*) {
    Bridge* br = bridgeOf(b);
    if (!br) return 1;
    const ZNMREQ& r = br->request;
    const std::string_view target = textOf(r.target);
    try {
        switch (r.kind) {
        case ZNM_BASE:
            if (r.linbase) *r.linbase = answer(br, zavnm::baseName(target));
            if (r.clsbase) *r.clsbase = answer(br, zavnm::baseName(target));
            if (r.levels && r.nlev > 0) {
                std::vector<std::string_view> levels;
                for (int32_t i = 0; i < r.nlev; ++i) levels.push_back(levelOf(r, i));
                const std::vector<std::string> names = zavnm::levelNames(target, levels);
                for (int32_t i = 0; i < r.nlev; ++i) {
                    if (r.levnames) r.levnames[i] = answer(br, names[(size_t)i]);
                    if (r.baselabels) r.baselabels[i] = answer(br, zavnm::baseLabel(target, levels[(size_t)i]));
                }
            } else if (r.baselabels) {
                r.baselabels[0] = answer(br, zavnm::baseLabel(target));
            }
            if (r.intolabel) *r.intolabel = answer(br, zavnm::baseLabel(target));
            return 0;
        case ZNM_RESID:
        case ZNM_SECOND: {
            ZNMTEXT** slots = r.kind == ZNM_RESID ? r.reslabels : r.seclabels;
            if (!slots) return 1;
            int32_t n = r.levels && r.nlev > 0 ? r.nlev : 1;
            for (int32_t i = 0; i < n; ++i)
                slots[i] = answer(br, zavnm::baseLabel(target, r.nlev > 0 ? levelOf(r, i) : std::string_view()));
            return 0;
        }
        default:
            return 1;
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

// A text area: 16-bit length, then the characters (room for 256).
void area(char* dst, const std::string& text) {
    if (!dst) return;
    uint16_t n = (uint16_t)std::min<size_t>(text.size(), (size_t)ZNM_LABELMAX);
    std::memcpy(dst, &n, sizeof n);
    std::memcpy(dst + sizeof n, text.data(), n);
}

int decnaming(ZNMBLOCK* b, ZNMDECREQ* q) {
    Bridge* br = bridgeOf(b);
    if (!br || !q) return 1;
    std::string base = q->decdata ? std::string(q->decdata->memname, q->decdata->memlen) : std::string("DECISION");
    std::string nm = zavnm::validName(base, ZNM_NAMEMAX - 4);
    try {
        struct Slot {
            ZNMTEXT* name;
            ZNMTEXT* label;
            const char* prefix;
            const char* text;
        } slots[] = {{q->decname, q->declabel, "D_", "Decision"},
                     {q->expname, q->explabel, "EC_", "Expected Consequence"},
                     {q->bestname, q->bestlabel, "BC_", "Best Consequence"},
                     {q->compname, q->complabel, "CC_", "Computed Consequence"},
                     {q->costname, q->costlabel, "IC_", "Investment Cost"},
                     {q->roiname, q->roilabel, "ROI_", "Return on Investment"}};
        for (const Slot& s : slots) {
            if (s.name) *s.name = *answer(br, s.prefix + nm);
            if (s.label) *s.label = *answer(br, std::string(s.text) + ": " + base);
        }
        area(q->text1, "Decision: " + base);
        area(q->text2, base);
        return 0;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

const ZVERCON kVercon = {"1.0.0", "main", "", 0, "zav", "zavnnmsr", "zav", "", "", "version", "::", "",
                         "ZAV_VERSION_HOTFIX_NUMBER=                                       ",
                         "zavnnmsr naming bridge",
                         "VERCON_IMAGE_DESCRIPTION=                                        ",
                         "x86_64-linux-gnu", {}};

}  // namespace

// The module's entry: fill the interface block. 0, or 1 when the bridge cannot be set up.
extern "C" __attribute__((visibility("default"))) int zav_modentry(ZNMBLOCK* block, int64_t* result) {
    if (!block) return 1;
    if (result) *result = 0;
    Bridge* br = new (std::nothrow) Bridge;
    if (!br) return 1;
    block->resv0[0] = br;
    block->release = &release;
    block->naming = &naming;
    block->decnaming = &decnaming;
    block->request = &br->request;
    return 0;
}

extern "C" __attribute__((visibility("default"))) void vqvercn1(void* record) {
    std::memcpy(record, &kVercon, sizeof kVercon);
}
