// Text objects of output delivery: a finished text with the level code it began with.
//
// xtlit, xtmsg, xtmsga and xtfmt make them; requests carry them as items of type 66. A text
// object is resolved when it is made (a catalog message is formatted then), lives until the
// step that made it ends (objects made between steps live until the host is reset), and is
// recognised by address: an item that names anything else is refused.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "zav/rt_out.h"

namespace zavh::out {

struct TextObject {
    std::string text;     // the text, UTF-8 or the session encoding, without its level code
    int level = 0;        // 0 none, 1 error, 2 warning, 3 note
    int set = -1;         // catalog message set, -1 for literals and format texts
    int number = -1;      // catalog message number
};

// The text object behind an item value, or null when p is not a live text object.
const TextObject* findText(const void* p);

ZTEXTOBJ* makeLiteral(const char* text, int len);
ZTEXTOBJ* makeMessage(int set, int number);
ZTEXTOBJ* makeMessageV(int set, int number, va_list ap);
ZTEXTOBJ* makeFormatV(const char* fmt, va_list ap);

// Release the text objects made during a step (all: every text object).
void releaseStepTexts(uint64_t step, bool all = false);

// True when a host format consumes arguments (then a message without arguments is shown with
// its directives as they stand instead of being formatted).
bool formatTakesArguments(const char* fmt);

// Split a leading level code ("%1z", "%2z", "%3z") off a formatted text.
std::string stripLevel(const std::string& text, int* level);

}  // namespace zavh::out
