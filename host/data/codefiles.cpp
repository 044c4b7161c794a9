// Temporary code files in the WORK library's folder.
#include "host/data/codefiles.h"

#include "host/data/dataset_api.h"
#include "host/data/dsutil.h"

namespace zavh::data {

std::string temporaryCodeFile(std::string_view name, std::string_view ext, std::string* error) {
    if (!validName(name, 8) || !validName(ext, 8)) {
        *error = "The fileref " + std::string(name) + " is not a valid name (at most 8 letters, digits or underscores).";
        return "";
    }
    const std::string work = libraryDir("WORK");
    if (work.empty()) {
        *error = "The WORK library is not available.";
        return "";
    }
    return work + "/" + lowerName(name) + "." + lowerName(ext);
}

}  // namespace zavh::data
