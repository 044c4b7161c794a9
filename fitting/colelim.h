// Column elimination of the Type 3 hypotheses: pivot elimination (operation 0) and
// orthogonalisation (operation 3) of the working matrix an elimination record describes.
#pragma once

#include <cstdint>

struct ZELIMCB;

// What the items of a threaded orthogonalisation share: the current pivot row and the rows.
struct ZCOLSHR {
    double tol;            // the elimination tolerance
    double pivot;          // the squared norm of the pivot row
    const double* prow;    // the pivot row
    double** rows;         // the row vectors
    int32_t n;             // their length
    int32_t pad_;
    int32_t* list;         // the active rows, in order
    int32_t* flags;        // the activity flags
};

// One work item: list positions [first, end).
struct ZCOLITEM {
    int32_t first;         // first list position
    int32_t end;           // end list position (exclusive)
    ZCOLSHR* shared;       // the shared parameters
};

// Operation 0 or 3 on the record's rows for tested effect e; other operations do nothing.
// Operation 3 splits each projection over the threads of the record's thread request when it
// has one and the order reaches its row threshold (or force is set), for lists of 300 active
// rows or more; the result is the calling thread's, bit for bit.
void zcolelim(int32_t op, ZELIMCB* rec, int32_t e);
// The thread body of the orthogonalisation: each listed row of the item loses its projection
// on the pivot row when the coefficient exceeds the tolerance.
void zcolelw(void* ctx, ZCOLITEM* item);
