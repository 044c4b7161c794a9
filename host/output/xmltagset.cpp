// The XML tagset writer on libxml2's xmlTextWriter.
#include "host/output/xmltagset.h"

#include <libxml/xmlwriter.h>

#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <new>
#include <string>
#include <utility>
#include <vector>

// One element of a document. The pointers here own nothing: the writer's node list holds the
// storage, whether a node is attached or not. A node finds its root through doc, and a root points
// to itself.
struct ZBXNODE {
    ZBXML* owner = nullptr;                              // the writer object that made it
    const ZBXNODE* doc = nullptr;                            // the document's root node
    ZBXSINK sink = nullptr;                               // the document's sink (root node only)
    void* ctx = nullptr;                                  // the sink's context
    std::string tag;                                      // the element's name
    std::vector<std::pair<std::string, std::string>> attrs;  // attributes in order
    std::string value;                                    // text content
    bool hasNote = false;                                 // a note is attached
    std::string note;                                     // the note
    std::vector<ZBXNODE*> children;                       // children in order
};

struct ZBXML {
    // A deque, since emplace_back leaves existing elements in place; node pointers handed out or
    // stored in children stay valid until the writer is freed.
    std::deque<ZBXNODE> nodes;                            // every node made
};

namespace zavh::xml {

namespace {

// The documents of live writer objects: a node handed to XMLDOC is rendered only when its
// document is one of them.
std::mutex g_mu;
std::set<const Node*> g_docs;

// The text as UTF-8: valid UTF-8 stays, other bytes are read as Latin-1; characters that XML
// cannot carry (controls other than tab, newline, carriage return) become U+FFFD.
std::string utf8(const char* s, int len) {
    std::string out;
    if (!s || len <= 0) return out;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    int i = 0;
    while (i < len) {
        unsigned char c = p[i];
        // The lead byte gives the sequence length: 0xC3 means 2 and 0xE2 means 3; stray
        // continuation bytes and 0xF8 upward give 0 and are read as Latin-1.
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= len;
        for (int k = 1; ok && k < n; ++k) ok = (p[i + k] & 0xC0) == 0x80;
        if (ok && n == 2 && c < 0xC2) ok = false;
        if (ok && n == 1) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') out += "\xEF\xBF\xBD";
            else out += (char)c;
        } else if (ok) {
            out.append(s + i, (size_t)n);
        } else {
            // Only this one byte is consumed, so the next is judged afresh; 0xE9 becomes the bytes
            // 0xC3 0xA9.
            n = 1;
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        }
        i += n;
    }
    return out;
}

// The pointer lasts only as long as the string, so a temporary may be used only within the same
// call expression.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// A comment cannot hold "--" nor end in "-".
std::string commentText(std::string s) {
    // "a---b" becomes "a- - -b": the search resumes at the same dash and so finds the pair that is
    // left behind the inserted space.
    for (size_t i = 0; (i = s.find("--", i)) != std::string::npos;) s.insert(i + 1, " ");
    if (!s.empty() && s.back() == '-') s += ' ';
    return s;
}

// Writes n and its subtree. Attributes must follow the start tag directly, because the writer
// closes the tag at the first content. The element's whole text comes before its children,
// whatever order they were added in.
bool emit(xmlTextWriterPtr x, const Node* n) {
    if (xmlTextWriterStartElement(x, X(n->tag)) < 0) return false;
    for (const auto& [k, v] : n->attrs)
        if (xmlTextWriterWriteAttribute(x, X(k), X(v)) < 0) return false;
    if (n->hasNote && xmlTextWriterWriteComment(x, X(commentText(" " + n->note + " "))) < 0) return false;
    if (!n->value.empty() && xmlTextWriterWriteString(x, X(n->value)) < 0) return false;
    for (const Node* c : n->children)
        if (!emit(x, c)) return false;
    return xmlTextWriterEndElement(x) >= 0;
}

// Whether the writer object made the node.
bool ownsNode(const Writer* w, const Node* n) {
    // Compares addresses only, so n need not point to a live node.
    for (const Node& m : w->nodes)
        if (&m == n) return true;
    return false;
}

bool isName(const std::string& s) {
    return !s.empty() && xmlValidateNameValue(X(s)) == 1;
}

}  // namespace

Writer* bxmlNew() { return new (std::nothrow) Writer; }
void bxmlFree(Writer* w) {
    if (!w) return;
    {
        std::lock_guard<std::mutex> g(g_mu);
        // Roots leave the set before their nodes are freed, so that bxmlDeliver does not walk
        // freed memory.
        for (const Node& n : w->nodes)
            if (n.doc == &n) g_docs.erase(&n);
    }
    delete w;
}

int bxmlDocNew(Writer* w, Node** root, const char* name, int len, ZBXSINK sink, void* ctx) {
    if (!w || !root) return -1;
    Node& n = w->nodes.emplace_back();
    n.owner = w;
    n.doc = &n;
    n.sink = sink;
    n.ctx = ctx;
    n.tag = utf8(name, len);
    // A bad name leaves *root unset and the document unregistered; the node itself stays in the
    // writer until that is freed.
    if (!isName(n.tag)) return -1;
    *root = &n;
    std::lock_guard<std::mutex> g(g_mu);
    g_docs.insert(&n);
    return 0;
}

int bxmlNodeNew(Writer* w, Node* parent, Node** node) {
    if (!w || !parent || !node) return -1;
    Node& n = w->nodes.emplace_back();
    n.owner = w;
    // parent only supplies the document here; the new node has no tag yet and is not rendered
    // until bxmlChildAdd links it.
    n.doc = parent->doc;
    *node = &n;
    return 0;
}

int bxmlTagSet(Writer*, Node*, Node* node, const char* name, int len) {
    if (!node) return -1;
    node->tag = utf8(name, len);
    return isName(node->tag) ? 0 : -1;
}

int bxmlAttrAdd(Writer*, Node*, Node* node, const char* name, int nlen, const char* value, int vlen) {
    if (!node) return -1;
    std::string k = utf8(name, nlen);
    if (!isName(k)) return -1;
    // XML allows an attribute name once per element, so a repeat is refused and the first value
    // stays.
    for (const auto& a : node->attrs)
        if (a.first == k) return -1;
    node->attrs.emplace_back(std::move(k), utf8(value, vlen));
    return 0;
}

int bxmlValueAdd(Writer*, Node*, Node* node, const char* text, int len) {
    if (!node) return -1;
    // Each piece is converted by itself, so a multi-byte character must not be split over two
    // calls.
    node->value += utf8(text, len);
    return 0;
}

int bxmlTextSet(Writer*, Node*, Node* node, const char* text, int len) {
    if (!node) return -1;
    // A second call replaces the note, and an empty text still gives a comment.
    node->hasNote = true;
    node->note = utf8(text, len);
    return 0;
}

int bxmlChildAdd(Writer*, Node* node, Node* child) {
    if (!node || !child || child->doc != node->doc || child == node) return -1;
    node->children.push_back(child);
    return 0;
}

int bxmlRender(const Node* node, std::string* out) {
    if (!node || !out) return -1;
    out->clear();
    xmlBufferPtr buf = xmlBufferCreate();
    if (!buf) return -1;
    xmlTextWriterPtr x = xmlNewTextWriterMemory(buf, 0);
    bool ok = x && xmlTextWriterSetIndent(x, 1) >= 0 && xmlTextWriterSetIndentString(x, X(std::string("  "))) >= 0 &&
              xmlTextWriterStartDocument(x, "1.0", "UTF-8", nullptr) >= 0 && emit(x, node->doc) &&
              xmlTextWriterEndDocument(x) >= 0;
    // Freeing the writer flushes what it still holds into buf, so this comes before the content is
    // read; buf is freed separately.
    if (x) xmlFreeTextWriter(x);
    if (ok) out->assign(reinterpret_cast<const char*>(xmlBufferContent(buf)), (size_t)xmlBufferLength(buf));
    xmlBufferFree(buf);
    return ok ? 0 : -1;
}

int bxmlDeliver(void* node) {
    const Node* n = static_cast<const Node*>(node);
    {
        // The lock covers the check alone and is released before the sink runs, so a sink that
        // makes a document does not lock g_mu twice.
        std::lock_guard<std::mutex> g(g_mu);
        bool known = false;
        // n is matched by address here, before anything is read from it.
        for (const Node* d : g_docs) known = known || d == n || (d->owner && ownsNode(d->owner, n));
        if (!known) return -1;
    }
    if (!n->doc->sink) return -1;
    std::string text;
    if (bxmlRender(n, &text) != 0) return -1;
    return n->doc->sink(n->doc->ctx, text.data(), (int64_t)text.size());
}

const ZBXMLOPS* bxmlOps() {
    // The initialisers fill the table by position, so their order must follow the fields of
    // ZBXMLOPS.
    static const ZBXMLOPS ops = {bxmlNew,      bxmlFree,       bxmlDocNew,  bxmlNodeNew, bxmlTagSet,
                                 bxmlAttrAdd,  bxmlValueAdd,   bxmlTextSet, bxmlChildAdd};
    return &ops;
}

}  // namespace zavh::xml
