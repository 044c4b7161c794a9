// Loading of procedure modules, host modules and extensions, and the registry of procedures.
//
// Everything is loaded by name from the host's module directory only: a name must be 1 to 32
// letters, digits or underscores (trailing blanks ignored); anything else, a path separator or
// ".." above all, is refused. The file of a name is lib<name in lower case>.so.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zav/image.h"
#include "zav/toolkit.h"

namespace zavh {

bool validModuleName(std::string_view name);
std::string moduleFile(std::string_view name);   // path in the module directory, "" if refused

// A procedure module after vkm_main.
struct ProcModule {
    std::string name;           // as registered ("korvamod")
    void* dl = nullptr;         // dlopen handle
    ZIMGINFO* info = nullptr;   // what vkm_main returned
    const ZIMGDESC* desc = nullptr;
    VQVERCN1 vercon = nullptr;  // the version export, if any
};
// Load a procedure module once per session and call its entry; null with a message, and
// *outOfMemory (when given) true when the loader could not map the module or a library it needs
// (the address space ran out).
ProcModule* loadProcModule(std::string_view name, std::string* error, bool* outOfMemory = nullptr);

// The version records of every module and extension in the module directory.
struct VersionInfo {
    std::string file;           // library file name
    ZVERCON rec;                // its record (words 16-25 null)
};
std::vector<VersionInfo> moduleVersions();

// Host modules (xmodload and friends).
int loadHostModule(void** out, const char* name, int flags, int a, int b, int c);
int hostModuleEntry(void* module, void** entry);
int freeHostModule(void* module);

// Extensions (vqExtensionLoad).
void** loadExtension(VQTOOLKIT* tk, std::u16string_view name, VQJOURNAL* sink);
int unloadExtension(void** ext);

// Procedures: which module, or the host itself, runs PROC <name>.
struct ProcedureEntry {
    std::string module;                  // module name, empty for a procedure of the host
    std::function<void()> hostMain;      // the host's own procedure main
};
void registerModuleProcedure(std::string_view proc, std::string_view module);
void registerHostProcedure(std::string_view proc, std::function<void()> main);
const ProcedureEntry* findProcedure(std::string_view proc);
// The names of every registered procedure, upper case, in alphabetical order.
std::vector<std::string> procedureNames();

}  // namespace zavh
