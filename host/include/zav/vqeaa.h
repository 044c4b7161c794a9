// vqeaa, the host's associative-array extension: arrays that map fixed-width byte keys to
// fixed-width values.
//
// A user loads it with vqExtensionLoad(toolkit, u"vqeaa", 5, journal), makes an array with
// eaaCreate (slot 9 of the extension), puts and gets values by key and frees the array; the
// extension is released through its slot 2 (vqExtensionUnload). Keys are compared as bytes over
// the array's key width (a shorter key given to eaaPut or eaaGet is blank-padded to it, a longer
// one refused); a value is copied in and out over the array's value width. An array still alive
// when the step that made it ends is freed then. One array belongs to one thread at a time.
//
// Test switch (not for production use): the fault point "vqeaa.create" makes eaaCreate fail as if
// out of memory; set through slot 10 (vqeaaTestFaults) or through ZAV_TEST_FAULTS.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/toolkit.h"

// The descriptor handed to eaaCreate (40 bytes).
struct VQEAADESC {
    int32_t flags;          // 0: 0
    int32_t reserved;       // 4: 0
    int32_t valsize;        // 8: bytes of a value (1 to 64)
    int32_t keysize;        // 12: bytes of a key (1 to 32767)
    int32_t logbuckets;     // 16: the table starts with 2^logbuckets buckets (0 to 24)
    int32_t growth;         // 20: factor by which the table grows (at least 2)
    int32_t load;           // 24: entries per bucket on average before it grows (at least 1)
    int32_t pad28_;
    int64_t memory;         // 32: kilobytes the array may use (0: no bound); a put that would
                            //     pass the bound is refused with VQ_NOMEM
};
static_assert(offsetof(VQEAADESC, logbuckets) == 16 && offsetof(VQEAADESC, memory) == 32);
static_assert(sizeof(VQEAADESC) == 40);

struct VQEAA;
struct VQEAAOPS {
    // Put value under key (replacing what was there): 0, VQ_NOMEM or VQ_BADARG.
    int (*eaaPut)(VQEAA* a, const void* value, const void* key, int32_t keylen);
    // Copy the value under key into value: 1 when present, 0 when absent (value untouched).
    int (*eaaGet)(VQEAA* a, const void* key, int32_t keylen, void* value);
    int (*eaaFree)(VQEAA* a);   // free the array; 0
};
struct VQEAA {
    const VQEAAOPS* ops;    // 0: the operation table
    int64_t count;          // 8: keys held
};
static_assert(offsetof(VQEAA, count) == 8);

// Slots of the extension (after the loader's 0-2; 6 is its destroy routine).
using VQEAANEW = int (*)(void** ext, const VQEAADESC* desc, VQEAA** array);
using VQEAAFAULTS = int (*)(void** ext, const char* spec);
constexpr int VQEAA_SLOT_CREATE = 9;   // eaaCreate(ext, &desc, &array): 0, VQ_BADARG or VQ_NOMEM
constexpr int VQEAA_SLOT_FAULTS = 10;  // test switch
constexpr int VQEAA_SLOT_COUNT = 12;

// Calls by name.
inline int eaaCreate(void** ext, const VQEAADESC* desc, VQEAA** array) {
    return reinterpret_cast<VQEAANEW>(ext[VQEAA_SLOT_CREATE])(ext, desc, array);
}
inline int vqeaaTestFaults(void** ext, const char* spec) {
    return reinterpret_cast<VQEAAFAULTS>(ext[VQEAA_SLOT_FAULTS])(ext, spec);
}
inline int eaaPut(VQEAA* a, const void* value, const void* key, int32_t keylen) { return a->ops->eaaPut(a, value, key, keylen); }
inline int eaaGet(VQEAA* a, const void* key, int32_t keylen, void* value) { return a->ops->eaaGet(a, key, keylen, value); }
inline int eaaFree(VQEAA* a) { return a->ops->eaaFree(a); }
