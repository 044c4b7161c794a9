// A program run in this process under the rule every run of zav keeps: a run that wrote an ERROR
// line ends with a non-zero exit status. Test helpers that run programs in their own process call
// zavcheck::runProgram in place of zavh::runProgram, so that each of those runs is checked too.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "host/core/log.h"
#include "host/core/program.h"

namespace zavcheck {

inline zavh::RunResult runProgram(std::string_view program, const std::string& file) {
    const int errorsBefore = zavh::theLog().counts().errors;
    const zavh::RunResult r = zavh::runProgram(program, file);
    const int errors = zavh::theLog().counts().errors - errorsBefore;
    if (errors > 0 && zavh::exitStatus(r.highest) == 0)
        ADD_FAILURE() << "the program\n" << program << "\nended with exit status 0 (highest completion code "
                      << r.highest << ") after " << errors << " ERROR line(s)";
    return r;
}

}  // namespace zavcheck
