// vqedcm, the table-services driver: the exports through which the host's loader makes it
// (vqextent, the factory "vqedcm", vqvercn1), the environment handles and the diagnostics.
//
// Extension slots: 0-2 the loader's, 6 the destroy routine, 8 VQTSEndIdle(ext), 9 VQTSAllocEnv(ext, &env, 0).
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "host/core/format.h"
#include "host/db/connstr.h"
#include "host/ext/vqedcm/objects.h"
#include "zav/image.h"
#include "zav/toolkit.h"

namespace dcm {

namespace {

std::mutex g_mu;
// Every environment made and not yet freed.
std::vector<std::unique_ptr<Env>>& envs() {
    static std::vector<std::unique_ptr<Env>> v;
    return v;
}

// Environment operation 0: a connection handle.
int envAllocConnect(void* ctx, VQTSHANDLE** out, int) {
    auto* e = static_cast<Env*>(ctx);
    e->diags.clear();
    if (!out) return VQTS_BAD_ARG;
    *out = nullptr;
    try {
        auto c = std::make_unique<Conn>();
        c->env = e;
        fillConnTable(c.get());
        *out = &c->h;
        e->conns.push_back(std::move(c));
    } catch (const std::bad_alloc&) {
        return VQTS_NOMEM;
    }
    return VQTS_OK;
}

int envGetDiagField(void* ctx, int record, int field, void* value, int type, int32_t* length) {
    return getDiagField(static_cast<Env*>(ctx)->diags, record, field, value, type, length);
}

int envGetDiagRec(void* ctx, int record, char16_t* state, int32_t* native, char16_t* text, int cap, int32_t* length) {
    return getDiagRec(static_cast<Env*>(ctx)->diags, record, state, native, text, cap, length);
}

// Free an environment and everything made on it.
void destroyEnv(Env* e) {
    for (auto& c : e->conns) closeConnection(c.get());
    std::lock_guard<std::mutex> g(g_mu);
    auto& v = envs();
    v.erase(std::remove_if(v.begin(), v.end(), [e](const auto& p) { return p.get() == e; }), v.end());
}

// Environment operation 7.
int envFree(void* ctx) {
    destroyEnv(static_cast<Env*>(ctx));
    return VQTS_OK;
}

// Slot 9: VQTSAllocEnv.
int allocEnv(void** ext, VQTSHANDLE** out, int) {
    if (!out) return VQTS_BAD_ARG;
    *out = nullptr;
    try {
        auto e = std::make_unique<Env>();
        e->ext = ext;
        e->table.assign(VQTS_ENV_COUNT, VQTSENTRY{nullptr, e.get()});
        e->table[VQTS_ENV_ALLOCCONNECT].routine = reinterpret_cast<void*>(&envAllocConnect);
        e->table[VQTS_ENV_GETDIAGFIELD].routine = reinterpret_cast<void*>(&envGetDiagField);
        e->table[VQTS_ENV_GETDIAGREC].routine = reinterpret_cast<void*>(&envGetDiagRec);
        e->table[VQTS_ENV_FREE].routine = reinterpret_cast<void*>(&envFree);
        e->h = VQTSHANDLE{VQTS_KIND_ENV, VQTS_ENV_COUNT, e->table.data(), nullptr};
        *out = &e->h;
        std::lock_guard<std::mutex> g(g_mu);
        envs().push_back(std::move(e));
    } catch (const std::bad_alloc&) {
        return VQTS_NOMEM;
    }
    return VQTS_OK;
}

constexpr int kSlots = 10;

// Slot 8: VQTSEndIdle.
int endIdle(void**) {
    endKeptSessions();
    return 0;
}

// Slot 6: the loader releases the extension: its environments go with it.
int destroyExtension(void** ext) {
    std::vector<Env*> mine;
    {
        std::lock_guard<std::mutex> g(g_mu);
        for (auto& e : envs())
            if (e->ext == ext) mine.push_back(e.get());
    }
    for (Env* e : mine) destroyEnv(e);
    std::unique_ptr<void*[]> slots(ext);
    return 0;
}

const ZVERCON kVercon = {"1.0.0", "main", "", 0, "zav", "vqedcm", "zav", "", "", "version", "::", "",
                         "ZAV_VERSION_HOTFIX_NUMBER=                                       ",
                         "VQEDCM table-services driver",
                         "VERCON_IMAGE_DESCRIPTION=                                        ",
                         "x86_64-linux-gnu", {}};

}  // namespace

// Add a diagnostic record with its text masked.
void addDiag(std::vector<Diag>& d, const Conn* c, const char* state, const std::string& text) {
    std::string t = zavh::db::maskPasswords(text);
    if (c) t = zavh::db::maskSecrets(t, c->secrets);
    d.push_back({state, t});
}

// VQTSGetDiagField: field 2 of record 0 is the number of records.
int getDiagField(std::vector<Diag>& d, int record, int field, void* value, int, int32_t* length) {
    if (record != 0 || field != 2 || !value) return VQTS_BAD_ARG;
    *static_cast<int32_t*>(value) = (int32_t)d.size();
    if (length) *length = 4;
    return VQTS_OK;
}

// VQTSGetDiagRec: record n (from 1) of the last operation.
int getDiagRec(std::vector<Diag>& d, int record, char16_t* state, int32_t* native, char16_t* text, int cap,
               int32_t* length) {
    if (record < 1) return VQTS_BAD_ARG;
    if ((size_t)record > d.size()) return VQTS_NO_DATA;
    const Diag& r = d[(size_t)record - 1];
    if (state) {
        for (int i = 0; i < 5; ++i) state[i] = i < (int)r.state.size() ? (char16_t)r.state[(size_t)i] : u' ';
        state[5] = 0;
    }
    if (native) *native = 0;
    std::u16string w = zavh::toUtf16(r.text);
    if (length) *length = (int32_t)w.size();
    if (text && cap > 0) {
        size_t n = std::min(w.size(), (size_t)cap - 1);
        std::memcpy(text, w.data(), n * 2);
        text[n] = 0;
        if (n < w.size()) return VQTS_SUCCESS_INFO;
    }
    return VQTS_OK;
}

}  // namespace dcm

extern "C" __attribute__((visibility("default"))) int vqextent(VQTOOLKIT*) { return 0; }

// The factory: a new slot array for each load.
extern "C" __attribute__((visibility("default"))) void** vqedcm(void*, VQJOURNAL*) {
    std::unique_ptr<void*[]> slots;
    try {
        slots = std::make_unique<void*[]>(dcm::kSlots);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    slots[6] = reinterpret_cast<void*>(&dcm::destroyExtension);
    slots[VQTS_EXT_ALLOCENV] = reinterpret_cast<void*>(&dcm::allocEnv);
    slots[VQTS_EXT_ENDIDLE] = reinterpret_cast<void*>(&dcm::endIdle);
    return slots.release();
}

extern "C" __attribute__((visibility("default"))) void vqvercn1(void* record) {
    std::memcpy(record, &dcm::kVercon, sizeof dcm::kVercon);
}
