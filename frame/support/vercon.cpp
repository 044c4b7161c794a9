/*
 * Builds a module's two identification records by value, from compile-time constants and the
 * pointers the caller passes.
 */
#include "frame/support/vercon.h"

ZIMGINFO zmakeimginfo(const ZIMGDESC* desc, const char* notice) {
    ZIMGINFO info{};
    // All 22 characters without the terminator; this and the later copies leave the zeros behind
    // them to info{}.
    std::memcpy(info.tag, "Zav_Image_Information=", 22);
    info.magic = ZIMG_MAGIC;
    info.eight = 8;
    std::memcpy(info.hostrel, kZavHostRelease, std::strlen(kZavHostRelease));
    std::memcpy(info.buildrel, kZavRelease, std::strlen(kZavRelease));
    std::memcpy(info.builddate, __DATE__, 11);   // "Mmm dd yyyy", day blank-padded
    info.notice = notice;
    std::memcpy(info.seq, "001", 3);
    info.descs[0] = desc;
    info.descs[1] = nullptr;
    return info;
}

ZVERCON zmakevercon(const char* family, const char* proc) {
    ZVERCON v{};
    v.buildrel = kZavRelease;
    v.branches = kZavBranches;
    v.empty2 = "";
    // The stamp is 0, and the build path below empty, unless the build defines their macros.
    v.stamp = (uint64_t)ZAV_BUILD_STAMP;
    v.w4 = "pelto";
    v.w5 = family;
    v.w6 = "pelto";
    v.buildpath = ZAV_BUILD_PATH;
    v.empty8 = "";
    v.version = "version";
    v.sep = "::";
    v.empty11 = "";
    v.hotfix = kZavHotfix;
    v.proc = proc;
    v.imgdesc = kZavImgDesc;
    v.platform = kZavPlatform;
    return v;
}
