// zav: the command-line runner of the host.
#include <algorithm>
#include <cerrno>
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
#include "zav/host.h"

namespace {

// The exit status once standard output is flushed: output that did not reach it (a full disk,
// a closed file) is an ERROR and raises the status to at least failed. A command that ended
// with an error has said so already (an export to "-" names its own write failure). A log that
// could not be written raises the status the same way (there is nowhere left to say so).
int stdoutChecked(int status, int failed) {
    if (zavh::theLog().writeFailed()) status = std::max(status, failed);
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    if (status == 0 || failed == zavh::exitStatus(ZRC_FAIL))
        std::fprintf(stderr, "ERROR: The results could not be written to standard output: %s.\n",
                     errno ? std::strerror(errno) : "a write failed");
    return std::max(status, failed);
}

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
    int openError = EISDIR;   // why the file could not be opened
    if (!std::filesystem::is_directory(file, ec)) {
        in.open(file, std::ios::binary);
        openError = errno;
    }
    std::string program;
    std::vector<char> buf(1 << 16);
    while (in && (in.read(buf.data(), (std::streamsize)buf.size()) || in.gcount() > 0))
        program.append(buf.data(), (size_t)in.gcount());
    if (!in.is_open() || in.bad()) {
        std::fprintf(stderr, "zav run: cannot read %s: %s\n", file.c_str(),
                     in.is_open() ? "a read failed" : std::strerror(openError ? openError : ENOENT));
        return 5;
    }
    zavh::setSymbol("PROGDIR", programDir(file));
    zavh::RunResult r = zavh::runProgram(program, file);
    return stdoutChecked(zavh::exitStatus(r.highest), zavh::exitStatus(ZRC_FAIL));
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
    constexpr int kFailed = 2;   // a command other than run that could not do its work
    if (rest[0] == "--help" || rest[0] == "-h") {
        zavh::runner::printUsage(stdout);
        return stdoutChecked(0, kFailed);
    }
    if (rest[0] == "--version") return stdoutChecked(version(), kFailed);
    std::vector<std::string> cargs(rest.begin() + 1, rest.end());
    if (rest[0] == "run") return run(cargs);
    if (rest[0] == "help") return stdoutChecked(zavh::runner::helpCommand(cargs), kFailed);
    std::vector<std::string> names = {"run", "help"};
    for (const auto& c : zavh::commands()) {
        if (c.name == rest[0]) return stdoutChecked(c.run(cargs), kFailed);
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
