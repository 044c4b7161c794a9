// Quoting of names and values that go into SQL text: the one rule the host's database side and
// the modules' in-database clients share.
#pragma once

#include <string>
#include <string_view>

// A text between quotes q, each q inside doubled: zsqlQuoted("O'Neil", '\'') is 'O''Neil',
// zsqlQuoted("a\"b", '"') is "a""b". The same for 8-bit and 16-bit texts.
template <class C>
inline std::basic_string<C> zsqlQuotedAs(std::basic_string_view<C> text, C q) {
    std::basic_string<C> s(1, q);
    for (C c : text) {
        if (c == q) s += q;
        s += c;
    }
    return s + q;
}
inline std::string zsqlQuoted(std::string_view text, char q) { return zsqlQuotedAs<char>(text, q); }
inline std::u16string zsqlQuoted(std::u16string_view text, char16_t q) { return zsqlQuotedAs<char16_t>(text, q); }
