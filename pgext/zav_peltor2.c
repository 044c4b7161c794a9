/*
 * zav_peltor2: the R-square sums of a selection over one target, per unit (hash segment of the
 * rows).
 *
 *   zav_peltor2(mode, nvalues, frq, wgt, vrs) -> zav_r2row[] (ampnum, nresult, res)
 *
 * An aggregate over the rows of its input: vrs holds the values of the inputs and, last, of the
 * target (zav_tovbs), frq and wgt the row's frequency and weight. The variable information
 * (RSQINFO, kept under key 1 by zav_buildvars: zav_blob.h) gives 16 int32 header words (1: 1 for
 * an interval target, 3: the number m of level-count slots, 4: the number n of inputs that the
 * arrays describe), m level counts, zero bytes up to a multiple of 8, then n widths, n lower
 * bounds and n fill values (doubles) indexed by the input's place among the values. An input
 * whose width is 0 is a class input: its value is a level number and the next level count tells
 * its levels; any other is an interval input, cut into 16 buckets of its width from its lower
 * bound (the first and last open), a missing value taking its fill value.
 *
 * With fw the frequency times the weight and y the target, a unit's result vector holds:
 *   sum fw, sum fw y, sum fw y^2;
 *   per input in order: a class input per level (sum fw, sum fw y); an interval input sum fw x,
 *   sum fw x^2, sum fw x y, then per bucket (sum fw, sum fw y)
 * res is an 80-byte header (int32 word 0: nresult, word 1: the unit) and the nresult doubles.
 * A row is skipped when its frequency or weight is NULL, NaN or not positive (a weight of 0
 * counts), or its target is missing.
 */
#include "postgres.h"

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

#define R2_HEAD 64				/* RSQINFO header bytes */
#define R2_RESHEAD 80			/* header bytes of a result row */
#define R2_BUCKETS 16
#define R2_MAX_SUMS 20000000	/* doubles of all units' vectors */

typedef struct R2Input
{
	int			levels;			/* class input: its levels; interval input: 0 */
	double		width,
				lower,
				fill;			/* interval input: its buckets and fill value */
	int			at;				/* its first place in the result vector */
} R2Input;

typedef struct R2State
{
	int			nunits;			/* N */
	int			ninputs;		/* inputs (values before the target) */
	R2Input    *inputs;
	int			nresult;		/* doubles of a unit's vector */
	double	   *sums;			/* nunits vectors of nresult doubles */
} R2State;

static int
r2_units(void)
{
	const char *v = GetConfigOption("zav.units", true, false);
	int			n = v ? atoi(v) : 0;

	return n >= 2 ? n : 2;
}

static int32
rd32(const char *p)
{
	int32		v;

	memcpy(&v, p, 4);
	return v;
}

static double
rdd(const char *p)
{
	double		v;

	memcpy(&v, p, 8);
	return v;
}

/* A state for ninputs inputs (the values of a row but the target). */
static R2State *
r2_new(MemoryContext cxt, int nunits, int ninputs)
{
	MemoryContext old = MemoryContextSwitchTo(cxt);
	R2State    *st = palloc0(sizeof(R2State));
	size_t		len;
	const char *blob = zavpg_blob(1, &len);
	int32		m,
				n;
	size_t		arrays;
	int64		nresult;
	int			k,
				slot = 0;

	if (!blob)
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						errmsg("zav_peltor2: no variable information was read (zav_buildvars) in this session")));
	if (len < R2_HEAD)
		ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED), errmsg("zav_peltor2: the variable information is not an RSQINFO blob")));
	m = rd32(blob + 12);
	n = rd32(blob + 16);
	arrays = (R2_HEAD + 4 * (size_t) Max(m, 0) + 7) / 8 * 8;
	if (m < 0 || n < 0 || m > 1000000 || n > 1000000 || len < arrays + 24 * (size_t) n)
		ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED), errmsg("zav_peltor2: the variable information is not an RSQINFO blob")));
	if (ninputs > n)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("zav_peltor2: %d inputs, but the variable information describes %d", ninputs, n)));
	if (ninputs < 0)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("zav_peltor2: a row has no target value")));
	st->nunits = nunits;
	st->ninputs = ninputs;
	zav_state_check("zav_peltor2", sizeof(R2State) + sizeof(R2Input) * ((int64) ninputs + 1));
	zav_state_hold(cxt, "zav_peltor2", sizeof(R2State) + sizeof(R2Input) * ((int64) ninputs + 1));
	st->inputs = palloc0(sizeof(R2Input) * ((size_t) ninputs + 1));
	nresult = 3;
	for (k = 0; k < ninputs; ++k)
	{
		R2Input    *in = &st->inputs[k];

		in->width = rdd(blob + arrays + 8 * (size_t) k);
		in->lower = rdd(blob + arrays + 8 * ((size_t) n + k));
		in->fill = rdd(blob + arrays + 8 * (2 * (size_t) n + k));
		in->at = (int) nresult;
		if (in->width == 0)
		{
			if (slot >= m)
				ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
								errmsg("zav_peltor2: more class inputs than the %d level counts", m)));
			in->levels = rd32(blob + R2_HEAD + 4 * (size_t) slot++);
			if (in->levels < 1 || in->levels > 100000)
				ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
								errmsg("zav_peltor2: input %d has %d levels", k + 1, in->levels)));
			nresult += 2 * (int64) in->levels;
		}
		else
			nresult += 3 + 2 * R2_BUCKETS;
		/* counted in 64 bits and stopped at the limit: no sum of counts can wrap */
		if (nresult > R2_MAX_SUMS / nunits)
			ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("zav_peltor2: the sums are too many")));
	}
	st->nresult = (int) nresult;
	/* the state: its record and inputs, and each unit's vector */
	{
		int64		bytes = zav_size_add(sizeof(R2State) + sizeof(R2Input) * ((int64) ninputs + 1),
										 zav_size_mul(zav_size_mul(nresult, nunits), sizeof(double)));

		zav_state_check("zav_peltor2", bytes);
		zav_state_hold(cxt, "zav_peltor2", zav_size_mul(zav_size_mul(nresult, nunits), sizeof(double)));
	}
	st->sums = palloc0(sizeof(double) * (size_t) st->nresult * nunits);
	MemoryContextSwitchTo(old);
	return st;
}

PG_FUNCTION_INFO_V1(zav_peltor2_step);
PG_FUNCTION_INFO_V1(zav_peltor2_combine);
PG_FUNCTION_INFO_V1(zav_peltor2_serial);
PG_FUNCTION_INFO_V1(zav_peltor2_deserial);
PG_FUNCTION_INFO_V1(zav_peltor2_final);

Datum
zav_peltor2_step(PG_FUNCTION_ARGS)
{
	MemoryContext aggcxt;
	R2State    *st;
	bytea	   *vrs;
	ZavPackedHead h;
	const char *v;
	double	   *s;
	double		f,
				w,
				fw,
				y;
	int			k;

	if (!AggCheckCallContext(fcinfo, &aggcxt))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("zav_peltor2 is an aggregate")));
	if (PG_ARGISNULL(5))
		ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("zav_peltor2: the values of a row are NULL")));
	vrs = PG_GETARG_BYTEA_PP(5);
	if (VARSIZE_ANY_EXHDR(vrs) < sizeof h)
		h.count = 0;
	else
		memcpy(&h, VARDATA_ANY(vrs), sizeof h);
	if (h.count < 1 || VARSIZE_ANY_EXHDR(vrs) != sizeof h + 8 * (size_t) h.count ||
		(!PG_ARGISNULL(2) && PG_GETARG_INT32(2) != h.count))
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("zav_peltor2: a row's values are not the %d announced", PG_ARGISNULL(2) ? 0 : PG_GETARG_INT32(2))));
	st = PG_ARGISNULL(0) ? r2_new(aggcxt, r2_units(), h.count - 1) : (R2State *) PG_GETARG_POINTER(0);
	if (h.count - 1 != st->ninputs)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("zav_peltor2: rows of different lengths")));
	v = VARDATA_ANY(vrs) + sizeof h;
	s = st->sums + (size_t) st->nresult * (hash_bytes((const unsigned char *) v, 8 * (size_t) h.count) % (uint32) st->nunits);
	f = PG_ARGISNULL(3) ? NAN : PG_GETARG_FLOAT8(3);
	w = PG_ARGISNULL(4) ? NAN : PG_GETARG_FLOAT8(4);
	y = rdd(v + 8 * (size_t) st->ninputs);
	if (isnan(f) || isnan(w) || f <= 0 || w < 0 || isnan(y))
		PG_RETURN_POINTER(st);
	fw = f * w;
	s[0] += fw;
	s[1] += fw * y;
	s[2] += fw * y * y;
	for (k = 0; k < st->ninputs; ++k)
	{
		const R2Input *in = &st->inputs[k];
		double		x = rdd(v + 8 * (size_t) k);
		double	   *p = s + in->at;

		if (in->levels > 0)
		{
			if (x >= 0 && x < in->levels && x == floor(x))
			{
				p[2 * (int) x] += fw;
				p[2 * (int) x + 1] += fw * y;
			}
			continue;
		}
		{
			double		b;
			int			bucket;

			if (isnan(x))
				x = in->fill;
			b = floor((x - in->lower) / in->width);
			bucket = isnan(b) || b <= 0 ? 0 : b >= R2_BUCKETS - 1 ? R2_BUCKETS - 1 : (int) b;
			p[0] += fw * x;
			p[1] += fw * x * x;
			p[2] += fw * x * y;
			p[3 + 2 * bucket] += fw;
			p[4 + 2 * bucket] += fw * y;
		}
	}
	PG_RETURN_POINTER(st);
}

Datum
zav_peltor2_combine(PG_FUNCTION_ARGS)
{
	MemoryContext aggcxt;
	R2State    *a,
			   *b;
	size_t		i,
				n;

	if (!AggCheckCallContext(fcinfo, &aggcxt))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("zav_peltor2 is an aggregate")));
	if (PG_ARGISNULL(1))
		PG_RETURN_POINTER(PG_ARGISNULL(0) ? NULL : PG_GETARG_POINTER(0));
	b = (R2State *) PG_GETARG_POINTER(1);
	a = PG_ARGISNULL(0) ? r2_new(aggcxt, b->nunits, b->ninputs) : (R2State *) PG_GETARG_POINTER(0);
	if (a->nunits != b->nunits || a->nresult != b->nresult)
		ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("zav_peltor2: partial results of different layouts")));
	n = (size_t) a->nresult * a->nunits;
	for (i = 0; i < n; ++i)
		a->sums[i] += b->sums[i];
	PG_RETURN_POINTER(a);
}

Datum
zav_peltor2_serial(PG_FUNCTION_ARGS)
{
	R2State    *st = (R2State *) PG_GETARG_POINTER(0);
	size_t		n = sizeof(double) * (size_t) st->nresult * st->nunits;
	bytea	   *out = (bytea *) palloc(VARHDRSZ + 12 + n);

	SET_VARSIZE(out, VARHDRSZ + 12 + n);
	memcpy(VARDATA(out), &st->nunits, 4);
	memcpy(VARDATA(out) + 4, &st->ninputs, 4);
	memcpy(VARDATA(out) + 8, &st->nresult, 4);
	memcpy(VARDATA(out) + 12, st->sums, n);
	PG_RETURN_BYTEA_P(out);
}

Datum
zav_peltor2_deserial(PG_FUNCTION_ARGS)
{
	MemoryContext aggcxt;
	bytea	   *b = PG_GETARG_BYTEA_PP(0);
	int32		nunits,
				ninputs,
				nresult;
	R2State    *st;

	if (!AggCheckCallContext(fcinfo, &aggcxt))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("zav_peltor2 is an aggregate")));
	if (VARSIZE_ANY_EXHDR(b) < 12)
		ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED), errmsg("zav_peltor2: a partial result is damaged")));
	memcpy(&nunits, VARDATA_ANY(b), 4);
	memcpy(&ninputs, VARDATA_ANY(b) + 4, 4);
	memcpy(&nresult, VARDATA_ANY(b) + 8, 4);
	if (nunits < 2 || nunits > 1024 || ninputs < 0)
		ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED), errmsg("zav_peltor2: a partial result is damaged")));
	/* in the call's own memory: the combine function adds it into the aggregate's state */
	st = r2_new(CurrentMemoryContext, nunits, ninputs);
	if (nresult != st->nresult || VARSIZE_ANY_EXHDR(b) != 12 + sizeof(double) * (size_t) nresult * nunits)
		ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED), errmsg("zav_peltor2: a partial result is damaged")));
	memcpy(st->sums, VARDATA_ANY(b) + 12, sizeof(double) * (size_t) nresult * nunits);
	PG_RETURN_POINTER(st);
}

/* The final function: one row per unit. */
Datum
zav_peltor2_final(PG_FUNCTION_ARGS)
{
	MemoryContext aggcxt;
	R2State    *st;
	Oid			elemtype = get_element_type(get_fn_expr_rettype(fcinfo->flinfo));
	TupleDesc	td;
	Datum	   *rows;
	int			u;
	int16		typlen;
	bool		typbyval;
	char		typalign;

	if (!AggCheckCallContext(fcinfo, &aggcxt))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("zav_peltor2 is an aggregate")));
	if (PG_ARGISNULL(0))
		PG_RETURN_ARRAYTYPE_P(construct_empty_array(elemtype));
	st = (R2State *) PG_GETARG_POINTER(0);
	td = lookup_rowtype_tupdesc_copy(elemtype, -1);
	BlessTupleDesc(td);
	rows = palloc(sizeof(Datum) * st->nunits);
	for (u = 0; u < st->nunits; ++u)
	{
		Datum		values[3];
		bool		nulls[3] = {false, false, false};
		size_t		n = sizeof(double) * (size_t) st->nresult;
		bytea	   *res = (bytea *) palloc0(VARHDRSZ + R2_RESHEAD + n);
		int32		head[2] = {st->nresult, u};

		SET_VARSIZE(res, VARHDRSZ + R2_RESHEAD + n);
		memcpy(VARDATA(res), head, sizeof head);
		memcpy(VARDATA(res) + R2_RESHEAD, st->sums + (size_t) st->nresult * u, n);
		values[0] = Int32GetDatum(u);
		values[1] = Int32GetDatum(st->nresult);
		values[2] = PointerGetDatum(res);
		rows[u] = HeapTupleGetDatum(heap_form_tuple(td, values, nulls));
	}
	get_typlenbyvalalign(elemtype, &typlen, &typbyval, &typalign);
	PG_RETURN_ARRAYTYPE_P(construct_array(rows, st->nunits, elemtype, typlen, typbyval, typalign));
}
