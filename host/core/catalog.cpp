/*
 * Looks up message texts in catalog files that are read on first use and then kept in memory.
 * Lookups go through one shared Catalogs object, whose mutex covers both the load and the search.
 * The formatters pass the text found to vformat, or build a fallback line from the numbers. The
 * pointers handed out stay usable after the lock is released, because std::map does not move its
 * elements and nothing here erases one.
 */
#include "host/core/catalog.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <utility>

#include "host/core/format.h"
#include "host/core/paths.h"

namespace zavh {

namespace {

struct Catalogs {
    std::mutex mu;
    std::map<int, std::map<int, std::string>> sets;   // loaded sets
    std::map<uint32_t, std::string> codes;
    bool codesLoaded = false;

    static std::map<long long, std::string> readFile(const std::string& path, int base) {
        std::map<long long, std::string> out;
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            // Only the first tab separates, so the text itself may hold tabs.
            size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            char* end = nullptr;
            long long key = std::strtoll(line.c_str(), &end, base);
            if (end == line.c_str()) continue;
            // When a number occurs twice in a file, the later line wins.
            out[key] = line.substr(tab + 1);
        }
        return out;
    }

    const std::string* message(int set, int number) {
        std::lock_guard<std::mutex> g(mu);
        auto it = sets.find(set);
        // A set whose file cannot be opened is stored as an empty map, so the file is tried once
        // and later lookups in that set give null.
        if (it == sets.end()) {
            std::map<int, std::string> m;
            for (auto& [k, v] : readFile(messageDir() + "/set" + std::to_string(set) + ".txt", 10))
                m[(int)k] = std::move(v);
            it = sets.emplace(set, std::move(m)).first;
        }
        auto jt = it->second.find(number);
        return jt == it->second.end() ? nullptr : &jt->second;
    }

    const std::string* code(uint32_t c) {
        std::lock_guard<std::mutex> g(mu);
        if (!codesLoaded) {
            for (auto& [k, v] : readFile(messageDir() + "/codes.txt", 16)) codes[(uint32_t)k] = std::move(v);
            codesLoaded = true;
        }
        auto it = codes.find(c);
        return it == codes.end() ? nullptr : &it->second;
    }
};

Catalogs& catalogs() {
    static Catalogs c;
    return c;
}

}  // namespace

const std::string* messageFormat(int set, int number) { return catalogs().message(set, number); }
const std::string* codeFormat(uint32_t code) { return catalogs().code(code); }

std::string formatMessage(int set, int number, va_list ap) {
    const std::string* f = messageFormat(set, number);
    // The doubled percent sign leaves a level code in the result: number 7 of set 3 gives a text
    // that begins "%2zMessage 7".
    if (!f) return format("%%2zMessage %i of message set %i has no text in the host's catalog.", number, set);
    return vformat(f->c_str(), ap);
}

std::string formatCode(uint32_t code, va_list ap) {
    const std::string* f = codeFormat(code);
    if (!f) return format("Host status 0x%08X.", code);
    return vformat(f->c_str(), ap);
}

std::string codeText(uint32_t code, ...) {
    va_list ap;
    va_start(ap, code);
    std::string t = formatCode(code, ap);
    va_end(ap);
    return t;
}

}  // namespace zavh
