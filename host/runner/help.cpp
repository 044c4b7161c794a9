/*
 * Builds the runner's help from live tables, so registered commands, procedures and options show
 * up without edits here. printUsage walks those tables and writes to the stream it is given.
 * helpCommand prints the option list straight from the option table; for other pages it
 * lower-cases the name, maps an alias to its page, checks it against pageNames and only then has
 * findDocPage look on disk. Its result is the exit status: 0 when printed, 5 when the request
 * could not be met.
 */
#include "host/runner/help.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "host/core/closest.h"
#include "host/core/commands.h"
#include "host/core/modules.h"
#include "host/core/options.h"
#include "host/core/paths.h"
#include "host/core/strings.h"

namespace zavh::runner {

namespace {

// One line on what each procedure does; a procedure not named here is listed without one.
const std::map<std::string, const char*>& procedureAbout() {
    // Keys are upper case and looked up without case folding, so an entry must be spelled exactly
    // as procedureNames gives the name, or its description stays blank.
    static const std::map<std::string, const char*> m = {
        {"KORVA", "regression for interval (least squares), binary, ordinal and nominal targets"},
        {"MORVEN", "optimal binning of fine bins under constraints on counts, bins and trend"},
        {"SORT", "a data set sorted by BY variables, in bounded memory (its page: zav help zav)"},
        {"SQL", "pass-through statements to a TERADATA server (CONNECT TO, EXECUTE, CONNECTION TO)"},
        {"TIRN", "the summary-database catalog (and coded data set) that KORVA reads"},
    };
    return m;
}

// The system options of one group (the user's, or those for debugging the modules).
void printOptions(FILE* f, bool debug) {
    for (const OptionDef& d : optionDefs()) {
        if (d.debug != debug) continue;
        std::fprintf(f, "  %-15s%s\n", (std::string(d.name) + "=").c_str(), d.about);
        // The empty 15-wide field lines this second row up under the description above. The
        // default is dereferenced, so it must not be null; an empty one prints as the word
        // "empty".
        std::fprintf(f, "  %-15s%s; default %s\n", "", optionAllowed(d).c_str(), *d.deflt ? d.deflt : "empty");
    }
}

// The names of the debugging options, as a list.
std::string debugOptionNames() {
    std::string s;
    for (const OptionDef& d : optionDefs())
        if (d.debug) s += (s.empty() ? "" : ", ") + std::string(d.name);
    return s;
}

bool isFile(const std::string& p) {
    struct stat sb{};
    // stat follows symbolic links, so a link to a regular file counts, while a directory of that
    // name does not.
    return stat(p.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

// Procedures documented on another page than their own (lower case): the page.
const std::map<std::string, std::string>& documentedElsewhere() {
    // Keys must be lower case because both lookups use lower-cased names. The target must itself
    // be in pageNames, since helpCommand redirects only once: SORT becomes sort, then zav.
    static const std::map<std::string, std::string> m = {{"sort", "zav"}};
    return m;
}

// The pages zav help prints: zav, options, datastep and a page per procedure that has its own
// (lower case).
std::vector<std::string> pageNames() {
    std::vector<std::string> n = {"zav", "options", "datastep"};
    for (const std::string& p : procedureNames())
        if (!documentedElsewhere().count(lowerCase(p))) n.push_back(lowerCase(p));
    return n;
}

// The pages as a list ("zav, options, ...").
std::string pageList() {
    std::string list;
    for (const std::string& n : pageNames()) list += (list.empty() ? "" : ", ") + n;
    return list;
}

}  // namespace

void printUsage(FILE* f) {
    const std::string pages = "print a documentation page (the default zav): " + pageList();
    std::fprintf(f,
                 "usage: zav [--lib REF=DIR]... [--set NAME=VALUE]... COMMAND [ARGS]\n"
                 "\n"
                 "commands:\n"
                 "  %-28s %s\n  %-28s %s\n  %-28s %s\n  %-28s %s\n  %-28s %s\n",
                 "run PROGRAM [--json DIR]", "run a program of global statements, procedure and DATA steps",
                 "help [PAGE]", pages.c_str(),
                 "help options [--all]", "the system options; --all adds those for debugging the modules",
                 "--version", "the version records of every module the host can load", "--help", "this text");
    // run, help, --version and --help are written out above because main dispatches them itself,
    // outside this table.
    for (const auto& c : commands()) {
        std::string head = c.name;
        std::string_view u = c.usage;
        // A usage text may start with its arguments, ended by the first ": ". For a command copy
        // with "IN OUT: copy a file", colon is 6, the head becomes "copy IN OUT" and 8 characters
        // are dropped, leaving "copy a file". Without a colon the whole text is the description.
        size_t colon = u.find(": ");
        if (colon != std::string_view::npos) {
            head += " " + std::string(u.substr(0, colon));
            u.remove_prefix(colon + 2);
        }
        // A head of exactly 28 characters still fits its column; a longer one gets its own line
        // and the description moves below. The view is printed by length because it promises no
        // terminator.
        if (head.size() > 28) std::fprintf(f, "  %s\n  %-28s %.*s\n", head.c_str(), "", (int)u.size(), u.data());
        else std::fprintf(f, "  %-28s %.*s\n", head.c_str(), (int)u.size(), u.data());
    }
    // This is a format string with one argument, the debugging option names, so a literal percent
    // sign added here must be doubled. The statuses listed must agree with what main returns.
    std::fprintf(f,
                 "\n"
                 "--lib REF=DIR assigns a library as a LIBNAME statement would; --set NAME=VALUE sets a\n"
                 "system option as an OPTIONS statement would. Both may stand anywhere on the line; their\n"
                 "values are taken as they stand, never read as program text.\n"
                 "\n"
                 "procedures (zav help NAME prints the page of one):\n");
    for (const std::string& p : procedureNames()) {
        auto a = procedureAbout().find(p);
        std::fprintf(f, "  %-9s %s\n", p.c_str(), a == procedureAbout().end() ? "" : a->second);
    }
    std::fprintf(f, "\nsystem options (OPTIONS statement or --set):\n");
    printOptions(f, false);
    std::fprintf(f,
                 "  (options for debugging the modules, %s: zav help options --all)\n"
                 "\n"
                 "exit status: 0 every step ended with code 0; 1 warnings (codes 1-4); 2 errors the steps\n"
                 "survived (5-1007); 3 a step ended by a failure (1008-2999), or the run ran out of memory;\n"
                 "4 statements rejected (3000 and above); 5 the command line or the program file could not\n"
                 "be used.\n",
                 debugOptionNames().c_str());
}

std::string findDocPage(const std::string& page, std::vector<std::string>* looked) {
    // Normalising works on the text alone: a library folder /opt/zav/lib gives
    // /opt/zav/share/zav/doc, which is also what the missing-page message shows.
    std::vector<std::string> dirs = {std::filesystem::path(hostLibDir() + "/../share/zav/doc").lexically_normal()};
#ifdef ZAV_SOURCE_DOCS
    // Searched second, so an installed page wins over this folder.
    dirs.push_back(ZAV_SOURCE_DOCS);
#endif
    for (const std::string& d : dirs) {
        std::string p = d + "/" + page + ".md";
        // Recorded before the test, so the list also holds the path that is found; callers that
        // don't need it pass null.
        if (looked) looked->push_back(p);
        if (isFile(p)) return p;
    }
    return "";
}

int helpCommand(const std::vector<std::string>& args) {
    std::string page = args.empty() ? "zav" : lowerCase(args[0]);
    if (page == "options") {
        // Only the page name is case-folded; --all must match exactly, and any other second
        // argument gives the usage line and 5.
        bool all = args.size() == 2 && args[1] == "--all";
        if (args.size() > 2 || (args.size() == 2 && !all)) {
            std::fprintf(stderr, "usage: zav help options [--all]\n");
            return 5;
        }
        std::printf("system options (OPTIONS statement or --set):\n");
        printOptions(stdout, false);
        if (all) {
            std::printf("\noptions for debugging the modules:\n");
            printOptions(stdout, true);
        }
        return 0;
    }
    if (args.size() > 1) {
        std::fprintf(stderr, "usage: zav help [PAGE | options [--all]]\n");
        return 5;
    }
    // Must come before the check below, because aliases such as sort are absent from pageNames and
    // would be rejected.
    if (auto e = documentedElsewhere().find(page); e != documentedElsewhere().end()) page = e->second;
    std::vector<std::string> names = pageNames();
    bool known = false;
    for (const std::string& n : names) known = known || n == page;
    if (!known) {
        // Aliases join the candidates so that a misspelled sort can still be suggested, though the
        // printed page list leaves them out.
        std::vector<std::string> candidates = names;
        for (const auto& [alias, where] : documentedElsewhere()) candidates.push_back(alias);
        std::string near = closestWord(page, candidates);
        // args[0] exists here: without arguments the page is zav, which pageNames always holds. It
        // shows the name as typed, and the suggestion's pieces vanish together when nothing is
        // near.
        std::fprintf(stderr, "zav help: there is no page %s%s%s%s (pages: %s).\n", args[0].c_str(),
                     near.empty() ? "" : "; did you mean ", near.c_str(), near.empty() ? "" : "?", pageList().c_str());
        return 5;
    }
    std::vector<std::string> looked;
    std::string path = findDocPage(page, &looked);
    if (path.empty()) {
        std::string where;
        for (const std::string& l : looked) where += (where.empty() ? "" : " or ") + l;
        std::fprintf(stderr, "zav help: the page %s is missing (looked for %s).\n", page.c_str(), where.c_str());
        return 5;
    }
    std::ifstream in(path, std::ios::binary);
    std::cout << in.rdbuf();
    // Pushes the page out of std::cout before main tests stdout for write errors and settles the
    // exit status.
    std::cout.flush();
    return 0;
}

}  // namespace zavh::runner
