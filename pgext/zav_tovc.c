/*
 * zav_tovc(VARIADIC text[]) and zav_joinvc(VARIADIC bytea[]): texts packed into one value
 * (zav_tovc.h), as zav_tovb packs numbers.
 */
#include "postgres.h"

#include <string.h>

#include "fmgr.h"
#include "catalog/pg_type.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/memutils.h"

#include "zav_packing.h"
#include "zav_tovc.h"
#include "zavpg_packed.h"

int
zav_tovc_read(const char *data, size_t len, ZavText *out, int want)
{
	ZavPackedHead	h;
	size_t		at = sizeof h;
	int			i;

	if (len < sizeof h)
		return -1;
	memcpy(&h, data, sizeof h);
	if (h.form != ZAV_PACKED_TOVC || h.count != want)
		return -1;
	for (i = 0; i < h.count; ++i)
	{
		int32		n;

		if (len - at < 4)
			return -1;
		memcpy(&n, data + at, 4);
		at += 4;
		if (n < -1 || (n > 0 && (size_t) n > len - at))
			return -1;
		out[i].p = n < 0 ? NULL : data + at;
		out[i].len = n < 0 ? 0 : n;
		if (n > 0)
			at += (size_t) n;
	}
	return at == len ? h.count : -1;
}

PG_FUNCTION_INFO_V1(zav_tovc);
PG_FUNCTION_INFO_V1(zav_joinvc);
PG_FUNCTION_INFO_V1(zav_tovc_args);

/* zav_tovc(VARIADIC text[]): the texts packed; a NULL stays NULL. */
Datum
zav_tovc(PG_FUNCTION_ARGS)
{
	ArrayType  *a = PG_GETARG_ARRAYTYPE_P(0);
	Datum	   *elems;
	bool	   *nulls;
	int			n,
				i;
	size_t		total = 0;
	bytea	   *out;
	char	   *p;

	if (ARR_NDIM(a) > 1)
		ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("zav_tovc takes a list of values")));
	deconstruct_array(a, TEXTOID, -1, false, TYPALIGN_INT, &elems, &nulls, &n);
	for (i = 0; i < n; ++i)
		total += 4 + (nulls[i] ? 0 : VARSIZE_ANY_EXHDR(DatumGetTextPP(elems[i])));
	if (total > MaxAllocSize - VARHDRSZ - sizeof(ZavPackedHead))
		ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("zav_tovc: the texts are too long")));
	p = zav_packed_new(&out, n, ZAV_PACKED_TOVC, total);
	for (i = 0; i < n; ++i)
	{
		int32		len = -1;

		if (!nulls[i])
		{
			text	   *t = DatumGetTextPP(elems[i]);

			len = (int32) VARSIZE_ANY_EXHDR(t);
			memcpy(p + 4, VARDATA_ANY(t), (size_t) len);
		}
		memcpy(p, &len, 4);
		p += 4 + (len > 0 ? len : 0);
	}
	PG_RETURN_BYTEA_P(out);
}

/*
 * zav_tovc_args(t1, ..., tn): what zav_tovc makes of the same texts, taken as arguments of
 * their own (text each) rather than as one array. With VARIADIC and an array, zav_tovc of it.
 */
Datum
zav_tovc_args(PG_FUNCTION_ARGS)
{
	int			n = PG_NARGS(),
				i;
	size_t		total = 0;
	bytea	   *out;
	char	   *p;

	if (zav_args_checked(fcinfo, TEXTOID, TEXTARRAYOID, "zav_tovc"))
	{
		if (PG_ARGISNULL(0))
			PG_RETURN_NULL();
		return zav_tovc(fcinfo);
	}
	for (i = 0; i < n; ++i)
		total += 4 + (PG_ARGISNULL(i) ? 0 : VARSIZE_ANY_EXHDR(PG_GETARG_TEXT_PP(i)));
	if (total > MaxAllocSize - VARHDRSZ - sizeof(ZavPackedHead))
		ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("zav_tovc: the texts are too long")));
	p = zav_packed_new(&out, n, ZAV_PACKED_TOVC, total);
	for (i = 0; i < n; ++i)
	{
		int32		len = -1;

		if (!PG_ARGISNULL(i))
		{
			text	   *t = PG_GETARG_TEXT_PP(i);

			len = (int32) VARSIZE_ANY_EXHDR(t);
			memcpy(p + 4, VARDATA_ANY(t), (size_t) len);
		}
		memcpy(p, &len, 4);
		p += 4 + (len > 0 ? len : 0);
	}
	PG_RETURN_BYTEA_P(out);
}

/* zav_joinvc(VARIADIC bytea[]): packed texts joined into one. */
Datum
zav_joinvc(PG_FUNCTION_ARGS)
{
	PG_RETURN_BYTEA_P(zav_packed_join(PG_GETARG_ARRAYTYPE_P(0), ZAV_PACKED_TOVC, 0, "zav_joinvc", "zav_tovc"));
}
