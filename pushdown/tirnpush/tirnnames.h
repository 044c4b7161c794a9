// tirnpush's tables of session locales and encodings: the ids that the variable-information
// blob carries for the session's locale and encoding names.
#pragma once

#include <cstddef>
#include <cstdint>

// The id of an upper-case locale name of five bytes ("EN_US": 52); 0 when not in the table.
int32_t tirnlocale(const char* name, size_t len);
// The id of an upper-case encoding name ("UTF-8": 20); 0 when not in the table.
int32_t tirnencoding(const char* name, size_t len);
