// KALDERA for one MORVEN step: the extension, its instance and the log handler, released on
// every path out of the step.
#pragma once

#include "binning/morven_loghandler.h"
#include "zav/kaldera.h"

struct morVenKaldera {
    void** ext = nullptr;                 // the loaded extension
    KLDR_INSTANCE* instance = nullptr;    // the step's instance
    ProcLogHandler* handler = nullptr;    // the log handler made for it

    morVenKaldera() = default;
    morVenKaldera(const morVenKaldera&) = delete;
    morVenKaldera& operator=(const morVenKaldera&) = delete;
    ~morVenKaldera() { release(); }

    // Load the extension, make the instance and its log handler, install the handler and note
    // the version. false after the failure's message.
    bool setup();
    // Uninstall and destroy the handler, free the instance, unload the extension (each when it
    // is there).
    void release();
};
