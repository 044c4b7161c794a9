/*
 * Brings up the step's extension, instance and log handler in that order, and frees the instance
 * before unloading the extension. When setup() fails, what it had made stays in the members until
 * release() runs, at the latest from the destructor. A worker's instance borrows the loaded
 * extension and does not unload it, so it must be released while the step still holds that
 * extension.
 */
#include "binning/morven_kaldera.h"

#include "binning/morven_lines.h"
#include "binning/morven_report.h"
#include "zav/calls.h"

namespace {

// The calls reported here signal failure by a null pointer without a code, so KLDR_NOMEM is passed
// for them.
bool setupFailed(const char* call) {
    morVen_KalderaRC(KLDR_NOMEM, call);
    return false;
}

}  // namespace

bool morVenKaldera::setup() {
    ext = vqExtensionLoad(ztoolkit(), u"kaldera", 7, nullptr);
    if (!ext) return setupFailed("morVen_KalderaSetup");
    instance = KLDR_Create(ext, 0);
    if (!instance) return setupFailed("morVen_KalderaSetup");
    handler = KLDR_CreateProcLogHandler();
    if (!handler) {
        setupFailed("KLDR_CreateProcLogHandler");
        return setupFailed("morVen_KalderaSetup");
    }
    if (int code = KLDR_SetLogHandler(instance, reinterpret_cast<KLDR_LOGHANDLER*>(handler))) {
        morVen_KalderaRC(code, "KLDR_SetLogHandler");
        return false;
    }
    int major = 0, minor = 0, patch = 0;
    if (int code = KLDR_GetVersion(ext, &major, &minor, &patch)) {
        morVen_KalderaRC(code, "KLDR_GetVersion");
        return false;
    }
    xlogf("%3zRunning MORVEN with KALDERA version %d.%d.%d", major, minor, patch);
    return true;
}

void morVenKaldera::release() {
    if (instance) {
        if (KLDR_LOGHANDLER* h = KLDR_GetLogHandler(instance)) {
            KLDR_DestroyProcLogHandler(reinterpret_cast<ProcLogHandler*>(h));
            // Cleared so that the destroy below does not free the same handler twice.
            if (reinterpret_cast<ProcLogHandler*>(h) == handler) handler = nullptr;
            KLDR_SetLogHandler(instance, nullptr);
        }
    }
    if (handler) KLDR_DestroyProcLogHandler(handler);   // made but never installed
    handler = nullptr;
    KLDR_Free(instance);
    instance = nullptr;
    if (ext) vqExtensionUnload(ext);
    ext = nullptr;
}

bool morVenKalderaInstance::create(void** ext) {
    instance = KLDR_Create(ext, 0);
    handler = instance ? KLDR_CreateProcLogHandler() : nullptr;
    // A null handler covers both failures, as none is made without an instance.
    if (!handler) {
        release();
        return false;
    }
    // KALDERA greets a new handler with its version; the step has noted that once already.
    morVenCapture quiet(nullptr);
    if (KLDR_SetLogHandler(instance, reinterpret_cast<KLDR_LOGHANDLER*>(handler)) != 0) {
        release();
        return false;
    }
    return true;
}

void morVenKalderaInstance::release() {
    // Uninstalled first, so the instance never points at a destroyed handler.
    if (instance && KLDR_GetLogHandler(instance)) KLDR_SetLogHandler(instance, nullptr);
    if (handler) KLDR_DestroyProcLogHandler(handler);
    handler = nullptr;
    KLDR_Free(instance);
    instance = nullptr;
}
