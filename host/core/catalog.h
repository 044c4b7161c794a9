// Message catalogs: the texts of messages (set, number) and of host status and message codes.
//
// One file per message set, "set<N>.txt" in the message directory, a line per message:
// the number, a tab, the text in the host format language (with its level code). Codes live in
// "codes.txt": the code in hexadecimal (0x...), a tab, the text. Lines beginning with '#' are
// comments. A message without a text is reported by its set and number, never fails.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace zavh {

// The catalog text of (set, number), or null when the catalog has none.
const std::string* messageFormat(int set, int number);
// The catalog text of a 32-bit code, or null.
const std::string* codeFormat(uint32_t code);

// The formatted message, arguments consumed from ap; a message without text becomes a line
// naming its set and number.
std::string formatMessage(int set, int number, va_list ap);
std::string formatCode(uint32_t code, va_list ap);
// The same with the arguments given in the call.
std::string codeText(uint32_t code, ...);

}  // namespace zavh
