// Get and put requests: the objects behind ZGETREQ and ZPUTREQ.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "zav/rt_data.h"

namespace zavh::data {

class Dataset;

struct GetSlot {
    int col = -1;            // 0-based column of the data set
    int64_t offset = 0;      // offset into the destination
    void* buffer = nullptr;  // destination base (null: the request's record buffer)
    int length = 0;          // bytes
    int kind = 8;            // ZGK_*
};

struct GetRequest {
    ZGETREQ rec{};           // the record modules see (rec.host == this)
    Dataset* ds = nullptr;
    std::vector<GetSlot> slots;
    int capacity = 0;        // the count given to xvgeti
    bool ended = false;      // xvgete ran
    bool released = false;   // xvgett ran
};

struct PutBinding {
    int col = -1;            // 0-based column of the output (-1: dropped by KEEP=/DROP=)
    int64_t offset = 0;      // offset from the base
    void* storage = nullptr; // base (null: the buffer given to XVPUT)
    int length = 8;          // bytes taken from the storage
    uint8_t type = 1;
};

struct CarryBinding {
    Dataset* in = nullptr;   // the input data set whose current observation is carried
    int incol = 0;           // its column (0-based)
    int outcol = 0;          // the output column (0-based)
};

struct PutRequest {
    ZPUTREQ rec{};           // the record modules see (rec.host == this)
    Dataset* ds = nullptr;
    std::vector<PutBinding> binds;
    std::vector<CarryBinding> carry;
    std::set<std::string> declared;   // upper-case names this request declared
    int capacity = 0;
    bool ended = false;
    bool released = false;
};

// The routines behind xvgeti, xvgetd, xvgete, xvgett, xvputi, xvputd, xvpute, xvputt, xvflags.
int getBegin(ZDATASET* ds, int count, ZGETREQ** out);
int getDefine(ZGETREQ* r, int number, int64_t offset, void* buffer, int length, int kind);
int getEnd(ZGETREQ* r);
int getRelease(ZGETREQ* r);
int putBegin(ZDATASET* ds, int count, int flags, ZPUTREQ** out);
int putDefine(ZPUTREQ* p, ZVARDESC* desc, int64_t offset, void* storage, int length, int* number);
int putEnd(ZPUTREQ* p);
int putRelease(ZPUTREQ* p);
int putCarry(ZPUTREQ* p, ZDATASET* in, const int* list, int count, int flags);

// Transfer the data set's current observation through a get request into its destinations.
int transferObservation(GetRequest* g, void* buffer);
// Move a put request's bound values into its data set's pending row.
int moveToRow(PutRequest* p, void* buffer);

}  // namespace zavh::data
