// The vqiop extension: its slots, the page-file objects' method table, the page files of each
// step and the exports through which the host's loader makes it (vqextent, the factory
// "vqiop", vqvercn1).
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "frame/support/vercon.h"
#include "host/core/step.h"
#include "host/ext/support/faults.h"
#include "host/ext/support/step_registry.h"
#include "host/ext/support/slots.h"
#include "host/ext/vqiop/pagefile.h"
#include "zav/vqiop.h"

namespace {

using zavx::PageFile;

zavx::FaultSwitch g_faults("vqiop", {"create", "info", "open", "write", "read"});

zavx::StepRegistry<PageFile> g_files;   // live page files by the step that made them

PageFile* asFile(VQPFILE* f) { return static_cast<PageFile*>(f); }

// The page-file methods (see zav/vqiop.h): the object checked, then the page file's own.
int mGetPage(VQPFILE* f, VQPPAGE* p, void*) { return f ? asFile(f)->getPage(p) : VQ_BADARG; }
int mRelPage(VQPFILE* f, VQPPAGE* p, void*) { return f ? asFile(f)->releasePage(p) : VQ_BADARG; }
int mClose(VQPFILE* f, int discard, void*) { return f ? asFile(f)->close(discard) : VQ_BADARG; }
int mInfo(VQPFILE* f, void*) { return f ? asFile(f)->info() : VQ_BADARG; }
int mOpen(VQPFILE* f, void*) { return f ? asFile(f)->open() : VQ_BADARG; }
int mSetPageSize(VQPFILE* f, const VQPSIZE* s, void*) { return f ? asFile(f)->setPageSize(s) : VQ_BADARG; }
int mWritePage(VQPFILE* f, VQPPAGE* p, void*) { return f ? asFile(f)->writePage(p) : VQ_BADARG; }
int mSetPath(VQPFILE* f, const char16_t* path, int len, void*) {
    return f ? asFile(f)->setPath(path, len) : VQ_BADARG;
}

// Discard the pages and free the object.
int mDestroy(VQPFILE* f, void*) {
    if (!f) return VQ_BADARG;
    std::unique_ptr<PageFile> owned = g_files.take(f);
    if (!owned) return VQ_BADARG;
    return 0;   // owned closes the file as it goes
}

// The slots page files do not have.
int mNone(VQPFILE*, void*) { return VQP_E_METHOD; }

const VQPFILEOPS kMethods = [] {
    VQPFILEOPS m{};
    for (auto& s : m.unused0_21) s = mNone;
    for (auto& s : m.unused24_25) s = mNone;
    m.unused28 = mNone;
    m.unused32 = mNone;
    for (auto& s : m.unused34_35) s = mNone;
    for (auto& s : m.unused37_39) s = mNone;
    m.vqPGetPage = mGetPage;
    m.vqPRelPage = mRelPage;
    m.vqPClose = mClose;
    m.vqPDestroy = mDestroy;
    m.vqPInfo = mInfo;
    m.vqPOpen = mOpen;
    m.vqPSetPageSize = mSetPageSize;
    m.vqPWritePage = mWritePage;
    m.vqPSetPath = mSetPath;
    return m;
}();

// Slots 28 and 9: a new page-file object, held for the running step.
VQPFILE* createFile(void** ext, void*) {
    if (!ext || g_faults.hit("create")) return nullptr;
    std::unique_ptr<PageFile> f(new (std::nothrow) PageFile(&kMethods, g_faults));
    VQPFILE* key = f.get();
    return f && g_files.add(zavh::currentStepId(), std::move(f)) ? key : nullptr;
}

// Slot 10: the test switch.
int setFaults(void**, const char* spec) { return g_faults.set(spec ? spec : "") ? 0 : VQ_BADARG; }

// When a step ends, clean or failed, its page files still alive are discarded and freed.
void endStepFiles(uint64_t step, bool) { g_files.takeStep(step); }

}  // namespace

// Before each load: the step-end handler (once per process) and the run's test switch.
extern "C" __attribute__((visibility("default"))) int vqextent(VQTOOLKIT*) {
    static std::once_flag once;
    std::call_once(once, [] { zavh::addStepEndHandler(endStepFiles); });
    g_faults.setFromEnvironmentOnce();
    return 0;
}

// The factory: a new slot array for each load.
extern "C" __attribute__((visibility("default"))) void** vqiop(void*, VQJOURNAL*) {
    void** slots = zavx::newSlots(VQP_SLOT_COUNT);
    if (!slots) return nullptr;
    slots[VQP_SLOT_INSTANCE] = reinterpret_cast<void*>(&createFile);
    slots[VQP_SLOT_FAULTS] = reinterpret_cast<void*>(&setFaults);
    slots[VQP_SLOT_CREATE] = reinterpret_cast<void*>(&createFile);
    return slots;
}

// The version record.
extern "C" __attribute__((visibility("default"))) void vqvercn1(void* record) {
    ZVERCON v = zmakevercon("vqiop", "EXTENSION VQIOP page files");
    std::memcpy(record, &v, sizeof v);
}
