// The rule every run of zav keeps: a run that wrote an ERROR line to its log ends with a non-zero
// exit status. Every test helper that runs bin/zav hands what the run wrote to errorMeansFailure,
// so that each run of the test programs is checked, whatever its test looks at.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace zavcheck {

// The first line of a text that begins with "ERROR" ("" when none).
inline std::string firstErrorLine(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("ERROR", 0) == 0) return line;
    return "";
}

// A test failure when a run ended with exit status 0 although its log (or its output and log
// together) holds an ERROR line; what names the run in the message.
inline void errorMeansFailure(int status, const std::string& log, const std::string& what) {
    if (status != 0) return;
    const std::string line = firstErrorLine(log);
    if (!line.empty()) ADD_FAILURE() << what << " ended with exit status 0 after the line \"" << line << "\"";
}

}  // namespace zavcheck
