// Commands of the zav runner beyond "run": each subsystem of the host adds its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zavh {

struct Command {
    std::string name;        // zav <name> ...
    std::string usage;       // one line for --help
    std::function<int(const std::vector<std::string>& args)> run;   // exit status
};

void registerCommand(Command c);
const std::vector<Command>& commands();

// Start the host: install every service's routines, global statements and commands. Safe to
// call more than once.
void hostInit();

}  // namespace zavh
