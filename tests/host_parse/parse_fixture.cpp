/*
 * Runs a step's text through xparse against made-up data sets and gathers the outcome in a Result.
 * parse installs the data link, the log observer and the step source, then calls the parser inside
 * runStep and takes the global hooks out again. Meanwhile the two callbacks write through
 * g_result, and FakeLink answers questions about data sets and variables from its known table.
 */
#include "tests/host_parse/parse_fixture.h"

#include <cctype>
#include <cstring>

#include "binning/morven_grammar.h"
#include "frame/grammar/zgrammar.h"
#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/source.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "zav/calls.h"

namespace parsetest {

namespace {

std::string upper(std::string_view s) {
    std::string r(s);
    // The cast matters because toupper is undefined for negative char values.
    for (char& c : r) c = (char)std::toupper((unsigned char)c);
    return r;
}

// The callbacks get no pointer to the Result, so they reach it here. It is set only while parse
// runs, which means parses must not nest or run in parallel.
Result* g_result = nullptr;

void recordEvent(ZPCTX* ctx, ZPTOKEN* tok, ZPACTION* act) {
    Event e{act->code, act->operand, std::string(tok->text, (size_t)tok->len), ""};
    if (act->code == 1 || act->code == 2) {
        // Looking ahead must not use up the token: its text is copied and xpitemfree then gives it
        // back, so the parser still reads it next.
        ZPTOKEN* n = xpitem(ctx->stream, tok, ctx);
        if (n) e.next = std::string(n->text, (size_t)n->len);
        xpitemfree(ctx->stream);
    }
    g_result->events.push_back(e);
}

int stmtEnd() {
    ++g_result->stmtendCalls;
    return 0;
}

}  // namespace

FakeLink::FakeLink() {
    // Keys are upper case with the library in front, the form open looks up. The order of the
    // variables counts too, since positions and ranges follow it: y is 1, a is 2, x1 is 5.
    known["WORK.TRAIN"] = {{"y", false}, {"a", false}, {"b", false}, {"c", false}, {"x1", false},
                           {"x2", false}, {"x3", false}, {"pre1", false}, {"pre2", false}, {"d", false},
                           {"e", false}, {"f", false}, {"g", false}, {"w", false}, {"name", true},
                           {"city", true}, {"z", false}};
    known["WORK.DEC"] = {{"y", false}, {"p1", false}, {"p2", false}};
    known["WORK.BINS"] = {{"display_var", true}, {"low", false}};
    known["WORK.PARMS"] = {{"display_var", true}};
}

void* FakeLink::open(std::string_view name, bool output, const zavh::data::DataSetOptions& opts, std::string* error,
                     int*) {
    std::string n = upper(name);
    // A one-level name belongs to WORK, so "train" is looked up as "WORK.TRAIN".
    if (n.find('.') == std::string::npos) n = "WORK." + n;
    auto ds = std::make_unique<FakeDs>();
    ds->name = n;
    ds->opts = opts;
    ds->output = output;
    // Only an input has to be known; an output data set starts without variables.
    if (!output) {
        auto it = known.find(n);
        if (it == known.end()) {
            *error = "data set " + n + " does not exist";
            return nullptr;
        }
        ds->vars = it->second;
    }
    opened.push_back(std::move(ds));
    // opened keeps ownership, and the pointer stays valid when the vector grows because the FakeDs
    // itself does not move.
    return opened.back().get();
}

std::string FakeLink::name(void* ds) { return static_cast<FakeDs*>(ds)->name; }

// Positions count from 1 so that 0 can mean not found; case is ignored.
int FakeLink::find(void* ds, std::string_view var) {
    auto* d = static_cast<FakeDs*>(ds);
    for (size_t i = 0; i < d->vars.size(); ++i)
        if (upper(d->vars[i].first) == upper(var)) return (int)i + 1;
    return 0;
}

bool FakeLink::expand(void* ds, int kind, std::string_view first, std::string_view second, std::vector<int>* out,
                      std::string* error) {
    auto* d = static_cast<FakeDs*>(ds);
    int a = find(ds, first), b = find(ds, second);
    switch (kind) {
    case ZVL_ONE:
        // The comma expression stores the message first and then returns false; the other failures
        // here work the same way.
        if (!a) return *error = "variable " + std::string(first) + " is not in " + d->name, false;
        out->push_back(a);
        return true;
    case ZVL_NUMBERED: {
        // x1-x3: the same prefix with the numbers in between.
        size_t p = first.find_first_of("0123456789");
        size_t q = second.find_first_of("0123456789");
        if (p == std::string::npos || q == std::string::npos || upper(first.substr(0, p)) != upper(second.substr(0, q)))
            return *error = "the numbered range " + std::string(first) + "-" + std::string(second) + " is not valid", false;
        int from = std::stoi(std::string(first.substr(p))), to = std::stoi(std::string(second.substr(q)));
        // For x1-x4 in WORK.TRAIN this appends 5, 6 and 7 and then fails on x4, with those three
        // left in out.
        for (int k = from; k <= to; ++k) {
            int n = find(ds, std::string(first.substr(0, p)) + std::to_string(k));
            if (!n) return *error = "variable " + std::string(first.substr(0, p)) + std::to_string(k) + " is not in " + d->name, false;
            out->push_back(n);
        }
        return true;
    }
    case ZVL_POSITION:
    case ZVL_NUMRANGE:
    case ZVL_CHARRANGE:
        if (!a || !b || a > b) return *error = "the range is not valid", false;
        for (int k = a; k <= b; ++k) {
            bool ch = d->vars[(size_t)k - 1].second;
            // From w to z, positions 14 to 17, the numeric range keeps 14 and 17 and the character
            // range 15 and 16.
            if ((kind == ZVL_NUMRANGE && ch) || (kind == ZVL_CHARRANGE && !ch)) continue;
            out->push_back(k);
        }
        return true;
    // The prefix "pre" gives 8 and 9; a prefix without a match succeeds and appends nothing.
    case ZVL_PREFIX:
        for (size_t i = 0; i < d->vars.size(); ++i)
            if (upper(d->vars[i].first).rfind(upper(first), 0) == 0) out->push_back((int)i + 1);
        return true;
    case ZVL_NUMERIC:
    case ZVL_CHARACTER:
    case ZVL_ALL:
        for (size_t i = 0; i < d->vars.size(); ++i) {
            bool ch = d->vars[i].second;
            if ((kind == ZVL_NUMERIC && ch) || (kind == ZVL_CHARACTER && !ch)) continue;
            out->push_back((int)i + 1);
        }
        return true;
    default: return *error = "unknown list kind", false;
    }
}

bool FakeLink::exists(std::string_view name) { return known.count(upper(name)) != 0; }

std::vector<std::string> FakeLink::variableNames(void* ds) {
    std::vector<std::string> names;
    for (auto& v : static_cast<FakeDs*>(ds)->vars) names.push_back(v.first);
    return names;
}

FakeLink& link() {
    static FakeLink l;
    return l;
}

Result parse(const std::string& text, Which which, const std::function<void(ZPROCENV*)>& check, int mode,
             bool withCallback) {
    zavh::hostInit();
    zav_host = zavh::hostVector();
    zavh::parse::setDataLink(&link());
    Result r;
    g_result = &r;
    zavh::theLog().setObserver([&r](const std::string& l) { r.log.push_back(l); }, false);
    zavh::setStepSource({text, "test.zav", 1, 1});
    zavh::runStep(which == Which::Korva ? "KORVA" : "MORVEN", [&] {
        auto* env = static_cast<ZPROCENV*>(xmalloc(zav_host->alloc, sizeof(ZPROCENV), 0x3006));
        // The field is an untyped pointer, so the compiler can't check that recordEvent has the
        // signature the parser calls.
        if (withCallback) env->effstmtcb = reinterpret_cast<void*>(&recordEvent);
        ZGRAMMAR* g = which == Which::Korva ? zgrammar() : morVen_Grammar();
        ZPARSECB cb{};
        cb.stmtend = &stmtEnd;
        r.status = xparse(g, env, mode, &cb, nullptr, nullptr);
        r.parsestat = env->parsestat;
        if (check) check(env);
    });
    // The observer and g_result both refer to the local r, so they are dropped before it is
    // returned.
    zavh::theLog().setObserver(nullptr, true);
    zavh::parse::setDataLink(nullptr);
    g_result = nullptr;
    return r;
}

ZSTMT* node(ZPROCENV* env, const char* name8) {
    // Eight bytes are compared, so name8 needs its trailing blanks, as in "MODEL   ". Of repeated
    // statements the first in the list is found.
    for (auto* s = static_cast<ZSTMT*>(env->stmts); s; s = s->next)
        if (std::memcmp(s->name, name8, 8) == 0) return s;
    return nullptr;
}

// The lines keep their log order, so element 0 is the first error reported.
std::vector<std::string> errors(const Result& r) {
    std::vector<std::string> e;
    for (const std::string& l : r.log)
        if (l.rfind("ERROR: ", 0) == 0) e.push_back(l);
    return e;
}

}  // namespace parsetest
