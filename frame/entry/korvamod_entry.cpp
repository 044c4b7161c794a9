// korvamod's entry exports and the records through which the host learns the module.
#include <cstring>

#include "frame/entry/korvamod_entry.h"
#include "frame/support/modglobals.h"
#include "frame/support/vercon.h"

namespace {

const ZIMGDESC kDesc = {0, 0xFFFF, 1024, 1024, {'k', 'o', 'r', 'v', 'a', 'm', 'o', 'd', 0, 0, 0, 0},
                        &zproc, 3, 9683, 0x4B4F5256 /* "KORV": our registry's word */, 15};

ZIMGINFO g_info = [] {
    ZIMGINFO i = zmakeimginfo(&kDesc, "korvamod: regression with effect selection.");
    return i;
}();
const ZVERCON g_vercon = zmakevercon("korva", "PROC KORVA");

}  // namespace

extern "C" __attribute__((visibility("default"))) ZIMGINFO* vkm_main(ZAVHOST* host, void* module) {
    g_info.desclist = g_info.descs;   // the list lives inside the block itself
    return zmodentry(host, module, &g_info);
}

extern "C" __attribute__((visibility("default"))) void vqvercn1(void* record) {
    std::memcpy(record, &g_vercon, sizeof g_vercon);
}

const ZIMGINFO* korvamod_imginfo() { return &g_info; }
const ZVERCON* korvamod_vercon() { return &g_vercon; }
