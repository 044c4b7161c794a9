// vqeutil, the host's utility extension: named paths of the run.
//
// A user loads it with vqExtensionLoad(toolkit, u"vqeutil", 7, journal), looks a path up with
// vquPathGet (slot 17) and frees the text it received with vquPathFree (slot 18); the extension
// is released through its slot 2 (vqExtensionUnload).
//
// Named paths (case-blind names):
//   "UTILPATH"  the directory of the procedures' utility page files: the system option
//               UTILPATH (OPTIONS UTILPATH='dir'; or --set UTILPATH=dir), blanks around it
//               removed. Not found when the option is empty.
// The path is handed over as it was given; whether it is a usable directory is for its user to
// find out (vqiop's vqPInfo reports a directory that is missing or cannot be written).
#pragma once

#include <cstdint>

#include "zav/toolkit.h"

// vquPathGet(ext, name, name length, which, &path, &length, flags): 0 with a 16-bit path
// (not terminated) and its length in characters, to be freed with vquPathFree; VQ_NOTFOUND
// when the name has no path (the path is then null and the length 0); VQ_BADARG for a null
// argument, which other than -1 (the value in effect, the only one kept) or flags other than 0.
using VQUPATHGET = int (*)(void** ext, const char16_t* name, int namelen, int which, char16_t** path,
                           int* length, uint32_t flags);
// vquPathFree(ext, path): 0; VQ_BADARG for a text this extension did not hand out.
using VQUPATHFREE = int (*)(void** ext, char16_t* path);

constexpr int VQU_SLOT_PATHGET = 17;
constexpr int VQU_SLOT_PATHFREE = 18;
constexpr int VQU_SLOT_COUNT = 20;

inline int vquPathGet(void** ext, const char16_t* name, int namelen, int which, char16_t** path, int* length,
                      uint32_t flags = 0) {
    return reinterpret_cast<VQUPATHGET>(ext[VQU_SLOT_PATHGET])(ext, name, namelen, which, path, length, flags);
}
inline int vquPathFree(void** ext, char16_t* path) {
    return reinterpret_cast<VQUPATHFREE>(ext[VQU_SLOT_PATHFREE])(ext, path);
}
