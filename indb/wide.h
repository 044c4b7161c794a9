// The in-database client's SQL texts between the session encoding (UTF-8) and the 16-bit text
// that the table-services driver executes.
#pragma once

#include <string>
#include <string_view>

// UTF-8 to 16-bit text (a malformed byte becomes U+FFFD).
std::u16string zsqlwide(std::string_view text);
// 16-bit text to UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string zsqlnarrow(std::u16string_view text);
