// Where the host finds its modules and its message catalogs: beside the host library itself,
// never at a place a user names.
#pragma once

#include <string>

namespace zavh {

const std::string& hostLibDir();      // the directory of the host library
const std::string& moduleDir();       // <lib>/zav: modules and extensions
const std::string& messageDir();      // <lib>/../share/zav/msg: message catalogs

}  // namespace zavh
