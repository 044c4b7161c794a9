// Build data of a module's image-information and version records.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "zav/image.h"

#ifndef ZAV_BUILD_STAMP
#define ZAV_BUILD_STAMP 0
#endif
#ifndef ZAV_BUILD_PATH
#define ZAV_BUILD_PATH ""
#endif

constexpr const char* kZavRelease = "1.0.0";          // the modules' build release
constexpr const char* kZavHostRelease = "ZAV10";      // the host release they are built for
constexpr const char* kZavPlatform = "x86_64-linux-gnu";
constexpr const char* kZavBranches = "main";
constexpr const char* kZavHotfix = "ZAV_VERSION_HOTFIX_NUMBER=                                       ";
constexpr const char* kZavImgDesc = "VERCON_IMAGE_DESCRIPTION=                                        ";
static_assert(std::char_traits<char>::length(kZavHotfix) == 65);
static_assert(std::char_traits<char>::length(kZavImgDesc) == 65);

// The image-information block of a module whose descriptor is desc.
ZIMGINFO zmakeimginfo(const ZIMGDESC* desc, const char* notice);
// The version record of a module: family word (word 5) and procedure text (word 13).
ZVERCON zmakevercon(const char* family, const char* proc);
