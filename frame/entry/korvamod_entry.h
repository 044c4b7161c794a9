// korvamod's entry exports (vkm_main, vqvercn1) and its procedure main.
#pragma once

#include "zav/image.h"

extern "C" ZIMGINFO* vkm_main(ZAVHOST* host, void* module);
extern "C" void vqvercn1(void* record);

// The KORVA procedure main, called by the host once per step.
int zproc(void* a, void* b);

const ZIMGINFO* korvamod_imginfo();
const ZVERCON* korvamod_vercon();
