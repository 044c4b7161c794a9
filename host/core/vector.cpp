/*
 * Keeps one process-wide set of host records and hands out pointers into it. The constructor links
 * the records to each other, and the first call through rec() adds the allocators, the toolkit and
 * the core routine tables, once even with several threads. beginStepRecords and endStepRecords
 * then bracket a step: between them the execution record points to the step record and the host
 * uses the step allocator.
 */
#include "host/core/vector.h"

#include <cctype>
#include <cstring>
#include <mutex>

#include "host/core/memory.h"
#include "host/core/routines.h"

namespace zavh {

namespace {

// The constructor stores pointers to this object's own members, so a copy would still point into
// the original.
struct Records {
    ZAVHOST host{};
    void* tables[ZRT_COUNT] = {};
    uint8_t flags[ZRT_COUNT] = {};
    ZAVEXEC exec{};
    ZAVSTEPREC steprec{};
    ZPROCHOOK hook{};
    ZAVTASK task{};
    ZLOCALE locale{};
    uint8_t upcase[256];
    uint8_t chclass[256];
    int sessionHandle = 0;   // the task handle points here

    Records() {
        for (int c = 0; c < 256; ++c) {
            upcase[c] = (uint8_t)((c >= 'a' && c <= 'z') ? c - 32 : c);
            uint8_t k = 0;
            if (c >= 'A' && c <= 'Z') k |= ZCH_UPPER;
            if (c >= 'a' && c <= 'z') k |= ZCH_LOWER;
            if (c >= '0' && c <= '9') k |= ZCH_DIGIT;
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') k |= ZCH_BLANK;
            chclass[c] = k;
        }
        std::strcpy(locale.name, "en_US");
        locale.encoding = 20;
        locale.casemap = nullptr;
        task.handle = &sessionHandle;
        exec.task = &task;
        exec.step = nullptr;
        host.rtn = tables;
        host.rtnflags = flags;
        host.exec = &exec;
        host.upcase = upcase;
        host.chclass = chclass;
        host.locale = &locale;
        host.task = &task;
    }
};

Records& raw() {
    static Records r;
    return r;
}

// The records with the allocators, the toolkit and the core routine tables in place.
Records& rec() {
    static std::once_flag once;
    Records& r = raw();
    std::call_once(once, [&r] {
        r.host.alloc = stepAllocator();
        r.host.galloc = generalAllocator();
        r.host.toolkit = toolkit();
        installCoreTables();
    });
    return r;
}

}  // namespace

ZAVHOST* hostVector() { return &rec().host; }

void installRoutineTable(int index, void* table) {
    // Goes through raw(), not rec(): a call made while rec() is still inside its call_once would
    // wait on itself. An index out of range is ignored.
    if (index >= 0 && index < ZRT_COUNT) raw().tables[index] = table;
}

void beginStepRecords() {
    Records& r = rec();
    // The hook and flags are cleared so that nothing set in the previous step shows in this one.
    std::memset(&r.hook, 0, sizeof r.hook);
    std::memset(r.flags, 0, sizeof r.flags);
    r.steprec.hook = &r.hook;
    r.exec.step = &r.steprec;
    r.host.alloc = stepAllocator();
}

void endStepRecords() {
    Records& r = rec();
    r.exec.step = nullptr;
    r.host.alloc = generalAllocator();   // between steps nothing outlives the session
}

ZAVTASK* sessionTask() { return &rec().task; }
const uint8_t* upcaseTable() { return rec().upcase; }
const uint8_t* charClassTable() { return rec().chclass; }

}  // namespace zavh
