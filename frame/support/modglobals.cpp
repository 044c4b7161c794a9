/*
 * Fills the globals that the support code reads, so zmodentry must run before any function that
 * uses zav_host or zav_toolkit.
 */
#include "frame/support/modglobals.h"

#include "numeric/fpguard.h"

ZAVHOST* zav_host = nullptr;
void* zav_module = nullptr;
VQTOOLKIT* zav_toolkit = nullptr;

namespace {
void raiseThroughHost(int kind) { xfpraise(kind); }
}  // namespace

ZIMGINFO* zmodentry(ZAVHOST* host, void* module, ZIMGINFO* info) {
    zav_host = host;
    zav_module = module;
    zav_toolkit = host->toolkit;
    zfpsetraise(&raiseThroughHost);
    return info;
}
