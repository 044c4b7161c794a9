// Quoting of names and values that go into SQL text: the one rule the host's database side and
// the modules' in-database clients share.
#pragma once

#include <string>
#include <string_view>

// A text between quotes q, each q inside doubled: zsqlQuoted("O'Neil", '\'') is 'O''Neil',
// zsqlQuoted("a\"b", '"') is "a""b".
inline std::string zsqlQuoted(std::string_view text, char q) {
    std::string s(1, q);
    for (char c : text) {
        if (c == q) s += q;
        s += c;
    }
    return s + q;
}
