// Code files: files that a procedure writes whole (scoring code, PMML documents), put in place
// with the step's other outputs.
//
// Temporary code files: the file that a procedure's FILE=name writes when name is no fileref,
// and that %INCLUDE name reads back in the DATA step of the same run. It lies in the WORK
// library's folder, named after the fileref (lower case) with the kind's extension, and goes with
// WORK when the run ends.
#pragma once

#include <string>
#include <string_view>

namespace zavh::data {

// The path of the temporary code file of fileref name with extension ext (txt for program text,
// xml for documents); "" with the reason in *error when name or ext is not a valid name or WORK
// cannot be made.
std::string temporaryCodeFile(std::string_view name, std::string_view ext, std::string* error);

// Write bytes as the file path, an output of the running step (step_commit.h): a temporary file
// beside it is written and synced now and renamed onto path when the step ends cleanly; a failed
// step leaves path as it was. temporary: the file keeps mode 0600. False with the reason (the
// system's text, "No space left on device") when the file cannot be written or path is a folder.
bool writeStepFile(const std::string& path, std::string_view bytes, bool temporary, std::string* why);

}  // namespace zavh::data
