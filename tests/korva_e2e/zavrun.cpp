/*
 * Runs a program's text through the zav binary as a child process and turns what it leaves on disk
 * into values a test can check. One Scratch directory serves as the CSV library t and as the place
 * for the program, listing, log and JSON, so data sets written by one run stay readable to the
 * next while its other output is replaced. The remaining helpers work on those results, building
 * lower-case row keys and looking up expected values by kind and key.
 */
#include "zavrun.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "../support/error_status.h"

namespace fs = std::filesystem;

namespace e2e {

std::string readFile(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

Scratch::Scratch() {
    // mkdtemp fills in the X's in place, so the template has to be a writable array.
    char t[] = "/tmp/zavkorvae2eXXXXXX";
    dir_ = mkdtemp(t);
    const fs::path src = fs::path(ZAV_SOURCE_DIR) / "tests/oracles/korva_e2e";
    for (const char* f : {"birthwt_train.csv", "birthwt_valid.csv", "birthwt_test.csv"})
        fs::copy_file(src / f, fs::path(dir_) / f);
}

Scratch::~Scratch() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void Scratch::write(const std::string& file, const std::string& text) const {
    std::ofstream(fs::path(dir_) / file, std::ios::binary) << text;
}

// The pointers refer to elements of tables, so they last only as long as this ZavRun and an
// unchanged tables vector.
std::vector<const lstest::JsonTable*> ZavRun::all(const std::string& templ) const {
    std::vector<const lstest::JsonTable*> out;
    for (const auto& t : tables)
        if (t.template_ == templ) out.push_back(&t);
    return out;
}

ZavRun runZav(const Scratch& s, const std::string& program) {
    ZavRun r;
    const fs::path dir = s.dir();
    const fs::path json = dir / "json";
    std::error_code ec;
    // Without this, tables left by an earlier run in the same Scratch would be read back as this
    // run's.
    fs::remove_all(json, ec);
    s.write("prog.zav", "libname t csv '" + s.dir() + "';\n" + program);
    const std::string cmd = std::string(ZAV_BINARY_DIR) + "/bin/zav run '" + (dir / "prog.zav").string() +
                            "' --json '" + json.string() + "' > '" + (dir / "listing.txt").string() + "' 2> '" +
                            (dir / "log.txt").string() + "'";
    const int w = std::system(cmd.c_str());
    // Exit code 3 gives 3; death by signal 11 gives 128 + 11 = 139, the shell's own convention.
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + (WIFSIGNALED(w) ? WTERMSIG(w) : 0);
    r.listing = readFile(dir / "listing.txt");
    r.log = readFile(dir / "log.txt");
    zavcheck::errorMeansFailure(r.status, r.log, "zav run " + (dir / "prog.zav").string());
    if (fs::is_directory(json)) {
        for (const auto& e : fs::directory_iterator(json)) r.jsonFiles.push_back(e.path().filename().string());
        // Directory iteration has no defined order; after the sort, index k means the same file in
        // jsonFiles, jsonTexts and tables.
        std::sort(r.jsonFiles.begin(), r.jsonFiles.end());
        for (const auto& f : r.jsonFiles) {
            r.jsonTexts.push_back(readFile(json / f));
            r.tables.push_back(lstest::readJsonTable(r.jsonTexts.back()));
        }
    }
    return r;
}

lstest::Table outData(const Scratch& s, const std::string& name) {
    return lstest::readTableFile(s.dir() + "/" + name + ".csv");
}

std::vector<std::string> errorLines(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("ERROR", 0) == 0) out.push_back(line);
    return out;
}

int korvaCode(const std::string& log) {
    static const std::regex re("PROCEDURE KORVA ended with completion code ([0-9]+)");
    std::smatch m;
    return std::regex_search(log, m, re) ? std::stoi(m[1]) : -1;
}

std::string lower(std::string s) {
    // The cast matters because tolower is undefined for negative char values.
    for (char& ch : s) ch = (char)std::tolower((unsigned char)ch);
    return s;
}

// Parameter "race*smoke" with ClassVal0 "Black", ClassVal1 "1" and Response "Yes" gives
// "race*smoke|black|1#yes". Blank levels are skipped, and the first absent ClassVal column ends
// the search.
std::string parameterKey(const lstest::JsonTable& pe, size_t r) {
    auto has = [&](const std::string& col) { return std::find(pe.columns.begin(), pe.columns.end(), col) != pe.columns.end(); };
    std::string k = pe.text(r, "Parameter");
    for (int i = 0; i < 4; ++i) {
        const std::string col = "ClassVal" + std::to_string(i);
        if (!has(col)) break;
        const std::string v = pe.text(r, col);
        if (!v.empty()) k += "|" + v;
    }
    if (has("Response")) k += "#" + pe.text(r, "Response");
    return lower(k);
}

Expected::Expected(const std::string& file) : t(lstest::readTable("korva_e2e/" + file)) {}

bool Expected::has(const std::string& kind, const std::string& key) const {
    for (size_t r = 0; r < t.size(); ++r)
        if (t.text(r, "kind") == kind && t.text(r, "key") == key) return true;
    return false;
}

// The first matching row wins. A missing one records a non-fatal failure and returns NaN, so the
// test carries on; has() asks without failing.
double Expected::num(const std::string& kind, const std::string& key, const std::string& col) const {
    for (size_t r = 0; r < t.size(); ++r)
        if (t.text(r, "kind") == kind && t.text(r, "key") == key) return t.num(r, col);
    ADD_FAILURE() << "no expected " << kind << " " << key;
    return NAN;
}

std::vector<std::string> Expected::keys(const std::string& kind) const {
    std::vector<std::string> out;
    for (size_t r = 0; r < t.size(); ++r)
        if (t.text(r, "kind") == kind) out.push_back(t.text(r, "key"));
    return out;
}

}  // namespace e2e
