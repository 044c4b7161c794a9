// The programs of the documentation run: every code block of docs/*.md marked `zav` is a whole
// program, run in a scratch folder that holds a copy of examples/ (its data and programs); every
// examples/*.zav program that the pages or README.md name runs the same way. Each must end with
// exit status 0. A block that holds a program but is not marked (neither `zav` nor `text` for a
// statement synopsis) is an error, so that no example escapes the test.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/error_status.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Block {
    std::string page;   // docs/<page>.md
    int line;           // of the opening fence
    std::string lang;   // the fence's language ("zav", "text", "sh", "")
    std::string text;
};

// The fenced code blocks of a page.
std::vector<Block> blocks(const fs::path& page) {
    std::vector<Block> out;
    std::istringstream in(readFile(page));
    std::string line;
    int n = 0;
    Block* open = nullptr;
    Block cur;
    while (std::getline(in, line)) {
        ++n;
        std::string t = line;
        size_t lead = t.find_first_not_of(' ');
        if (lead != std::string::npos && t.compare(lead, 3, "```") == 0) {
            if (!open) {
                cur = Block{page.filename().string(), n, t.substr(lead + 3), ""};
                open = &cur;
            } else {
                out.push_back(cur);
                open = nullptr;
            }
            continue;
        }
        if (open) cur.text += line + "\n";
    }
    return out;
}

// A block that holds a program: a step that ends with RUN; or QUIT; after a PROC or DATA
// statement.
bool looksLikeProgram(const std::string& text) {
    static const std::regex step(R"((^|\n)\s*(proc|data)\s+[^;]*;[\s\S]*\b(run|quit)\s*;)", std::regex::icase);
    return std::regex_search(text, step);
}

struct ProgramRun {
    int status = -1;
    std::string out;
};

// Run a program in a fresh copy of examples/.
ProgramRun runProgram(const std::string& name, const std::string& program) {
    char t[] = "/tmp/zavdocsXXXXXX";
    const fs::path dir = mkdtemp(t);
    for (const auto& e : fs::directory_iterator(fs::path(ZAV_SOURCE_DIR) / "examples"))
        if (e.is_regular_file()) fs::copy_file(e.path(), dir / e.path().filename());
    const fs::path prog = dir / name;
    std::ofstream(prog, std::ios::binary) << program;
    ProgramRun r;
    const std::string cmd = "cd '" + dir.string() + "' && " + std::string(ZAV_BINARY_DIR) + "/bin/zav run '" +
                            prog.string() + "' > out.txt 2>&1";
    const int w = std::system(cmd.c_str());
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : 128;
    r.out = readFile(dir / "out.txt");
    zavcheck::errorMeansFailure(r.status, r.out, "zav run " + name);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return r;
}

}  // namespace

TEST(DocsExamples, EveryProgramBlockRuns) {
    int programs = 0;
    for (const auto& e : fs::directory_iterator(fs::path(ZAV_SOURCE_DIR) / "docs")) {
        if (e.path().extension() != ".md") continue;
        for (const Block& b : blocks(e.path())) {
            const std::string where = b.page + ":" + std::to_string(b.line);
            if (b.lang != "zav") {
                EXPECT_TRUE(b.lang == "text" || !looksLikeProgram(b.text))
                    << where << ": a program in a block not marked zav (runnable) or text (a synopsis)\n" << b.text;
                continue;
            }
            ++programs;
            const ProgramRun r = runProgram("doc_example.zav", b.text);
            EXPECT_EQ(r.status, 0) << where << "\n" << b.text << "\n---\n" << r.out;
        }
    }
    EXPECT_GE(programs, 6);
}

TEST(DocsExamples, EveryNamedExampleProgramRuns) {
    std::set<std::string> named;
    static const std::regex ref(R"(examples/([A-Za-z0-9_]+\.zav))");
    std::vector<fs::path> pages = {fs::path(ZAV_SOURCE_DIR) / "README.md"};
    for (const auto& e : fs::directory_iterator(fs::path(ZAV_SOURCE_DIR) / "docs"))
        if (e.path().extension() == ".md") pages.push_back(e.path());
    for (const fs::path& p : pages) {
        const std::string text = readFile(p);
        for (std::sregex_iterator it(text.begin(), text.end(), ref), end; it != end; ++it) named.insert((*it)[1]);
    }
    EXPECT_GE(named.size(), 4u);
    for (const std::string& n : named) {
        const fs::path src = fs::path(ZAV_SOURCE_DIR) / "examples" / n;
        ASSERT_TRUE(fs::exists(src)) << n << " is named but missing";
        const ProgramRun r = runProgram(n, readFile(src));
        EXPECT_EQ(r.status, 0) << n << "\n" << r.out;
    }
}
