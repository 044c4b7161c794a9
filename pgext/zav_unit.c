/*
 * The parts the per-unit table functions share: units, the uploaded blob (zav_buildvars) and
 * the result rows (zav_unit.h).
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

/* zav.blob: the uploaded blob of the session, in hexadecimal. */
static char *zav_blob_hex = NULL;

void
zav_unit_init(void)
{
	DefineCustomStringVariable("zav.blob",
							   "The information blob that a push-down extension uploaded (zav_buildvars).",
							   NULL, &zav_blob_hex, "", PGC_USERSET,
							   GUC_NO_SHOW_ALL | GUC_NOT_IN_SAMPLE | GUC_DISALLOW_IN_FILE,
							   NULL, NULL, NULL);
}

int
zav_unit_count(void)
{
	const char *v = GetConfigOption("zav.units", false, false);
	int			n = v ? atoi(v) : 4;

	return n < 2 ? 2 : n;
}

int
zav_unit_of(const void *bytes, size_t len, int units)
{
	uint32		h = DatumGetUInt32(hash_any((const unsigned char *) bytes, (int) len));

	return (int) (h % (uint32) units);
}

bytea *
zav_unit_blob(void)
{
	size_t		hexlen = zav_blob_hex ? strlen(zav_blob_hex) : 0;
	bytea	   *b;

	if (hexlen == 0 || hexlen % 2 != 0)
		return NULL;
	b = (bytea *) palloc(VARHDRSZ + hexlen / 2);
	SET_VARSIZE(b, VARHDRSZ + hex_decode(zav_blob_hex, hexlen, VARDATA(b)));
	return b;
}

PG_FUNCTION_INFO_V1(zav_buildvars);

/*
 * zav_buildvars(blob, key): keep the blob for the functions of the session; returns its size.
 * The key is the row the caller read (1).
 */
Datum
zav_buildvars(PG_FUNCTION_ARGS)
{
	bytea	   *b = PG_GETARG_BYTEA_PP(0);
	size_t		len = VARSIZE_ANY_EXHDR(b);
	char	   *hex = palloc(2 * len + 1);

	hex[hex_encode(VARDATA_ANY(b), len, hex)] = '\0';
	(void) set_config_option("zav.blob", hex, PGC_USERSET, PGC_S_SESSION, GUC_ACTION_SET, true, 0, false);
	pfree(hex);
	PG_RETURN_INT32((int32) len);
}

void
zav_rows_add(ZavRows *r, int ampnum, int vtype, int kind, const double *v, int n)
{
	int			off = 0;
	int			frag = 0;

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
