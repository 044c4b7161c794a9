// Libraries: librefs assigned to directories (LIBNAME), and the WORK library of the run.
#pragma once

#include <string>
#include <string_view>

#include "host/data/dataset_api.h"

namespace zavh::data {

struct Library {
    std::string ref;       // upper case
    std::string dir;       // the directory, as assigned (WORK: the run's temporary directory)
    Engine engine = Engine::Base;
};

// The library of a libref (upper or lower case), or false with an error text.
bool findLibrary(std::string_view ref, Library* out, std::string* error);

// Make a WORK folder "zavwork-<process mark>-XXXXXX" (mode 0700) in base, first removing the
// WORK folders of dead runs there; its path, or "" with the reason ("No such file or directory
// (/scratch)").
std::string makeWorkFolder(const std::string& base, std::string* error);

// The LIBNAME global statement: LIBNAME ref [BASE|CSV] 'dir';  LIBNAME ref CLEAR;
void installLibnameStatement();

}  // namespace zavh::data
