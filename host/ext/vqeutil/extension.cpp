// The vqeutil extension: named paths of the run, and the exports through which the host's loader
// makes it (vqextent, the factory "vqeutil", vqvercn1).
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "host/core/format.h"
#include "host/core/options.h"
#include "frame/support/vercon.h"
#include "host/core/step.h"
#include "host/data/dsutil.h"
#include "host/ext/support/step_registry.h"
#include "host/ext/support/slots.h"
#include "zav/vqeutil.h"

namespace {

zavx::StepRegistry<char16_t[]> g_paths;   // texts handed out, by the step that asked

// The path of a name, "" when it has none.
std::string namedPath(const std::string& name) {
    if (name == "UTILPATH") {
        const std::string* v = zavh::optionText("UTILPATH", 0);
        return v ? std::string(zavh::data::trimBlanks(*v)) : std::string();
    }
    return std::string();
}

// Slot 17: look a named path up.
int pathGet(void** ext, const char16_t* name, int namelen, int which, char16_t** path, int* length,
            uint32_t flags) {
    if (path) *path = nullptr;
    if (length) *length = 0;
    if (!ext || !name || namelen < 0 || !path || !length || which != -1 || flags != 0) return VQ_BADARG;
    std::string n = zavh::data::upperName(zavh::toUtf8(std::u16string_view(name, (size_t)namelen)));
    std::u16string p = zavh::toUtf16(namedPath(n));
    if (p.empty()) return VQ_NOTFOUND;
    std::unique_ptr<char16_t[]> text(new (std::nothrow) char16_t[p.size()]);
    if (!text) return VQ_NOMEM;
    std::memcpy(text.get(), p.data(), p.size() * sizeof(char16_t));
    char16_t* key = text.get();
    if (!g_paths.add(zavh::currentStepId(), std::move(text))) return VQ_NOMEM;
    *path = key;
    *length = (int)p.size();
    return 0;
}

// Slot 18: free a path.
int pathFree(void**, char16_t* path) { return path && g_paths.take(path) ? 0 : VQ_BADARG; }

// Paths a step did not free are freed when it ends.
void endStepPaths(uint64_t step, bool) { g_paths.takeStep(step); }

}  // namespace

// Before each load: the step-end handler, once per process.
extern "C" __attribute__((visibility("default"))) int vqextent(VQTOOLKIT*) {
    static std::once_flag once;
    std::call_once(once, [] { zavh::addStepEndHandler(endStepPaths); });
    return 0;
}

// The factory: a new slot array for each load.
extern "C" __attribute__((visibility("default"))) void** vqeutil(void*, VQJOURNAL*) {
    void** slots = zavx::newSlots(VQU_SLOT_COUNT);
    if (!slots) return nullptr;
    slots[VQU_SLOT_PATHGET] = reinterpret_cast<void*>(&pathGet);
    slots[VQU_SLOT_PATHFREE] = reinterpret_cast<void*>(&pathFree);
    return slots;
}

// The version record.
extern "C" __attribute__((visibility("default"))) void vqvercn1(void* record) {
    ZVERCON v = zmakevercon("vqeutil", "EXTENSION VQEUTIL named paths");
    std::memcpy(record, &v, sizeof v);
}
