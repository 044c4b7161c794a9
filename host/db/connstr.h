// Connection strings ("SERVER=/run/db;UID=ann;PWD={p;w};") and option lists
// ("server=/run/db user=ann password='p w'"), and the masking of the passwords in them.
//
// A connection string is a list of KEY=value pairs separated by ";" (the last ";" may be left
// out). Keys are compared case-blind. A value runs to the next ";" with the blanks around it
// dropped, or is quoted: {...} (a "}}" inside stands for "}"), "..." or '...' (a doubled quote
// stands for one). A key is only ever read where a pair begins, never inside a value.
//
// An option list (LIBNAME options, the options of CONNECT TO) is a list of name=value words
// separated by blanks; a value is a word, or quoted with '...' or "..." (a doubled quote inside
// stands for one).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zavh::db {

struct KeyValue {
    std::string key;          // as written (compare with sameKey)
    std::string value;        // quotes removed
    size_t valueBegin = 0;    // the value's place in the text, quotes included
    size_t valueEnd = 0;
};

// Parse a connection string; false with a message (naming a place, never a value).
bool parseConnectionString(std::string_view text, std::vector<KeyValue>* out, std::string* error);
// Parse an option list; false with a message.
bool parseOptionList(std::string_view text, std::vector<KeyValue>* out, std::string* error);

// The first pair with one of the keys (case-blind), or null.
const KeyValue* findKey(const std::vector<KeyValue>& pairs, std::initializer_list<std::string_view> keys);

// A connection string of pairs, each value braced when it needs it.
std::string makeConnectionString(const std::vector<std::pair<std::string, std::string>>& pairs);
// An option list of pairs, each value double-quoted.
std::string makeOptionList(const std::vector<std::pair<std::string, std::string>>& pairs);

// Is a key or option name one that carries a password (PWD, PASSWORD, PW, PASS)?
bool isPasswordKey(std::string_view key);

// The text with every password value replaced by ********: a connection string, an option list
// or program text holding either (an unclosed or malformed value is masked to the end).
std::string maskPasswords(std::string_view text);
// The text with every occurrence of each secret (of four bytes or more) replaced by ********.
std::string maskSecrets(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace zavh::db
