/*
 * The memory bounds of the server functions' states: before a function allocates the state that
 * its arguments and its uploaded blob ask for (a unit's sums times the units, the levels a class
 * variable gathers, a kept blob), it works out the state's bytes in 64 bits and refuses a state
 * larger than the setting zav.max_state_size with an ERROR that names the function and the size
 * asked. A query holds one state per call of a function, and one statement may call the functions
 * many times: what the states of one server process hold together is bounded too, by
 * zav.max_total_state_size, checked before each allocation of a state (zav_state_hold). Only a
 * superuser sets either.
 */
#ifndef ZAV_BOUND_H
#define ZAV_BOUND_H

#include "postgres.h"

#include "utils/memutils.h"

/* Define the settings zav.max_state_size and zav.max_total_state_size (from _PG_init). */
void		zav_bound_init(void);

/* The bound of one state in bytes. */
int64		zav_state_bound(void);

/* a * b, or PG_INT64_MAX when the product does not fit (or a factor is negative). */
int64		zav_size_mul(int64 a, int64 b);

/* a + b, or PG_INT64_MAX when the sum does not fit (or an addend is negative). */
int64		zav_size_add(int64 a, int64 b);

/* An ERROR when a state of bytes is larger than the bound; fn names the function. */
void		zav_state_check(const char *fn, int64 bytes);

/*
 * Before fn allocates bytes of a state in cxt: an ERROR when the states this process holds would
 * then pass zav.max_total_state_size; else the bytes count as held until cxt is reset or deleted
 * (the end of the query, the group or the row whose memory it is, an error included).
 */
void		zav_state_hold(MemoryContext cxt, const char *fn, int64 bytes);

/* Bytes held in cxt that were freed before cxt goes (at most what was held there). */
void		zav_state_unhold(MemoryContext cxt, int64 bytes);

/* The bytes this process may still hold (0 when none). */
int64		zav_state_room(void);

#endif
