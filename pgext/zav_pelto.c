/*
 * zav_pelto: the crossproducts of a variable-selection model, per unit (hash segment of the rows).
 *
 *   zav_pelto(mode, nvalues, freq, weight, vars) -> zav_resrow[]
 *
 * An aggregate over the rows of its input: vars holds one packed value per term of the model
 * (zav_tovbs), freq and weight the row's frequency and weight. The level layout (PELLEVELS,
 * kept under key 1 by zav_buildqmvars: zav_blob.h) gives per term an entry e:
 *
 *   e > 0    e indicator columns: a value v in 0..e-1 sets column v, any other value (-1 for
 *            a level without a column) none
 *   e < -1   -e levels, the last one the reference: -e-1 indicator columns as above
 *   e = -1   one column: the value itself
 *   e = 0    no column
 *
 * The row of the design is z = (1, the terms' columns), the last term being the target. Per
 * unit the function sums fw z z' (fw = frequency times weight) as a packed lower triangle
 * (element (i, j), j <= i, at i(i+1)/2 + j), and returns its rows (ampnum the unit, vtype the
 * kind, offset, fragnum, res = a 64-byte header of int32 words, 1 the count n, 4 the offset, 13
 * the kind, then n doubles):
 *
 *   kind 1   four totals: the sum of the frequencies, of fw, the rows used, the rows skipped
 *   kind 2   the smallest target value (the last value)
 *   kind 4   the largest target value
 *   kind 32  the crossproducts from the offset on, at most 1,996 doubles a row
 *
 * A row is skipped when its frequency or weight is NULL or NaN, its frequency is not positive
 * or its weight is negative, or one of its values is missing.
 */
#include "postgres.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "access/htup_details.h"
#include "catalog/pg_type.h"
#include "common/hashfn.h"
#include "fmgr.h"
#include "funcapi.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/lsyscache.h"
#include "utils/typcache.h"

#include "zav_blob.h"
#include "zav_bound.h"
#include "zavpg_packed.h"

#define PEL_HEAD 64				/* PELLEVELS header bytes */
#define PEL_FRAGMENT 1996		/* doubles of one kind-32 row */
#define PEL_MAX_COLS 20000		/* columns of z */
#define PEL_MAX_TERMS 100000	/* terms of a layout */

typedef struct PelUnit
{
	double		total[4];		/* sum of f, of fw, rows used, rows skipped */
	double		min,
				max;			/* extremes of the target value */
	double	   *xx;				/* packed crossproducts */
} PelUnit;

typedef struct PelState
{
	int			nunits;			/* N */
	int			nterms;			/* terms of the layout (values of a row) */
	int32	   *entry;			/* their entries */
	int			ncols;			/* columns of z */
	int64		packed;			/* ncols (ncols + 1) / 2 */
	PelUnit    *units;
	double	   *z;				/* scratch: the row of the design */
} PelState;

static int
pel_units(void)
{
	const char *v = GetConfigOption("zav.units", true, false);
	int			n = v ? atoi(v) : 0;

	return n >= 2 ? n : 2;
}

/* Columns of a term's entry. */
static int
pel_cols(int32 e)
{
	return e > 0 ? e : e < -1 ? -e - 1 : e == -1 ? 1 : 0;
}

static PelState *
pel_new(MemoryContext cxt, int nunits)
{
	MemoryContext old = MemoryContextSwitchTo(cxt);
	PelState   *st = palloc0(sizeof(PelState));
	size_t		len;
	const char *blob = zavpg_blob(1, &len);
	int32		b;
	int64		ncols;
	int			k,
				u;

	if (!blob)
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						errmsg("zav_pelto: no level layout was read (zav_buildqmvars) in this session")));
	if (len < PEL_HEAD)
		ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED), errmsg("zav_pelto: the level layout is not a PELLEVELS blob")));
	memcpy(&b, blob, 4);
	if (b < 1 || (size_t) b > (len - PEL_HEAD) / 4)
		ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED), errmsg("zav_pelto: the level layout is not a PELLEVELS blob")));
	if (b > PEL_MAX_TERMS)
		ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
						errmsg("zav_pelto: the level layout's %d terms are more than %d", b, PEL_MAX_TERMS)));
	st->nunits = nunits;
	st->nterms = b;
	st->entry = palloc(sizeof(int32) * b);
	memcpy(st->entry, blob + PEL_HEAD, sizeof(int32) * b);
	ncols = 1;
	for (k = 0; k < b; ++k)
	{
		if (st->entry[k] < -100000 || st->entry[k] > 100000)
			ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
							errmsg("zav_pelto: the level layout gives term %d %d columns", k + 1, st->entry[k])));
		/* counted in 64 bits and stopped at the limit: no sum of counts can wrap */
		ncols += pel_cols(st->entry[k]);
		if (ncols > PEL_MAX_COLS)
			ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
							errmsg("zav_pelto: the level layout's columns are more than %d", PEL_MAX_COLS)));
	}
	st->ncols = (int) ncols;
	st->packed = (int64) st->ncols * (st->ncols + 1) / 2;
	/* the state: its record and entries, each unit's totals and crossproducts, a design row */
	{
		int64		bytes = zav_size_add(sizeof(PelState) + sizeof(int32) * (int64) b + sizeof(double) * ncols,
										 zav_size_mul(nunits, zav_size_add(sizeof(PelUnit),
																		   zav_size_mul(st->packed, sizeof(double)))));

		zav_state_check("zav_pelto", bytes);
		zav_state_hold(cxt, "zav_pelto", bytes);
	}
	st->units = palloc0(sizeof(PelUnit) * nunits);
	for (u = 0; u < nunits; ++u)
	{
		st->units[u].min = DBL_MAX;
		st->units[u].max = -DBL_MAX;
		st->units[u].xx = palloc_extended(sizeof(double) * st->packed, MCXT_ALLOC_HUGE | MCXT_ALLOC_ZERO);
	}
	st->z = palloc(sizeof(double) * st->ncols);
	MemoryContextSwitchTo(old);
	return st;
}

PG_FUNCTION_INFO_V1(zav_pelto_step);
PG_FUNCTION_INFO_V1(zav_pelto_combine);
PG_FUNCTION_INFO_V1(zav_pelto_serial);
PG_FUNCTION_INFO_V1(zav_pelto_deserial);
PG_FUNCTION_INFO_V1(zav_pelto_final);

/* The transition: one row into its unit. */
Datum
zav_pelto_step(PG_FUNCTION_ARGS)
{
	MemoryContext aggcxt;
	PelState   *st;
	bytea	   *vars;
	ZavPackedHead h;
	const char *v;
	PelUnit    *u;
	double		f,
				w,
				fw,
				y = 0;
	int			k,
				c,
				i,
				j;

	if (!AggCheckCallContext(fcinfo, &aggcxt))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("zav_pelto is an aggregate")));
	st = PG_ARGISNULL(0) ? pel_new(aggcxt, pel_units()) : (PelState *) PG_GETARG_POINTER(0);
	if (PG_ARGISNULL(5))
		ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("zav_pelto: the values of a row are NULL")));
	vars = PG_GETARG_BYTEA_PP(5);
	if (VARSIZE_ANY_EXHDR(vars) < sizeof h)
		h.count = -1;
	else
		memcpy(&h, VARDATA_ANY(vars), sizeof h);
	if (h.count != st->nterms || (!PG_ARGISNULL(2) && PG_GETARG_INT32(2) != st->nterms) ||
		VARSIZE_ANY_EXHDR(vars) != sizeof h + 8 * (size_t) st->nterms)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("zav_pelto: a row holds %d values; the level layout has %d terms", h.count, st->nterms)));
	v = VARDATA_ANY(vars) + sizeof h;
	u = &st->units[hash_bytes((const unsigned char *) v, 8 * st->nterms) % (uint32) st->nunits];
	f = PG_ARGISNULL(3) ? NAN : PG_GETARG_FLOAT8(3);
	w = PG_ARGISNULL(4) ? NAN : PG_GETARG_FLOAT8(4);
	if (isnan(f) || isnan(w) || f <= 0 || w < 0)
	{
		u->total[3] += 1;
		PG_RETURN_POINTER(st);
	}
	st->z[0] = 1;
	c = 1;
	for (k = 0; k < st->nterms; ++k)
	{
		double		x;
		int32		e = st->entry[k];
		int			n = pel_cols(e);

		memcpy(&x, v + 8 * (size_t) k, 8);
		if (isnan(x))
		{
			u->total[3] += 1;
			PG_RETURN_POINTER(st);
		}
		if (e == -1)
			st->z[c] = x;
		else
		{
			for (i = 0; i < n; ++i)
				st->z[c + i] = 0;
			if (x >= 0 && x < n && x == floor(x))
				st->z[c + (int) x] = 1;
		}
		c += n;
		y = x;
	}
	fw = f * w;
	u->total[0] += f;
	u->total[1] += fw;
	u->total[2] += 1;
	if (y < u->min)
		u->min = y;
	if (y > u->max)
		u->max = y;
	for (i = 0; i < st->ncols; ++i)
	{
		double		zi = fw * st->z[i];
		double	   *row = u->xx + (int64) i * (i + 1) / 2;

		if (zi == 0)
			continue;
		for (j = 0; j <= i; ++j)
			row[j] += zi * st->z[j];
	}
	PG_RETURN_POINTER(st);
}

static void
pel_merge(PelState *a, const PelState *b)
{
	int			u,
				k;
	int64		i;

	if (a->nunits != b->nunits || a->ncols != b->ncols)
		ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("zav_pelto: partial results of different layouts")));
	for (u = 0; u < a->nunits; ++u)
	{
		PelUnit    *x = &a->units[u];
		const PelUnit *y = &b->units[u];

		for (k = 0; k < 4; ++k)
			x->total[k] += y->total[k];
		if (y->min < x->min)
			x->min = y->min;
		if (y->max > x->max)
			x->max = y->max;
		for (i = 0; i < a->packed; ++i)
			x->xx[i] += y->xx[i];
	}
}

Datum
zav_pelto_combine(PG_FUNCTION_ARGS)
{
	MemoryContext aggcxt;
	PelState   *a,
			   *b;

	if (!AggCheckCallContext(fcinfo, &aggcxt))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("zav_pelto is an aggregate")));
	if (PG_ARGISNULL(1))
		PG_RETURN_POINTER(PG_ARGISNULL(0) ? NULL : PG_GETARG_POINTER(0));
	b = (PelState *) PG_GETARG_POINTER(1);
	a = PG_ARGISNULL(0) ? pel_new(aggcxt, b->nunits) : (PelState *) PG_GETARG_POINTER(0);
	pel_merge(a, b);
	PG_RETURN_POINTER(a);
}

Datum
zav_pelto_serial(PG_FUNCTION_ARGS)
{
	PelState   *st = (PelState *) PG_GETARG_POINTER(0);
	size_t		per = sizeof(double) * (6 + (size_t) st->packed);
	size_t		size = 8 + per * st->nunits;
	bytea	   *out = (bytea *) palloc_extended(VARHDRSZ + size, MCXT_ALLOC_HUGE);
	char	   *p = VARDATA(out);
	int			u;

	SET_VARSIZE(out, VARHDRSZ + size);
	memcpy(p, &st->nunits, 4);
	memcpy(p + 4, &st->ncols, 4);
	p += 8;
	for (u = 0; u < st->nunits; ++u)
	{
		memcpy(p, st->units[u].total, 4 * sizeof(double));
		memcpy(p + 32, &st->units[u].min, 8);
		memcpy(p + 40, &st->units[u].max, 8);
		memcpy(p + 48, st->units[u].xx, sizeof(double) * st->packed);
		p += per;
	}
	PG_RETURN_BYTEA_P(out);
}

Datum
zav_pelto_deserial(PG_FUNCTION_ARGS)
{
	MemoryContext aggcxt;
	bytea	   *b = PG_GETARG_BYTEA_PP(0);
	const char *p = VARDATA_ANY(b);
	int32		nunits,
				ncols;
	PelState   *st;
	size_t		per;
	int			u;

	if (!AggCheckCallContext(fcinfo, &aggcxt))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("zav_pelto is an aggregate")));
	if (VARSIZE_ANY_EXHDR(b) < 8)
		ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED), errmsg("zav_pelto: a partial result is damaged")));
	memcpy(&nunits, p, 4);
	memcpy(&ncols, p + 4, 4);
	if (nunits < 2 || nunits > 1024)
		ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED), errmsg("zav_pelto: a partial result is damaged")));
	/* in the call's own memory: the combine function adds it into the aggregate's state */
	st = pel_new(CurrentMemoryContext, nunits);
	per = sizeof(double) * (6 + (size_t) st->packed);
	if (ncols != st->ncols || VARSIZE_ANY_EXHDR(b) != 8 + per * nunits)
		ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED), errmsg("zav_pelto: a partial result is damaged")));
	p += 8;
	for (u = 0; u < nunits; ++u)
	{
		memcpy(st->units[u].total, p, 4 * sizeof(double));
		memcpy(&st->units[u].min, p + 32, 8);
		memcpy(&st->units[u].max, p + 40, 8);
		memcpy(st->units[u].xx, p + 48, sizeof(double) * st->packed);
		p += per;
	}
	PG_RETURN_POINTER(st);
}

/* One result row: (unit, kind, offset, fragment, header and n doubles). */
static Datum
pel_row(TupleDesc td, int unit, int kind, int64 offset, int frag, const double *x, int n)
{
	Datum		values[5];
	bool		nulls[5] = {false, false, false, false, false};
	bytea	   *res = (bytea *) palloc(VARHDRSZ + 64 + 8 * (size_t) n);
	int32		head[16];

	memset(head, 0, sizeof head);
	head[1] = n;
	head[4] = (int32) offset;
	head[13] = kind;
	SET_VARSIZE(res, VARHDRSZ + 64 + 8 * (size_t) n);
	memcpy(VARDATA(res), head, 64);
	memcpy(VARDATA(res) + 64, x, 8 * (size_t) n);
	values[0] = Int32GetDatum(unit);
	values[1] = Int32GetDatum(kind);
	values[2] = Int32GetDatum((int32) offset);
	values[3] = Int32GetDatum(frag);
	values[4] = PointerGetDatum(res);
	return HeapTupleGetDatum(heap_form_tuple(td, values, nulls));
}

/* The final function: each unit's rows. */
Datum
zav_pelto_final(PG_FUNCTION_ARGS)
{
	MemoryContext aggcxt;
	PelState   *st;
	Oid			elemtype = get_element_type(get_fn_expr_rettype(fcinfo->flinfo));
	TupleDesc	td;
	Datum	   *rows;
	int			nrows = 0,
				u,
				nfrag;
	int16		typlen;
	bool		typbyval;
	char		typalign;

	if (!AggCheckCallContext(fcinfo, &aggcxt))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("zav_pelto is an aggregate")));
	st = PG_ARGISNULL(0) ? pel_new(aggcxt, pel_units()) : (PelState *) PG_GETARG_POINTER(0);
	td = lookup_rowtype_tupdesc_copy(elemtype, -1);
	BlessTupleDesc(td);
	nfrag = (int) ((st->packed + PEL_FRAGMENT - 1) / PEL_FRAGMENT);
	rows = palloc(sizeof(Datum) * (size_t) st->nunits * (3 + nfrag));
	for (u = 0; u < st->nunits; ++u)
	{
		const PelUnit *x = &st->units[u];
		int64		off;
		int			frag = 0;

		rows[nrows++] = pel_row(td, u, 1, 0, 0, x->total, 4);
		rows[nrows++] = pel_row(td, u, 2, 0, 0, &x->min, 1);
		rows[nrows++] = pel_row(td, u, 4, 0, 0, &x->max, 1);
		for (off = 0; off < st->packed; off += PEL_FRAGMENT)
		{
			int			n = (int) Min((int64) PEL_FRAGMENT, st->packed - off);

			rows[nrows++] = pel_row(td, u, 32, off, frag++, x->xx + off, n);
		}
	}
	get_typlenbyvalalign(elemtype, &typlen, &typbyval, &typalign);
	PG_RETURN_ARRAYTYPE_P(construct_array(rows, nrows, elemtype, typlen, typbyval, typalign));
}
