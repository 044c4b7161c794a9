// zav: the command-line runner of the host.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "host/core/closest.h"
#include "host/core/commands.h"
#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/modules.h"
#include "host/core/options.h"
#include "host/core/program.h"
#include "host/core/strings.h"
#include "host/data/dataset_api.h"
#include "host/runner/help.h"

namespace {

const char* kVersion = "zav 1.0.0";

// --version: the version records of every module the host can load.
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

// The folder of a program file, absolute: the value of the macro variable PROGDIR.
std::string programDir(const std::string& file) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(file, ec).parent_path();
    std::filesystem::path c = std::filesystem::weakly_canonical(p, ec);
    return (ec ? p : c).string();
}

// zav run PROGRAM [--json DIR]
int run(const std::vector<std::string>& args) {
    std::string file;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json" && i + 1 < args.size()) {
            std::string err;
            if (!zavh::setOption("JSONDIR", args[++i], &err)) {
                std::fprintf(stderr, "zav run: --json: %s\n", err.c_str());
                return 5;
            }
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
    // Read piece by piece into the program (a pipe works too); an allocation failure reaches
    // the caller, never a shortened program.
    std::error_code ec;
    std::ifstream in;
    if (!std::filesystem::is_directory(file, ec)) in.open(file, std::ios::binary);
    std::string program;
    std::vector<char> buf(1 << 16);
    while (in && (in.read(buf.data(), (std::streamsize)buf.size()) || in.gcount() > 0))
        program.append(buf.data(), (size_t)in.gcount());
    if (!in.is_open() || in.bad()) {
        std::fprintf(stderr, "zav run: cannot read %s\n", file.c_str());
        return 5;
    }
    zavh::setSymbol("PROGDIR", programDir(file));
    zavh::RunResult r = zavh::runProgram(program, file);
    std::fflush(stdout);
    return zavh::exitStatus(r.highest);
}

// --lib REF=DIR: the library is assigned directly; the directory is a value, never program text.
bool assignLib(const std::string& v) {
    size_t eq = v.find('=');
    if (eq == std::string::npos) {
        std::fprintf(stderr, "zav: --lib %s: give REF=DIR\n", v.c_str());
        return false;
    }
    std::string ref = v.substr(0, eq), dir = v.substr(eq + 1), err;
    if (!zavh::data::assignLibrary(ref, dir, zavh::data::Engine::Base, &err)) {
        std::fprintf(stderr, "zav: --lib: %s\n", err.c_str());
        return false;
    }
    zavh::theLog().write("%3zLibref " + zavh::upperCase(ref) + " was assigned to " + dir + ".");
    return true;
}

// --set NAME=VALUE: the option is set directly; the value is taken as it stands.
bool setOpt(const std::string& v) {
    size_t eq = v.find('=');
    std::string err;
    if (eq == std::string::npos) err = "give NAME=VALUE";
    else zavh::setOption(v.substr(0, eq), v.substr(eq + 1), &err);
    if (err.empty()) return true;
    std::fprintf(stderr, "zav: --set %s: %s\n", v.c_str(), err.c_str());
    return false;
}

// The command line: --lib and --set may stand anywhere; the rest is a command and its arguments.
int runCommandLine(int argc, char** argv) {
    zavh::hostInit();
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--lib" || a == "--set") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "zav: %s needs a value\n", a.c_str());
                return 5;
            }
            const std::string& v = args[++i];
            if (!(a == "--lib" ? assignLib(v) : setOpt(v))) return 5;
        } else {
            rest.push_back(a);
        }
    }
    if (rest.empty()) {
        zavh::runner::printUsage(stderr);
        return 5;
    }
    if (rest[0] == "--help" || rest[0] == "-h") {
        zavh::runner::printUsage(stdout);
        return 0;
    }
    if (rest[0] == "--version") return version();
    std::vector<std::string> cargs(rest.begin() + 1, rest.end());
    if (rest[0] == "run") return run(cargs);
    if (rest[0] == "help") return zavh::runner::helpCommand(cargs);
    std::vector<std::string> names = {"run", "help"};
    for (const auto& c : zavh::commands()) {
        if (c.name == rest[0]) return c.run(cargs);
        names.push_back(c.name);
    }
    std::string near = zavh::closestWord(rest[0], names);
    std::fprintf(stderr, "zav: unknown command %s%s%s%s (see zav --help)\n", rest[0].c_str(),
                 near.empty() ? "" : "; did you mean ", near.c_str(), near.empty() ? "" : "?");
    return 5;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return runCommandLine(argc, argv);
    } catch (const std::bad_alloc&) {
        // Nothing that could need memory: a fixed text straight to the stream.
        std::fflush(stdout);
        std::fputs("ERROR: out of memory.\n", stderr);
        return 3;
    }
}
