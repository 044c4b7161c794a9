/*
 * The parts the per-unit table functions share: units and the result rows (zav_unit.h).
 */
#include "postgres.h"

#include <string.h>

#include "access/htup_details.h"
#include "catalog/pg_type.h"
#include "common/hashfn.h"
#include "funcapi.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/lsyscache.h"
#include "utils/typcache.h"

#include "zav_unit.h"

/* Assigns input rows to units by hash and turns arrays of doubles into composite result rows.
   zav_rows_add cuts an array into fragments and keeps each one's five column values in a ZavRows;
   zav_rows_result then forms the tuples, as only there is the row type looked up. zav_unit_of
   takes the unit count from its caller, so a changed count would send equal bytes to other units. */
int
zav_unit_count(void)
{
	const char *v = GetConfigOption("zav.units", false, false);
	int			n = v ? atoi(v) : 4;

	return n < 2 ? 2 : n;
}

bool
zav_units_reversed(void)
{
#ifdef WORDS_BIGENDIAN
	return false;
#else
	/* The true argument makes an unknown setting come back as null, which counts as native order. */
	const char *v = GetConfigOption("zav.byteorder", true, false);

	return v && strcmp(v, "big") == 0;
#endif
}

void
zav_reverse(void *p, int n, int size)
{
	unsigned char *b = (unsigned char *) p;
	int			i,
				j;

	for (i = 0; i < n; ++i, b += size)
		for (j = 0; j < size / 2; ++j)
		{
			unsigned char t = b[j];

			b[j] = b[size - 1 - j];
			b[size - 1 - j] = t;
		}
}

int
zav_unit_of(const void *bytes, size_t len, int units)
{
	uint32		h = DatumGetUInt32(hash_any((const unsigned char *) bytes, (int) len));

	return (int) (h % (uint32) units);
}

void
zav_rows_add(ZavRows *r, int ampnum, int vtype, int kind, const double *v, int n)
{
	int			off = 0;
	int			frag = 0;
	bool		reversed = zav_units_reversed();

	/* The test comes last, so n = 0 still gives one row, with a header and no doubles. With n =
	   4000 the fragments hold 1996, 1996 and 8 doubles at offsets 0, 1996 and 3992. */
	do
	{
		int			m = n - off > ZAV_ROW_VALUES ? ZAV_ROW_VALUES : n - off;
		bytea	   *res = (bytea *) palloc0(VARHDRSZ + 64 + 8 * (size_t) m);
		int32		head[16] = {0};

		SET_VARSIZE(res, VARHDRSZ + 64 + 8 * (size_t) m);
		head[1] = m;
		head[4] = off;
		head[13] = kind;
		memcpy(VARDATA(res), head, 64);
		if (m > 0)
			memcpy(VARDATA(res) + 64, v + off, 8 * (size_t) m);
		/* Reversal comes after both copies and touches only res, so the caller's v stays in native
		   order. */
		if (reversed)
		{
			zav_reverse(VARDATA(res), 16, 4);
			zav_reverse(VARDATA(res) + 64, m, 8);
		}
		if (r->n == r->cap)
		{
			r->cap = r->cap ? 2 * r->cap : 16;
			r->rows = r->rows ? repalloc(r->rows, sizeof(Datum) * r->cap) : palloc(sizeof(Datum) * r->cap);
		}
		/* the row itself is formed by zav_rows_result; keep its parts */
		{
			Datum	   *parts = palloc(sizeof(Datum) * 5);

			parts[0] = Int32GetDatum(ampnum);
			parts[1] = Int32GetDatum(vtype);
			parts[2] = Int32GetDatum(off);
			parts[3] = Int32GetDatum(frag);
			parts[4] = PointerGetDatum(res);
			/* Only a pointer is kept: parts and res must stay allocated until zav_rows_result has
			   run. */
			r->rows[r->n++] = PointerGetDatum(parts);
		}
		off += m;
		++frag;
	} while (off < n);
}

Datum
zav_rows_result(FunctionCallInfo fcinfo, ZavRows *r)
{
	Oid			arrtype = get_fn_expr_rettype(fcinfo->flinfo);
	Oid			rowtype = get_element_type(arrtype);
	TupleDesc	desc;
	Datum	   *rows;
	int16		typlen;
	bool		byval;
	char		align;
	int			i;

	if (!OidIsValid(rowtype))
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("a per-unit function must return an array of rows")));
	desc = BlessTupleDesc(lookup_rowtype_tupdesc_copy(rowtype, -1));
	if (desc->natts != 5)
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("a result row has five columns")));
	/* With no rows, one slot is still allocated and the result is an empty array. */
	rows = palloc(sizeof(Datum) * (r->n ? r->n : 1));
	for (i = 0; i < r->n; ++i)
	{
		Datum	   *parts = (Datum *) DatumGetPointer(r->rows[i]);
		bool		nulls[5] = {false, false, false, false, false};

		rows[i] = HeapTupleGetDatum(heap_form_tuple(desc, parts, nulls));
	}
	get_typlenbyvalalign(rowtype, &typlen, &byval, &align);
	return PointerGetDatum(construct_array(rows, r->n, rowtype, typlen, byval, align));
}
