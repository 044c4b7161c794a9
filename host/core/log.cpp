/*
 * Sends log lines to stderr and listing text to stdout, or to an observer. Log::write splits a
 * text into lines, applyLevel swaps a level code for its prefix, and emit delivers the line, while
 * the counts change under the same mutex. Listing passes its text on unchanged.
 */
#include "host/core/log.h"

#include <cstdio>

#include "host/core/format.h"

namespace zavh {

Log& theLog() {
    static Log log;
    return log;
}

Listing& theListing() {
    static Listing l;
    return l;
}

std::string applyLevel(std::string_view text, int* level) {
    int lv = 0;
    // The size is tested first, so a text shorter than three characters is never indexed.
    if (text.size() >= 3 && text[0] == '%' && text[2] == 'z' && text[1] >= '1' && text[1] <= '3') {
        lv = text[1] - '0';
        text.remove_prefix(3);
    }
    if (level) *level = lv;
    std::string r = levelPrefix(lv);
    for (char c : text)
        if (c != '\x01') r.push_back(c);
    return r;
}

void Log::write(std::string_view text) {
    // A text may hold several lines; only the first carries the level code.
    size_t pos = 0;
    bool first = true;
    // The test includes the end position, so an empty text writes one empty line and "a\n" writes
    // "a" and an empty line.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view piece = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        int level = 0;
        std::string line = first ? applyLevel(piece, &level) : applyLevel(piece, nullptr);
        {
            // Held for one line at a time: a count and its line go together, but another thread's
            // line may fall between two lines of a text.
            std::lock_guard<std::mutex> g(mu_);
            if (first) {
                if (level == 1) ++counts_.errors;
                if (level == 2) ++counts_.warnings;
                if (level == 3) ++counts_.notes;
            }
            emit(line);
        }
        first = false;
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
}

// The caller holds mu_, so an observer must not call back into this log. Without an observer the
// stream is written whatever echo_ says.
void Log::emit(const std::string& line) {
    if (observer_) observer_(line);
    if (echo_ || !observer_) {
        if (std::fwrite(line.data(), 1, line.size(), stderr) != line.size() || std::fputc('\n', stderr) == EOF)
            writeFailed_ = true;
    }
}

bool Log::writeFailed() const {
    std::lock_guard<std::mutex> g(mu_);
    return writeFailed_;
}

void Log::setObserver(std::function<void(const std::string&)> fn, bool echo) {
    std::lock_guard<std::mutex> g(mu_);
    observer_ = std::move(fn);
    echo_ = echo;
}

LogCounts Log::counts() const {
    std::lock_guard<std::mutex> g(mu_);
    return counts_;
}

// A failed write stays recorded; only the counts start again.
void Log::resetCounts() {
    std::lock_guard<std::mutex> g(mu_);
    counts_ = {};
}

void Listing::write(std::string_view text) {
    std::lock_guard<std::mutex> g(mu_);
    if (observer_) observer_(text);
    if (echo_ || !observer_) std::fwrite(text.data(), 1, text.size(), stdout);
}

void Listing::setObserver(std::function<void(std::string_view)> fn, bool echo) {
    std::lock_guard<std::mutex> g(mu_);
    observer_ = std::move(fn);
    echo_ = echo;
}

}  // namespace zavh
