/*
 * zav_ols(mode, nvals, frq, wgt, vrs): the least-squares crossproducts of the rows, per unit.
 *
 * The layout of the values comes from the uploaded blob (LSQLEVELS: 16 int32 header words,
 * word 0 the number E of entries, word 1 the caller's word; then E int32 entries, one per value
 * of a row: a class term's level count k, -1 for an interval value, and -1 last for the
 * target). A row's vrs holds E packed values (zavpg_packed.h): a class term's level index
 * 0..k-1, an interval term's value, the target.
 *
 * The design row of a row is: 1 (the intercept); per class term k-1 indicator columns (level j
 * below k-1 sets column j, the last level none); per interval term its value; the target last.
 * A row's frequency counts as the procedure counts it (zav_freq: as it is; missing, not above 0
 * or infinite is 0). A row is left out when its frequency or weight is missing or not positive, a value is
 * missing, or a level index is not one of its term's levels.
 *
 * Per unit the result rows are: kind 1, four totals (frequencies, frequency x weight, rows
 * used, rows left out); kind 2, the smallest target value; kind 4, the largest; kind 32, the
 * packed lower triangle of sum(frq * wgt * x x') in fragments (element (i, j), j <= i, at
 * i(i+1)/2 + j). Units without rows used give only their totals. With mode 2 the rows of kinds
 * 2 and 4 carry the smallest and the largest of each of the E values of the rows used (the
 * target's last), so that a caller learns the ranges of its terms in the same pass.
 */
#include "postgres.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "common/hashfn.h"
#include "fmgr.h"
#include "utils/builtins.h"

#include "zav_blob.h"
#include "zav_bound.h"
#include "zav_unit.h"
#include "zavpg_packed.h"

#define OLS_TOTALS 4			/* per unit first: four totals; then the E minima and the E maxima */
#define OLS_MAX_COLS 4000		/* design columns (intercept and target included) */
#define OLS_MAX_UNITS 1024		/* units a partial state may hold */

/* The state: a header, the entries, and per unit its sums (one flat block). */
typedef struct OlsHead
{
	int32		size;			/* bytes of the whole block (a varlena header for serialising) */
	int32		units;
	int32		nvals;			/* entries E */
	int32		ncols;			/* design columns with the intercept and the target */
	int32		mode;			/* 2: the ranges of every value are returned, else the target's */
	int32		lead;			/* doubles per unit before the matrix: the totals, E minima, E maxima */
	int64		stride;			/* doubles per unit */
} OlsHead;

static int32 *
entries(OlsHead *h)
{
	return (int32 *) ((char *) h + MAXALIGN(sizeof(OlsHead)));
}

static double *
sums(OlsHead *h, int unit)
{
	return (double *) ((char *) h + MAXALIGN(sizeof(OlsHead)) + MAXALIGN(sizeof(int32) * h->nvals)) +
		(int64) unit * h->stride;
}

static int
leadOf(int nvals)
{
	return OLS_TOTALS + 2 * nvals;
}

/* Bytes of the state block (in 64 bits; PG_INT64_MAX when they do not fit). */
static int64
blockSize(int units, int nvals, int ncols)
{
	int64		stride = zav_size_add(leadOf(nvals), zav_size_mul(ncols, (int64) ncols + 1) / 2);

	return zav_size_add(MAXALIGN(sizeof(OlsHead)) + MAXALIGN(sizeof(int32) * (int64) nvals),
						zav_size_mul(zav_size_mul(stride, units), sizeof(double)));
}

/* The uploaded layout's words in this machine's order (every word of it is an int32). */
static void
reverseLayout(char *blob, size_t len)
{
	zav_reverse(blob, (int) (len / 4), 4);
}

/* A new state from the uploaded layout. */
static OlsHead *
newState(MemoryContext mc, int mode, int nvals)
{
	size_t		len = 0;
	const char *p = zavpg_blob_native(1, &len, reverseLayout);
	int32		head[16];
	int64		ncols = 1;
	int			units = zav_unit_count();
	int			i,
				u;
	OlsHead    *h;

	if (!p)
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						errmsg("zav_ols: no layout was uploaded (zav_buildvars)")));
	if (len < 64)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("zav_ols: the uploaded layout is too short")));
	memcpy(head, p, 64);
	if (nvals < 1 || nvals > OLS_MAX_COLS)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("zav_ols: %d values a row are not between 1 and %d", nvals, OLS_MAX_COLS)));
	if (head[0] != nvals || len != 64 + 4 * (size_t) nvals)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("zav_ols: rows of %d values do not fit the uploaded layout of %d entries", nvals, head[0])));
	for (i = 0; i < nvals; ++i)
	{
		int32		k;

		memcpy(&k, p + 64 + 4 * (size_t) i, 4);
		if (k == 0 || k < -1 || (i == nvals - 1 && k != -1))
			ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
							errmsg("zav_ols: entry %d of the uploaded layout (%d) is not a level count or -1", i + 1, k)));
		/* counted in 64 bits and stopped at the limit: no sum of counts can wrap */
		ncols += k > 0 ? (int64) k - 1 : 1;
		if (ncols > OLS_MAX_COLS)
			ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
							errmsg("zav_ols: the uploaded layout's design columns are too many (more than %d)",
								   OLS_MAX_COLS)));
	}
	zav_state_check("zav_ols", blockSize(units, nvals, (int) ncols));
	zav_state_hold(mc, "zav_ols", blockSize(units, nvals, (int) ncols));
	h = (OlsHead *) MemoryContextAllocZero(mc, blockSize(units, nvals, (int) ncols));
	SET_VARSIZE(h, blockSize(units, nvals, (int) ncols));
	h->units = units;
	h->nvals = nvals;
	h->ncols = (int32) ncols;
	h->mode = mode;
	h->lead = leadOf(nvals);
	h->stride = h->lead + (int64) ncols * (ncols + 1) / 2;
	memcpy(entries(h), p + 64, 4 * (size_t) nvals);
	for (u = 0; u < units; ++u)
		for (i = 0; i < nvals; ++i)
		{
			sums(h, u)[OLS_TOTALS + i] = DBL_MAX;
			sums(h, u)[OLS_TOTALS + nvals + i] = -DBL_MAX;
		}
	return h;
}

static bool
missingValue(double v)
{
	return isnan(v);
}

/*
 * hash_any of a double's 8 bytes, remembered for the last double of each of two kinds (k 0 the
 * frequency, 1 the weight): most tables give every row the same (1 without such a variable).
 */
static uint32
hashOfDouble(double v, int k)
{
	static bool known[2];
	static uint64 lastBits[2];
	static uint32 lastHash[2];
	uint64		bits;

	memcpy(&bits, &v, 8);
	if (!known[k] || bits != lastBits[k])
	{
		lastHash[k] = DatumGetUInt32(hash_any((const unsigned char *) &v, 8));
		lastBits[k] = bits;
		known[k] = true;
	}
	return lastHash[k];
}

PG_FUNCTION_INFO_V1(zav_ols_add);
PG_FUNCTION_INFO_V1(zav_ols_combine);
PG_FUNCTION_INFO_V1(zav_ols_serial);
PG_FUNCTION_INFO_V1(zav_ols_deserial);
PG_FUNCTION_INFO_V1(zav_ols_final);

/* Transition: add one row to its unit. */
Datum
zav_ols_add(PG_FUNCTION_ARGS)
{
	MemoryContext mc;
	OlsHead    *h = PG_ARGISNULL(0) ? NULL : (OlsHead *) PG_GETARG_POINTER(0);
	int32		mode = PG_ARGISNULL(1) ? 1 : PG_GETARG_INT32(1);
	int32		nvals = PG_ARGISNULL(2) ? 0 : PG_GETARG_INT32(2);
	double		frq = PG_ARGISNULL(3) ? 0 : zav_freq(PG_GETARG_FLOAT8(3));
	double		wgt = PG_ARGISNULL(4) ? NAN : PG_GETARG_FLOAT8(4);
	bytea	   *vrs;
	ZavPackedHead ph;
	const char *vals;
	double	   *x;
	double	   *s;
	const int32 *e;
	int			unit,
				c,
				i,
				j;
	uint32		hash;
	double		fw;
	double	   *lo,
			   *hi;
	int		   *nz;
	int			m;
	bool		finite;

	if (!AggCheckCallContext(fcinfo, &mc))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("zav_ols is an aggregate")));
	if (!h)
		h = newState(mc, mode, nvals);
	if (nvals != h->nvals)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("zav_ols: the number of values changed")));
	if (PG_ARGISNULL(5))
		PG_RETURN_POINTER(h);
	vrs = PG_GETARG_BYTEA_PP(5);
	if (VARSIZE_ANY_EXHDR(vrs) < sizeof ph)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("zav_ols: a row's values are not packed values")));
	memcpy(&ph, VARDATA_ANY(vrs), sizeof ph);
	if (ph.count != nvals || VARSIZE_ANY_EXHDR(vrs) != sizeof ph + 8 * (size_t) nvals)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("zav_ols: a row holds %d values; %d were announced", ph.count, nvals)));
	vals = VARDATA_ANY(vrs) + sizeof ph;
	hash = DatumGetUInt32(hash_any((const unsigned char *) vals, 8 * nvals));
	hash = hash_combine(hash, hashOfDouble(frq, 0));
	hash = hash_combine(hash, hashOfDouble(wgt, 1));
	unit = (int) (hash % (uint32) h->units);
	s = sums(h, unit);
	if (missingValue(frq) || missingValue(wgt) || !(frq > 0) || !(wgt > 0))
	{
		s[3] += 1;
		PG_RETURN_POINTER(h);
	}
	/*
	 * The design row and the positions of its columns that are not 0: scratch of the call site,
	 * made once per query (no allocation per row).
	 */
	if (!fcinfo->flinfo->fn_extra || *(int32 *) fcinfo->flinfo->fn_extra < h->ncols)
	{
		int32	   *room = MemoryContextAlloc(fcinfo->flinfo->fn_mcxt, sizeof(double) * (2 * (size_t) h->ncols + 1));

		*room = h->ncols;
		fcinfo->flinfo->fn_extra = room;
	}
	/*
	 * The design row x and, as it is made, the positions of its columns that are not 0 (in
	 * ascending order) and whether they are all finite.
	 */
	x = (double *) fcinfo->flinfo->fn_extra + 1;
	nz = (int *) (x + h->ncols);
	fw = frq * wgt;
	finite = isfinite(fw);
	x[0] = 1;
	nz[0] = 0;
	m = 1;
	c = 1;
	e = entries(h);
	for (i = 0; i < nvals; ++i)
	{
		double		v;

		memcpy(&v, vals + 8 * i, 8);
		if (missingValue(v))
			break;
		if (e[i] > 0)
		{
			int			level;

			if (v < 0 || v >= e[i] || v != floor(v))
				break;
			level = (int) v;
			for (j = 0; j < e[i] - 1; ++j)
				x[c + j] = level == j ? 1 : 0;
			if (level < e[i] - 1)
				nz[m++] = c + level;
			c += e[i] - 1;
		}
		else
		{
			finite = finite && isfinite(v);
			if (v != 0)
				nz[m++] = c;
			x[c++] = v;
		}
	}
	if (i < nvals)
	{
		s[3] += 1;
		PG_RETURN_POINTER(h);
	}
	s[0] += frq;
	s[1] += fw;
	s[2] += 1;
	lo = s + OLS_TOTALS;
	hi = lo + nvals;
	for (i = 0; i < nvals; ++i)
	{
		double		v;

		memcpy(&v, vals + 8 * i, 8);
		if (v < lo[i])
			lo[i] = v;
		if (v > hi[i])
			hi[i] = v;
	}
	{
		double	   *p = s + h->lead;

		/*
		 * Only the columns that are not 0 add anything (a class term sets one indicator of its
		 * k - 1 at most): the products over them alone, each element's addends in the same order.
		 * An infinite value takes every product, its products with 0 included (they are not 0).
		 */
		if (finite)
			for (c = 0; c < m; ++c)
			{
				double		a = fw * x[nz[c]];
				double	   *row = p + (int64) nz[c] * (nz[c] + 1) / 2;

				if (a != 0)
					for (j = 0; j <= c; ++j)
						row[nz[j]] += a * x[nz[j]];
			}
		else
			for (i = 0; i < h->ncols; ++i)
			{
				double		a = fw * x[i];

				if (a != 0)
					for (j = 0; j <= i; ++j)
						p[j] += a * x[j];
				p += i + 1;
			}
	}
	PG_RETURN_POINTER(h);
}

/* Combine: unit by unit. */
Datum
zav_ols_combine(PG_FUNCTION_ARGS)
{
	MemoryContext mc;
	OlsHead    *a = PG_ARGISNULL(0) ? NULL : (OlsHead *) PG_GETARG_POINTER(0);
	OlsHead    *b = PG_ARGISNULL(1) ? NULL : (OlsHead *) PG_GETARG_POINTER(1);
	int			u;
	int64		k;

	if (!AggCheckCallContext(fcinfo, &mc))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("zav_ols is an aggregate")));
	if (!b)
		PG_RETURN_POINTER(a);
	if (!a)
	{
		zav_state_hold(mc, "zav_ols", VARSIZE(b));
		a = (OlsHead *) MemoryContextAlloc(mc, VARSIZE(b));
		memcpy(a, b, VARSIZE(b));
		PG_RETURN_POINTER(a);
	}
	if (a->units != b->units || a->ncols != b->ncols || a->nvals != b->nvals || a->mode != b->mode)
		ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("zav_ols: partial states of different layouts")));
	for (u = 0; u < a->units; ++u)
	{
		double	   *x = sums(a, u),
				   *y = sums(b, u);

		for (k = 0; k < OLS_TOTALS; ++k)
			x[k] += y[k];
		for (k = OLS_TOTALS; k < OLS_TOTALS + a->nvals; ++k)
			if (y[k] < x[k])
				x[k] = y[k];
		for (k = OLS_TOTALS + a->nvals; k < a->lead; ++k)
			if (y[k] > x[k])
				x[k] = y[k];
		for (k = a->lead; k < a->stride; ++k)
			x[k] += y[k];
	}
	PG_RETURN_POINTER(a);
}

/* Serialise: the block is its own varlena. */
Datum
zav_ols_serial(PG_FUNCTION_ARGS)
{
	OlsHead    *h = (OlsHead *) PG_GETARG_POINTER(0);
	bytea	   *out = (bytea *) palloc(VARSIZE(h));

	memcpy(out, h, VARSIZE(h));
	PG_RETURN_BYTEA_P(out);
}

Datum
zav_ols_deserial(PG_FUNCTION_ARGS)
{
	bytea	   *in = PG_GETARG_BYTEA_P(0);
	OlsHead    *h;

	if (VARSIZE(in) < MAXALIGN(sizeof(OlsHead)))
		ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("zav_ols: a partial state is too short")));
	zav_state_hold(CurrentMemoryContext, "zav_ols", VARSIZE(in));
	h = (OlsHead *) palloc(VARSIZE(in));
	memcpy(h, in, VARSIZE(in));
	if (h->units < 2 || h->units > OLS_MAX_UNITS || h->nvals < 1 || h->nvals > OLS_MAX_COLS || h->ncols < 2 ||
		h->ncols > OLS_MAX_COLS || h->lead != leadOf(h->nvals) ||
		h->stride != h->lead + (int64) h->ncols * (h->ncols + 1) / 2 ||
		(int64) VARSIZE(h) != blockSize(h->units, h->nvals, h->ncols))
		ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("zav_ols: a partial state is malformed")));
	PG_RETURN_POINTER(h);
}

/* Final: the result rows of every unit. */
Datum
zav_ols_final(PG_FUNCTION_ARGS)
{
	OlsHead    *h = PG_ARGISNULL(0) ? NULL : (OlsHead *) PG_GETARG_POINTER(0);
	ZavRows		r = {0};
	int			u;

	for (u = 0; h && u < h->units; ++u)
	{
		double	   *s = sums(h, u);

		zav_rows_add(&r, u, 0, 1, s, 4);
		if (s[2] > 0)
		{
			const int	all = h->mode == 2;
			const double *lo = s + OLS_TOTALS,
					   *hi = lo + h->nvals;

			zav_rows_add(&r, u, 0, 2, all ? lo : lo + h->nvals - 1, all ? h->nvals : 1);
			zav_rows_add(&r, u, 0, 4, all ? hi : hi + h->nvals - 1, all ? h->nvals : 1);
			zav_rows_add(&r, u, 0, 32, s + h->lead, (int) (h->stride - h->lead));
		}
	}
	return zav_rows_result(fcinfo, &r);
}
