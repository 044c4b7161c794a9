// A host vector with only what the text utilities read: the upper-case table, the locale and,
// for multi-byte sessions, the host routines xmbicmp and xmbcoll (stubs that record their call).
#pragma once

#include <cstdint>
#include <string>

#include "zav/calls.h"

// The last call that a multi-byte comparison handed to the host.
struct MbCall {
    int calls = 0;          // number of calls since the last reset
    std::string a, b;       // the two texts as passed
    int la = -1, lb = -1;   // their lengths as passed
    void* extra = nullptr;  // xmbcoll's extra word
};

struct TextHost {
    ZAVHOST host{};                // the vector that zav_host points at
    ZLOCALE locale{};              // word 13
    ZRTCORE core{};                // sub-table 0: only xmbicmp and xmbcoll are set
    void* rtn[16]{};               // word 0
    uint8_t flags[16]{};           // word 1
    uint8_t upcase[256]{};         // word 6: ASCII and Latin-1 letters upper-cased
    MbCall icmp;                   // last xmbicmp call
    MbCall coll;                   // last xmbcoll call
    int icmp_result = 0;           // what the xmbicmp stub answers
    int coll_result = 0;           // what the xmbcoll stub answers
};

// The process's text host, installed in zav_host.
TextHost& text_host();

// A multi-byte session for the lifetime of the object: the locale gets a case mapper, the stub
// results are set and the call records and sub-table flags are cleared.
class MultiByteSession {
public:
    MultiByteSession(int icmp_result, int coll_result);
    ~MultiByteSession();
    MultiByteSession(const MultiByteSession&) = delete;
    MultiByteSession& operator=(const MultiByteSession&) = delete;
};

// Resets the call records and the sub-table flags (a single-byte session stays single-byte).
void reset_host_calls();
