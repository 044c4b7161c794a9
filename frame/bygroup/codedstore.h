// The coded-observation store of the training pass: the used observations of a BY group as
// their class level indexes, continuous values and frequency, in a utility file of blocks, so
// that a pass over them needs neither the data set nor the formatted-value look-ups. A block
// that is full is taken by its user before it is written: the threads of the training pass
// work on it while the calling thread fills the next ones.
//
// A record is 4 x classes + 8 x continuous + 8 bytes. With R records per block (the buffer size
// over the record length), a block holds first the doubles of its records (each record's
// continuous values followed by its frequency: R x (continuous + 1) doubles) and then their
// level indexes (R x classes 32-bit integers). Blocks are numbered from 1.
#pragma once

#include <cstdint>

struct ZSTATE;

struct ZCODEDSTORE {
    void* file;            // the utility file of blocks
    int32_t reclen;        // bytes of one record
    int32_t perblk;        // R, records per block
    int32_t ncls;          // class variables (level indexes per record)
    int32_t ncont;         // continuous variables
    int64_t nblocks;       // blocks written
    int32_t lastn;         // records in the last block written
    int32_t pad_;
    int64_t ntaken;        // blocks taken
    int32_t fill;          // records in the block being filled
    void* buf;             // the buffer of the block being filled (null when none)
    int64_t nrecs;         // records stored
};

// One block of the store: its records' doubles and level indexes.
struct ZCODEDBLK {
    const double* vals;    // per record ncont values then the frequency (ncont + 1 doubles)
    const int32_t* levs;   // per record ncls level indexes
    int32_t count;         // records in the block
};

// Open an empty store for the design's class and continuous variables in the state's pool,
// sized by UBUFSIZE= and UBUFNO= (the notes of PERFORMANCE DETAILS and ALLDETAILS); false when
// the utility file cannot be opened or its first block had (reported).
bool zcsopen(ZSTATE* st, ZCODEDSTORE* cs, int32_t ncls, int32_t ncont);

// Append one record to the block being filled; false when that block is full (the caller
// takes it first, zcstake).
bool zcsput(ZCODEDSTORE* cs, const int32_t* lev, const double* cont, double freq);

// Take the block being filled (when it holds records): its number into *b and its records into
// *blk, which stay valid until zcswrite of b; a new buffer is had for the next block. False when
// the new buffer cannot be had (reported).
bool zcstake(ZCODEDSTORE* cs, int64_t* b, ZCODEDBLK* blk);

// Write block b (taken before, every block before it written) to the file and release its
// buffer. False when it cannot be written (reported).
bool zcswrite(ZCODEDSTORE* cs, int64_t b);

// Close the store's file (the store is empty after).
void zcsclose(ZCODEDSTORE* cs);
