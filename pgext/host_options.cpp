// The host's system options as the formatting engine sees them inside the database server: none
// is set, so every option keeps its default (an ordinary missing value prints as "."), except the
// encoding. The host cuts a text format's width at a UTF-8 character only in a UTF-8 database; in
// any other it cuts at the width, and the server's caller moves the cut to a character boundary of
// the database's own encoding.
#include <cstring>
#include <string>

#include "host/core/options.h"

extern "C" const char* GetDatabaseEncodingName(void);

namespace zavh {

// The options' values inside the server.
const std::string* optionText(std::string_view name, int) {
    static const std::string bytes = "LATIN1";
    if (name == "ENCODING" && std::strcmp(GetDatabaseEncodingName(), "UTF8") != 0) return &bytes;
    return nullptr;
}

}  // namespace zavh
