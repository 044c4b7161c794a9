// The statement parser: reads the running step's statements with a module's grammar and
// builds the statement nodes and option blocks in the procedure environment.
#pragma once

#include <string_view>
#include <vector>

#include "host/parse/grammar.h"
#include "host/parse/lexer.h"
#include "zav/rt_parse.h"

namespace zavh::parse {

class Session;

// The most effects one item of an effect list may make with '|' (a|b|c makes a, b, a*b, c, a*c,
// b*c, a*b*c), counted as if its terms were distinct variables crossed up to the '@' bound.
// Past it the expansion would take minutes to hours and give a model no data can fit.
inline constexpr int kMaxBarEffects = 4096;

// The token stream of the statement being parsed (ZPCTX.stream).
struct Stream {
    std::vector<ZPTOKEN> toks;   // the statement's tokens, the ';' last
    size_t pos = 0;              // the next token the second reader hands out
    int lookahead = 0;           // look-ahead tokens handed out by xpitem and not handed back
    Session* session = nullptr;  // the parse this stream belongs to
};

// Parse text (the step's statements, starting at line/column of the program) with grammar g
// into env; the parse status. callbacks may be null.
int parseText(const Grammar& grammar, ZGRAMMAR* g, ZPROCENV* env, int mode, ZPARSECB* callbacks,
              std::string_view text, int line, int column);

// The parser's reader routines and token services (the ZRTPARSE entries).
int readStatement(ZPCTX* ctx);
ZPTOKEN* readToken(ZPCTX* ctx);
ZPTOKEN* nextItem(void* stream, ZPTOKEN* tok, ZPCTX* ctx);
void itemFree(void* stream);
int tokenNameCopy(const ZPTOKEN* tok, char* buf, int size, int mode);
int tokenNumber(const ZPTOKEN* tok, double* value);
int growList(ZOPTSLOT* slot, int elemsize);

}  // namespace zavh::parse
