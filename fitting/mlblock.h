// Row blocks of the cached design rows as BLAS operands: the active columns of a block of
// consecutive rows as a column-major matrix (one column per row), read in place when the active
// columns are consecutive design columns and gathered into a scratch block otherwise. Every
// blocked pass of the likelihood evaluators walks the rows through this view.
#pragma once

#include <cstdint>
#include <vector>

#include "fitting/mlrows.h"

// The rows of one block: a is m x nb column-major (leading dimension lda), column i the active
// values of row first + i; level and freq the rows' target levels and frequencies.
struct ZMLBLKVIEW {
    const double* a;       // the active columns of the block's rows
    int32_t lda;           // distance between two rows in a
    int32_t nb;            // rows in the block
    const int32_t* level;  // nb target levels
    const double* freq;    // nb frequencies
};

class ZMLBLOCKS {
public:
    // The view of rows [first, last) of r over the m active design columns act (0-based); with
    // packed (those columns of every row, m values per row: fitting/mlpack.h) read from there.
    ZMLBLOCKS(const ZMLROWS* r, const int32_t* act, int32_t m, int64_t first, int64_t last,
              const double* packed = nullptr);
    // The next block into *v: false when the range is done.
    bool next(ZMLBLKVIEW* v);
    // Rows per block for m active columns (the block stays within the second-level cache).
    static int32_t rowsper(int32_t m);

private:
    // A block that reaches the rows of the overflow store, gathered through the reader.
    bool fromStore(int32_t nb, ZMLBLKVIEW* v);

    const ZMLROWS* r_;                 // the cached rows
    const int32_t* act_;               // the active columns
    int32_t m_;                        // their number
    int32_t nb_;                       // rows per full block
    bool inplace_;                     // the active columns are consecutive: no gathering
    const double* packed_;             // the active columns packed (null: none)
    int64_t at_;                       // the next row
    int64_t last_;                     // one past the last row
    std::vector<double> gathered_;     // the gathered block (m x nb) when not in place
    ZMLROWREADER reader_;              // the rows of the overflow store
    std::vector<int32_t> levels_;      // a store block's target levels
    std::vector<double> freqs_;        // and frequencies
};
