// The connection record ZSQLCONN: where one data set lives in a database. The push-down driver
// allocates it zero-filled with its pool, zsqllib fills it, and the push-down extensions read it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/calls.h"
#include "zav/rt_data.h"

struct ZSQLCONN {
    const char16_t* conn;      // 0: connection text of the library (16-bit, own copy in the pool)
    int64_t connlen;           // 8: its length in characters
    int32_t dsflags;           // 16: data-set flags (xoinfo 128)
    int32_t kind;              // 20: DBMS kind (-1 unknown, 1 Teradata, ...)
    uint8_t readsconn;         // 24: 1 for the kinds 1, 9 and 10
    uint8_t pad25_[7];
    const char16_t* libref;    // 32: library reference (own copy)
    int16_t libreflen;         // 40: its length in characters
    uint8_t pad42_[22];
    const char16_t* uid;       // 64: UID= value (points into conn)
    int16_t uidlen;            // 72: its length
    uint8_t pad74_[6];
    const char16_t* server;    // 80: SERVER= value (points into conn)
    int16_t serverlen;         // 88: its length
    uint8_t pad90_[6];
    const char16_t* pwd;       // 96: PWD= value (points into conn; never copied)
    int16_t pwdlen;            // 104: its length
    uint8_t pad106_[6];
    const char16_t* database;  // 112: DATABASE= value, else the UID= value (points into conn)
    int16_t databaselen;       // 120: its length
    uint8_t pad122_[6];
    const char16_t* schema;    // 128: schema (own copy)
    int16_t schemalen;         // 136: its length
    uint8_t pad138_[6];
    const char16_t* table;     // 144: table name: the member name (own copy)
    int16_t tablelen;          // 152: its length
    uint8_t pad154_[6];
    const char16_t* further;   // 160: a further library text; TERADATA: the select list that reads the
                               //   table as the program sees it ("col" AS "name", ...; null when
                               //   every variable has its column's name)
    int16_t furtherlen;        // 168: its length
    uint8_t dbdiffers;         // 170: 1 when the database value differs from the schema
    uint8_t pad171_[5];
    VQPOOL* pool;              // 176: the pool of the copies (set by the caller)
    uint8_t pad184_[4];
    int32_t encid;             // 188: session encoding identifier
    char16_t* encname;         // 192: session encoding name (40-byte buffer)
    int32_t encnamelen;        // 200: its length
    uint8_t pad204_[4];
    char16_t* locname;         // 208: session locale name (40-byte buffer)
    int32_t locnamelen;        // 216: its length
    uint8_t multibyte;         // 220: 1 for a multi-byte session encoding
    uint8_t pad221_[3];
    const char16_t* port;      // 224: PORT= value (points into conn)
    int16_t portlen;           // 232: its length
    uint8_t pad234_[6];
    const char16_t* driver;    // 240: DRIVER= value (points into conn)
    int16_t driverlen;         // 248: its length
    char engine[8];            // 250: engine name of the library, blank padded
    uint8_t pad258_[14];
    int32_t locid;             // 272: session locale identifier
    uint8_t encread;           // 276: 1 once the encoding information has been read
    uint8_t pad277_[11];
};
static_assert(sizeof(ZSQLCONN) == 288);
static_assert(offsetof(ZSQLCONN, kind) == 20 && offsetof(ZSQLCONN, readsconn) == 24);
static_assert(offsetof(ZSQLCONN, libref) == 32 && offsetof(ZSQLCONN, libreflen) == 40);
static_assert(offsetof(ZSQLCONN, uid) == 64 && offsetof(ZSQLCONN, server) == 80 && offsetof(ZSQLCONN, pwd) == 96);
static_assert(offsetof(ZSQLCONN, database) == 112 && offsetof(ZSQLCONN, schema) == 128);
static_assert(offsetof(ZSQLCONN, table) == 144 && offsetof(ZSQLCONN, further) == 160);
static_assert(offsetof(ZSQLCONN, dbdiffers) == 170 && offsetof(ZSQLCONN, pool) == 176);
static_assert(offsetof(ZSQLCONN, encid) == 188 && offsetof(ZSQLCONN, encname) == 192);
static_assert(offsetof(ZSQLCONN, encnamelen) == 200 && offsetof(ZSQLCONN, locname) == 208);
static_assert(offsetof(ZSQLCONN, locnamelen) == 216 && offsetof(ZSQLCONN, multibyte) == 220);
static_assert(offsetof(ZSQLCONN, port) == 224 && offsetof(ZSQLCONN, driver) == 240);
static_assert(offsetof(ZSQLCONN, driverlen) == 248 && offsetof(ZSQLCONN, engine) == 250);
static_assert(offsetof(ZSQLCONN, locid) == 272 && offsetof(ZSQLCONN, encread) == 276);

// Fill the connection description of a data set: 1 filled, 0 failure (a record without pool,
// no data set, no connection text for a kind that reads one).
int zsqllib(ZDATASET* ds, ZSQLCONN* c);
