// What a module keeps for its lifetime: the host vector, its own handle and the toolkit
// (declared for the calls in zav/calls.h), and the entry step shared by every module.
#pragma once

#include "zav/calls.h"
#include "zav/image.h"

extern VQTOOLKIT* zav_toolkit;   // host word 82, kept by the module entry

// The common part of a module's entry export: keep the host vector, the module handle and the
// toolkit, and route the numeric library's floating-point signals to the host. Returns info.
ZIMGINFO* zmodentry(ZAVHOST* host, void* module, ZIMGINFO* info);
