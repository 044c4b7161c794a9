// Serialising a PMML document through the host's XML tagset writer and output delivery, and the
// PMML message routine.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "codegen/pmmldoc.h"
#include "codegen/zcod.h"
#include "zav/calls.h"
#include "frame/support/dispatch.h"
#include "zav/rt_out.h"

namespace {

// The tree walk stops at the first refused operation.
struct Walk {
    const ZBXMLOPS* ops;   // the tagset writer
    ZBXML* x;              // its writer object
    const PW_WRITER* w;    // the document
    bool failed = false;   // an operation was refused
    // The code comes back unchanged, so callers can chain operations with || and stop at the first
    // nonzero one, while failed keeps a record of it.
    int ok(int rc) {
        if (rc != 0) failed = true;
        return rc;
    }
};

// A code outside 0 to PW_NVOCAB - 1 gives "Undefined" instead of an out-of-range read. The view
// can point into the writer's own table, so it must not outlive w.
std::string_view vocab(const PW_WRITER* w, int code) {
    return code >= 0 && code < PW_NVOCAB ? std::string_view(w->vocab[code]) : std::string_view("Undefined");
}

// The text of an attribute's value.
std::string attrValue(const PW_WRITER* w, const PW_ATTR& a) {
    // Kind 2 drops a fraction, so 3.7 is written as 3. Kind 4 keeps a vocabulary code in the
    // numeric value. An unknown kind gives an empty text, and the attribute is still written.
    switch (a.kind) {
        case 1: return a.text;
        case 2: return std::to_string((long long)a.value);
        case 3: return zcodnum(a.value);
        case 4: return std::string(vocab(w, (int)a.value));
        default: return {};
    }
}

// Removes blanks only, not tabs. A text of nothing but blanks becomes empty, and element() then
// writes no value for it.
std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Nonzero means refused, the opposite sense of dictionary(), which returns true on success.
int addAttr(Walk& k, ZBXNODE* parent, ZBXNODE* node, std::string_view name, const std::string& v) {
    return k.ok(k.ops->attradd(k.x, parent, node, name.data(), (int)name.size(), v.data(), (int)v.size()));
}

// Write one element and its subtree under parent; null when a writer operation was refused.
ZBXNODE* element(Walk& k, ZBXNODE* parent, const PW_ELEM* e) {
    ZBXNODE* node = nullptr;
    // The parent is named here, but the node joins the tree only when the caller passes it to
    // childadd.
    if (k.ok(k.ops->nodenew(k.x, parent, &node))) return nullptr;
    const std::string_view tag = vocab(k.w, e->code);
    if (k.ok(k.ops->tagset(k.x, parent, node, tag.data(), (int)tag.size()))) return nullptr;
    for (const PW_ATTR* a = e->attrs; a; a = a->next)
        if (addAttr(k, parent, node, vocab(k.w, a->code), attrValue(k.w, *a))) return nullptr;
    if (const PW_CONTENT* c = e->content) {
        std::string v;
        // Only text content is trimmed. An unknown kind leaves v empty, and an empty v adds no
        // value.
        if (c->kind == 1) v = trimRight(c->text);
        else if (c->kind == 2) v = std::to_string((long long)c->num);
        else if (c->kind == 3) v = zcodnum(c->num);
        if (!v.empty() && k.ok(k.ops->valueadd(k.x, parent, node, v.data(), (int)v.size()))) return nullptr;
    }
    if (e->hasnote && k.ok(k.ops->textset(k.x, parent, node, e->note.data(), (int)e->note.size()))) return nullptr;
    // Depth first: a child's whole subtree is built before the child is attached, and list order
    // becomes document order.
    for (const PW_ELEM* ch = e->child; ch; ch = ch->next) {
        ZBXNODE* cn = element(k, node, ch);
        if (!cn || k.ok(k.ops->childadd(k.x, node, cn))) return nullptr;
    }
    return node;
}

// Header and DataDictionary, made from the writer's field list.
bool dictionary(Walk& k, ZBXNODE* root) {
    ZBXNODE* h = nullptr;
    if (k.ok(k.ops->nodenew(k.x, root, &h)) || k.ok(k.ops->tagset(k.x, root, h, "Header", 6))) return false;
    if (addAttr(k, root, h, "description", "KORVA regression model")) return false;
    if (k.ok(k.ops->childadd(k.x, root, h))) return false;
    ZBXNODE* d = nullptr;
    if (k.ok(k.ops->nodenew(k.x, root, &d)) || k.ok(k.ops->tagset(k.x, root, d, "DataDictionary", 14))) return false;
    // The count comes from the same list the loop below walks, so it agrees with the DataField
    // elements written.
    if (addAttr(k, root, d, "numberOfFields", std::to_string(k.w->fields.size()))) return false;
    for (const PW_FIELD& f : k.w->fields) {
        ZBXNODE* n = nullptr;
        if (k.ok(k.ops->nodenew(k.x, d, &n)) || k.ok(k.ops->tagset(k.x, d, n, "DataField", 9))) return false;
        if (addAttr(k, d, n, "name", f.name) || addAttr(k, d, n, "optype", std::string(vocab(k.w, f.optype))) ||
            addAttr(k, d, n, "dataType", std::string(vocab(k.w, f.dataType))))
            return false;
        // Only fields that carry levels get Value children. In zcodpmml that is a categorical
        // target, with its levels in target order.
        for (const std::string& v : f.values) {
            ZBXNODE* vn = nullptr;
            if (k.ok(k.ops->nodenew(k.x, n, &vn)) || k.ok(k.ops->tagset(k.x, n, vn, "Value", 5)) ||
                addAttr(k, n, vn, "value", v) || k.ok(k.ops->childadd(k.x, n, vn)))
                return false;
        }
        if (k.ok(k.ops->childadd(k.x, d, n))) return false;
    }
    // ok() gives 0 for success, so the comparison turns it into this function's true.
    return k.ok(k.ops->childadd(k.x, root, d)) == 0;
}

// Text may arrive in several pieces, so it is appended. The string passed as ctx must stay alive
// until delivery ends.
int appendText(void* ctx, const char* text, int64_t len) {
    static_cast<std::string*>(ctx)->append(text, (size_t)len);
    return 0;
}

}  // namespace

int zpmmlwrite(PW_WRITER* w, std::string* doc) {
    doc->clear();
    // No root element is not a failure: the result is 0 with an empty document.
    if (!w || !w->root) return 0;
    const ZBXMLOPS* ops = xbxml();
    // Without a tagset writer k.x stays null, which skips the steps below and ends in the failure
    // message.
    Walk k{ops, ops ? ops->create() : nullptr, w};
    ZOUTOBJ* root = nullptr;
    ZOUTOBJ* dest = nullptr;
    bool done = false;
    if (k.x && xoutnew(&root, ztaskhandle()) == 0) {
        OUTITEM c[3] = {outText(OUTK_SYSTEM, "tyk", 3), outText(OUTK_KIND, "manager", 7), outReceive(OUTK_RECEIVE)};
        if (zudispatch(root, nullptr, OUTREQ_CREATE, 3, c) == 0) dest = static_cast<ZOUTOBJ*>(c[2].v.p);
    }
    ZBXNODE* top = nullptr;
    const std::string_view rootName = vocab(w, w->rootcode);
    if (dest && ops->docnew(k.x, &top, rootName.data(), (int)rootName.size(), &appendText, doc) == 0) {
        bool ok = true;
        // Only a root of code 56, the one zcodpmml asks for, gets the namespace, version, Header
        // and DataDictionary. PMML wants these two ahead of the model, so dictionary() runs before
        // element().
        if (w->rootcode == 56)
            ok = addAttr(k, nullptr, top, "xmlns", "http://www.dmg.org/PMML-4_4") == 0 &&
                 addAttr(k, nullptr, top, "version", "4.4") == 0 && dictionary(k, top);
        ZBXNODE* model = ok ? element(k, top, w->root) : nullptr;
        if (model && k.ops->childadd(k.x, top, model) == 0) {
            OUTITEM it = outPtr(OUTK_OBJECT, OUTT_PTR, top);
            // The only place done becomes true, so a refusal at an earlier step is reported as a
            // failure below.
            done = zudispatch(dest, nullptr, OUTREQ_XMLDOC, 1, &it) == 0;
        }
    }
    // The destination was handed a tree made by k.x, so it is closed before that writer is
    // released.
    if (dest) zudispatch(dest, nullptr, OUTREQ_CLOSE, 0, nullptr);
    if (k.x) ops->release(k.x);
    if (!done) {
        // Part of the text may already have been appended; callers get either a whole document or
        // an empty one.
        doc->clear();
        // Names the outermost element still open, or the root when none is open.
        const PW_ELEM* open = w->depth > 0 ? w->stack[0] : nullptr;
        const std::string_view what = vocab(w, open ? open->code : w->rootcode);
        xlogf("%2zThe XML writer failed while generating PMML for %*s; the PMML document is not written.",
              (int)what.size(), what.data());
        return 1;
    }
    return 0;
}

void zpmmlmsg(PW_WRITER* w, int level, const char* fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    // Longer messages are cut to 1023 characters plus the terminator.
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // Level 0 is not logged. Level 2 with text "x" logs "(PMML warning) x" and makes the note
    // "WARNING: x".
    if (level != 0) xlogf("%3z(PMML%s) %s", level == 1 ? " error" : level == 2 ? " warning" : "", text);
    const std::string note = std::string(level == 1 ? "ERROR: " : level == 2 ? "WARNING: " : "") + text;
    if (!w) return;
    zpmmltext(w, note.data(), (int)note.size());
    // The message element needs an open Extension around it, so it is added, and the Extension
    // closed, only if the opening succeeded.
    if (level != 0 && PW_openExtensionElem(w, nullptr, 0, nullptr, 0, nullptr, 0, "", 0) == 0) {
        PW_addMessageElem(w, level == 1 ? 62 : level == 2 ? 61 : 60, note.data(), (int)note.size());
        PW_closeExtensionElem(w);
    }
}
