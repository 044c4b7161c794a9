/*
 * zav_korva(key, tail entries, freq, weight, vrs): the likelihood of a logistic model over the
 * rows of zav_enc at the parameters of the KORWEIGHTS blob (korva_rows.h) that zav_buildvars
 * keeps under key, as the partial sums of the server's units.
 *
 * A unit is a hash segment of the rows (zav.units of them; row_unit hashes a row's values). The aggregate keeps one set of sums
 * per unit (state, combine, serialise, deserialise), so parallel workers add up their shares;
 * the final function returns the units' result rows (ampnum, vtype, offset, fragnum, res),
 * which the client adds up. res begins with a 64-byte header of 16 int32 words (word 0 the
 * unit, word 1 the number n of doubles that follow, word 2 the fragment's number, word 4 the
 * offset in doubles of the fragment in its target array, word 13 the row's kind), then n
 * doubles. Kinds: 1 {-log L, total weight, correctly classified weight}; 8 a fragment of the
 * gradient; 32 a fragment of the packed Hessian (zav_unit.h makes the rows and their
 * fragments); 64 (mode 3) the extremes of the linear predictors (korva_rows.h, zavkor_extremes),
 * as least and greatest values, in the order given there.
 */
#include "postgres.h"

#include <math.h>

#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/memutils.h"

#include "korva_rows.h"
#include "zav_blob.h"
#include "zav_bound.h"
#include "zav_unit.h"
#include "zavpg_packed.h"

PG_FUNCTION_INFO_V1(zav_korva_step);
PG_FUNCTION_INFO_V1(zav_korva_combine);
PG_FUNCTION_INFO_V1(zav_korva_serial);
PG_FUNCTION_INFO_V1(zav_korva_deserial);
PG_FUNCTION_INFO_V1(zav_korva_final);

/* The sums of the units, in the aggregate's memory. */
typedef struct KorState
{
	int32		nunits;			/* units */
	int32		key;			/* the blob's key */
	int32		p;				/* parameters */
	int32		mode;			/* 0, 1 or 3 */
	int64		nsum;			/* doubles of one unit's sums */
	int64		nx;				/* of them the extremes, last (combined by the minimum) */
	ZavKorModel model;			/* the blob read (only where rows are added) */
	bool		haveModel;		/* model was read in this process */
	double	   *work;			/* a row's work */
	double	   *vals;			/* a row's values, aligned */
	ZavKorBlock *blocks;		/* per unit, the rows whose Hessian products wait (mode 3) */
	double	   *sums;			/* nunits * nsum */
} KorState;

/* Serialised state: this header, then the sums. */
typedef struct KorWire
{
	int32		nunits;
	int32		key;
	int32		p;
	int32		mode;
	int64		nsum;
	int64		nx;
} KorWire;

/* The blob's int32 words in this machine's order: the four counts and the tail (the
 * parameters come as they are). */
static void
reverse_model(char *blob, size_t len)
{
	int32		n[2];

	if (len < ZAVKOR_HEADER)
		return;
	zav_reverse(blob, 4, 4);
	memcpy(n, blob, sizeof n);
	if (n[0] >= 1 && n[1] >= 1 && len == ZAVKOR_HEADER + 8 * (size_t) n[0] + 4 * (size_t) n[1])
		zav_reverse(blob + ZAVKOR_HEADER + 8 * (size_t) n[0], n[1], 4);
}

/* The blob under key, read into m; an error when there is none or it is malformed. */
static void
read_model(int key, ZavKorModel *m)
{
	size_t		len;
	const char *blob = zavpg_blob_native(key, &len, reverse_model);
	const char *why;

	if (!blob)
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						errmsg("zav_korva: no information blob of key %d was built in this session", key)));
	why = zavkor_read(blob, len, m);
	if (why)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("zav_korva: the information blob is malformed: %s", why)));
}

/*
 * The unit of a row: a hash of its n values (their bits), 0 to units - 1. A multiply-and-mix of
 * 64-bit words: the rows' general byte hash cost a tenth of an evaluation's time.
 */
static int
row_unit(const double *vals, int n, int units)
{
	uint64		h = UINT64CONST(0x9E3779B97F4A7C15) ^ (uint64) n;
	int			i;

	for (i = 0; i < n; ++i)
	{
		uint64		b;

		memcpy(&b, &vals[i], sizeof b);
		h = (h ^ b) * UINT64CONST(0xFF51AFD7ED558CCD);
		h ^= h >> 29;
	}
	h ^= h >> 33;
	h *= UINT64CONST(0xC4CEB9FE1A85EC53);
	h ^= h >> 33;
	return (int) (((h >> 32) * (uint64) units) >> 32);	/* the high word scaled (no division) */
}

/* Add the rows that wait in the units' blocks into their sums. */
static void
flush_blocks(KorState *st)
{
	int			u;

	if (!st || !st->blocks)
		return;
	for (u = 0; u < st->nunits; ++u)
		zavkor_flush(&st->model, &st->blocks[u], st->sums + (size_t) u * (size_t) st->nsum);
}

/* Bytes of a state's record and its units' sums (64 bits, saturated). */
static int64
state_bytes(int nunits, int64 nsum)
{
	return zav_size_add(sizeof(KorState), zav_size_mul(zav_size_mul(nunits, nsum), sizeof(double)));
}

/* Bytes of the row work of a model read where rows are added (a row's work and its values). */
static int64
work_bytes(const ZavKorModel *m)
{
	return zav_size_mul(zav_size_add(zav_size_add(m->ncol, zav_size_mul(3, (int64) m->nlev + 1)), m->nvals),
						sizeof(double));
}

/* Bytes of the units' blocks of waiting rows of a model (0 when its rows add no Hessian). */
static int64
block_bytes(const ZavKorModel *m, int nunits)
{
	int64		each = (int64) zavkor_blocksize(m);

	if (each <= 0)
		return 0;
	return zav_size_mul(nunits, zav_size_add(sizeof(ZavKorBlock), zav_size_mul(each, sizeof(double))));
}

static KorState *
new_state(MemoryContext cx, int nunits, int key, int p, int mode, int64 nsum, int64 nx)
{
	KorState   *st;
	int			u;
	int64		i;

	if (nsum < 3 || nx < 0 || nx > nsum - 3)
		ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
						errmsg("zav_korva: the sums of %d parameters do not fit the units' memory", p)));
	zav_state_check("zav_korva", state_bytes(nunits, nsum));
	zav_state_hold(cx, "zav_korva", state_bytes(nunits, nsum));
	st = MemoryContextAllocZero(cx, sizeof(KorState));

	st->nunits = nunits;
	st->key = key;
	st->p = p;
	st->mode = mode;
	st->nsum = nsum;
	st->nx = nx;
	st->sums = MemoryContextAllocZero(cx, sizeof(double) * (size_t) nunits * (size_t) nsum);
	for (u = 0; u < nunits; ++u)
		for (i = nsum - nx; i < nsum; ++i)
			st->sums[(size_t) u * (size_t) nsum + (size_t) i] = HUGE_VAL;
	return st;
}

Datum
zav_korva_step(PG_FUNCTION_ARGS)
{
	MemoryContext cx;
	KorState   *st = PG_ARGISNULL(0) ? NULL : (KorState *) PG_GETARG_POINTER(0);
	int32		key, ntail;
	double		freq, weight;
	bytea	   *vrs;
	ZavPackedHead head;
	size_t		len;
	int			unit;

	if (!AggCheckCallContext(fcinfo, &cx))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("zav_korva is an aggregate")));
	if (PG_ARGISNULL(1) || PG_ARGISNULL(2))
		ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("zav_korva: the key or the term count is NULL")));
	key = PG_GETARG_INT32(1);
	ntail = PG_GETARG_INT32(2);
	if (!st)
	{
		ZavKorModel m;

		read_model(key, &m);
		/* the whole state where rows are added: the units' sums and a row's work */
		zav_state_check("zav_korva", zav_size_add(state_bytes(zav_unit_count(), (int64) zavkor_sumsize(&m)),
												  work_bytes(&m)));
		st = new_state(cx, zav_unit_count(), key, m.p, m.mode, (int64) zavkor_sumsize(&m), (int64) zavkor_extremes(&m));
	}
	if (!st->haveModel)
	{
		read_model(st->key, &st->model);
		if (st->model.p != st->p || st->model.mode != st->mode)
			ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
							errmsg("zav_korva: the information blob changed during the query")));
		zav_state_hold(cx, "zav_korva", work_bytes(&st->model));
		st->work = MemoryContextAllocZero(cx, sizeof(double) * ((size_t) st->model.ncol + 3 * ((size_t) st->model.nlev + 1)));
		st->vals = MemoryContextAllocZero(cx, sizeof(double) * (size_t) st->model.nvals);
		/*
		 * blocks of waiting rows where the state with them stays within zav.max_state_size and
		 * the process's states within zav.max_total_state_size (else each row's products are
		 * added at once)
		 */
		if (block_bytes(&st->model, st->nunits) > 0 &&
			zav_size_add(zav_size_add(state_bytes(st->nunits, st->nsum), work_bytes(&st->model)),
						 block_bytes(&st->model, st->nunits)) <= zav_state_bound() &&
			block_bytes(&st->model, st->nunits) <= zav_state_room())
		{
			size_t		each = zavkor_blocksize(&st->model);
			int			u;

			zav_state_hold(cx, "zav_korva", block_bytes(&st->model, st->nunits));
			st->blocks = MemoryContextAllocZero(cx, sizeof(ZavKorBlock) * (size_t) st->nunits);
			for (u = 0; u < st->nunits; ++u)
				zavkor_blockinit(&st->blocks[u], &st->model,
								 MemoryContextAllocZero(cx, sizeof(double) * each));
		}
		st->haveModel = true;
	}
	if (ntail != st->model.ntail)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("zav_korva: the query names %d terms where the information blob has %d",
							   ntail, st->model.ntail)));
	if (PG_ARGISNULL(5))
		PG_RETURN_POINTER(st);	/* a row without values is not used */
	/* the frequency as the procedure counts it (a row whose frequency counts 0 is not used) */
	freq = PG_ARGISNULL(3) ? 0 : zav_freq(PG_GETARG_FLOAT8(3));
	weight = PG_ARGISNULL(4) ? NAN : PG_GETARG_FLOAT8(4);
	vrs = PG_GETARG_BYTEA_PP(5);
	len = VARSIZE_ANY_EXHDR(vrs);
	if (len < sizeof head)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("zav_korva: a row's values are not packed values")));
	memcpy(&head, VARDATA_ANY(vrs), sizeof head);
	if (head.form != ZAV_PACKED_TOVB || head.count < 0 || len != sizeof head + 8 * (size_t) head.count)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("zav_korva: a row's values are not packed values")));
	if (head.count != st->model.nvals)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("zav_korva: a row holds %d values where the information blob describes %d",
							   (int) head.count, (int) st->model.nvals)));
	memcpy(st->vals, VARDATA_ANY(vrs) + sizeof head, 8 * (size_t) head.count);
	unit = row_unit(st->vals, (int) head.count, st->nunits);
	(void) zavkor_rowb(&st->model, st->vals, freq * weight, st->sums + (size_t) unit * (size_t) st->nsum, st->work,
					   st->blocks ? &st->blocks[unit] : NULL);
	PG_RETURN_POINTER(st);
}

Datum
zav_korva_combine(PG_FUNCTION_ARGS)
{
	MemoryContext cx;
	KorState   *a = PG_ARGISNULL(0) ? NULL : (KorState *) PG_GETARG_POINTER(0);
	KorState   *b = PG_ARGISNULL(1) ? NULL : (KorState *) PG_GETARG_POINTER(1);
	size_t		i, n;

	if (!AggCheckCallContext(fcinfo, &cx))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("zav_korva is an aggregate")));
	flush_blocks(a);
	flush_blocks(b);
	if (!b)
	{
		if (a)
			PG_RETURN_POINTER(a);
		PG_RETURN_NULL();
	}
	if (!a)
	{
		a = new_state(cx, b->nunits, b->key, b->p, b->mode, b->nsum, b->nx);
		memcpy(a->sums, b->sums, sizeof(double) * (size_t) b->nunits * (size_t) b->nsum);
		PG_RETURN_POINTER(a);
	}
	if (a->nunits != b->nunits || a->p != b->p || a->mode != b->mode || a->nsum != b->nsum || a->nx != b->nx)
		ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("zav_korva: partial sums of different shapes")));
	n = (size_t) a->nunits * (size_t) a->nsum;
	for (i = 0; i < n; ++i)
	{
		if ((int64) (i % (size_t) a->nsum) >= a->nsum - a->nx)
			a->sums[i] = Min(a->sums[i], b->sums[i]);
		else
			a->sums[i] += b->sums[i];
	}
	PG_RETURN_POINTER(a);
}

Datum
zav_korva_serial(PG_FUNCTION_ARGS)
{
	KorState   *st = (KorState *) PG_GETARG_POINTER(0);
	size_t		n = (size_t) st->nunits * (size_t) st->nsum;
	bytea	   *out;
	KorWire		w = {st->nunits, st->key, st->p, st->mode, st->nsum, st->nx};

	flush_blocks(st);
	out = palloc(VARHDRSZ + sizeof(KorWire) + 8 * n);

	SET_VARSIZE(out, VARHDRSZ + sizeof(KorWire) + 8 * n);
	memcpy(VARDATA(out), &w, sizeof w);
	memcpy(VARDATA(out) + sizeof w, st->sums, 8 * n);
	PG_RETURN_BYTEA_P(out);
}

Datum
zav_korva_deserial(PG_FUNCTION_ARGS)
{
	MemoryContext cx;
	bytea	   *in = PG_GETARG_BYTEA_PP(0);
	KorWire		w;
	KorState   *st;
	size_t		n;

	if (!AggCheckCallContext(fcinfo, &cx))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("zav_korva is an aggregate")));
	if (VARSIZE_ANY_EXHDR(in) < sizeof w)
		ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("zav_korva: malformed partial sums")));
	memcpy(&w, VARDATA_ANY(in), sizeof w);
	/* the counts checked before any product of them is formed */
	if (w.nunits < 1 || w.nunits > 1024 || w.p < 1 || w.nsum < 3 || w.nsum > (int64) (MaxAllocSize / 8) ||
		w.nx < 0 || w.nx > w.nsum - 3 ||
		(uint64) w.nsum * (uint64) w.nunits > (uint64) (MaxAllocSize / 8))
		ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("zav_korva: malformed partial sums")));
	n = (size_t) w.nunits * (size_t) w.nsum;
	if (VARSIZE_ANY_EXHDR(in) != sizeof w + 8 * n)
		ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("zav_korva: malformed partial sums")));
	/*
	 * in the call's own memory, which the server frees after each partial state: the combine
	 * function adds it into the aggregate's state (else the leader kept every worker's sums)
	 */
	st = new_state(CurrentMemoryContext, w.nunits, w.key, w.p, w.mode, w.nsum, w.nx);
	memcpy(st->sums, VARDATA_ANY(in) + sizeof w, 8 * n);
	PG_RETURN_POINTER(st);
}

Datum
zav_korva_final(PG_FUNCTION_ARGS)
{
	KorState   *st = PG_ARGISNULL(0) ? NULL : (KorState *) PG_GETARG_POINTER(0);
	ZavRows		rows = {NULL, 0, 0};
	ZavKorModel m;
	int			unit;

	flush_blocks(st);
	if (!st)
	{
		/* No rows at all: zero sums of every unit, in the shape of the blob. */
		read_model(1, &m);
		st = new_state(CurrentMemoryContext, zav_unit_count(), 1, m.p, m.mode, (int64) zavkor_sumsize(&m),
					   (int64) zavkor_extremes(&m));
	}
	for (unit = 0; unit < st->nunits; ++unit)
	{
		const double *s = st->sums + (size_t) unit * (size_t) st->nsum;
		const int	p = st->p;

		zav_rows_add(&rows, unit, 1, 1, s, 3);
		if (st->mode >= 1)
			zav_rows_add(&rows, unit, 8, 8, s + 3, p);
		if (st->mode == 3)
			zav_rows_add(&rows, unit, 32, 32, s + 3 + p, (int) ((int64) p * (p + 1) / 2));
		if (st->nx > 0)
		{
			/* the greatest values were kept negated */
			double	   *x = palloc(sizeof(double) * (size_t) st->nx);
			int64		i;

			for (i = 0; i < st->nx; ++i)
				x[i] = (i % 4 == 1 || i % 4 == 3) ? -s[st->nsum - st->nx + i] : s[st->nsum - st->nx + i];
			zav_rows_add(&rows, unit, 64, 64, x, (int) st->nx);
		}
	}
	return zav_rows_result(fcinfo, &rows);
}
