// Test-case tables print as their short id, so that ctest names and failures show the case.
#pragma once

#include <ostream>

template <class C>
    requires requires(const C& c) { c.id; }
void PrintTo(const C& c, std::ostream* os) {
    *os << c.id;
}
