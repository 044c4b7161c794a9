// Test scaffolding for the design (see design_host.h).
#include "design_host.h"

#include <cctype>
#include <string_view>
#include <cstdlib>

#include "host/core/memory.h"
#include "frame/catalog/qmcatalog.h"
#include <cstring>

namespace dtest {

namespace {

// The replacement routines below keep the signatures of the host's tables, so they reach the
// test's variables and tokens through this one file-level fixture. setVars fills the variables and
// lex fills the tokens.
Fixture g_fx;
// Working copies of three host tables. Tables fills them from the host's tables, overrides some
// entries and points the host at them, so entries that are not overridden keep their host
// behaviour.
ZRTDATA g_data{};
ZRTFMT g_fmt{};
ZRTPARSE g_parse{};

// b is read for bl characters only and needs no terminator. The length test comes first, so a[i]
// stays in range.
bool ieq(const std::string& a, const char* b, int bl) {
    if ((int)a.size() != bl) return false;
    for (int i = 0; i < bl; ++i)
        if (std::toupper((unsigned char)a[i]) != std::toupper((unsigned char)b[i])) return false;
    return true;
}
std::string upper(std::string s) {
    for (char& c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

// Trailing blanks are dropped first, so a blank-padded "X1   " of length 5 is looked up as "X1".
// Numbers start at 1, which leaves 0 to mean absent.
int d_vfind(ZDATASET*, const char* name, int len, int* number, int) {
    while (len > 0 && name[len - 1] == ' ') --len;
    for (size_t i = 0; i < g_fx.vars.size(); ++i)
        if (ieq(g_fx.vars[i].name, name, len)) {
            *number = (int)i + 1;
            return 0;
        }
    *number = 0;
    return ZST_NOTFOUND;
}
// The descriptor handed out still belongs to the fixture and lives until the next setVars clears
// the list.
int d_vname(ZDATASET*, int number, ZVARDESC** d) {
    if (number < 1 || number > (int)g_fx.descs.size()) {
        *d = nullptr;
        return ZST_NOTFOUND;
    }
    *d = g_fx.descs[number - 1].get();
    return 0;
}

// Split a name into its alphabetic stem and trailing number.
bool splitNum(const std::string& n, std::string* stem, long* num) {
    size_t k = n.size();
    while (k > 0 && std::isdigit((unsigned char)n[k - 1])) --k;
    // No trailing digits means failure, with both outputs left unset. "x10" succeeds with stem "X"
    // and number 10.
    if (k == n.size()) return false;
    *stem = upper(n.substr(0, k));
    *num = std::atol(n.c_str() + k);
    return true;
}

// Expands one variable list to 1-based numbers. The single element -1 marks a bad list; it cannot
// collide with a variable number, and it stays distinct from an empty result, which is valid.
std::vector<int> listOf(const char* a, int al, const char* b, int bl, int kind) {
    std::vector<int> out;
    // The texts come with lengths, so they are copied by length; a null text becomes an empty
    // string.
    std::string first = a ? std::string(a, (size_t)al) : "", second = b ? std::string(b, (size_t)bl) : "";
    int fi = 0, si = 0;
    d_vfind(nullptr, first.c_str(), (int)first.size(), &fi, 0);
    d_vfind(nullptr, second.c_str(), (int)second.size(), &si, 0);
    switch (kind) {
    case ZVL_NUMBERED: {
        std::string s1, s2;
        long n1, n2;
        if (!splitNum(first, &s1, &n1) || !splitNum(second, &s2, &n2) || s1 != s2) return {-1};
        // Missing members are skipped rather than rejected: x1-x3 without x2 gives the numbers of
        // x1 and x3. A descending range such as x3-x1 gives an empty list.
        for (long k = n1; k <= n2; ++k) {
            std::string nm = s1 + std::to_string(k);
            int num = 0;
            d_vfind(nullptr, nm.c_str(), (int)nm.size(), &num, 0);
            if (num) out.push_back(num);
        }
        break;
    }
    case ZVL_POSITION:
    case ZVL_NUMRANGE:
    case ZVL_CHARRANGE:
        // Both ends must exist and stand in data set order, otherwise the list is bad.
        if (!fi || !si || si < fi) return {-1};
        for (int k = fi; k <= si; ++k) {
            uint8_t t = g_fx.vars[k - 1].type;
            // The type filter applies to the end points too. With a numeric 1, b character 2 and c
            // numeric 3, a numeric range from a to c gives 1 and 3.
            if (kind == ZVL_POSITION || (kind == ZVL_NUMRANGE && t == ZVT_NUM) || (kind == ZVL_CHARRANGE && t == ZVT_CHAR))
                out.push_back(k);
        }
        break;
    case ZVL_PREFIX:
        // A match at position 0 is a prefix match, and both sides are upper-cased to ignore case.
        // An empty prefix selects every variable.
        for (size_t i = 0; i < g_fx.vars.size(); ++i)
            if (upper(g_fx.vars[i].name).rfind(upper(first), 0) == 0) out.push_back((int)i + 1);
        break;
    case ZVL_NUMERIC:
    case ZVL_CHARACTER:
        for (size_t i = 0; i < g_fx.vars.size(); ++i)
            if (g_fx.vars[i].type == (kind == ZVL_NUMERIC ? ZVT_NUM : ZVT_CHAR)) out.push_back((int)i + 1);
        break;
    default:
        return {-1};
    }
    return out;
}

// Expands the list with the same helper as d_vlget, so both agree on the count while the variables
// stay unchanged.
int d_vlcount(ZDATASET*, ZVLIST*, int, int, const char* a, int al, const char* b, int bl, int kind) {
    auto l = listOf(a, al, b, bl, kind);
    if (l.size() == 1 && l[0] == -1) return ZST_BADLIST;
    return (int)l.size();
}
int d_vlget(void*, ZDATASET*, int, const char* a, int al, const char* b, int bl, ZVLIST* list, int, int kind, int) {
    auto l = listOf(a, al, b, bl, kind);
    if (l.size() == 1 && l[0] == -1) return ZST_BADLIST;
    list->count = (int)l.size();
    list->capacity = (int)l.size();
    // Four bytes are added to the four per item, so an empty list still asks for a nonzero block;
    // three items ask for 16 bytes.
    list->items = static_cast<int32_t*>(xmalloc(zav_host->galloc, l.size() * 4 + 4, 0x3006));
    for (size_t i = 0; i < l.size(); ++i) list->items[i] = l[i];
    return 0;
}
int f_res(ZDATASET*, int, const int32_t* nums, int n) {
    // Numbers outside the descriptor range are passed over, and the result is still 0.
    for (int i = 0; i < n; ++i)
        if (nums[i] >= 1 && nums[i] <= (int)g_fx.descs.size()) g_fx.descs[nums[i] - 1]->fmtid = 1;
    return 0;
}

// Token stream: the stream word is unused; tokens are consecutive in g_fx.toks.
ZPTOKEN* p_item(void*, ZPTOKEN* tok, ZPCTX*) {
    if (!tok) return nullptr;
    // Tokens lie side by side in one vector, so the successor is the next element. The end token
    // is still returned; null comes only after it.
    ZPTOKEN* end = g_fx.toks.data() + g_fx.toks.size();
    return tok + 1 < end ? tok + 1 : nullptr;
}
// The fixture owns the tokens, so there is nothing to release; the calls are just counted.
void p_itemfree(void*) { ++g_fx.handedBack; }
int p_name(const ZPTOKEN* tok, char* buf, int size, int mode) {
    const char* t = tok->text;
    int n = tok->len;
    // In this mode a quoted name loses its opening quote, closing quote and n suffix: 'a b'n has
    // length 6 and yields the 3 characters between the quotes.
    if (mode == 102 && n > 2 && (t[0] == '\'' || t[0] == '"') && (t[n - 1] == 'n' || t[n - 1] == 'N')) {
        ++t;
        n -= 3;
    }
    // One byte is kept for the terminator.
    if (n >= size) n = size - 1;
    std::memcpy(buf, t, (size_t)n);
    buf[n] = 0;
    return n == size - 1 ? -1 : n;
}
int p_num(const ZPTOKEN* tok, double* v) {
    *v = std::strtod(std::string(tok->text, (size_t)tok->len).c_str(), nullptr);
    return 0;
}
// Appends one zeroed element and returns its index, or -2 when memory runs out. The block may
// move, so callers must read s->ptr again after the call.
int p_grow(ZOPTSLOT* s, int elemsize) {
    if (s->list.count + 1 > s->list.capacity) {
        // Capacity goes 4, 8, 16 and so on. The slot is updated only after the reallocation
        // succeeded, so a failure leaves the old list intact.
        int cap = s->list.capacity ? s->list.capacity * 2 : 4;
        void* p = xrealloc(zav_host->galloc, s->ptr, (size_t)s->list.capacity * elemsize, (size_t)cap * elemsize, 0x3006);
        if (!p) return -2;
        s->ptr = p;
        s->list.capacity = cap;
    }
    std::memset(static_cast<char*>(s->ptr) + (size_t)s->list.count * elemsize, 0, (size_t)elemsize);
    return s->list.count++;
}

// ---- the effect-list lexer and event emitter ---------------------------------------------------

bool isName(const ZPTOKEN& t) { return t.cls == ZPT_NAMEX || t.cls == ZPT_VLITERAL; }
// Accepts null, so callers can pass a token position that may already be past the end.
bool isPunct(const ZPTOKEN* t, const char* p) {
    return t && t->cls == ZPT_OTHER && t->len == (int)std::strlen(p) && std::strncmp(t->text, p, (size_t)t->len) == 0;
}

// Rebuilds the fixture's token stream, so token pointers from an earlier list become invalid.
void lex(const std::string& s) {
    g_fx.toks.clear();
    g_fx.texts.clear();
    std::vector<std::pair<std::string, int16_t>> raw;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (std::isspace((unsigned char)c)) {
            ++i;
            continue;
        }
        std::string_view rest = std::string_view(s).substr(i);   // a view: a copy per token made long lists slow
        // Longest connectives come first. Tested later, "-NUMERIC-" would break into a dash, a
        // name and another dash, and "--" into two dashes.
        if (rest.rfind("-NUMERIC-", 0) == 0 || rest.rfind("-CHARACTER-", 0) == 0) {
            size_t n = rest[1] == 'N' ? 9 : 11;
            raw.push_back({std::string(rest.substr(0, n)), ZPT_OTHER});
            i += n;
        } else if (rest.rfind("--", 0) == 0) {
            raw.push_back({"--", ZPT_OTHER});
            i += 2;
        } else if (c == '\'' || c == '"') {
            // The extra 2 takes in the closing quote and the suffix letter. For 'a b'n at i = 0
            // the closing quote is at 4, so 6 characters are taken and scanning resumes at 6.
            size_t j = s.find(c, i + 1);
            raw.push_back({s.substr(i, j - i + 2), ZPT_VLITERAL});
            i = j + 2;
        } else if (std::isalpha((unsigned char)c) || c == '_') {
            size_t j = i;
            while (j < s.size() && (std::isalnum((unsigned char)s[j]) || s[j] == '_')) ++j;
            raw.push_back({s.substr(i, j - i), ZPT_NAMEX});
            i = j;
        } else if (std::isdigit((unsigned char)c) || c == '.') {
            size_t j = i;
            while (j < s.size() && (std::isdigit((unsigned char)s[j]) || s[j] == '.')) ++j;
            raw.push_back({s.substr(i, j - i), ZPT_NBR});
            i = j;
        } else {
            raw.push_back({std::string(1, c), ZPT_OTHER});
            ++i;
        }
    }
    // The end token lets the parsing loop look one token ahead of a real token without leaving the
    // array.
    raw.push_back({";", ZPT_ENDJB});
    g_fx.texts.reserve(raw.size());
    for (auto& r : raw) g_fx.texts.push_back(r.first);
    // Tokens point into the stored strings, so this pass runs only after all texts are in place;
    // growing that vector later could move the characters.
    for (size_t k = 0; k < raw.size(); ++k) {
        ZPTOKEN t{};
        t.text = g_fx.texts[k].c_str();
        t.len = (int16_t)g_fx.texts[k].size();
        t.cls = raw[k].second;
        g_fx.toks.push_back(t);
    }
}

// The action lives on this stack frame, so it is valid only during the call. Events that carry no
// token pass null.
void emit(ZPCTX* ctx, int code, int operand, ZPTOKEN* tok) {
    ZPACTION a{(int16_t)code, (int16_t)operand};
    effstmt(ctx, tok, &a);
}

// The result becomes the operand of event 10. A null token matches nothing and gives -1, which
// ends the chain of effects.
int connCode(const ZPTOKEN* t) {
    if (isPunct(t, "|")) return 0;
    if (isPunct(t, "-")) return 1;
    if (isPunct(t, "--")) return 2;
    if (isPunct(t, "-NUMERIC-")) return 3;
    if (isPunct(t, "-CHARACTER-")) return 4;
    return -1;
}

}  // namespace

Fixture& fx() { return g_fx; }

Tables::Tables(bool fakeData) {
    void** rtn = zav_host->rtn;
    oldData = rtn[ZRT_DATA];
    oldParse = rtn[ZRT_PARSE];
    oldFmt = rtn[ZRT_FMT];
    // The whole table is copied before any entry is replaced, because overriding first would lose
    // the replacements.
    if (oldData) g_data = *static_cast<ZRTDATA*>(oldData);
    if (oldFmt) g_fmt = *static_cast<ZRTFMT*>(oldFmt);
    if (oldParse) g_parse = *static_cast<ZRTPARSE*>(oldParse);
    if (fakeData) {
        g_data.xvfind = d_vfind;
        g_data.xvname = d_vname;
        g_data.xvlcount = d_vlcount;
        g_data.xvlget = d_vlget;
        g_fmt.xfmtres = f_res;
    }
    g_parse.xpitem = p_item;
    g_parse.xpitemfree = p_itemfree;
    g_parse.xpname = p_name;
    g_parse.xpnum = p_num;
    g_parse.xpgrow = p_grow;
    // All three pointers are switched even when fakeData is false; the data and format tables are
    // then plain copies of the host's.
    rtn[ZRT_DATA] = &g_data;
    rtn[ZRT_FMT] = &g_fmt;
    rtn[ZRT_PARSE] = &g_parse;
}
Tables::~Tables() {
    void** rtn = zav_host->rtn;
    rtn[ZRT_DATA] = oldData;
    rtn[ZRT_PARSE] = oldParse;
    rtn[ZRT_FMT] = oldFmt;
}

void setVars(const std::vector<Var>& vars) {
    // The fixture takes its own copy first, because descriptors point at name and label text
    // inside it. Changing that vector without rebuilding the descriptors would leave those
    // pointers stale.
    g_fx.vars = vars;
    g_fx.descs.clear();
    for (size_t i = 0; i < vars.size(); ++i) {
        auto d = std::make_unique<ZVARDESC>();
        std::memset(d.get(), 0, sizeof(ZVARDESC));
        // The inline name holds at most 32 bytes, while name and namelen keep the full one.
        std::memcpy(d->namebuf, vars[i].name.data(), vars[i].name.size() < 32 ? vars[i].name.size() : 32);
        d->name = g_fx.vars[i].name.c_str();
        d->namelen = (uint16_t)vars[i].name.size();
        d->type = vars[i].type;
        // Numeric variables get length 8 whatever the test asked for.
        d->length = vars[i].type == ZVT_NUM ? 8 : vars[i].length;
        d->number = (int)i + 1;
        d->fwidth = vars[i].fwidth;
        // The format name is blank-padded, not zero-terminated; fmtlen gives its real length.
        std::memset(d->fmtname, ' ', 32);
        if (!vars[i].fmt.empty()) std::memcpy(d->fmtname, vars[i].fmt.data(), vars[i].fmt.size());
        d->fmtlen = (uint8_t)vars[i].fmt.size();
        if (!vars[i].label.empty()) {
            d->label = g_fx.vars[i].label.c_str();
            d->labellen = (uint16_t)vars[i].label.size();
        }
        g_fx.descs.push_back(std::move(d));
    }
}

int varNumber(const std::string& name) {
    int n = 0;
    d_vfind(nullptr, name.c_str(), (int)name.size(), &n, 0);
    return n;
}

ZSTMT* newNode() {
    auto* node = static_cast<ZSTMT*>(xmalloc(zav_host->alloc, sizeof(ZSTMT), 0x3006));
    node->nslots = 40;
    node->kind = 1;
    std::memcpy(node->name, "KORVA   ", 8);
    // One slot more than nslots, so indexes 0 to 40 are valid and slot numbers can be used
    // directly.
    node->opts = static_cast<ZOPTSLOT*>(xmalloc(zav_host->alloc, sizeof(ZOPTSLOT) * 41, 0x3006));
    return node;
}

void setClass(ZSTMT* node, const std::vector<std::string>& names, ZDATASET* ds) {
    ZOPTSLOT* s = &node->opts[2];
    s->present = ZPK_VARS;
    s->subkind = ZPL_VARNUM;
    s->holds = ZPS_LIST;
    for (auto& n : names) {
        int at = p_grow(s, 4);
        int num = 0;
        // An unknown name is not rejected: without ds it is stored as 0, which registryNames later
        // shows as "#0".
        if (ds) xvfind(ds, n.c_str(), (int)n.size(), &num, 0);
        else num = varNumber(n);
        static_cast<int32_t*>(s->ptr)[at] = num;
    }
}

void parseEffects(const std::string& list, ZDATASET* ds) {
    lex(list);
    ZPROCENV* env = zcurenv();
    // Effect names are looked up through the environment, so the data set and the target slot must
    // be set before the first event. Slot 5 is where effectNames reads the result.
    env->lookupds = ds ? ds : &g_fx.ds;
    env->curslot = 5;
    ZPCTX ctx{};
    ctx.env = env;
    ZPTOKEN* t = g_fx.toks.data();
    // Turns the end token into null, so every test built on it also stops at the end of the list.
    auto at = [&](ZPTOKEN* p) { return p && p->cls != ZPT_ENDJB ? p : nullptr; };
    while (at(t)) {
        // Each item opens with events 8 and 7 and closes with 6. A colon or a special name sends a
        // single event 10 in between, with operand 5, 6 or 7.
        emit(&ctx, 8, 0, nullptr);
        emit(&ctx, 7, 0, nullptr);
        if (isPunct(t, ":")) {
            emit(&ctx, 10, 5, t);
            emit(&ctx, 6, 0, nullptr);
            ++t;
            continue;
        }
        if (isName(*t)) {
            std::string u = upper(std::string(t->text, (size_t)t->len));
            if (u == "_NUMERIC_" || u == "_CHARACTER_" || u == "_CHAR_") {
                emit(&ctx, 10, u == "_NUMERIC_" ? 6 : 7, t);
                emit(&ctx, 6, 0, nullptr);
                ++t;
                continue;
            }
        }
        // One pass per effect in a chain. "a*b(c) | d @ 2" sends 0, 1 for a, 1 for b, 2 for c, 5,
        // then 10 with operand 0, then 0, 1 for d, 5, and finally 12 and 6.
        for (;;) {
            emit(&ctx, 0, 0, nullptr);
            emit(&ctx, 1, 0, t);
            ++t;
            // The star is consumed only when a name follows it.
            while (isPunct(at(t), "*") && at(t + 1) && isName(t[1])) {
                emit(&ctx, 1, 0, t + 1);
                t += 2;
            }
            if (isPunct(at(t), "(")) {
                ++t;
                // Only names inside the parentheses produce events; other tokens are skipped. The
                // loop also ends at the end of the list, so a missing parenthesis cannot run past
                // it.
                while (at(t) && !isPunct(t, ")")) {
                    if (isName(*t)) emit(&ctx, 2, 0, t);
                    ++t;
                }
                if (at(t)) ++t;
            }
            emit(&ctx, 5, 0, nullptr);
            int code = connCode(at(t));
            if (code < 0) break;
            emit(&ctx, 10, code, t);
            ++t;
        }
        if (isPunct(at(t), "@")) {
            // The event carries the token after the @ sign, not the sign itself.
            emit(&ctx, 12, 0, t + 1);
            t += 2;
        }
        emit(&ctx, 6, 0, nullptr);
    }
}

std::vector<std::string> effectNames(ZSTMT* node) {
    std::vector<std::string> out;
    ZOPTSLOT* s = &node->opts[5];
    auto** e = static_cast<ZEFFECT**>(s->ptr);
    // A missing effect or name shows as "?", so positions still match the slot. An empty slot
    // pointer gives an empty result.
    for (int i = 0; e && i < s->list.count; ++i) out.push_back(e[i] && e[i]->efname ? std::string(e[i]->efname, (size_t)e[i]->eflen) : "?");
    return out;
}

std::vector<std::string> registryNames(ZSTMT* node, int slot) {
    std::vector<std::string> out;
    ZOPTSLOT* s = &node->opts[slot];
    auto* items = static_cast<int32_t*>(s->ptr);
    for (int i = 0; items && i < s->list.count; ++i) {
        int n = items[i];
        // Numbers that match no test variable appear as "#" and the number, which keeps bad
        // entries visible in a comparison.
        out.push_back(n >= 1 && n <= (int)g_fx.vars.size() ? g_fx.vars[n - 1].name : "#" + std::to_string(n));
    }
    return out;
}

// The order matters: the host comes first, then the tables inside the step, then the environment,
// which must exist before the node is attached to it. The body runs last, and the host's tables
// return when the step's function ends.
int inStep(const std::function<void(ZSTMT* node)>& body, int namelen) {
    useHost();
    return zavh::runStep("KORVA", [&] {
        Tables tables;
        zprocenv();
        ZSTMT* node = newNode();
        zcurenv()->stmts = node;
        zcurenv()->curstmt = node;
        effctxnew(namelen, 1);
        body(node);
    });
}

// Read the summary-database catalog T.<name> with its class variables and levels; null when a
// read fails.
ZQMARENA* readCatalog(const std::string& name) {
    char lib[32];
    // The library name is a 32-byte blank-padded field, while the catalog name carries its own
    // length.
    std::memset(lib, ' ', 32);
    lib[0] = 'T';
    ZQMNAME n{};
    n.len = (uint16_t)name.size();
    std::memcpy(n.text, name.data(), name.size());
    ZQMARENA* a = nullptr;
    // The reads run left to right and stop at the first failure, since the later two work on the
    // arena delivered by the first.
    if (zcatinfo(lib, &n, &a, 1) != 0 || zcatclas(a, 0) != 0 || zcatlevl(a) != 0) return nullptr;
    return a;
}

}  // namespace dtest
