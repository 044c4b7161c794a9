// Objects that live until the end of the step that made them (record stores, utility files,
// catalogs, formatters): released when the step ends, with an action that learns whether the
// step ended cleanly (catalog entries written by a step are put in place only then).
#pragma once

#include <functional>
#include <memory>

namespace zavh::data {

// Keep obj until the running step ends (until exit outside steps); atEnd(ok) runs first.
void ownForStep(std::shared_ptr<void> obj, std::function<void(bool ok)> atEnd = {});
// Release obj now (its atEnd runs with ok = true); false when it is not held.
bool releaseNow(const void* obj);
// Run the step-end actions of a step (installed as a step-end handler).
void installStepResources();

}  // namespace zavh::data
