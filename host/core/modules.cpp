/*
 * Turns module and extension names into loaded libraries, and procedure names into what runs them.
 * A load by name goes through openLibrary, which gets its path from moduleFile and so fails before
 * dlopen when the name is refused. What follows depends on the kind: a procedure module is entered
 * once and cached under g_mu, a host module becomes a handle whose entry is looked up on request,
 * and an extension is built by a factory and carries its own bookkeeping in its slots. The
 * procedure registry is separate: it only says which module, or which host function, stands behind
 * a name, and loads nothing.
 */
#include "host/core/modules.h"

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "host/core/strings.h"
#include <memory>
#include <mutex>

#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/paths.h"
#include "host/core/vector.h"
#include "zav/rt_core.h"

namespace zavh {

namespace {


std::string trimmed(std::string_view s) { return std::string(trimRight(s)); }

std::mutex g_mu;
// The unique_ptr keeps each ProcModule at one address, which matters because the module's entry
// was given that address and callers hold it too.
std::map<std::string, std::unique_ptr<ProcModule>> g_procModules;   // by lower-case name

// What the void* handle from loadHostModule points to; the caller owns it until freeHostModule.
struct HostModule {
    std::string name;
    void* dl;
};

// Kept in the extension's own VQEXT_SLOT_LIB slot, so unloadExtension can find it from the object
// alone.
struct Extension {
    std::string name;
    void* dl;
    void** obj;
};

// Keys are upper case, so lookups must fold the name first. The map is built with its two starting
// entries on the first call, and registering one of those names again replaces its entry.
std::map<std::string, ProcedureEntry>& procedures() {
    static std::map<std::string, ProcedureEntry> m = [] {
        std::map<std::string, ProcedureEntry> d;
        d["KORVA"] = {"korvamod", nullptr};
        d["MORVEN"] = {"morven", nullptr};
        return d;
    }();
    return m;
}

// Both outputs are written on failure only, and *outOfMemory only when dlopen itself fails, so a
// caller that reads the flag must clear it first.
void* openLibrary(std::string_view name, std::string* error, bool* outOfMemory = nullptr) {
    std::string path = moduleFile(name);
    if (path.empty()) {
        if (error) *error = "The module name " + std::string(name) + " is not a valid module name.";
        return nullptr;
    }
    // RTLD_NOW makes an unresolved symbol fail here, with a message, rather than at some later
    // call. RTLD_LOCAL keeps the libraries' exports apart, since they share names such as
    // vqvercn1.
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        // Reading dlerror also clears it, so the text is fetched once and kept.
        const char* why = dlerror();
        const std::string text = why ? why : "";
        // The loader's words for a map or an allocation it was refused (it keeps no errno).
        if (outOfMemory)
            *outOfMemory = text.find("failed to map segment") != std::string::npos ||
                           text.find("Cannot allocate memory") != std::string::npos;
        if (error) *error = "Module " + trimmed(name) + " could not be loaded" + (why ? ": " + text : std::string("."));
    }
    return dl;
}

}  // namespace

bool validModuleName(std::string_view name) {
    std::string t = trimmed(name);
    if (t.empty() || t.size() > 32) return false;
    for (char c : t)
        if (!(std::isalnum((unsigned char)c) || c == '_')) return false;
    return true;
}

// "KORVAMOD  " gives libkorvamod.so in the module directory.
std::string moduleFile(std::string_view name) {
    if (!validModuleName(name)) return "";
    return moduleDir() + "/lib" + lowerCase(trimRight(name)) + ".so";
}

// The lock is held through the load and the entry call, so two threads cannot enter the same
// module twice; in turn, an entry that called back into this function would deadlock. Failures are
// not cached, and a later call tries again.
ProcModule* loadProcModule(std::string_view name, std::string* error, bool* outOfMemory) {
    if (outOfMemory) *outOfMemory = false;
    std::lock_guard<std::mutex> g(g_mu);
    std::string key = trimmed(name);
    for (char& c : key) c = (char)std::tolower((unsigned char)c);
    auto it = g_procModules.find(key);
    if (it != g_procModules.end()) return it->second.get();
    void* dl = openLibrary(name, error, outOfMemory);
    if (!dl) return nullptr;
    auto entry = reinterpret_cast<VKMMAIN>(dlsym(dl, "vkm_main"));
    if (!entry) {
        if (error) *error = "Module " + key + " has no entry export.";
        dlclose(dl);
        return nullptr;
    }
    auto m = std::make_unique<ProcModule>();
    m->name = key;
    m->dl = dl;
    m->vercon = reinterpret_cast<VQVERCN1>(dlsym(dl, "vqvercn1"));
    // The entry receives the record before it is in the map, with name, dl and vercon filled but
    // info and desc still null.
    m->info = entry(hostVector(), m.get());
    // The order of the tests matters: each pointer is checked before the next test reads through
    // it. Only the first descriptor is looked at, and it must have a main.
    if (!m->info || m->info->magic != ZIMG_MAGIC || !m->info->desclist || !m->info->desclist[0] ||
        !m->info->desclist[0]->main) {
        if (error) *error = "Module " + key + " returned no valid image information.";
        dlclose(dl);
        return nullptr;
    }
    m->desc = m->info->desclist[0];
    // Taken before the move, which leaves m null.
    ProcModule* raw = m.get();
    g_procModules.emplace(key, std::move(m));
    return raw;
}

std::vector<VersionInfo> moduleVersions() {
    std::vector<VersionInfo> out;
    std::vector<std::string> files;
    if (DIR* d = opendir(moduleDir().c_str())) {
        while (dirent* e = readdir(d)) {
            std::string f = e->d_name;
            // "lib" and ".so" make six characters, so a longer name has at least one character
            // between them; "lib.so" is passed over.
            if (f.size() > 6 && f.rfind("lib", 0) == 0 && f.substr(f.size() - 3) == ".so") files.push_back(f);
        }
        closedir(d);
    }
    // readdir gives no particular order; sorting makes the result repeatable.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
        void* dl = dlopen((moduleDir() + "/" + f).c_str(), RTLD_NOW | RTLD_LOCAL);
        // A library that does not load, or has no vqvercn1, is left out without failing the whole
        // list.
        if (!dl) continue;
        if (auto v = reinterpret_cast<VQVERCN1>(dlsym(dl, "vqvercn1"))) {
            VersionInfo vi;
            vi.file = f;
            std::memset(&vi.rec, 0xAB, sizeof vi.rec);   // the export must fill all 208 bytes
            v(&vi.rec);
            out.push_back(vi);
        }
        // Libraries stay loaded: their texts are referenced by the records.
    }
    return out;
}

int loadHostModule(void** out, const char* name, int, int, int, int) {
    if (!out || !name) return ZST_BADARG;
    *out = nullptr;
    // Reads at most 64 bytes, so a name field without a terminator is not overrun. That is still
    // more than the 32 a valid name may have, so an overlong name is refused rather than cut to
    // fit.
    std::string n(name, strnlen(name, 64));
    std::string error;
    void* dl = openLibrary(n, &error);
    if (!dl) {
        theLog().write("%1z" + error);
        // Separates a name that was refused from a valid one whose library did not load.
        return validModuleName(n) ? ZST_NOMODULE : ZST_BADNAME;
    }
    *out = new HostModule{trimmed(n), dl};
    return 0;
}

int hostModuleEntry(void* module, void** entry) {
    if (!module || !entry) return ZST_BADARG;
    *entry = dlsym(static_cast<HostModule*>(module)->dl, "zav_modentry");
    return *entry ? 0 : ZST_NOTFOUND;
}

int freeHostModule(void* module) {
    delete static_cast<HostModule*>(module);   // the library itself stays mapped
    return 0;
}

// The factory is looked up before vqextent runs, so a library without one is never initialised.
// vqextent is optional, but a nonzero result from it ends the load before any object is made.
void** loadExtension(VQTOOLKIT* tk, std::u16string_view name, VQJOURNAL* sink) {
    std::string n = toUtf8(name);
    std::string error;
    void* dl = openLibrary(n, &error);
    if (!dl) {
        if (sink) theLog().write("%1z" + error);
        return nullptr;
    }
    auto ent = reinterpret_cast<VQEXTENT>(dlsym(dl, "vqextent"));
    std::string lower = trimmed(n);
    for (char& c : lower) c = (char)std::tolower((unsigned char)c);
    // The factory export carries the extension's own name in lower case.
    auto factory = reinterpret_cast<VQFACTORY>(dlsym(dl, lower.c_str()));
    if (!factory) return nullptr;
    if (ent && ent(tk) != 0) return nullptr;
    void** obj = factory(nullptr, sink);
    if (!obj) return nullptr;
    auto* rec = new Extension{lower, dl, obj};
    // These slots can be filled only now, since the factory makes the object that holds them.
    obj[VQEXT_SLOT_LIB] = rec;
    obj[VQEXT_SLOT_TOOLKIT] = tk;
    obj[VQEXT_SLOT_UNLOAD] = reinterpret_cast<void*>(&unloadExtension);
    return obj;
}

// Release an extension: its destroy routine (slot 6) runs when it has one.
int unloadExtension(void** ext) {
    if (!ext) return 0;
    // Fetched before the destroy routine runs, because that routine may free the slots.
    auto* rec = static_cast<Extension*>(ext[VQEXT_SLOT_LIB]);
    using Destroy = int (*)(void**);
    if (ext[6]) reinterpret_cast<Destroy>(ext[6])(ext);
    delete rec;
    return 0;
}

void registerModuleProcedure(std::string_view proc, std::string_view module) {
    procedures()[upperCase(proc)] = {std::string(module), nullptr};
}

// The empty module name is what marks the procedure as the host's own.
void registerHostProcedure(std::string_view proc, std::function<void()> main) {
    procedures()[upperCase(proc)] = {"", std::move(main)};
}

// The pointer leads into the registry: adding other procedures leaves it valid, but registering
// the same name again changes the entry behind it.
const ProcedureEntry* findProcedure(std::string_view proc) {
    auto it = procedures().find(upperCase(proc));
    return it == procedures().end() ? nullptr : &it->second;
}

std::vector<std::string> procedureNames() {
    std::vector<std::string> names;
    for (const auto& [name, entry] : procedures()) names.push_back(name);
    return names;
}

}  // namespace zavh
