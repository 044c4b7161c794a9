/*
 * Checks a request's item list against a set of rules and then reads single items out of it as
 * text, integers or Values. check() has to come first: the readers walk the block without testing
 * the count or the pointer again, and they rely on the types it let through. Lookups are linear
 * scans of the caller's block, which is not copied and so has to outlive the reader.
 */
#include "host/output/items.h"

#include "host/output/objects.h"
#include "host/output/textobj.h"
#include "zav/rt_core.h"

namespace zavh::out {

namespace {

// An unknown type yields 0, which matches no rule, so check() refuses it. Bits 9 and 10 together
// form T_TEXT, so a rule with T_TEXT takes both a counted text and a text object.
uint32_t bitOf(int16_t type) {
    switch (type) {
        case OUTT_CHAR: return T_CHAR;
        case OUTT_INT: return T_INT;
        case OUTT_DOUBLE: return T_DOUBLE;
        case OUTT_NAMES: return T_NAMES;
        case OUTT_PTR: return T_PTR;
        case OUTT_INTPTR: return T_INTPTR;
        case OUTT_DOUBLES: return T_DOUBLES;
        case OUTT_OBJECT: return T_OBJECT;
        case OUTT_CELL: return T_CELL;
        case OUTT_TEXT: return 1u << 9;
        case OUTT_TEXTOBJ: return 1u << 10;
        default: return 0;
    }
}

constexpr int32_t kMaxItems = 4096;   // more items than any request has

}  // namespace

int Items::check(std::initializer_list<ItemRule> rules) {
    if (n_ < 0 || n_ > kMaxItems) return refuse(ZST_OUTITEM, "%s: item count %i", req_, n_);
    if (n_ > 0 && !items_) return refuse(ZST_OUTITEM, "%s: %i items but no item block", req_, n_);
    for (int32_t i = 0; i < n_; ++i) {
        const OUTITEM& it = items_[i];
        const ItemRule* rule = nullptr;
        for (const ItemRule& r : rules)
            if (r.key == it.key) rule = &r;
        if (!rule) return refuse(ZST_OUTITEM, "%s: item %i has the key %i, which the request does not take", req_, i + 1, it.key);
        if (!(bitOf(it.type) & rule->types))
            return refuse(ZST_OUTITEM, "%s: item %i (key %i) has the value type %i", req_, i + 1, it.key, it.type);
        // A counted text of length 0 may have a null pointer and reads as an empty text. A null
        // text object also passes here, and the readers treat it as absent.
        if (it.type == OUTT_TEXT) {
            if (it.v.t.len > 0 && !it.text)
                return refuse(ZST_OUTITEM, "%s: item %i (key %i) is a counted text of %i bytes without a pointer", req_,
                              i + 1, it.key, (int)it.v.t.len);
        } else if (it.type == OUTT_TEXTOBJ && it.v.p && !findText(it.v.p)) {
            return refuse(ZST_OUTITEM, "%s: item %i (key %i) does not name a text object", req_, i + 1, it.key);
        }
    }
    // Presence is all that counts here: a required key holding a null text object passes and is
    // refused later by text().
    for (const ItemRule& r : rules)
        if (r.required && !find(r.key)) return refuse(ZST_OUTMISSING, "%s: no item of key %i", req_, r.key);
    return 0;
}

// With duplicate keys the first item wins. The pointer leads into the caller's own block, so a
// write through it changes the request.
OUTITEM* Items::find(int16_t key) const {
    for (int32_t i = 0; i < n_; ++i)
        if (items_[i].key == key) return &items_[i];
    return nullptr;
}

void Items::textOf(const OUTITEM& it, std::string* out, int* level, bool* present) const {
    if (level) *level = 0;
    if (it.type == OUTT_TEXT) {
        out->assign(it.text ? it.text : "", it.text ? it.v.t.len : 0);
        *present = true;
        return;
    }
    // Whatever is not OUTT_TEXT is looked up through v.p, so the rule for a key read as text must
    // admit no pointer or other non-text types.
    const TextObject* t = findText(it.v.p);
    if (!t) {
        out->clear();
        *present = false;
        return;
    }
    *out = t->text;
    if (level) *level = t->level;
    *present = true;
}

int Items::text(int16_t key, std::string* out, int* level) const {
    const OUTITEM* it = find(key);
    if (!it) return refuse(ZST_OUTMISSING, "%s: no item of key %i", req_, key);
    bool present = false;
    textOf(*it, out, level, &present);
    if (!present) return refuse(ZST_OUTITEM, "%s: the text of key %i is a null text object", req_, key);
    return 0;
}

int Items::textOpt(int16_t key, std::string* out, bool* present) const {
    bool p = false;
    out->clear();
    if (const OUTITEM* it = find(key)) textOf(*it, out, nullptr, &p);
    if (present) *present = p;
    return 0;
}

int Items::intOr(int16_t key, int deflt) const {
    const OUTITEM* it = find(key);
    // An item of another type gives the default too, without a refusal.
    return it && it->type == OUTT_INT ? it->v.i32 : deflt;
}

int Items::value(int16_t key, Value* out) const {
    const OUTITEM* it = find(key);
    if (!it) return refuse(ZST_OUTMISSING, "%s: no item of key %i", req_, key);
    switch (it->type) {
        case OUTT_INT: *out = Value::integer(it->v.i32); return 0;
        case OUTT_DOUBLE: *out = Value::number(it->v.d); return 0;
        default: {
            std::string s;
            bool present = false;
            textOf(*it, &s, nullptr, &present);
            *out = present ? Value::text(s) : Value();
            return 0;
        }
    }
}

}  // namespace zavh::out
