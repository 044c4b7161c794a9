// Putting a step's outputs in place: all of them together, or none.
//
// While a step runs, each output (a data set, a catalog entry) is written to a temporary file
// in its target's folder and "staged" here. When the step ends below 1008 the data sets are
// finished (descriptors and checksums written, the file synced) and staged too, and then every
// staged change of the step is put in place:
//   1. the earlier version of each target is kept under a temporary name (a hard link, so the
//      target never goes missing; where links are not possible it is moved aside just before
//      its replacement);
//   2. the temporary files are renamed onto their targets (and removed entries moved aside),
//      one after another;
//   3. when a rename fails, every change already made is taken back in reverse order (earlier
//      versions return, members that did not exist before are removed) and the temporary
//      files are removed: the libraries are as they were before the step;
//   4. when all renames succeeded, the kept earlier versions are removed and the folders synced.
// A failure is reported by the caller as an ERROR naming the output and the reason, and ends the
// step with code 1012. A catalog thus changes as a whole: the entries a step wrote appear
// together, and a procedure that replaces a whole catalog also removes its other entries in the
// same change. A crash between the first and the last rename (a killed process, a power
// failure) can leave some outputs new and others old; what it kept aside then carries the mark
// of a dead process and is removed when the library is next written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zavh::data {

struct StagedChange {
    std::string tmp;      // the finished temporary file ("" for a removal)
    std::string target;   // the file it replaces or becomes (or the file removed)
    std::string what;     // the output in messages ("The data set D.EST")
    std::string note;     // a NOTE written once the change is in place ("" none)
    bool keepPrivate = false;   // the file keeps mode 0600 in place (a temporary file of the run)
};

// Stage a change for the end of the running step; outside a step it is put in place at once.
// False with an error text when putting it in place at once failed.
bool stageChange(StagedChange c, std::string* error);

// The staged temporary file that will become target when the running step ends ("" when none):
// a step reads the outputs it has finished.
std::string stagedFileFor(const std::string& target);

// The targets under a folder staged for the running step (file names only).
std::vector<std::string> stagedNamesIn(const std::string& folder);

// Put changes in place, all or none (see above); false with an error text naming the change that
// failed and why. The temporary files are gone afterwards either way.
bool commitChanges(std::vector<StagedChange> changes, std::string* error);

// A folder the running step made for its outputs (a catalog's folder): when the step's changes
// are dropped or cannot be put in place, it is removed again if it is empty, so that a failed
// step leaves no trace. Outside a step nothing is noted.
void noteFolderMade(const std::string& dir);

// At the end of a step: put its staged changes in place (ok) or drop them.
bool finishStagedChanges(uint64_t step, bool ok, std::string* error);

}  // namespace zavh::data
