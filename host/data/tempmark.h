// Temporary files and folders carry the mark of the process that made them, so that what a
// killed run left behind can be told from what a running one is writing.
//
// The mark is "zt<host>-<boot>-<pid>-<start>": <host> 8 hex digits of a hash of the host name,
// <boot> the first 8 hex digits of the kernel's boot id, <pid> the process id and <start> its
// start time in clock ticks since boot. A process is dead when the mark names this host and
// the boot differs, no process has that id, or the process of that id started at another time
// (the id was reused). A mark of another host, or one that cannot be read, is never taken as dead.
#pragma once

#include <string>
#include <string_view>

namespace zavh::data {

// The mark of this process (computed once; a child after fork computes its own).
std::string processMark();

// True when a file or folder name carries a mark, and the process of that mark is dead.
bool nameOfDeadProcess(std::string_view name);

// Remove, in a library's directory and in the directories of its catalogs, the temporary files
// ("." names with a mark) of dead processes; the number removed. Never follows symbolic links.
int removeDeadTemporaries(const std::string& dir);

// The same, once per directory and run: before a library is first written.
void cleanLibraryOnce(const std::string& dir);

// Remove, in a folder, this user's temporary files of one file (".<stem>.<mark>.XXXXXX", as
// makeTempFile names them: an export that was killed while it wrote <stem>) whose process is
// dead; the number removed. Never follows symbolic links.
int removeDeadTemporariesOf(const std::string& dir, const std::string& stem);

// Remove the WORK folders ("zavwork-<mark>-XXXXXX", owned by this user) of dead processes in
// a directory; the number removed.
int removeDeadWorkFolders(const std::string& dir);

}  // namespace zavh::data
