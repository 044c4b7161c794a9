// A shell command run to its end: what it wrote to standard output and its exit status (-1 when it
// could not be started or did not exit by itself).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace zavcheck {

struct CommandOutput {
    int status = -1;
    std::string out;
};

inline CommandOutput runCommand(const std::string& cmd) {
    CommandOutput r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

}  // namespace zavcheck
