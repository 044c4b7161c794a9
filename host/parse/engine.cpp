/*
 * Parses a step's statements against a grammar table into a linked list of nodes whose flags and
 * slots hold the option values. parseText builds one Session and turns its exceptions into a
 * status; run alternates two readers, one filling the stream with a statement's tokens, the other
 * handing them over. statement finds the grammar entry, creates or reuses a node and branches by
 * form. Data sets open while parsing, and the environment's lookupds resolves the variable names
 * after it, so order matters. Model effects go to a callback as events. The first error sets
 * parsestat; parsing goes on.
 */
#include "host/parse/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/memory.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "host/data/where.h"
#include "host/db/dboptions.h"
#include "host/core/closest.h"
#include "host/parse/datalink.h"

namespace zavh::parse {

namespace {

// The position in the table is the token class number, 0 to 14, so the order of the names must
// follow the class constants. The result is used in trace lines.
const char* className(int cls) {
    static const char* names[] = {"OTHER", "ENDJB", "NAMEX", "QS", "INT", "NBR", "COMPOUND", "FMT", "DATE",
                                  "TIME", "DATETIME", "MISSING", "VLITERAL", "CATNAME", "ZAVDS"};
    return cls >= 0 && cls <= 14 ? names[cls] : "PUNCT";
}

// Memory of the parse results: the step's allocator, zero-filled.
void* zalloc(size_t n) {
    // A failed allocation becomes an exception, so the node and slot helpers need no null checks;
    // parseText turns it into ZRC_NOMEM.
    void* p = allocate(hostVector()->alloc, n, 0x3006);
    if (!p) throw std::bad_alloc();
    return p;
}

// The one extra byte stays zero from the zero-filled memory, which ends the copy with a NUL
// although the callers record the length separately where they need it.
char* copyText(std::string_view s) {
    char* p = static_cast<char*>(zalloc(s.size() + 1));
    std::memcpy(p, s.data(), s.size());
    return p;
}

std::string numText(double v) { return formatNumber(v); }

}  // namespace

// Makes room for one more element and returns its index, -1 for a bad slot or element size or a
// full list, and -2 when memory runs out. The caller must pass the same elemsize for the whole
// life of a list, since the count and the copy below are in elements.
int growList(ZOPTSLOT* slot, int elemsize) {
    if (!slot || elemsize <= 0 || slot->list.count < 0 || slot->list.count == std::numeric_limits<int32_t>::max())
        return -1;
    if (slot->list.count >= slot->list.capacity) {
        // An empty list starts with room for 10 elements and then doubles: with count 10 and
        // capacity 10 the new capacity is 20, the 10 old elements are copied, and the caller gets
        // index 10. The product is taken in 64 bits so that the doubling cannot overflow before it
        // is capped.
        int64_t cap = slot->list.capacity <= 0 ? 10 : (int64_t)slot->list.capacity * 2;
        if (cap > std::numeric_limits<int32_t>::max()) cap = std::numeric_limits<int32_t>::max();
        if (cap <= slot->list.count) return -1;
        void* p = allocate(hostVector()->alloc, (size_t)cap * (size_t)elemsize, 0x3006);
        if (!p) return -2;
        // The old block is copied before it is released, and the slot is changed after that, so a
        // failed allocation above leaves the list as it was.
        if (slot->ptr && slot->list.count > 0) std::memcpy(p, slot->ptr, (size_t)slot->list.count * (size_t)elemsize);
        // A pointer with capacity 0 was not allocated as a list by this function, so it is left
        // alone.
        if (slot->ptr && slot->list.capacity > 0) release(hostVector()->alloc, slot->ptr, -1, 4);
        slot->ptr = p;
        slot->list.capacity = (int32_t)cap;
    }
    slot->holds = ZPS_LIST;
    return slot->list.count++;
}

// One parse of a step's statements.
class Session {
public:
    // The stream points back to this object and ctx_ points to stream_, so a Session must stay
    // where it was built. A grammar block may replace either reader; without one, or without a
    // block at all, readStatement and readToken are used, and they come back here through the
    // stream's session pointer.
    Session(const Grammar& gr, ZGRAMMAR* g, ZPROCENV* env, int mode, ZPARSECB* cb, std::string_view text,
            int line, int column)
        : gr_(gr), env_(env), mode_(mode), cb_(cb), text_(text), lexer_(text_, line, column) {
        stream_.session = this;
        ctx_.stream = &stream_;
        ctx_.env = env;
        ctx_.grammar = g;
        ctx_.mode = mode;
        read1_ = g && g->reader1 ? reinterpret_cast<ZPREAD1>(g->reader1) : &readStatement;
        read2_ = g && g->reader2 ? reinterpret_cast<ZPREAD2>(g->reader2) : &readToken;
    }

    int run() {
        size_t lastAt = SIZE_MAX;   // where the lexer stood after the last statement read
        while (true) {
            // The reader returns 0 at the end of the text, a negative number for a statement it
            // could not read, and a positive one when tokens are waiting. A negative result skips
            // the parsing but still counts as a statement and still reaches the stmtend callback.
            int n = read1_(&ctx_);
            if (n == 0) break;
            // A reader that reads nothing more would give the same statement for ever.
            if (lexer_.offset() == lastAt) {
                // This is reached when a reader returned non-zero twice with the lexer at the same
                // offset, which can happen with a replaced reader that does not move the lexer.
                report(lexer_.line(), lexer_.column(), "the statements cannot be read on from here");
                break;
            }
            lastAt = lexer_.offset();
            if (n > 0) {
                toks_.clear();
                // The second reader is drained until it returns null. The pointers it gives are
                // kept, not the tokens, so they hold until the next call of the first reader
                // refills the stream.
                for (ZPTOKEN* t; (t = read2_(&ctx_)) != nullptr;) toks_.push_back(t);
                if (!toks_.empty()) statement();
            }
            // curstmt points to a node while its statement is being parsed; clearing it here keeps
            // it from naming a finished statement.
            env_->curstmt = nullptr;
            ++nstmt_;
            if (cb_ && cb_->stmtend) cb_->stmtend();
        }
        return env_->parsestat;
    }

    // The first reader: the next statement into the stream.
    int read() {
        // The position and the look-ahead count start anew with each statement. On a lexical error
        // the partial token list is dropped, so that no half-read statement can be parsed, and -1
        // lets run go on with the next one.
        LexError err;
        int r = lexer_.next(&stream_.toks, &err);
        stream_.pos = 0;
        stream_.lookahead = 0;
        if (r < 0) {
            stream_.toks.clear();
            report(err.line, err.column, err.message);
            return -1;
        }
        for (ZPTOKEN& t : stream_.toks) {
            if (t.cls == ZPT_OTHER) {
                // Tokens the lexer could not class get the grammar's terminal number for their
                // text. A result of 0 means the grammar does not know the text, and the token
                // stays ZPT_OTHER.
                int n = gr_.terminalNumber(tokenText(t));
                if (n) t.cls = (int16_t)n;
            }
            if (mode_ & ZPARSE_TRACE_SYN) {
                std::string txt(tokenText(t));
                theLog().write(format("SYN: line %i, column %i: %s %s", t.line, t.column,
                                      t.cls >= ZPT_PUNCT ? format("terminal %i", (int)t.cls).c_str() : className(t.cls),
                                      txt.c_str()));
            }
        }
        return (int)stream_.toks.size();
    }
    ZPTOKEN* token() { return stream_.pos < stream_.toks.size() ? &stream_.toks[stream_.pos++] : nullptr; }

private:
    // ---- tokens -------------------------------------------------------------------------------
    const ZPTOKEN& tok(size_t k = 0) const {
        // A position past the end gives the last token, so looking ahead needs no bounds check as
        // long as toks_ is not empty; run calls statement for a non-empty list only. The reference
        // is to the token itself, so it stays good when p_ moves on, which lets callers report an
        // error at a token they have already passed.
        size_t i = p_ + k;
        return i < toks_.size() ? *toks_[i] : *toks_.back();
    }
    bool isEnd(size_t k = 0) const { return tok(k).cls == ZPT_ENDJB; }
    bool isPunct(char c, size_t k = 0) const {
        const ZPTOKEN& t = tok(k);
        // Quoted strings are shut out, and so is the end token, which could otherwise pass for a
        // one-character punctuation mark.
        return t.cls != ZPT_QS && t.len == 1 && t.text[0] == c && t.cls != ZPT_ENDJB;
    }
    bool isName(size_t k = 0) const { return tok(k).cls == ZPT_NAMEX; }
    bool isVarName(size_t k = 0) const { return tok(k).cls == ZPT_NAMEX || tok(k).cls == ZPT_VLITERAL; }
    bool isWord(std::string_view kw, size_t k = 0) const {
        return tok(k).cls == ZPT_NAMEX && keywordIs(kw, tokenText(tok(k)));
    }
    std::string text(const ZPTOKEN& t) const { return std::string(tokenText(t)); }
    // Source text from token a through token b (inclusive).
    std::string span(size_t a, size_t b) const {
        // The tokens point into one continuous source text, so the result keeps the blanks between
        // them as written. If token b ends before token a begins, the text of a alone is returned.
        const ZPTOKEN& x = *toks_[a];
        const ZPTOKEN& y = *toks_[b];
        if (y.text + y.len < x.text) return text(x);
        return std::string(x.text, (size_t)(y.text + y.len - x.text));
    }

    // ---- errors and traces ----------------------------------------------------------------
    void report(int line, int column, const std::string& msg) {
        // The doubled percent sign leaves a single one after formatting, so the line starts with
        // the same %1z as the unformatted message in parseText.
        theLog().write(format("%%1zline %i, column %i: %s", line, column, msg.c_str()));
        // The first status wins: a later syntax error does not replace a code that is already set.
        if (!env_->parsestat) env_->parsestat = ZRC_SYNTAX;
        // This keeps statement from filling in default data sets for a statement that went wrong.
        failed_ = true;
    }
    // Returns false in every case, so that a parsing method can report and fail in one return
    // statement.
    bool error(const ZPTOKEN& t, const std::string& msg) {
        report(t.line, t.column, msg);
        return false;
    }
    bool errorAt(const std::string& msg) { return error(tok(), msg); }
    // Semantic trace lines: callers test tracing() first, so that an untraced parse builds no
    // trace texts.
    bool tracing() const { return (mode_ & ZPARSE_TRACE_SEM) != 0; }
    void sem(const std::string& s) { theLog().write("SEM: " + s); }

    // ---- loop guards --------------------------------------------------------------------------
    // Every parsing loop takes a token on each pass: a pass that starts at the token the pass
    // before it started at would go round for ever, so it is an ERROR at that token instead.
    struct Moving {
        size_t last = SIZE_MAX;   // the token the last pass began at (none yet)
    };
    // At the start of each pass of a loop; false after the ERROR.
    bool moves(Moving* m) {
        // Positions past the end count as the last token, as in tok. With 5 tokens, a pass at 4
        // followed by one at 5 gives 4 twice and is an error, so a loop whose end condition is not
        // met by the last token still stops.
        const size_t at = std::min(p_, toks_.size() - 1);
        if (m->last != SIZE_MAX && at <= m->last)
            return errorAt(format("the statement cannot be read on from %s", text(tok()).c_str()));
        m->last = at;
        return true;
    }

    // ---- nodes and slots ------------------------------------------------------------------
    ZSTMT* newNode(const Statement& st, int slots, int kind) {
        auto* n = static_cast<ZSTMT*>(zalloc(sizeof(ZSTMT)));
        // Exactly 8 bytes are copied, so the grammar's nodeName must be at least that long, padded
        // if the name is shorter.
        std::memcpy(n->name, st.nodeName.data(), 8);
        n->nslots = slots;
        n->subkind = (int16_t)st.subkind;
        n->kind = (int16_t)kind;
        // The place is that of the current token, so the node must be created before p_ moves past
        // the statement's name.
        n->line = tok().line;
        n->column = tok().column;
        // One entry more than the slot count is allocated, so that an index equal to nslots still
        // lies inside the array. The array is not reallocated here later, which is why pointers
        // from slot stay usable while other slots are filled.
        n->opts = static_cast<ZOPTSLOT*>(zalloc(sizeof(ZOPTSLOT) * (size_t)(slots + 1)));
        if (!env_->stmts) {
            env_->stmts = n;
        } else {
            // New nodes go to the tail, which keeps the list in program order. The list belongs to
            // the environment and may already hold nodes when a Session starts.
            ZSTMT* last = static_cast<ZSTMT*>(env_->stmts);
            while (last->next) last = last->next;
            last->next = n;
        }
        if (tracing()) sem(format("statement %s: node with %i slots%s", st.names[0].c_str(), slots,
                   st.subkind ? format(", sub-kind %i", st.subkind).c_str() : ""));
        return n;
    }
    ZOPTSLOT* slot(int n) {
        ZOPTSLOT* s = zpslot(node_, n);
        // A slot number outside the node comes from the grammar description and not from the
        // user's program, so it is thrown as a logic_error and parseText reports it as an internal
        // error.
        if (!s) throw std::logic_error(format("slot %i beyond the node's slots", n));
        return s;
    }
    void setFlag(int n, const std::string& why) {
        // Flags are numbered from the high bit of each byte: flag 10 is byte 1, mask 0x80 >> 2 =
        // 0x20.
        node_->flags[n / 8] |= (uint8_t)(0x80 >> (n % 8));
        if (tracing()) sem(format("flag %i (%s)", n, why.c_str()));
    }
    // A second value for the same slot replaces the first. The text in why serves the trace alone.
    void setNumber(int n, double v, const std::string& why) {
        ZOPTSLOT* s = slot(n);
        s->present = 1;
        s->holds = ZPS_NUMBER;
        s->number = v;
        s->ptr = nullptr;
        if (tracing()) sem(format("slot %i = %s (%s)", n, numText(v).c_str(), why.c_str()));
    }
    void setText(int n, std::string_view v, const std::string& why) {
        ZOPTSLOT* s = slot(n);
        s->present = 1;
        s->holds = ZPS_TEXT;
        s->textlen = (int32_t)v.size();
        // The node gets its own copy, because the token text and the strings built while parsing
        // do not outlive the Session.
        s->ptr = copyText(v);
        if (tracing()) sem(format("slot %i = text '%s' (%s)", n, std::string(v).c_str(), why.c_str()));
    }
    void markSlot(int n, const std::string& why) {
        ZOPTSLOT* s = slot(n);
        // A slot that already has a value keeps it; the mark is for a slot that would otherwise
        // look untouched although its option was given.
        if (!s->present) {
            s->present = 1;
            s->holds = ZPS_MARK;
        }
        if (tracing()) sem(format("slot %i begun (%s)", n, why.c_str()));
    }
    // Make slot n a list of the given kind and layout; an existing list of another layout is
    // started anew.
    ZOPTSLOT* listSlot(int n, uint8_t kind, uint8_t layout) {
        ZOPTSLOT* s = slot(n);
        // A list of the same layout is kept with its elements, so repeated options and statements
        // add to it. Callers that want one value set list.count to 0 after this call. The clearing
        // also sets the capacity to 0, so the next append allocates a new block.
        if (s->holds != ZPS_LIST || s->subkind != layout) {
            std::memset(s, 0, sizeof *s);
            s->holds = ZPS_LIST;
        }
        s->present = kind;
        s->subkind = layout;
        return s;
    }
    // Growing may move the whole block, so the pointer returned here is good until the next append
    // to the same slot. T must match the layout the slot was given in listSlot.
    template <class T>
    T* append(ZOPTSLOT* s) {
        int i = growList(s, sizeof(T));
        // Lack of memory and a full list leave by different exceptions so that parseText can give
        // them different status codes.
        if (i == -2) throw std::bad_alloc();
        if (i < 0) throw std::length_error("the list is full");
        return static_cast<T*>(s->ptr) + i;
    }

    // ---- statements -----------------------------------------------------------------------
    void statement() {
        p_ = 0;
        failed_ = false;
        const ZPTOKEN& head = tok();
        const Statement* st = nullptr;
        // The first statement must be the one described by statements[0]. Its node receives the
        // options of Join statements, so if it is refused procNode_ stays null and those
        // statements are refused as well.
        if (nstmt_ == 0) {
            st = &gr_.statements[0];
            if (!isName() || !gr_.findStatement(tokenText(head)) || gr_.findStatement(tokenText(head)) != st) {
                error(head, format("the step must begin with PROC %s, not %s", st->names[0].c_str(), text(head).c_str()));
                return;
            }
        } else {
            st = isName() ? gr_.findStatement(tokenText(head)) : nullptr;
            // The procedure statement is valid in first place only; its second appearance gets the
            // error without a spelling hint, since its name was found.
            if (!st || st->node == NodeKind::Proc) {
                std::string hint;
                if (!st && isName()) {
                    ClosestWord near(tokenText(head));
                    // Each name a statement goes by is compared, but the hint is given with the
                    // statement's first name.
                    for (const Statement& c : gr_.statements)
                        if (c.node != NodeKind::Proc)
                            for (const std::string& n : c.names) near.consider(n, c.names[0]);
                    hint = didYouMean(near);
                }
                error(head, format("statement %s is not valid in PROC %s%s", text(head).c_str(),
                                   gr_.statements[0].names[0].c_str(), hint.c_str()));
                return;
            }
        }
        if (st->node == NodeKind::Join) {
            // A Join statement gets no node of its own: its options and flags are written into the
            // procedure statement's node.
            node_ = procNode_;
            if (!node_) {
                error(head, format("statement %s needs the procedure statement before it", text(head).c_str()));
                return;
            }
            if (tracing()) sem(format("statement %s: options go into the %s node", st->names[0].c_str(), gr_.statements[0].names[0].c_str()));
        } else if (st->node == NodeKind::Proc) {
            // Join statements use slot numbers of the same node, so it must be large enough for
            // the highest one in the grammar. With 12 slots of its own and a maxSlot of 40, the
            // node gets 40.
            int slots = st->slots > gr_.maxSlot ? st->slots : gr_.maxSlot;
            node_ = procNode_ = newNode(*st, slots, 1);
        } else {
            node_ = newNode(*st, st->slots, 3);
        }
        env_->curstmt = node_;
        ++p_;
        bool ok = true;
        switch (st->form) {
        case Form::Options: ok = options(*st, false); break;
        case Form::Model: ok = model(*st); break;
        case Form::Class: ok = classStmt(*st); break;
        case Form::Var: ok = freqStmt(*st); break;
        case Form::By: ok = byStmt(*st); break;
        }
        // A form method returns true at the first token it has no use for; whatever is left before
        // the end token is an error here, so the forms need not check for it themselves.
        if (ok && !isEnd()) ok = errorAt(format("%s is not valid here: the %s statement should end", text(tok()).c_str(),
                                               st->names[0].c_str()));
        // Defaults are opened at the end of the statement that has the option, before the next
        // statement is parsed, so a default look-up data set is ready when later statements name
        // variables.
        if (ok && !failed_) defaults(*st);
    }

    // Options in any order until the statement's end (or ')' for per-variable options).
    bool options(const Statement& st, bool items) {
        // The end token always ends the loop, and with items set the ')' does too. It is not
        // consumed, so the caller checks for it and can report a missing one at its opening
        // parenthesis.
        Moving moving;
        while (!isEnd() && !(items && isPunct(')'))) {
            if (!moves(&moving)) return false;
            const ZPTOKEN& t = tok();
            const Option* o = nullptr;
            if (isName()) {
                for (const Option& c : st.options) {
                    // Options inside the parentheses of CLASS variables and those of the statement
                    // itself are kept apart by item. Marks are skipped because byStmt recognises
                    // them itself. If two options share a name, the one listed first is taken.
                    if (c.item != items || c.mark) continue;
                    for (const std::string& n : c.names)
                        if (keywordIs(n, tokenText(t))) o = &c;
                    if (o) break;
                }
            }
            if (!o) {
                std::string hint;
                if (isName()) {
                    ClosestWord near(tokenText(t));
                    for (const Option& c : st.options)
                        if (c.item == items && !c.mark)
                            for (const std::string& n : c.names) near.consider(n, c.names[0] + (c.valueMode == 1 ? "=" : ""));
                    hint = didYouMean(near);
                }
                if (items) return error(t, format("%s is not an option of a CLASS variable%s", text(t).c_str(), hint.c_str()));
                return error(t, format("%s is not an option of the %s statement%s", text(t).c_str(), st.names[0].c_str(),
                                       hint.c_str()));
            }
            ++p_;
            if (!option(st, *o, t)) return false;
        }
        return true;
    }

    std::string optName(const Option& o) const { return o.names[0] + (o.valueMode ? "=" : ""); }

    // Works out what may follow an option from its valueMode: 0 takes no '=', 1 must have one, and
    // another value allows both forms. The token at is the option's name, where errors about the
    // option as a whole are placed.
    bool option(const Statement& st, const Option& o, const ZPTOKEN& at) {
        if (tracing()) sem(format("option %s (terminal %i)", o.names[0].c_str(), gr_.terminalNumber(o.names[0])));
        // These flags say that the option was given and are set before its value is looked at.
        // bareFlags are for the form without '='.
        for (int f : o.flags) setFlag(f, o.names[0]);
        if (o.begin >= 0) {
            if (items_.empty() && o.item) return error(at, format("%s needs a variable before it", optName(o).c_str()));
            markSlot(o.begin, o.names[0]);
        }
        if (!isPunct('=')) {
            if (o.valueMode == 1) {
                if (isEnd()) return error(at, format("%s needs '=' and a value", o.names[0].c_str()));
                return error(tok(), format("'=' is missing after %s (found %s)", o.names[0].c_str(), text(tok()).c_str()));
            }
            for (int f : o.bareFlags) setFlag(f, o.names[0]);
            return true;
        }
        if (o.valueMode == 0) return error(tok(), format("%s does not take a value", o.names[0].c_str()));
        ++p_;
        return value(st, o);
    }

    // The value of an option: a value keyword, or the first typed alternative its token fits.
    bool value(const Statement& st, const Option& o) {
        // Keywords are tried before the typed alternatives, so a name that is a keyword of this
        // option is not taken as a plain name even when the option also accepts names.
        const ZPTOKEN& t = tok();
        if (isEnd()) return error(t, format("%s needs a value", optName(o).c_str()));
        if (isName()) {
            for (const Alt& a : o.alts) {
                if (a.kind != ValueKind::Keyword) continue;
                for (const std::string& w : a.words) {
                    if (!keywordIs(w, tokenText(t))) continue;
                    ++p_;
                    std::string why = o.names[0] + "=" + w;
                    for (int f : a.flags) setFlag(f, why);
                    // A keyword with a negative code stores nothing and works through its flags
                    // alone.
                    if (a.code >= 0) store(o, a, a.code, why);
                    return true;
                }
            }
        }
        for (const Alt& a : o.alts) {
            // The first alternative that fits is final: if typed then fails, the others are not
            // tried. The order in the grammar therefore decides between kinds that accept the same
            // token, such as Name and Text for an unquoted name.
            if (a.kind == ValueKind::Keyword || !fits(a)) continue;
            if (!typed(st, o, a)) return false;
            // An alternative may name a second one for a value that can follow directly. It is
            // optional: if the next token does not fit, it is left for the caller.
            if (a.then && fits(*a.then)) return typed(st, o, *a.then);
            return true;
        }
        std::string expect;
        // Only a name can be a misspelt keyword, so for other tokens the comparison starts from an
        // empty word.
        ClosestWord near(isName() ? tokenText(t) : std::string_view());
        for (const Alt& a : o.alts) {
            if (!expect.empty()) expect += ", ";
            if (a.kind == ValueKind::Keyword) {
                for (size_t i = 0; i < a.words.size(); ++i) expect += (i ? ", " : "") + a.words[i];
                for (const std::string& w : a.words) near.consider(w, a.words[0]);
            } else {
                expect += kindText(a);
            }
        }
        return error(t, format("%s is not a valid value of %s%s (expected %s)", text(t).c_str(), optName(o).c_str(),
                               didYouMean(near).c_str(), expect.c_str()));
    }

    static std::string kindText(const Alt& a) {
        switch (a.kind) {
        case ValueKind::Data: return "a data set";
        case ValueKind::Int: return "an integer";
        case ValueKind::Num: return a.missingOk ? "a number or ." : "a number";
        case ValueKind::Name: return "a name";
        case ValueKind::Qs: return "a quoted string";
        case ValueKind::Text: return "a name or quoted string";
        case ValueKind::Name2: return "a name";
        case ValueKind::Fmt: return "a format name";
        case ValueKind::Var: return "a variable";
        case ValueKind::Names: return "variable names";
        case ValueKind::Catalog: return "a catalog entry";
        case ValueKind::Cost: return "variables or numbers";
        default: return "a keyword";
        }
    }

    // Whether the current token can start a value of this alternative.
    bool fits(const Alt& a) const {
        int c = tok().cls;
        // The lexer gives the sign as a token of its own, so a signed number takes two tokens; a
        // sign in front of something else does not fit.
        bool signedNum = (isPunct('-') || isPunct('+')) && (tok(1).cls == ZPT_INT || tok(1).cls == ZPT_NBR);
        switch (a.kind) {
        case ValueKind::Data: return c == ZPT_NAMEX || c == ZPT_COMPOUND || c == ZPT_QS || c == ZPT_VLITERAL;
        case ValueKind::Int:
        case ValueKind::Num:
            // Int also accepts a number that is not an integer, so that number can say the option
            // must be an integer instead of leaving value to report an unexpected token. Date and
            // time constants count as numbers for Num but not for Int, and a missing value needs
            // missingOk.
            return c == ZPT_INT || c == ZPT_NBR || signedNum ||
                   (a.kind == ValueKind::Num && (c == ZPT_DATE || c == ZPT_TIME || c == ZPT_DATETIME)) ||
                   (a.missingOk && c == ZPT_MISSING);
        case ValueKind::Name: return c == ZPT_NAMEX;
        case ValueKind::Qs: return c == ZPT_QS;
        case ValueKind::Text: return c == ZPT_QS || c == ZPT_NAMEX;
        case ValueKind::Name2: return c == ZPT_NAMEX || c == ZPT_COMPOUND || c == ZPT_FMT;
        case ValueKind::Fmt: return c == ZPT_FMT;
        case ValueKind::Var:
        case ValueKind::Names: return c == ZPT_NAMEX || c == ZPT_VLITERAL;
        case ValueKind::Catalog: return c == ZPT_NAMEX || c == ZPT_COMPOUND || c == ZPT_CATNAME || c == ZPT_FMT;
        case ValueKind::Cost: return c == ZPT_NAMEX || c == ZPT_VLITERAL || c == ZPT_INT || c == ZPT_NBR || signedNum;
        // Keywords come here and never fit, because value has matched them by their words already.
        default: return false;
        }
    }

    // Store a number or code: in the option's slot, or for a per-variable option in each item
    // of the current variable group.
    void store(const Option& o, const Alt& a, double v, const std::string& why) {
        // An alternative may have its own slot, which then takes the place of the option's.
        int sl = a.slot >= 0 ? a.slot : o.slot;
        if (!o.item) {
            setNumber(sl, v, why);
            return;
        }
        // One entry is added for each variable of the current group. For CLASS a b (X=3), with X a
        // numeric option, two entries result, one for the number of a and one for that of b, both
        // with number 3. Groups that follow add to the same list.
        ZOPTSLOT* s = listSlot(sl, ZPK_VALUES, ZPL_ITEM);
        for (int var : items_) {
            ZOPTITEM* it = append<ZOPTITEM>(s);
            it->varnum = var;
            // A keyword's value goes into the code field and a typed number into the number field,
            // so a reader of the slot must know which kind the option has.
            if (a.kind == ValueKind::Keyword) it->code = (int32_t)v;
            else it->number = v;
        }
        if (tracing()) sem(format("slot %i: %s for %i variable(s) (%s)", sl, numText(v).c_str(), (int)items_.size(), why.c_str()));
    }

    // Reads one number with an optional sign and checks it against the alternative. Errors are
    // placed at t, the sign if there is one, and quote the value as written. p_ has already passed
    // the value when a check fails.
    bool number(const Option& o, const Alt& a, double* v) {
        const ZPTOKEN& t = tok();
        double sign = 1;
        size_t start = p_;
        if (isPunct('-') || isPunct('+')) {
            sign = isPunct('-') ? -1 : 1;
            ++p_;
        }
        const ZPTOKEN& n = tok();
        // A missing value is returned as the lexer gave it, with no test of finiteness or range.
        if (n.cls == ZPT_MISSING) {
            ++p_;
            *v = n.value;
            return true;
        }
        *v = sign * n.value;
        ++p_;
        std::string shown = span(start, p_ - 1);
        // A literal too large for a double, or one that is not a number, is refused here before it
        // can reach the range tests.
        if (!std::isfinite(*v)) return error(t, format("%s is out of range for %s", shown.c_str(), optName(o).c_str()));
        if (a.kind == ValueKind::Int && n.cls != ZPT_INT)
            return error(t, format("%s must be an integer (found %s)", optName(o).c_str(), shown.c_str()));
        // The limit is on the magnitude, so the accepted integers run from -2147483647 to
        // 2147483647 and -2147483648 is refused.
        if (a.kind == ValueKind::Int && std::fabs(*v) > 2147483647.0)
            return error(t, format("%s is too large for %s", shown.c_str(), optName(o).c_str()));
        // Both bounds belong to the range. The three tests differ in which bounds are given, so
        // that the message names just those.
        if (a.hasMin && a.hasMax && (*v < a.min || *v > a.max))
            return error(t, format("%s must be between %s and %s (found %s)", optName(o).c_str(), numText(a.min).c_str(),
                                   numText(a.max).c_str(), shown.c_str()));
        if (a.hasMin && !a.hasMax && *v < a.min)
            return error(t, format("%s must be at least %s (found %s)", optName(o).c_str(), numText(a.min).c_str(), shown.c_str()));
        if (a.hasMax && !a.hasMin && *v > a.max)
            return error(t, format("%s must be at most %s (found %s)", optName(o).c_str(), numText(a.max).c_str(), shown.c_str()));
        return true;
    }

    // Reads one value of the given kind, which must have been tested with fits, and stores it by
    // kind. The code relies on that test: the text kinds take the current token without looking at
    // its class again.
    bool typed(const Statement& st, const Option& o, const Alt& a) {
        int sl = a.slot >= 0 ? a.slot : o.slot;
        const ZPTOKEN& t = tok();
        std::string why = o.names[0] + "=";
        switch (a.kind) {
        case ValueKind::Int:
        case ValueKind::Num: {
            double v;
            if (!number(o, a, &v)) return false;
            store(o, a, v, why);
            for (int f : a.flags) setFlag(f, why);
            return true;
        }
        case ValueKind::Name:
        case ValueKind::Qs:
        case ValueKind::Text:
        case ValueKind::Name2:
        case ValueKind::Fmt: {
            std::string v = t.cls == ZPT_QS ? unquote(t) : text(t);
            // The length is counted after the quotes are removed; a maxlen of 0 means no limit.
            if (a.maxlen && (int)v.size() > a.maxlen)
                return error(t, format("%s must be at most %i characters long (found %s)", optName(o).c_str(), a.maxlen,
                                       text(t).c_str()));
            ++p_;
            if (o.item) {
                ZOPTSLOT* s = listSlot(sl, ZPK_VALUES, ZPL_ITEM);
                for (int var : items_) {
                    ZOPTITEM* it = append<ZOPTITEM>(s);
                    it->varnum = var;
                    it->code = a.code >= 0 ? a.code : 0;
                    it->textlen = (int32_t)v.size();
                    it->text = copyText(v);
                }
                if (tracing()) sem(format("slot %i: text '%s' for %i variable(s) (%s)", sl, v.c_str(), (int)items_.size(), why.c_str()));
            } else {
                setText(sl, v, why);
                // Byte 1 of a text slot tells a quoted text (3) from a name (2).
                slot(sl)->subkind = t.cls == ZPT_QS ? 3 : 2;
            }
            // A second slot may be named to receive the same text; it gets a copy of its own.
            if (a.textslot >= 0) setText(a.textslot, v, why);
            for (int f : a.flags) setFlag(f, why);
            return true;
        }
        case ValueKind::Data: return dataSet(o, a, sl);
        case ValueKind::Var: {
            std::vector<int> vars;
            if (!variable(&vars)) return false;
            ZOPTSLOT* s = listSlot(sl, ZPK_VAR, ZPL_VARNUM);
            // The list is emptied first so that a repeated option replaces the variable instead of
            // adding a second one. The allocated block is used again.
            s->list.count = 0;
            *append<int32_t>(s) = vars[0];
            if (tracing()) sem(format("slot %i: variable %i (%s)", sl, vars[0], why.c_str()));
            return true;
        }
        case ValueKind::Names: {
            ZOPTSLOT* s = listSlot(sl, ZPK_VALUES, ZPL_ITEM);
            int n = 0;
            Moving moving;
            // The first name is taken even if it looks like an option, so a variable may share an
            // option's name there. After that an option keyword ends the list: in A=x y B=1, with
            // B an option, the names are x and y. These names are kept as text and are not looked
            // up in a data set.
            while (isVarName() && !(optionStarts(st) && n > 0)) {
                if (!moves(&moving)) return false;
                // When the allowed number of names is reached, the rest stay in the token list,
                // where the options loop will try to read them as options.
                if (a.count && n >= a.count) break;
                std::string v = tokenName(tok());
                ZOPTITEM* it = append<ZOPTITEM>(s);
                it->textlen = (int32_t)v.size();
                it->text = copyText(v);
                if (tracing()) sem(format("slot %i: name %s (%s)", sl, v.c_str(), why.c_str()));
                ++p_;
                ++n;
            }
            return true;
        }
        case ValueKind::Cost: return costList(st, o, a, sl);
        case ValueKind::Catalog: return catalog(o, sl);
        default: return error(t, "internal error: a value of no kind");
        }
    }

    // True when the current token is an option keyword of the statement followed by '=' (or
    // an option that takes no value): a list of names stops there.
    bool optionStarts(const Statement& st) const {
        if (!isName()) return false;
        // An option whose value is optional stops a list only when its '=' follows; without one
        // the word is taken as another name.
        for (const Option& c : st.options)
            for (const std::string& n : c.names)
                if (keywordIs(n, tokenText(tok())) && (isPunct('=', 1) || c.valueMode == 0)) return true;
        return false;
    }

    bool costList(const Statement& st, const Option& o, const Alt& a, int sl) {
        ZOPTSLOT* s = listSlot(sl, ZPK_VALUES, ZPL_ITEM);
        int n = 0;
        Moving moving;
        while (fits(a) && !(optionStarts(st) && n > 0)) {
            if (!moves(&moving)) return false;
            // The entry is added before its value is known. Reading a number does not append to
            // this list, so the pointer is still good when the value is written; a failed number
            // leaves an empty entry behind in a statement that has failed anyway.
            ZOPTITEM* it = append<ZOPTITEM>(s);
            if (isVarName()) {
                std::string v = tokenName(tok());
                it->code = 1;
                it->textlen = (int32_t)v.size();
                it->text = copyText(v);
                if (a.varslot >= 0) {
                    // The variable is also entered in a second list for the procedure. Both
                    // entries point to the same copy of the name, so that text must not be
                    // released through one of them while the other is in use.
                    ZOPTSLOT* vs = listSlot(a.varslot, ZPK_VAR, ZPL_ITEM);
                    ZOPTITEM* vi = append<ZOPTITEM>(vs);
                    *vi = *it;
                }
                if (tracing()) sem(format("slot %i: cost variable %s (code 1)", sl, v.c_str()));
                ++p_;
            } else {
                double v;
                // The constant is read under a fresh alternative and not under a, so limits set on
                // a do not apply to it.
                Alt num;
                num.kind = ValueKind::Num;
                if (!number(o, num, &v)) return false;
                it->code = 2;
                it->number = v;
                // Every constant is in the list, but this slot holds a single number, so the last
                // constant of the list is the one that stays.
                if (a.numslot >= 0) setNumber(a.numslot, v, "cost constant");
                if (tracing()) sem(format("slot %i: cost constant %s (code 2)", sl, numText(v).c_str()));
            }
            ++n;
        }
        return true;
    }

    bool catalog(const Option& o, int sl) {
        const ZPTOKEN& t = tok();
        std::string name = text(t);
        ++p_;
        // The entry type of a four-level name (lib.cat.entry.type) follows the three-level name.
        if (t.cls == ZPT_CATNAME && isPunct('.') && isName(1) && tok().text == t.text + t.len &&
            tok(1).text == tok().text + 1) {
            name += "." + text(tok(1));
            p_ += 2;
        }
        ZOPTSLOT* s = listSlot(sl, ZPK_CATALOG, ZPL_CATALOG);
        s->list.count = 0;
        ZCATENTRY* e = append<ZCATENTRY>(s);
        e->name = copyText(name);
        e->namelen = (int32_t)name.size();
        if (tracing()) sem(format("slot %i: catalog entry %s (part 1)", sl, name.c_str()));
        if (!isPunct('(')) return true;
        ++p_;
        Moving moving;
        while (!isPunct(')')) {
            if (!moves(&moving)) return false;
            // The parts are numbered 2 for READ and 3 for PROTECT; part 1 is the entry's name.
            // They may come in either order, and a repeated one takes the later value.
            int part = isWord("READ") ? 2 : isWord("PROTECT") ? 3 : 0;
            if (!part) {
                if (isEnd()) return errorAt(format("')' is missing after the options of %s", name.c_str()));
                return errorAt(format("%s is not an option of a catalog entry (expected READ= or PROTECT=)", text(tok()).c_str()));
            }
            ++p_;
            if (!isPunct('=')) return errorAt(format("'=' is missing after %s", part == 2 ? "READ" : "PROTECT"));
            ++p_;
            if (!isName()) return errorAt(format("%s is not a valid password", text(tok()).c_str()));
            std::string pw = text(tok());
            ++p_;
            if (part == 2) e->read = copyText(pw), e->readlen = (int32_t)pw.size();
            else e->protect = copyText(pw), e->protectlen = (int32_t)pw.size();
            // The trace gives the part's number and leaves out the password.
            if (tracing()) sem(format("slot %i: catalog entry part %i", sl, part));
        }
        ++p_;
        return true;
    }

    // ---- data sets ----------------------------------------------------------------------------
    bool dataSet(const Option& o, const Alt& a, int sl) {
        const ZPTOKEN& t = tok();
        std::string name = t.cls == ZPT_QS ? unquote(t) : tokenName(t);
        ++p_;
        data::DataSetOptions opts;
        // Cleared before the options are read, so that an error in opening this data set is not
        // placed in the WHERE= clause of an earlier one.
        whereFirst_ = nullptr;
        if (isPunct('(') && !dataSetOptions(&opts)) return false;
        return openInto(o, a, sl, t, name, opts);
    }

    // Opens a data set and enters it in the slot, both for a name in the program and for a
    // default. The token at is where a failure is reported; for a default that is the token at the
    // end of the statement.
    bool openInto(const Option& o, const Alt& a, int sl, const ZPTOKEN& at, const std::string& name,
                  const data::DataSetOptions& opts) {
        std::string err;
        int failure = 0;
        void* ds = dataLink().open(name, a.output != 0, opts, &err, &failure);
        size_t off = 0;
        std::string rest;
        // The link returns errors as text; errorPlace takes from it the offset inside the clause,
        // which whereError turns into a line and column of the program.
        if (!ds && whereFirst_ && data::WhereClause::errorPlace(err, &off, &rest)) {
            // An error of the WHERE= clause (a name the data set does not have): at its place.
            whereError(*whereFirst_, opts.where, off, rest);
            return false;
        }
        if (!ds && failure >= ZRC_ENDSTEP && inStep()) {
            // The system failed, not the statement (a full disk, memory): the step ends with that
            // failure's code, as a failure while it runs would.
            theLog().write(format("%%1zline %i, column %i: %s", at.line, at.column, err.c_str()));
            if (failure == ZRC_NOMEM) raiseOutOfMemory();
            raiseStepCode(failure);
            if (!env_->parsestat) env_->parsestat = failure;
            failed_ = true;
            return false;
        }
        // The link's own message is preferred, and a general one is made up only when it gave
        // none.
        if (!ds) return error(at, err.empty() ? format("data set %s cannot be opened", name.c_str()) : err);
        // The slot holds the name the link reports for the open data set, which can differ from
        // what the program wrote.
        std::string full = dataLink().name(ds);
        ZOPTSLOT* s = slot(sl);
        s->present = 1;
        s->holds = ZPS_DATASET;
        s->dataset = ds;
        s->ptr = copyText(full);
        // From here on variable names are looked up in this data set, so an option that names
        // variables must come after the one that sets it.
        if (a.lookup) env_->lookupds = ds;
        if (a.output) noteOutput(full);
        if (tracing()) sem(format("slot %i = data set %s (%s%s)", sl, full.c_str(), a.output ? "output" : "input",
                   a.lookup ? ", look-up" : ""));
        (void)o;
        return true;
    }

    // (option=value ...) after a data-set name.
    bool dataSetOptions(data::DataSetOptions* opts) {
        const ZPTOKEN& open = tok();
        ++p_;
        Moving moving;
        while (!isPunct(')')) {
            if (!moves(&moving)) return false;
            if (isEnd()) return error(open, "')' is missing after the data-set options");
            const ZPTOKEN& t = tok();
            if (!isName()) return error(t, format("%s is not a data-set option", text(t).c_str()));
            std::string opt = text(t);
            // The lists of known names are in capitals and compared exactly, so the word is
            // converted first.
            for (char& c : opt) c = (char)std::toupper((unsigned char)c);
            static const char* known[] = {"KEEP", "DROP", "RENAME", "FIRSTOBS", "OBS", "WHERE", "LABEL", "TYPE"};
            bool isKnown = false, isDbms = false;
            ClosestWord near(opt);
            for (const char* k : known) {
                isKnown |= opt == k;
                near.consider(k, std::string(k) + "=");
            }
            for (const std::string& k : db::teradataDataSetOptionNames()) {
                isDbms |= opt == k;
                near.consider(k, k + "=");
            }
            isKnown |= isDbms;
            if (!isKnown)
                return error(t, format("%s is not a data-set option the host knows%s", text(t).c_str(), didYouMean(near).c_str()));
            ++p_;
            if (!isPunct('=')) return errorAt(format("'=' is missing after %s", opt.c_str()));
            ++p_;
            if (tracing()) sem(format("data-set option %s=", opt.c_str()));
            if (isDbms) {
                // A quoted text, a name or number, or a parenthesised list (kept as written).
                std::string value;
                if (tok().cls == ZPT_QS) {
                    value = unquote(tok());
                    ++p_;
                } else if (isPunct('(')) {
                    // Counts nested parentheses to find the matching one: for (a (b) c) the depth
                    // goes 1, 2, 1, 0. The outer pair is part of the value, unlike in WHERE=
                    // below.
                    const size_t b = p_;
                    int depth = 0;
                    do {
                        if (isEnd()) return error(*toks_[b], format("')' is missing after %s=", opt.c_str()));
                        if (isPunct('(')) ++depth;
                        if (isPunct(')')) --depth;
                        ++p_;
                    } while (depth > 0);
                    value = span(b, p_ - 1);
                } else if (isPunct(')') || isEnd()) {
                    return errorAt(format("%s= needs a value", opt.c_str()));
                } else {
                    value = text(tok());
                    ++p_;
                }
                opts->dbms.emplace_back(opt, value);
            } else if (opt == "KEEP" || opt == "DROP") {
                std::vector<std::string>& list = opt == "KEEP" ? opts->keep : opts->drop;
                // Remembering the size catches a list with no names, even when an earlier option
                // of the same name has already filled the vector.
                size_t before = list.size();
                Moving names;
                // A name followed by '=' is the next data-set option, so the list ends there
                // without a separator.
                while (!isPunct(')') && !isEnd() && !(isName() && isPunct('=', 1))) {
                    if (!moves(&names)) return false;
                    size_t b = p_;
                    int kind;
                    std::string first, second;
                    if (!varItem(&kind, &first, &second)) return false;
                    // The item is kept as source text, so a range such as x1-x5 is one entry. It
                    // cannot be resolved here because the data set is not open yet.
                    list.push_back(span(b, p_ - 1));
                }
                if (list.size() == before) return errorAt(format("%s= needs variable names", opt.c_str()));
            } else if (opt == "RENAME") {
                bool paren = isPunct('(');
                if (paren) ++p_;
                size_t before = opts->rename.size();
                Moving pairs;
                while (isVarName()) {
                    if (!moves(&pairs)) return false;
                    std::string from = tokenName(tok());
                    ++p_;
                    if (!isPunct('=')) return errorAt(format("'=' is missing after %s in RENAME=", from.c_str()));
                    ++p_;
                    if (!isVarName()) return errorAt(format("%s is not a variable name", text(tok()).c_str()));
                    opts->rename.push_back({from, tokenName(tok())});
                    ++p_;
                    // Without parentheses a single pair is read. Otherwise a following option,
                    // which also looks like name=value, would be taken as another pair.
                    if (!paren) break;
                }
                if (opts->rename.size() == before) return errorAt("RENAME= needs old=new pairs");
                if (paren) {
                    if (!isPunct(')')) return errorAt(format("')' is missing after RENAME= (found %s)", text(tok()).c_str()));
                    ++p_;
                }
            } else if (opt == "FIRSTOBS" || opt == "OBS") {
                if (opt == "OBS" && isWord("MAX")) {
                    // -1 stands for no upper limit, which no number in the program can produce
                    // because an integer token has no sign.
                    opts->obs = -1;
                    ++p_;
                } else {
                    if (tok().cls != ZPT_INT) return errorAt(format("%s= must be an integer (found %s)", opt.c_str(), text(tok()).c_str()));
                    double v = tok().value;
                    if (opt == "FIRSTOBS" && v < 1)
                        return errorAt(format("FIRSTOBS= must be at least 1 (found %s)", text(tok()).c_str()));
                    // The value comes as a double. The limit lies just under 2 to the 53rd, up to
                    // which a double holds integers exactly, so the conversion to 64 bits neither
                    // rounds nor overflows.
                    if (v > 9.0e15) return errorAt(format("%s= is too large (found %s)", opt.c_str(), text(tok()).c_str()));
                    (opt == "OBS" ? opts->obs : opts->firstobs) = (int64_t)v;
                    ++p_;
                }
            } else if (opt == "WHERE") {
                if (!isPunct('(')) return errorAt(format("WHERE= needs its expression in parentheses (found %s)", text(tok()).c_str()));
                size_t b = p_;
                int depth = 0;
                do {
                    if (isEnd()) return error(*toks_[b], "')' is missing after the WHERE= expression");
                    if (isPunct('(')) ++depth;
                    if (isPunct(')')) --depth;
                    ++p_;
                } while (depth > 0);
                // Two tokens are the parentheses themselves, so a count of 2 means an empty
                // clause.
                if (p_ - b <= 2) return error(*toks_[b], "WHERE= needs an expression");
                // The outer parentheses are left out. For (x > 1) the five tokens end with p_ at b
                // + 5, and the span from b + 1 to b + 3 gives x > 1.
                opts->where = span(b + 1, p_ - 2);
                whereFirst_ = toks_[b + 1];
                // The form is checked before the data set is opened; whether the names exist in it
                // can only be told by openInto.
                if (!whereForm(*toks_[b + 1], opts->where)) return false;
            } else if (opt == "LABEL") {
                if (tok().cls != ZPT_QS) return errorAt(format("LABEL= needs a quoted string (found %s)", text(tok()).c_str()));
                opts->label = unquote(tok());
                ++p_;
            } else {   // TYPE
                if (!isName()) return errorAt(format("TYPE= needs a name (found %s)", text(tok()).c_str()));
                opts->type = text(tok());
                ++p_;
            }
        }
        ++p_;
        return true;
    }

    // Check the form of a WHERE= clause whose text starts at token first; an error names the
    // place in the program where the clause goes wrong.
    bool whereForm(const ZPTOKEN& first, std::string_view clause) {
        std::string msg;
        size_t off = 0;
        if (data::WhereClause::check(clause, &msg, &off)) return true;
        whereError(first, clause, off, msg);
        return false;
    }
    // Report an error of a WHERE= clause at offset off of its text.
    void whereError(const ZPTOKEN& first, std::string_view clause, size_t off, const std::string& msg) {
        int line = first.line, column = first.column;
        for (size_t k = 0; k < off && k < clause.size(); ++k) {
            if (clause[k] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        report(line, column, "WHERE clause: " + msg);
    }

    // Defaults of absent data-set options, at the end of a statement.
    void defaults(const Statement& st) {
        for (const Option& o : st.options) {
            for (const Alt& a : o.alts) {
                if (a.kind != ValueKind::Data || a.dflt == DataDefault::None) continue;
                int sl = a.slot >= 0 ? a.slot : o.slot;
                // A data set given in the program, or put there by an earlier statement that
                // shares the node, keeps the default from being used.
                if (zphas(node_, sl)) continue;
                std::string name = a.dflt == DataDefault::Last ? lastDataSet() : newDataSetName();
                const ZPTOKEN& at = tok();
                if (name.empty()) {
                    error(at, format("%s= is not given and no data set has been created yet", o.names[0].c_str()));
                    // One missing default does not stop the others from being tried; the error has
                    // already been recorded.
                    continue;
                }
                if (tracing()) sem(format("default %s=%s", o.names[0].c_str(), name.c_str()));
                // The result can be ignored, as openInto reports its own failure and nothing after
                // it depends on success.
                openInto(o, a, sl, at, name, {});
            }
        }
    }

    void noteOutput(const std::string& name);

    // ---- variables --------------------------------------------------------------------------
    // One variable-list item: its kind (ZVL_*) and names.
    bool varItem(int* kind, std::string* first, std::string* second) {
        const ZPTOKEN& t = tok();
        first->clear();
        second->clear();
        if (isWord("_ALL_")) return ++p_, *kind = ZVL_ALL, true;
        if (isWord("_NUMERIC_")) return ++p_, *kind = ZVL_NUMERIC, true;
        if (isWord("_CHARACTER_") || isWord("_CHAR_")) return ++p_, *kind = ZVL_CHARACTER, true;
        if (!isVarName()) return error(t, format("%s is not a variable name", text(t).c_str()));
        *first = tokenName(t);
        ++p_;
        *kind = ZVL_ONE;
        // A name literal stands for itself; a prefix or range must begin with a plain name.
        if (t.cls != ZPT_NAMEX) return true;
        if (isPunct(':')) return ++p_, *kind = ZVL_PREFIX, true;
        if (!isPunct('-')) return true;
        // The longer forms are tested first: a--b is a range by position, a-NUMERIC-b and
        // a-CHARACTER-b are ranges by type, and what remains, like x1-x5, is a numbered range.
        // With no second '-', the word NUMERIC is taken as the range's last variable. p_ is left
        // on the second name.
        if (isPunct('-', 1) && isVarName(2)) *kind = ZVL_POSITION, p_ += 2;
        else if (isWord("NUMERIC", 1) && isPunct('-', 2) && isVarName(3)) *kind = ZVL_NUMRANGE, p_ += 3;
        else if (isWord("CHARACTER", 1) && isPunct('-', 2) && isVarName(3)) *kind = ZVL_CHARRANGE, p_ += 3;
        else if (isVarName(1)) *kind = ZVL_NUMBERED, p_ += 1;
        else return error(tok(1), format("a variable name is missing after %s-", first->c_str()));
        *second = tokenName(tok());
        ++p_;
        return true;
    }

    // Resolve a variable-list item against the look-up data set.
    bool varList(std::vector<int>* out) {
        const ZPTOKEN& t = tok();
        int kind;
        std::string first, second;
        if (!varItem(&kind, &first, &second)) return false;
        // Variable numbers exist only relative to the look-up data set, so without one the item
        // cannot be resolved.
        if (!env_->lookupds) {
            // After an earlier error (DATA= refused) the missing data set needs no message.
            if (env_->parsestat) return failed_ = true, false;
            return error(t, format("no data set is open to find %s in", first.empty() ? text(t).c_str() : first.c_str()));
        }
        std::string err;
        size_t before = out->size();
        if (kind == ZVL_ONE) {
            // find returns 0 for a name it does not have, so valid variable numbers are non-zero.
            int n = dataLink().find(env_->lookupds, first);
            if (!n) return notInData(t, first);
            out->push_back(n);
        } else if (!dataLink().expand(env_->lookupds, kind, first, second, out, &err)) {
            return error(t, err.empty() ? format("the variable list at %s cannot be resolved", text(t).c_str()) : err);
        }
        // out may hold numbers from before, so the sizes are compared. A list can be well formed
        // and still match nothing, such as _CHARACTER_ in a data set with numeric variables alone.
        if (out->size() == before) return error(t, format("the variable list at %s names no variable", text(t).c_str()));
        return true;
    }
    // A variable the look-up data set does not have: the error names the data set and the
    // closest variable it has.
    bool notInData(const ZPTOKEN& t, const std::string& name) {
        ClosestWord near(name);
        for (const std::string& v : dataLink().variableNames(env_->lookupds)) near.consider(v);
        return error(t, format("variable %s is not in %s%s", name.c_str(), dataLink().name(env_->lookupds).c_str(),
                               didYouMean(near).c_str()));
    }
    // An effect variable (not a prefix list): it must be in the look-up data set.
    bool effectVariable() {
        const ZPTOKEN& t = tok();
        // Without a look-up data set the check passes, and the name reaches the callback untested.
        // A prefix need not be the name of a variable.
        if (!env_->lookupds || isPunct(':', 1)) return true;
        std::string name = tokenName(t);
        return dataLink().find(env_->lookupds, name) || notInData(t, name);
    }
    // The vector must be empty on entry, since its size afterwards tells whether one variable was
    // named. A range such as x1-x3 is accepted by varList and then refused here.
    bool variable(std::vector<int>* out) {
        const ZPTOKEN& t = tok();
        if (!isVarName()) return error(t, format("%s is not a variable name", text(t).c_str()));
        if (!varList(out)) return false;
        if (out->size() != 1) return error(t, "one variable is expected here");
        return true;
    }

    // ---- statement forms ----------------------------------------------------------------------
    bool model(const Statement& st) {
        // Every MODEL statement adds its target to the slot, so that a procedure that allows one
        // statement tells a second one by a second entry. A statement without a target
        // ("MODEL = a b;") adds 0, which is no variable: the procedure says what is missing.
        std::vector<int> target{0};
        if (!isPunct('=')) {
            if (!isVarName()) return errorAt(format("MODEL needs a target variable (found %s)", text(tok()).c_str()));
            target.clear();
            if (!variable(&target)) return false;
        }
        ZOPTSLOT* ts = listSlot(st.target, ZPK_VARS, ZPL_VARNUM);
        *append<int32_t>(ts) = target[0];
        if (tracing()) sem(format("slot %i: target variable %i", st.target, target[0]));
        if (!isPunct('=')) return errorAt(format("'=' is missing after the target variable (found %s)", text(tok()).c_str()));
        ++p_;
        // The effect slot is made a list and named in curslot before the first event, so that the
        // callback finds both in place.
        listSlot(st.effects, ZPK_VARS, ZPL_EFFECT);
        env_->curslot = (int16_t)st.effects;
        if (tracing()) sem(format("slot %i: effect list", st.effects));
        if (!effects(st)) return false;
        if (isPunct('/')) {
            ++p_;
            return options(st, false);
        }
        return true;
    }

    // Hands one step of the effect list to the procedure's callback. The action record lives on
    // the stack, so the callback must not keep its address. Looking ahead there does not move p_.
    // With no callback the effects are still checked and traced.
    void event(int code, int operand, const ZPTOKEN& at) {
        if (tracing()) sem(format("effect event %i (%i) at %s", code, operand, text(at).c_str()));
        auto cb = reinterpret_cast<ZEFFSTMTCB>(env_->effstmtcb);
        if (!cb) return;
        ZPACTION act{(int16_t)code, (int16_t)operand};
        // The callback reads the stream from the token on: hand it the stream's own token.
        ZPTOKEN* t = const_cast<ZPTOKEN*>(&at);
        stream_.lookahead = 0;
        cb(&ctx_, t, &act);
    }

    // Turns effects into events in a fixed order. For a*b(c) | d these are item8, item7, term,
    // cross a, cross b, nest c, endterm, connector with the bar code, then term, cross d, endterm
    // and finally enditem. The end events carry the token after the part they close.
    bool effects(const Statement& st) {
        const EffectCodes& c = st.codes;
        Moving moving;
        while (!isEnd() && !isPunct('/')) {
            if (!moves(&moving)) return false;
            const ZPTOKEN& t = tok();
            // A prefix such as x: arrives as two items: x goes through the normal path and ends
            // there, as ':' is no connector, and the ':' is then an item of its own on the next
            // pass.
            int special = isWord("_NUMERIC_") ? c.numeric : (isWord("_CHARACTER_") || isWord("_CHAR_")) ? c.character
                        : isPunct(':') ? c.colon : -1;
            if (special >= 0) {
                event(c.item8, 0, t);
                event(c.item7, 0, t);
                event(c.connector, special, t);
                ++p_;
                event(c.enditem, 0, tok());
                continue;
            }
            if (!isVarName() || isWord("_ALL_"))
                return error(t, format("%s is not valid in an effect list", text(t).c_str()));
            event(c.item8, 0, t);
            event(c.item7, 0, t);
            int terms = 1;   // terms joined by '|'
            Moving joined;
            while (true) {
                if (!moves(&joined)) return false;
                if (!term(c)) return false;
                int conn = -1;
                size_t width = 1;
                // Double dashes and the typed ranges must be tested before the single dash, which
                // begins each of them. width is the number of tokens the connector takes. Only '|'
                // raises the count used for the limit below.
                if (isPunct('|')) conn = c.bar, ++terms;
                else if (isPunct('-') && isPunct('-', 1)) conn = c.dashdash, width = 2;
                else if (isPunct('-') && isWord("NUMERIC", 1) && isPunct('-', 2)) conn = c.numrange, width = 3;
                else if (isPunct('-') && isWord("CHARACTER", 1) && isPunct('-', 2)) conn = c.charrange, width = 3;
                else if (isPunct('-')) conn = c.dash;
                if (conn < 0) break;
                event(c.connector, conn, tok());
                p_ += width;
                if (!isVarName()) return errorAt(format("a variable name is missing after %s", text(*toks_[p_ - 1]).c_str()));
            }
            double most = terms;   // the most terms crossed in one effect ('@')
            if (isPunct('@')) {
                ++p_;
                if (tok().cls != ZPT_INT && tok().cls != ZPT_NBR)
                    return errorAt(format("'@' must be followed by a number (found %s)", text(tok()).c_str()));
                // A bound is rounded down, so @2.5 allows two terms per effect. A bound below 1,
                // or one not below the number of terms, leaves the count of terms as the limit.
                if (tok().value >= 1 && tok().value < terms) most = std::floor(tok().value);
                event(c.at, 0, tok());
                ++p_;
            }
            // The number of effects grows exponentially with the terms, so it is bounded before
            // the item is closed with its enditem event.
            if (terms > 1 && barEffects(terms, (int)most) > kMaxBarEffects)
                return error(t, format("the %i terms joined by '|' can make more than %i effects; bound the crossings "
                                       "with '@'", terms, kMaxBarEffects));
            event(c.enditem, 0, tok());
        }
        return true;
    }

    // The most effects n terms joined by '|' can make when at most k of them are crossed: the
    // sum of the binomial coefficients C(n, 1) ... C(n, k), counted up to just past the limit.
    static double barEffects(int n, int k) {
        double total = 0, c = 1;
        for (int j = 1; j <= k && total <= kMaxBarEffects; ++j) {
            // Each coefficient follows from the one before. For n = 5 and k = 2, c is 5 and then 5
            // * 4 / 2 = 10, total 15; with k = 5 the total would be 31. Stopping past the limit
            // keeps the loop short for a long list of terms.
            c = c * (n - j + 1) / j;
            total += c;
        }
        return total;
    }

    // A term: variables crossed by '*', then an optional parenthesised nested list.
    bool term(const EffectCodes& c) {
        event(c.term, 0, tok());
        Moving moving;
        while (true) {
            if (!moves(&moving)) return false;
            if (!isVarName()) return errorAt(format("%s is not a variable name", text(tok()).c_str()));
            // The name is checked before its event is sent, so the callback does not see a
            // variable the look-up data set lacks.
            if (!effectVariable()) return false;
            event(c.cross, 0, tok());
            ++p_;
            if (!isPunct('*')) break;
            ++p_;
        }
        if (isPunct('(')) {
            const ZPTOKEN& open = tok();
            ++p_;
            int n = 0;
            Moving nested;
            while (!isPunct(')')) {
                if (!moves(&nested)) return false;
                if (isEnd()) return error(open, "')' is missing after the nested variables");
                // A '*' between nested variables is accepted and has no event, so a(b c) and
                // a(b*c) give the same sequence. It may not come first.
                if (isPunct('*') && n > 0) {
                    ++p_;
                    continue;
                }
                if (!isVarName()) return errorAt(format("%s is not a variable name", text(tok()).c_str()));
                if (!effectVariable()) return false;
                event(c.nest, 0, tok());
                ++p_;
                ++n;
            }
            if (!n) return error(open, "the parentheses name no nested variable");
            ++p_;
        }
        event(c.endterm, 0, tok());
        return true;
    }

    bool classStmt(const Statement& st) {
        // The pointer stays valid while the per-variable options fill other slots of the node,
        // because the slot array itself does not move.
        ZOPTSLOT* s = listSlot(st.vars, ZPK_VARS, ZPL_VARNUM);
        Moving moving;
        while (!isEnd() && !isPunct('/')) {
            if (!moves(&moving)) return false;
            if (isPunct('(')) {
                if (items_.empty()) return errorAt("'(' needs class variables before it");
                ++p_;
                const ZPTOKEN& open = *toks_[p_ - 1];
                if (!options(st, true)) return false;
                if (!isPunct(')')) return error(open, "')' is missing after the options of the class variables");
                ++p_;
                // The group ends with its options: in CLASS a b (X=1) c (X=2) the first value goes
                // to a and b and the second to c alone.
                items_.clear();
                continue;
            }
            std::vector<int> vars;
            if (!varList(&vars)) return false;
            for (int v : vars) {
                bool dup = false;
                for (int32_t x : zpvars(s)) dup |= x == v;
                // A variable is listed once however often it is named, but it still joins the
                // current group, so options after a repeated name reach it.
                if (!dup) *append<int32_t>(s) = v;
                items_.push_back(v);
            }
            if (tracing()) sem(format("slot %i: %i class variable(s)", st.vars, (int)vars.size()));
        }
        // Variables not followed by parentheses leave the group filled; it is emptied so that the
        // next CLASS statement starts a new one.
        items_.clear();
        if (isPunct('/')) {
            ++p_;
            return options(st, false);
        }
        return true;
    }

    bool freqStmt(const Statement& st) {
        // A statement with no variable is accepted and leaves the slot untouched.
        if (isEnd()) return true;
        std::vector<int> vars;
        if (!variable(&vars)) return false;
        ZOPTSLOT* s = listSlot(st.slot, ZPK_VAR, ZPL_VARNUM);
        // A later statement writing to the same node replaces the variable instead of adding to
        // it.
        s->list.count = 0;
        *append<int32_t>(s) = vars[0];
        if (tracing()) sem(format("slot %i: variable %i", st.slot, vars[0]));
        return true;
    }

    bool byStmt(const Statement& st) {
        ZOPTSLOT* s = listSlot(st.slot, ZPK_VARS, ZPL_BY);
        bool descending = false, notsorted = false;
        int n = 0;
        Moving moving;
        while (!isEnd()) {
            if (!moves(&moving)) return false;
            const Option* mark = nullptr;
            // Marks are looked for before variables, so a variable with the same name as a mark
            // cannot be listed here by itself.
            for (const Option& o : st.options)
                for (const std::string& nm : o.names)
                    if (o.mark && isWord(nm)) mark = &o;
            if (mark) {
                if (tracing()) sem(format("BY mark %s", mark->names[0].c_str()));
                if (mark->mark == 1) descending = true;
                else notsorted = true;
                ++p_;
                continue;
            }
            std::vector<int> vars;
            if (!varList(&vars)) return false;
            for (int v : vars) {
                ZBYITEM* it = append<ZBYITEM>(s);
                it->varnum = v;
                it->descending = descending ? 1 : 0;
                ++n;
            }
            // DESCENDING holds for the one item after it, which may be a range giving several
            // variables. BY DESCENDING a b makes a descending and b ascending.
            descending = false;
        }
        if (!n) return errorAt("BY needs at least one variable");
        if (descending) return errorAt("DESCENDING must stand before a BY variable");
        std::vector<std::pair<int, bool>> groups;
        // NOTSORTED applies to the whole statement and may stand at the end, so it is written to
        // the entries after the last one is read. The same pass collects the pairs for setBy.
        for (ZBYITEM& it : zpbyvars(s)) {
            it.notsorted = notsorted ? 1 : 0;
            groups.emplace_back(it.varnum, it.descending != 0);
        }
        // The look-up data set (DATA=) reads in the groups of its BY variables.
        if (env_->lookupds) {
            std::string err;
            if (!dataLink().setBy(env_->lookupds, groups, notsorted, &err)) return errorAt(err);
        }
        if (tracing()) sem(format("slot %i: %i BY variable(s)%s", st.slot, n, notsorted ? ", NOTSORTED" : ""));
        return true;
    }

    const Grammar& gr_;
    ZPROCENV* env_;
    int mode_;
    ZPARSECB* cb_;
    // Must stay declared before lexer_: members are initialised in the order of declaration, and
    // the lexer is built on this copy of the text.
    std::string text_;
    Lexer lexer_;
    Stream stream_;
    ZPCTX ctx_{};
    ZPREAD1 read1_;
    ZPREAD2 read2_;
    std::vector<ZPTOKEN*> toks_;   // the statement's tokens, as the second reader gave them
    size_t p_ = 0;                 // the current token
    // Counts statements that failed as well, so after a bad first statement the next one is not
    // expected to be the procedure statement.
    int nstmt_ = 0;                // statements read so far
    bool failed_ = false;          // the current statement had an error
    ZSTMT* procNode_ = nullptr;
    ZSTMT* node_ = nullptr;
    std::vector<int> items_;       // CLASS: the variables the next per-variable options apply to
    const ZPTOKEN* whereFirst_ = nullptr;   // the first token of the data set's WHERE= clause
    friend int readStatement(ZPCTX*);
    friend ZPTOKEN* readToken(ZPCTX*);
};

// The output data sets a step's statements opened; the last one becomes the default input of
// later steps when the step ends well.
std::string& pendingLast() {
    // The name lives outside the Session and is shared by the parses of the process; a later
    // output replaces an earlier one.
    static std::string s;
    return s;
}

void Session::noteOutput(const std::string& name) { pendingLast() = name; }

// The default first reader, a plain function so that it can be called through the same pointer
// type as a replacement. A missing context or session gives 0, which run takes as the end of the
// text.
int readStatement(ZPCTX* ctx) {
    if (!ctx || !ctx->stream) return 0;
    auto* s = static_cast<Stream*>(ctx->stream);
    return s->session ? s->session->read() : 0;
}

// The default second reader. The pointer refers to the stream's own vector, which the next
// statement refills, so it must not be kept beyond the current statement.
ZPTOKEN* readToken(ZPCTX* ctx) {
    if (!ctx || !ctx->stream) return nullptr;
    auto* s = static_cast<Stream*>(ctx->stream);
    return s->pos < s->toks.size() ? &s->toks[s->pos++] : nullptr;
}

ZPTOKEN* nextItem(void* stream, ZPTOKEN* tok, ZPCTX*) {
    auto* s = static_cast<Stream*>(stream);
    if (!s || !tok || s->toks.empty()) return nullptr;
    ZPTOKEN* first = s->toks.data();
    // The token must be the stream's own and not a copy, because its index is worked out from its
    // address. This is why event passes on the address it was given.
    if (tok < first || tok >= first + s->toks.size()) return nullptr;
    size_t i = (size_t)(tok - first) + 1;
    if (i >= s->toks.size()) return nullptr;
    // Counts the tokens handed out ahead, and itemFree counts them back. No memory is involved,
    // and event sets the count to 0 before each callback.
    ++s->lookahead;
    return &s->toks[i];
}

void itemFree(void* stream) {
    auto* s = static_cast<Stream*>(stream);
    if (s && s->lookahead > 0) --s->lookahead;
}

// Copies a token's text into a caller's buffer, cut to size - 1 bytes and ended with a NUL; a
// buffer of 9 holds at most 8 characters. Mode 102 asks for the form tokenName gives, other modes
// for the text as written.
int tokenNameCopy(const ZPTOKEN* tok, char* buf, int size, int mode) {
    if (!tok || !buf || size <= 0) return 0;
    std::string n = mode == 102 ? tokenName(*tok) : std::string(tokenText(*tok));
    size_t len = n.size() < (size_t)(size - 1) ? n.size() : (size_t)(size - 1);
    std::memcpy(buf, n.data(), len);
    buf[len] = 0;
    return n.size() >= (size_t)(size - 1) ? -1 : (int)len;
}

// Returns 0 for a token that carries a number, with dates, times and missing values among them,
// and -1 for others, leaving value untouched. value may be null when the caller just wants the
// test.
int tokenNumber(const ZPTOKEN* tok, double* value) {
    if (!tok) return -1;
    switch (tok->cls) {
    case ZPT_INT: case ZPT_NBR: case ZPT_DATE: case ZPT_TIME: case ZPT_DATETIME: case ZPT_MISSING:
        if (value) *value = tok->value;
        return 0;
    default: return -1;
    }
}

// The status lives in env and is not reset here: one that was set before the call is kept and
// returned. Nodes built before a failure stay linked in env, so a caller must look at the status
// before using them.
int parseText(const Grammar& grammar, ZGRAMMAR* g, ZPROCENV* env, int mode, ZPARSECB* callbacks,
              std::string_view text, int line, int column) {
    Session s(grammar, g, env, mode, callbacks, text, line, column);
    try {
        return s.run();
    } catch (const std::bad_alloc&) {
        theLog().write("%1zThe statements cannot be parsed: out of memory.");
        if (!env->parsestat) env->parsestat = ZRC_NOMEM;
    } catch (const std::length_error& e) {
        // length_error derives from logic_error, so it must be caught first; otherwise a list that
        // is full would be reported as a fault in the grammar description.
        theLog().write(format("%%1zThe statements cannot be parsed: %s.", e.what()));
        if (!env->parsestat) env->parsestat = ZRC_SYNTAX;
    } catch (const std::logic_error& e) {
        theLog().write(format("%%1zInternal error: the grammar description: %s.", e.what()));
        if (!env->parsestat) env->parsestat = ZRC_SYNTAX;
    }
    // An exception can leave in the middle of a statement, before run clears this pointer.
    env->curstmt = nullptr;
    return env->parsestat;
}

}  // namespace zavh::parse
