/*
 * The memory bound of the server functions' states: before a function allocates the state that
 * its arguments and its uploaded blob ask for (a unit's sums times the units, the levels a class
 * variable gathers, a kept blob), it works out the state's bytes in 64 bits and refuses a state
 * larger than the setting zav.max_state_size with an ERROR that names the function and the size
 * asked. The setting bounds one state in one server process; only a superuser sets it.
 */
#ifndef ZAV_BOUND_H
#define ZAV_BOUND_H

#include "postgres.h"

/* Define the setting zav.max_state_size (from _PG_init). */
void		zav_bound_init(void);

/* The bound in bytes. */
int64		zav_state_bound(void);

/* a * b, or PG_INT64_MAX when the product does not fit (or a factor is negative). */
int64		zav_size_mul(int64 a, int64 b);

/* a + b, or PG_INT64_MAX when the sum does not fit (or an addend is negative). */
int64		zav_size_add(int64 a, int64 b);

/* An ERROR when a state of bytes is larger than the bound; fn names the function. */
void		zav_state_check(const char *fn, int64 bytes);

#endif
