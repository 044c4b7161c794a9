// morven's entry exports and the records through which the host learns the module.
#include <cstring>

#include "binning/morven_entry.h"
#include "binning/morven_main.h"
#include "frame/support/modglobals.h"
#include "frame/support/vercon.h"

namespace {

const ZIMGDESC kDesc = {0, 0xFFFF, 1024, 1024, {'m', 'o', 'r', 'v', 'e', 'n', ' ', ' ', 0, 0, 0, 0},
                        &morVen_Main, 3, 9683, 0x4D4F5256 /* "MORV": our registry's word */, 15};

ZIMGINFO g_info = zmakeimginfo(&kDesc, "morven: optimal binning under constraints.");
const ZVERCON g_vercon = zmakevercon("morven", "PROC MORVEN");

}  // namespace

extern "C" __attribute__((visibility("default"))) ZIMGINFO* vkm_main(ZAVHOST* host, void* module) {
    g_info.desclist = g_info.descs;
    return zmodentry(host, module, &g_info);
}

extern "C" __attribute__((visibility("default"))) void vqvercn1(void* record) {
    std::memcpy(record, &g_vercon, sizeof g_vercon);
}
