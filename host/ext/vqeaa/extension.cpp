// The vqeaa extension: its slots, the array objects' operation table, the arrays of each step and
// the exports through which the host's loader makes it (vqextent, the factory "vqeaa",
// vqvercn1).
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "frame/support/vercon.h"
#include "host/core/step.h"
#include "host/ext/support/faults.h"
#include "host/ext/support/slots.h"
#include "host/ext/support/step_registry.h"
#include "zav/vqeaa.h"

namespace {

zavx::FaultSwitch g_faults("vqeaa", {"create"});

constexpr int64_t kEntryOverhead = 64;   // bytes an entry costs beyond its key and value

// An array: the public record, then its descriptor and table (key bytes -> value bytes).
struct Array : VQEAA {
    VQEAADESC desc{};
    std::unordered_map<std::string, std::string> table;
};

zavx::StepRegistry<Array> g_arrays;   // live arrays by the step that made them

Array* asArray(VQEAA* a) { return static_cast<Array*>(a); }

// The key blank-padded to the array's key width; false for a key that is longer.
bool makeKey(const Array* a, const void* key, int32_t keylen, std::string* out) {
    if (!key || keylen < 0 || keylen > a->desc.keysize) return false;
    out->assign(static_cast<const char*>(key), (size_t)keylen);
    out->resize((size_t)a->desc.keysize, ' ');
    return true;
}

// The array operations (see zav/vqeaa.h).
int opPut(VQEAA* p, const void* value, const void* key, int32_t keylen) {
    if (!p || !value) return VQ_BADARG;
    Array* a = asArray(p);
    std::string k;
    if (!makeKey(a, key, keylen, &k)) return VQ_BADARG;
    try {
        auto it = a->table.find(k);
        if (it == a->table.end()) {
            int64_t bytes = (int64_t)(a->table.size() + 1) * (a->desc.keysize + a->desc.valsize + kEntryOverhead);
            if (a->desc.memory > 0 && bytes > a->desc.memory * 1024) return VQ_NOMEM;
            it = a->table.emplace(std::move(k), std::string()).first;
        }
        it->second.assign(static_cast<const char*>(value), (size_t)a->desc.valsize);
    } catch (const std::bad_alloc&) {
        return VQ_NOMEM;
    }
    a->count = (int64_t)a->table.size();
    return 0;
}

int opGet(VQEAA* p, const void* key, int32_t keylen, void* value) {
    if (!p || !value) return 0;
    Array* a = asArray(p);
    std::string k;
    if (!makeKey(a, key, keylen, &k)) return 0;
    auto it = a->table.find(k);
    if (it == a->table.end()) return 0;
    std::memcpy(value, it->second.data(), it->second.size());
    return 1;
}

int opFree(VQEAA* p) {
    if (!p) return VQ_BADARG;
    return g_arrays.take(asArray(p)) ? 0 : VQ_BADARG;
}

const VQEAAOPS kOps = {opPut, opGet, opFree};

// Slot 9: eaaCreate.
int create(void** ext, const VQEAADESC* desc, VQEAA** array) {
    if (array) *array = nullptr;
    if (!ext || !desc || !array || desc->valsize < 1 || desc->valsize > 64 || desc->keysize < 1 ||
        desc->keysize > 32767 || desc->logbuckets < 0 || desc->logbuckets > 24 || desc->growth < 2 || desc->load < 1 ||
        desc->memory < 0)
        return VQ_BADARG;
    if (g_faults.hit("create")) return VQ_NOMEM;
    std::unique_ptr<Array> a(new (std::nothrow) Array);
    if (!a) return VQ_NOMEM;
    a->ops = &kOps;
    a->count = 0;
    a->desc = *desc;
    try {
        a->table.max_load_factor((float)desc->load);
        a->table.reserve((size_t)1 << desc->logbuckets);
    } catch (const std::bad_alloc&) {
        return VQ_NOMEM;
    }
    VQEAA* key = a.get();
    if (!g_arrays.add(zavh::currentStepId(), std::move(a))) return VQ_NOMEM;
    *array = key;
    return 0;
}

// Slot 10: the test switch.
int setFaults(void**, const char* spec) { return g_faults.set(spec ? spec : "") ? 0 : VQ_BADARG; }

// Arrays a step did not free are freed when it ends.
void endStepArrays(uint64_t step, bool) { g_arrays.takeStep(step); }

}  // namespace

// Before each load: the step-end handler (once per process) and the run's test switch.
extern "C" __attribute__((visibility("default"))) int vqextent(VQTOOLKIT*) {
    static std::once_flag once;
    std::call_once(once, [] { zavh::addStepEndHandler(endStepArrays); });
    g_faults.setFromEnvironmentOnce();
    return 0;
}

// The factory: a new slot array for each load.
extern "C" __attribute__((visibility("default"))) void** vqeaa(void*, VQJOURNAL*) {
    void** slots = zavx::newSlots(VQEAA_SLOT_COUNT);
    if (!slots) return nullptr;
    slots[VQEAA_SLOT_CREATE] = reinterpret_cast<void*>(&create);
    slots[VQEAA_SLOT_FAULTS] = reinterpret_cast<void*>(&setFaults);
    return slots;
}

// The version record.
extern "C" __attribute__((visibility("default"))) void vqvercn1(void* record) {
    ZVERCON v = zmakevercon("vqeaa", "EXTENSION VQEAA associative arrays");
    std::memcpy(record, &v, sizeof v);
}
