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
 *
 * The information blob that a push-down extension uploads reaches the functions through
 * zav_buildvars(blob, key), which keeps it in the session (setting zav.blob, so that parallel
 * workers see it too); zav_unit_blob gives it back.
 */
#ifndef ZAV_UNIT_H
#define ZAV_UNIT_H

#include "postgres.h"

#include "fmgr.h"

#define ZAV_ROW_VALUES 1996

/* The result rows of one call of a final function. */
typedef struct ZavRows
{
	Datum	   *rows;			/* zav_resrow values */
	int			n;				/* rows so far */
	int			cap;			/* room */
} ZavRows;

/* Define the session settings of the per-unit functions (from _PG_init). */
extern void zav_unit_init(void);

/* The number of units (zav.units, at least 2). */
extern int	zav_unit_count(void);

/* The unit of a row: a hash of its bytes, 0 to units - 1. */
extern int	zav_unit_of(const void *bytes, size_t len, int units);

/* The uploaded blob of the session (palloc'd copy), or NULL when none was uploaded. */
extern bytea *zav_unit_blob(void);

/* Add one result row of kind with n doubles, for unit ampnum (fragments of at most
 * ZAV_ROW_VALUES doubles, each with its offset). */
extern void zav_rows_add(ZavRows *r, int ampnum, int vtype, int kind, const double *v, int n);

/* The rows as the function's result (an array of syslib.zav_resrow). */
extern Datum zav_rows_result(FunctionCallInfo fcinfo, ZavRows *r);

#endif
