// morven's entry exports: the module entry and the version query.
#pragma once

#include "zav/image.h"

extern "C" ZIMGINFO* vkm_main(ZAVHOST* host, void* module);
extern "C" void vqvercn1(void* record);
