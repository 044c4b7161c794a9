// Get and put requests: the objects behind ZGETREQ and ZPUTREQ.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/data/name_table.h"
#include "zav/rt_data.h"

namespace zavh::data {

class Dataset;

struct GetSlot {
    int col = -1;            // 0-based column of the data set
    int64_t offset = 0;      // offset into the destination
    void* buffer = nullptr;  // destination base (null: the request's record buffer)
    int length = 0;          // bytes
    int kind = 8;            // ZGK_*
    int32_t src = 0;         // offset of the value in the stored record
    int32_t copy = 0;        // stored bytes copied (raw slots)
    int32_t pad = 0;         // blanks after them (a character slot longer than the value)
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
    std::vector<std::string> declared;   // the names this request declared, in order
    NameTable declaredIndex;             // their numbers in declared
    bool hasDeclared(std::string_view n) const {
        return declaredIndex.find(n, [this](int k) -> std::string_view { return declared[(size_t)k]; }) >= 0;
    }
    void declare(std::string n) {
        declared.push_back(std::move(n));
        declaredIndex.insert(declared.back(), (int)declared.size() - 1,
                             [this](int k) -> std::string_view { return declared[(size_t)k]; });
    }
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
