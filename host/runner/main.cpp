// zav: the command-line runner of the host.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/commands.h"
#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/modules.h"
#include "host/core/options.h"
#include "host/core/program.h"

namespace {

const char* kVersion = "zav 1.0.0";

void usage(FILE* f) {
    std::fprintf(f,
                 "usage: zav COMMAND [ARGS] [--lib REF=DIR]... [--set NAME=VALUE]...\n"
                 "(--lib assigns a library as a LIBNAME statement would; --set sets a system option)\n"
                 "\n"
                 "commands:\n"
                 "  run PROGRAM [--json DIR]   run a program of global statements and procedure steps\n"
                 "  --version                  the version records of every module the host can load\n"
                 "  --help                     this text\n");
    for (const auto& c : zavh::commands()) std::fprintf(f, "  %-26s %s\n", c.name.c_str(), c.usage.c_str());
    std::fprintf(f,
                 "\n"
                 "options (OPTIONS statement or --set):\n");
    for (const auto& d : zavh::optionDefs())
        std::fprintf(f, "  %-14s default %-8s %s\n", d.name, *d.deflt ? d.deflt : "(empty)", d.about);
    std::fprintf(f,
                 "\n"
                 "exit status: 0 every step ended with code 0; 1 warnings (codes 1-4); 2 errors the steps\n"
                 "survived (5-1007); 3 a step ended by a failure (1008-2999); 4 statements rejected (3000 and\n"
                 "above); 5 the command line or the program file could not be used.\n");
}

int version() {
    std::printf("%s\n", kVersion);
    for (const auto& v : zavh::moduleVersions()) {
        const ZVERCON& r = v.rec;
        auto s = [](const char* t) { return t ? t : ""; };
        std::printf("%-22s %s %s%s release %s, built %llu, %s\n", v.file.c_str(), s(r.proc),
                    s(r.version), s(r.sep), s(r.buildrel), (unsigned long long)r.stamp, s(r.platform));
    }
    return 0;
}

int run(const std::vector<std::string>& args) {
    std::string file;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json" && i + 1 < args.size()) {
            zavh::setOption("JSONDIR", args[++i], nullptr);
        } else if (file.empty()) {
            file = args[i];
        } else {
            std::fprintf(stderr, "zav run: unexpected argument %s\n", args[i].c_str());
            return 5;
        }
    }
    if (file.empty()) {
        std::fprintf(stderr, "zav run: a program file is needed\n");
        return 5;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zav run: cannot read %s\n", file.c_str());
        return 5;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    zavh::RunResult r = zavh::runProgram(ss.str(), file);
    std::fflush(stdout);
    return zavh::exitStatus(r.highest);
}

}  // namespace

int main(int argc, char** argv) {
    zavh::hostInit();
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* flag) -> std::string {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "zav: %s needs a value\n", flag);
                std::exit(5);
            }
            return args[++i];
        };
        if (a == "--lib") {
            std::string v = value("--lib");
            size_t eq = v.find('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "zav: --lib needs REF=DIR\n");
                return 5;
            }
            std::string dir;
            for (char c : v.substr(eq + 1)) {
                dir.push_back(c);
                if (c == '\'') dir.push_back(c);
            }
            zavh::RunResult r = zavh::runProgram("LIBNAME " + v.substr(0, eq) + " '" + dir + "';", "--lib");
            if (r.highest) return 5;
        } else if (a == "--set") {
            std::string v = value("--set");
            size_t eq = v.find('=');
            std::string err;
            if (eq == std::string::npos || !zavh::setOption(v.substr(0, eq), v.substr(eq + 1), &err)) {
                std::fprintf(stderr, "zav: --set %s: %s\n", v.c_str(), err.empty() ? "needs NAME=VALUE" : err.c_str());
                return 5;
            }
        } else {
            rest.push_back(a);   // --lib and --set may stand anywhere; the rest keeps its order
        }
    }
    if (rest.empty() || rest[0] == "--help" || rest[0] == "-h" || rest[0] == "help") {
        usage(rest.empty() ? stderr : stdout);
        return rest.empty() ? 5 : 0;
    }
    if (rest[0] == "--version") return version();
    std::vector<std::string> cargs(rest.begin() + 1, rest.end());
    if (rest[0] == "run") return run(cargs);
    for (const auto& c : zavh::commands())
        if (c.name == rest[0]) return c.run(cargs);
    std::fprintf(stderr, "zav: unknown command %s (see zav --help)\n", rest[0].c_str());
    return 5;
}
