// The log (stderr) and the listing (stdout) of a run.
//
// A log text may begin with a level code ("%1z", "%2z", "%3z"), which becomes the line's
// prefix "ERROR: ", "WARNING: " or "NOTE: "; the rest is written as it stands. Tests and the
// JSON writer can observe every log line.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace zavh {

struct LogCounts {
    int errors = 0;
    int warnings = 0;
    int notes = 0;
};

class Log {
public:
    // Write a text (one or more lines). Thread-safe.
    void write(std::string_view text);
    // Observe every finished line (with its prefix); the observer replaces the stream when
    // echo is false.
    void setObserver(std::function<void(const std::string&)> fn, bool echo);
    LogCounts counts() const;
    void resetCounts();
    // A line could not be written to the stream (a full disk, a closed descriptor): the run
    // then fails, since its log is lost.
    bool writeFailed() const;

private:
    void emit(const std::string& line);
    mutable std::mutex mu_;
    std::function<void(const std::string&)> observer_;
    bool echo_ = true;
    bool writeFailed_ = false;
    LogCounts counts_;
};

class Listing {
public:
    void write(std::string_view text);   // appended as it stands
    void setObserver(std::function<void(std::string_view)> fn, bool echo);

private:
    std::mutex mu_;
    std::function<void(std::string_view)> observer_;
    bool echo_ = true;
};

Log& theLog();
Listing& theListing();

// Turn a text's leading level code into its prefix: ("%1zdisk full") -> "ERROR: disk full".
std::string applyLevel(std::string_view text, int* level);

}  // namespace zavh
