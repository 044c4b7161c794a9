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

// A further KALDERA instance of the step, for a worker thread, with a log handler of its own.
// Making it writes nothing to the log.
struct morVenKalderaInstance {
    KLDR_INSTANCE* instance = nullptr;    // the instance
    ProcLogHandler* handler = nullptr;    // its log handler

    morVenKalderaInstance() = default;
    morVenKalderaInstance(const morVenKalderaInstance&) = delete;
    morVenKalderaInstance& operator=(const morVenKalderaInstance&) = delete;
    ~morVenKalderaInstance() { release(); }

    // Make the instance of the loaded extension ext and install its handler; false when any
    // part cannot be made (nothing is then left).
    bool create(void** ext);
    // Uninstall and destroy the handler and free the instance.
    void release();
};
