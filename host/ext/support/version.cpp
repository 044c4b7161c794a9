// The version-confirmation record of the host's own extensions.
#include "host/ext/support/version.h"

#include <cstring>

#include "zav/image.h"

namespace zavx {

// Fill and copy the record.
void writeVersionRecord(void* record, const char* name, const char* description) {
    ZVERCON v{};
    v.buildrel = "1.0.0";
    v.branches = "main";
    v.empty2 = "";
    v.w4 = "zav";
    v.w5 = name;
    v.w6 = "zav";
    v.buildpath = "";
    v.empty8 = "";
    v.version = "version";
    v.sep = "::";
    v.empty11 = "";
    v.hotfix = "ZAV_VERSION_HOTFIX_NUMBER=                                       ";
    v.proc = description;
    v.imgdesc = "VERCON_IMAGE_DESCRIPTION=                                        ";
    v.platform = "x86_64-linux-gnu";
    std::memcpy(record, &v, sizeof v);
}

}  // namespace zavx
