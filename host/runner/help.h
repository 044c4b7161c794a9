// The zav runner's help: the usage text, the system options and the documentation pages.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace zavh::runner {

// The usage text: commands, procedures, the user's system options and the exit statuses.
void printUsage(FILE* f);

// zav help [PAGE | options [--all]]: print a documentation page (docs/PAGE.md; zav without a
// page) or the system options; the exit status.
int helpCommand(const std::vector<std::string>& args);

// Where the page of a name is, "" when there is none; *looked gets the places tried.
std::string findDocPage(const std::string& page, std::vector<std::string>* looked);

}  // namespace zavh::runner
