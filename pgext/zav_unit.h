/*
 * What the per-unit table functions share (zav_korva, zav_ols, zav_pelto, zav_peltor2,
 * zav_tirn): each is an aggregate over the rows of its input whose state keeps one accumulator
 * per unit (a hash segment of the rows, zav.units of them), and whose final function returns
 * the units' result rows as an array of syslib.zav_resrow, which the driver's rewrite of
 * TABLE(f(...)) AS t(...) unnests.
 *
 * A result row is (ampnum, vtype, offset, fragnum, res); res begins with a 64-byte header of 16
 * int32 words (word 1 the number n of doubles that follow, word 4 their offset in the client's
 * target array, word 13 the row's kind) and is 64 + 8n bytes long. A row carries at most
 * ZAV_ROW_VALUES doubles: longer arrays go in fragments.
 */
#ifndef ZAV_UNIT_H
#define ZAV_UNIT_H

#include "postgres.h"

#include <math.h>

#include "fmgr.h"

#define ZAV_ROW_VALUES 1996

/* The result rows of one call of a final function. */
typedef struct ZavRows
{
	Datum	   *rows;			/* zav_resrow values */
	int			n;				/* rows so far */
	int			cap;			/* room */
} ZavRows;

/*
 * A row's frequency as the procedure's fit counts it: as it is; a frequency that is missing
 * (NULL, NaN), not above 0 or infinite counts 0, and the row takes no part.
 */
static inline double
zav_freq(double f)
{
	return f > 0.0 && f <= 1.7976931348623157e308 ? f : 0.0;
}

/* The number of units (zav.units, at least 2). */
extern int	zav_unit_count(void);

/*
 * True when the units are byte-reversed against this machine (zav.byteorder = 'big' on a
 * little-endian machine): the result rows are written as big-endian units would write them
 * (each header word and each double reversed), and the functions read the numbers of their
 * uploaded blobs in that order (zavpg_blob_native).
 */
extern bool zav_units_reversed(void);

/* Reverse the bytes of each of n words of size bytes at p. */
extern void zav_reverse(void *p, int n, int size);

/* The unit of a row: a hash of its bytes, 0 to units - 1. */
extern int	zav_unit_of(const void *bytes, size_t len, int units);

/* Add one result row of kind with n doubles, for unit ampnum (fragments of at most
 * ZAV_ROW_VALUES doubles, each with its offset). */
extern void zav_rows_add(ZavRows *r, int ampnum, int vtype, int kind, const double *v, int n);

/* The rows as the function's result (an array of syslib.zav_resrow). */
extern Datum zav_rows_result(FunctionCallInfo fcinfo, ZavRows *r);

#endif
