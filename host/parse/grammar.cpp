/*
 * Turns the text description of a grammar into a Grammar object and looks up keywords and
 * statements in it. The text is first cut into logical lines of words; a Compiler then walks each
 * line with one cursor, and the line's first word decides whether it names the grammar, lists
 * terminals, opens a statement or adds to the statement opened last. Checks that need the whole
 * description, such as whether each keyword is a listed terminal, run after the last line. The
 * first error stops the work and comes back as a message with a null pointer. grammarOf is the
 * entry for a descriptor and keeps each compiled result for later calls.
 */
#include "host/parse/grammar.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "host/core/strings.h"
#include "host/core/format.h"

namespace zavh::parse {

// Nine bytes because of the closing zero; grammarOf compares only the first eight.
const char kGrammarTag[9] = "ZAVGRM01";

bool keywordIs(std::string_view keyword, std::string_view text) { return sameNoCase(keyword, text); }

// Ignores case because the index is keyed by upper-case text. Real numbers start at 20, so 0 can
// stand for an unknown word.
int Grammar::terminalNumber(std::string_view text) const {
    auto it = terminalIndex.find(upperCase(text));
    return it == terminalIndex.end() ? 0 : it->second;
}

// The whole word must match one of the names, in any case, and the earliest statement wins if two
// share a name. The pointer leads into this Grammar and must not outlive it.
const Statement* Grammar::findStatement(std::string_view word) const {
    for (const Statement& s : statements)
        for (const std::string& n : s.names)
            if (keywordIs(n, word)) return &s;
    return nullptr;
}

namespace {

// Each word keeps its own source line because a logical line can span several physical ones, and
// error messages should point at the right one.
struct Word {
    std::string text;
    int line;
};

// Case separates the two vocabularies of a description: words that start with a capital or '_' are
// keywords of the language described, lower-case words are directives such as slot or flag. An
// empty word reads as the zero character and gives false, so callers may pass what peek returns at
// the end of a line.
bool isKeywordWord(const std::string& w) {
    unsigned char c = (unsigned char)w[0];
    return std::isupper(c) || c == '_';
}

// Drops one closing '$' from a keyword, so "NAME$" becomes "NAME". A lone "$" and words ending in
// "$$" stay whole, which keeps the "$$$" that ends the terminals recognisable.
std::string stripMark(const std::string& w) {
    if (w.size() > 1 && w.back() == '$' && w[w.size() - 2] != '$') return w.substr(0, w.size() - 1);
    return w;
}

// Split the description into logical lines of words.
std::vector<std::vector<Word>> logicalLines(std::string_view text) {
    // Lines are counted from 1, blank and comment lines included, so the numbers match the
    // description as written.
    std::vector<std::vector<Word>> out;
    int line = 0;
    bool inTerminals = false;
    size_t i = 0;
    while (i <= text.size()) {
        size_t e = text.find('\n', i);
        if (e == std::string_view::npos) e = text.size();
        std::string_view l = text.substr(i, e - i);
        ++line;
        i = e + 1;
        if (size_t h = l.find('#'); h != std::string_view::npos) {
            // '#' starts a comment unless it is part of a word (no keyword holds one).
            l = l.substr(0, h);
        }
        std::vector<Word> words;
        size_t k = 0;
        while (k < l.size()) {
            while (k < l.size() && std::isspace((unsigned char)l[k])) ++k;
            if (k >= l.size()) break;
            // "[=" and "]" stand apart; "=" after a name is its own word.
            if (l[k] == '[' || l[k] == ']' || l[k] == '=' || (l[k] == '|' && !inTerminals)) {
                words.push_back({std::string(1, l[k]), line});
                ++k;
                continue;
            }
            // A '|' stands apart only where a word would begin: "A | B" gives three words, but
            // "A|B" stays one. Inside the terminals list a word runs to the next space, so a
            // terminal such as "<=" is not split.
            size_t b = k;
            while (k < l.size() && !std::isspace((unsigned char)l[k]) &&
                   (inTerminals || (l[k] != '[' && l[k] != ']' && l[k] != '=')))
                ++k;
            words.push_back({std::string(l.substr(b, k - b)), line});
        }
        // Skipped before the continuation test, so a blank or comment line between two halves of a
        // logical line does not separate them.
        if (words.empty()) {
            if (e >= text.size()) break;
            continue;
        }
        // A line joins the one before it when it starts with '|' or '=' or when the earlier one
        // ended with either. For example, "X slot 3 =" followed by "int" reads as one option line.
        bool cont = inTerminals || words[0].text == "|" || words[0].text == "=" ||
                    (!out.empty() && !out.back().empty() &&
                     (out.back().back().text == "|" || out.back().back().text == "="));
        // The terminals line opens a logical line of its own even after a trailing '|'. The flag
        // is set once its words are cut, so the looser splitting starts with the next physical
        // line.
        if (!inTerminals && words[0].text == "terminals") inTerminals = true, cont = false;
        if (cont && !out.empty()) out.back().insert(out.back().end(), words.begin(), words.end());
        else out.push_back(std::move(words));
        // The list is closed only by a "$$$" that is the last word of its physical line; until
        // then each line is added to the list whatever it starts with.
        if (inTerminals && out.back().back().text == "$$$") inTerminals = false;
        if (e >= text.size()) break;
    }
    return out;
}

class Compiler {
public:
    explicit Compiler(std::string_view text) : text_(text) {}

    // On failure returns null with *error set; on success *error is left untouched. The Grammar is
    // built up in place, so a half-filled one is dropped when a line fails.
    std::shared_ptr<Grammar> run(std::string* error) {
        auto g = std::make_shared<Grammar>();
        for (auto& words : logicalLines(text_)) {
            w_ = &words;
            k_ = 0;
            if (!line(*g)) {
                *error = err_;
                return nullptr;
            }
        }
        // Tested after all lines, so the terminals may come before or after the statements that
        // use them.
        if (g->name.empty() || g->statements.empty() || g->terminals.empty()) {
            *error = "the grammar description has no grammar line, terminals or statements";
            return nullptr;
        }
        if (g->statements[0].node != NodeKind::Proc) {
            *error = "the first statement of a grammar must be its procedure statement";
            return nullptr;
        }
        // Every keyword an option or value uses must be a terminal of the grammar.
        std::set<std::string> known;
        // This comparison is exact, unlike the lookups at parse time: a keyword must be written
        // here in the same case as in the terminals list, with any closing '$' removed from both.
        for (auto& t : g->terminals) known.insert(t);
        for (auto& s : g->statements) {
            for (auto& n : s.names)
                if (!known.count(n)) return fail(error, 0, "statement keyword " + n + " is not a terminal");
            for (auto& o : s.options) {
                for (auto& n : o.names)
                    if (!known.count(n)) return fail(error, o.line, "keyword " + n + " is not a terminal");
                for (auto& a : o.alts)
                    for (const Alt* p = &a; p; p = p->then.get())
                        for (auto& w : p->words)
                            if (!known.count(w)) return fail(error, o.line, "value " + w + " is not a terminal");
            }
        }
        // Terminals are numbered by position from 20: the first is 20, the third 22. emplace keeps
        // the first entry, so of two terminals that differ only in case the earlier number is the
        // one found.
        for (size_t i = 0; i < g->terminals.size(); ++i) g->terminalIndex.emplace(upperCase(g->terminals[i]), 20 + (int)i);
        return g;
    }

private:
    // A line of 0 means the place is not known and leaves the line prefix out of the message.
    std::shared_ptr<Grammar> fail(std::string* error, int line, const std::string& m) {
        *error = line ? format("grammar description line %i: %s", line, m.c_str()) : m;
        return nullptr;
    }

    // Uses >= because the cursor may step past the end: callers read a word with peek and advance
    // without testing first.
    bool done() const { return k_ >= w_->size(); }
    // Past the end this gives an empty string that lives as long as the program, so callers can
    // compare the result without calling done, and a missing word falls into their "unknown"
    // branch.
    const std::string& peek() const {
        static const std::string none;
        return done() ? none : (*w_)[k_].text;
    }
    // Clamped to the last word, so an error found at the end of a line still gets a line number.
    // Elsewhere it is the line of the next unread word.
    int curLine() const { return w_->empty() ? 0 : (*w_)[k_ < w_->size() ? k_ : w_->size() - 1].line; }
    // Returns false so that a caller can record the message and give up in one return statement.
    bool bad(const std::string& m) {
        err_ = format("grammar description line %i: %s", curLine(), m.c_str());
        return false;
    }
    // The whole word must be numeric: "12x" fails because strtod stops before the end. The cursor
    // moves only on success, so the message names the line of the bad word.
    bool number(double* v) {
        if (done()) return bad("a number is missing");
        const std::string& t = peek();
        char* end = nullptr;
        *v = std::strtod(t.c_str(), &end);
        if (t.empty() || *end) return bad("'" + t + "' is not a number");
        ++k_;
        return true;
    }
    // Negative values are refused, which leaves values below zero free to mean "not given" in the
    // checks on slots and codes.
    bool integer(int* v) {
        double d;
        if (!number(&d)) return false;
        if (d != (int)d || d < 0 || d > 32767) return bad("an integer from 0 to 32767 is needed");
        *v = (int)d;
        return true;
    }

    // Handles one logical line. Effects, connectors and option lines belong to the statement read
    // last, so their place in the description matters.
    bool line(Grammar& g) {
        const std::string& head = peek();
        if (head == "grammar") {
            ++k_;
            if (done()) return bad("the grammar needs a name");
            g.name = peek();
            ++k_;
            return done() || bad("unexpected '" + peek() + "'");
        }
        if (head == "terminals") {
            // "$$$" stays in the list and takes a number like the other terminals.
            ++k_;
            while (!done()) g.terminals.push_back(stripMark(peek())), ++k_;
            if (g.terminals.empty() || g.terminals.back() != "$$$") return bad("terminals must end with $$$");
            return true;
        }
        if (head == "statement") return statement(g);
        if (g.statements.empty()) return bad("'" + head + "' before the first statement");
        Statement& s = g.statements.back();
        if (head == "effects") return effectCodes(s, false);
        if (head == "connectors") return effectCodes(s, true);
        return option(g, s);
    }

    // Reads the keywords first, then directives in any order up to the end of the line; what a
    // directive needs from another is checked only after the loop.
    bool statement(Grammar& g) {
        ++k_;
        Statement s;
        while (!done() && isKeywordWord(peek())) {
            s.names.push_back(stripMark(peek()));
            ++k_;
            if (peek() == "|") ++k_;
        }
        if (s.names.empty()) return bad("a statement needs a keyword");
        // The node name is the first keyword cut or padded with blanks to exactly eight
        // characters: "MODEL" becomes "MODEL" and three blanks.
        std::string n = s.names[0].substr(0, 8);
        n.resize(8, ' ');
        s.nodeName = n;
        bool kindSeen = false;
        while (!done()) {
            std::string w = peek();
            ++k_;
            if (w == "proc" || w == "own" || w == "join") {
                s.node = w == "proc" ? NodeKind::Proc : w == "own" ? NodeKind::Own : NodeKind::Join;
                kindSeen = true;
            } else if (w == "slots") {
                if (!integer(&s.slots)) return false;
            } else if (w == "subkind") {
                if (!integer(&s.subkind)) return false;
            } else if (w == "slot") {
                if (!integer(&s.slot)) return false;
            } else if (w == "target") {
                if (!integer(&s.target)) return false;
            } else if (w == "effects") {
                if (!integer(&s.effects)) return false;
            } else if (w == "vars") {
                if (!integer(&s.vars)) return false;
            } else if (w == "form") {
                std::string f = peek();
                ++k_;
                if (f == "options") s.form = Form::Options;
                else if (f == "model") s.form = Form::Model;
                else if (f == "class") s.form = Form::Class;
                else if (f == "var") s.form = Form::Var;
                else if (f == "by") s.form = Form::By;
                else return bad("unknown form '" + f + "'");
            } else {
                return bad("unknown statement word '" + w + "'");
            }
        }
        if (!kindSeen) return bad("a statement needs proc, own or join");
        // Together with the check in run on the first statement, this leaves exactly one procedure
        // statement, at index 0.
        if (s.node == NodeKind::Proc && !g.statements.empty()) return bad("only the first statement is the procedure statement");
        // A join statement may leave slots out, which is why option checks its slots against a
        // general limit instead.
        if (s.node != NodeKind::Join && s.slots <= 0) return bad("a statement with its own node needs slots");
        if (s.form == Form::Model && (s.target < 0 || s.effects < 0)) return bad("form model needs target and effects");
        if (s.form == Form::Class && s.vars < 0) return bad("form class needs vars");
        if ((s.form == Form::Var || s.form == Form::By) && s.slot < 0) return bad("this form needs slot");
        // maxSlot grows to the highest slot named here. Slots not given are below zero and do not
        // raise it.
        for (int x : {s.slot, s.target, s.effects, s.vars})
            if (x > g.maxSlot) g.maxSlot = x;
        g.statements.push_back(std::move(s));
        return true;
    }

    // Reads pairs of a name and a number into the codes of the current statement. The two kinds of
    // line have separate name sets, so "bar" on an effects line is an error.
    bool effectCodes(Statement& s, bool connectors) {
        ++k_;
        EffectCodes& c = s.codes;
        while (!done()) {
            std::string w = peek();
            ++k_;
            int* one = nullptr;
            if (!connectors) {
                // The one name with two numbers: the first goes to item8, the second to item7.
                if (w == "item") {
                    if (!integer(&c.item8) || !integer(&c.item7)) return false;
                    continue;
                }
                one = w == "term" ? &c.term : w == "cross" ? &c.cross : w == "nest" ? &c.nest
                    : w == "endterm" ? &c.endterm : w == "connector" ? &c.connector
                    : w == "at" ? &c.at : w == "enditem" ? &c.enditem : nullptr;
            } else {
                one = w == "bar" ? &c.bar : w == "dash" ? &c.dash : w == "dashdash" ? &c.dashdash
                    : w == "numrange" ? &c.numrange : w == "charrange" ? &c.charrange
                    : w == "colon" ? &c.colon : w == "numeric" ? &c.numeric
                    : w == "character" ? &c.character : nullptr;
            }
            if (!one) return bad("unknown effect code name '" + w + "'");
            if (!integer(one)) return false;
        }
        return true;
    }

    // Reads keywords, then settings, then an optional value part, and adds the option only when
    // all checks pass. For example, "ALPHA slot 3 = num | NONE code 0" gives one name, slot 3 and
    // two alternatives; both lack a slot of their own and use slot 3.
    bool option(Grammar& g, Statement& s) {
        Option o;
        o.line = curLine();
        if (peek() == "item") {
            o.item = true;
            ++k_;
        }
        while (!done() && isKeywordWord(peek()) && peek() != "=" && peek() != "[" && peek() != "|") {
            o.names.push_back(stripMark(peek()));
            ++k_;
            if (peek() == "|") ++k_;
        }
        if (o.names.empty()) return bad("an option needs a keyword, found '" + peek() + "'");
        while (!done() && peek() != "=" && peek() != "[") {
            std::string w = peek();
            ++k_;
            int v;
            if (w == "slot") {
                if (!integer(&o.slot)) return false;
            } else if (w == "begin") {
                if (!integer(&o.begin)) return false;
            } else if (w == "flag") {
                if (!integer(&v)) return false;
                o.flags.push_back(v);
            } else if (w == "bare") {
                if (peek() != "flag") return bad("'bare' must be followed by 'flag'");
                ++k_;
                if (!integer(&v)) return false;
                o.bareFlags.push_back(v);
            } else if (w == "mark") {
                std::string m = peek();
                ++k_;
                if (m == "descending") o.mark = 1;
                else if (m == "notsorted") o.mark = 2;
                else return bad("unknown mark '" + m + "'");
            } else {
                return bad("unknown option word '" + w + "'");
            }
        }
        // The settings loop stops only at the end or at '=' or '[', so a word left here opens the
        // value part. Mode 1 is a value after '=', mode 2 a value in brackets that may be left
        // out; with neither, valueMode keeps its initial setting.
        if (!done()) {
            bool optional = peek() == "[";
            ++k_;
            if (optional) {
                if (peek() != "=") return bad("'[' must be followed by '='");
                ++k_;
            }
            o.valueMode = optional ? 2 : 1;
            while (true) {
                Alt a;
                if (!alt(a, optional)) return false;
                o.alts.push_back(std::move(a));
                if (peek() == "|") {
                    ++k_;
                    continue;
                }
                break;
            }
            if (optional) {
                if (peek() != "]") return bad("']' is missing");
                ++k_;
            }
            if (!done()) return bad("unexpected '" + peek() + "'");
        }
        for (int f : o.flags)
            if (f < 0 || f > 23) return bad("flags are 0 to 23");
        // Slot numbers may go up to and including the statement's slot count. A slot that was not
        // given is negative and passes.
        auto checkSlot = [&](int x) { return x <= (s.node == NodeKind::Join ? 32767 : s.slots); };
        if (!checkSlot(o.slot) || !checkSlot(o.begin)) return bad("slot beyond the statement's slots");
        for (auto& a : o.alts) {
            for (const Alt* p = &a; p; p = p->then.get()) {
                // A part without a slot falls back to the option's slot. This holds for 'then'
                // parts too: they do not inherit the slot of the value they follow.
                int sl = p->slot >= 0 ? p->slot : o.slot;
                if (p->kind != ValueKind::Keyword && sl < 0) return bad("a value without a slot");
                // A typed value must have somewhere to go, but a keyword needs a slot only when it
                // carries a code; one that just sets flags does not.
                if (p->kind == ValueKind::Keyword && p->code >= 0 && sl < 0) return bad("a code without a slot");
                if (!checkSlot(sl) || !checkSlot(p->textslot) || !checkSlot(p->varslot) || !checkSlot(p->numslot))
                    return bad("slot beyond the statement's slots");
                for (int f : p->flags)
                    if (f < 0 || f > 23) return bad("flags are 0 to 23");
                // Only join statements raise maxSlot through their options; for the others the
                // slot count already bounds them.
                for (int x : {sl, p->textslot, p->varslot, p->numslot})
                    if (s.node == NodeKind::Join && x > g.maxSlot) g.maxSlot = x;
            }
        }
        if (s.node == NodeKind::Join)
            for (int x : {o.slot, o.begin})
                if (x > g.maxSlot) g.maxSlot = x;
        s.options.push_back(std::move(o));
        return true;
    }

    // Reads one alternative and stops in front of '|', ']' or the end, leaving that word for
    // option to judge.
    bool alt(Alt& a, bool inBrackets) {
        if (done()) return bad("a value is missing");
        if (isKeywordWord(peek())) {
            a.kind = ValueKind::Keyword;
            // Neighbouring capitalised words all go into this one alternative; the first
            // lower-case word starts its settings.
            while (!done() && isKeywordWord(peek()) && peek() != "|" && peek() != "]") {
                a.words.push_back(stripMark(peek()));
                ++k_;
            }
        } else {
            std::string k = peek();
            ++k_;
            static const std::map<std::string, ValueKind> kinds = {
                {"data", ValueKind::Data}, {"int", ValueKind::Int}, {"num", ValueKind::Num},
                {"name", ValueKind::Name}, {"qs", ValueKind::Qs}, {"text", ValueKind::Text},
                {"name2", ValueKind::Name2}, {"fmt", ValueKind::Fmt}, {"var", ValueKind::Var},
                {"names", ValueKind::Names}, {"catalog", ValueKind::Catalog}, {"cost", ValueKind::Cost}};
            auto it = kinds.find(k);
            if (it == kinds.end()) return bad("unknown value kind '" + k + "'");
            a.kind = it->second;
            // data is the only kind that takes a second word, and it must follow at once.
            if (a.kind == ValueKind::Data) {
                std::string d = peek();
                ++k_;
                if (d == "input") a.output = 0;
                else if (d == "output") a.output = 1;
                else return bad("data needs input or output");
            }
        }
        while (!done() && peek() != "|" && peek() != "]") {
            std::string w = peek();
            ++k_;
            int v;
            if (w == "slot") {
                if (!integer(&a.slot)) return false;
            } else if (w == "code") {
                if (!integer(&a.code)) return false;
            } else if (w == "flag") {
                if (!integer(&v)) return false;
                a.flags.push_back(v);
            } else if (w == "min") {
                a.hasMin = true;
                if (!number(&a.min)) return false;
            } else if (w == "max") {
                a.hasMax = true;
                if (!number(&a.max)) return false;
            } else if (w == "range") {
                // "range 0 1" has the same effect as "min 0 max 1".
                a.hasMin = a.hasMax = true;
                if (!number(&a.min) || !number(&a.max)) return false;
            } else if (w == "missing") {
                a.missingOk = true;
            } else if (w == "len") {
                if (!integer(&a.maxlen)) return false;
            } else if (w == "default") {
                std::string d = peek();
                ++k_;
                if (d == "last") a.dflt = DataDefault::Last;
                else if (d == "new") a.dflt = DataDefault::New;
                else return bad("default needs last or new");
            } else if (w == "lookup") {
                a.lookup = true;
            } else if (w == "textslot") {
                if (!integer(&a.textslot)) return false;
            } else if (w == "count") {
                if (!integer(&a.count)) return false;
            } else if (w == "varslot") {
                if (!integer(&a.varslot)) return false;
            } else if (w == "numslot") {
                if (!integer(&a.numslot)) return false;
            } else if (w == "then") {
                // The rest of the line up to '|' or ']' belongs to the follow-on value, so
                // settings of the first value must come before 'then'. "int slot 4 then num slot
                // 5" puts the integer in slot 4 and the number in slot 5. Since the call is
                // recursive, a follow-on value can have one of its own.
                auto t = std::make_shared<Alt>();
                if (!alt(*t, inBrackets)) return false;
                if (t->kind == ValueKind::Keyword) return bad("'then' needs a typed value");
                a.then = t;
                return true;
            } else {
                return bad("unknown value word '" + w + "'");
            }
        }
        if (a.kind == ValueKind::Keyword && a.words.empty()) return bad("a value keyword is missing");
        return true;
    }

    std::string_view text_;
    std::vector<Word>* w_ = nullptr;
    size_t k_ = 0;
    std::string err_;
};

}  // namespace

// The view is read only during this call, because the words are copied out of it. *error is
// written only on failure.
std::shared_ptr<const Grammar> compileGrammar(std::string_view text, std::string* error) {
    Compiler c(text);
    return c.run(error);
}

// tables[1] must start with the tag before tables[0] is read as text, and that text must end with
// a zero byte since its length is taken from it.
std::shared_ptr<const Grammar> grammarOf(const ZGRAMMAR* g, std::string* error) {
    if (!g || !g->tables[0] || !g->tables[1] || std::memcmp(g->tables[1], kGrammarTag, 8) != 0) {
        *error = "the grammar descriptor does not point at a grammar description";
        return nullptr;
    }
    const char* text = static_cast<const char*>(g->tables[0]);
    // The lock is held while compiling too, so two threads asking for the same new grammar do not
    // both compile it.
    static std::mutex mu;
    // Keyed by the address of the text, not its content: a description must stay in place
    // unchanged for as long as the program runs, or a later lookup could return the wrong grammar.
    static std::map<const char*, std::shared_ptr<const Grammar>> cache;
    std::lock_guard<std::mutex> lock(mu);
    auto it = cache.find(text);
    if (it != cache.end()) return it->second;
    auto compiled = compileGrammar(text, error);
    if (!compiled) return nullptr;
    // nterm is the number of the last terminal: with 3 terminals, numbered 20 to 22, it must be
    // 22, which is 19 + 3. A mismatch means that descriptor and description do not belong
    // together.
    if (g->nterm != 19 + compiled->terminals.size()) {
        *error = format("the grammar descriptor counts %i terminals, its description %i", (int)g->nterm,
                        (int)(19 + compiled->terminals.size()));
        return nullptr;
    }
    // Stored only after all checks, so a description that failed is compiled again, and its error
    // reported again, on the next call.
    cache[text] = compiled;
    return compiled;
}

}  // namespace zavh::parse
