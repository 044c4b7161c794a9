// The host's system options as the formatting engine sees them inside the database server:
// none is set, so every option keeps its default (an ordinary missing value prints as ".").
#include "host/core/options.h"

namespace zavh {

// No option has a value inside the server.
const std::string* optionText(std::string_view, int) { return nullptr; }

}  // namespace zavh
