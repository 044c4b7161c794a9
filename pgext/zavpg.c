/*
 * zavpg: the server functions that the in-database client and the push-down extensions call.
 *
 *   zav_put(value, format)                     the host's formatted value (text); the format is
 *                                              read once per query (zav_coding.c)
 *   zav_puti(value, format, locale, encoding)  the same for sessions of other locales
 *   zav_qmnorm(text [, multibyte])             the level key of a formatted value (character)
 *   zav_substr(bpchar, start [, count])        Teradata's substring of a level key (character)
 *   zav_tovb(VARIADIC float8[])                packed values (zavpg_packed.h), form 'B'
 *   zav_tovbs(VARIADIC float8[])               packed values, form 'S'
 *   zav_joinvb(VARIADIC bytea[])               packed values of form 'B' joined
 *   zav_joinvbs(VARIADIC bytea[])              packed values of form 'S' joined
 *
 * The formats are the host's own (format_bridge.cpp compiles the host's formatting engine into
 * this library). The SQL declarations are in zavpg.sql.in; the per-unit table functions of the
 * push-down extensions join them there.
 */
#include "postgres.h"

#include <math.h>
#include <string.h>

#include "fmgr.h"
#include "catalog/pg_type.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/memutils.h"

#include "format_bridge.h"
#include "zav_blob.h"
#include "zav_bound.h"
#include "zav_coding.h"
#include "zav_packing.h"
#include "zavpg_packed.h"

PG_MODULE_MAGIC;

/* zav.units: how many hash segments (Teradata's units) the per-unit table functions use. */
static int	zav_units = 4;

/* zav.byteorder: the byte order of the units' numbers (native, or big as on big-endian units). */
static int	zav_byteorder = 0;
static const struct config_enum_entry zav_byteorders[] = {{"native", 0, false}, {"big", 1, false}, {NULL, 0, false}};

void		_PG_init(void);

void
_PG_init(void)
{
	DefineCustomIntVariable("zav.units",
							"Number of units (hash segments of the rows) of the per-unit table functions.",
							NULL, &zav_units, 4, 2, 64, PGC_USERSET, 0, NULL, NULL, NULL);
	DefineCustomEnumVariable("zav.byteorder",
							 "Byte order of the numbers of the units' result rows and uploaded blobs.",
							 "big: as units of big-endian machines write and read them (zav_ols, zav_korva).",
							 &zav_byteorder, 0, zav_byteorders, PGC_USERSET, 0, NULL, NULL, NULL);
	/* the bounds first: the blob's setting is checked against them when a value set before comes again */
	zav_bound_init();
	zavpg_blob_init();
	MarkGUCPrefixReserved("zav");
}

PG_FUNCTION_INFO_V1(zav_put_num);
PG_FUNCTION_INFO_V1(zav_put_text);
PG_FUNCTION_INFO_V1(zav_put_numeric);
PG_FUNCTION_INFO_V1(zav_qmnorm);
PG_FUNCTION_INFO_V1(zav_substr);
PG_FUNCTION_INFO_V1(zav_tovb);
PG_FUNCTION_INFO_V1(zav_tovbs);
PG_FUNCTION_INFO_V1(zav_tovb_args);
PG_FUNCTION_INFO_V1(zav_tovbs_args);
PG_FUNCTION_INFO_V1(zav_joinvb);
PG_FUNCTION_INFO_V1(zav_joinvbs);

/* zav_put(float8, text) and zav_puti(float8, text, text, text): a number formatted. */
Datum
zav_put_num(PG_FUNCTION_ARGS)
{
	PG_RETURN_TEXT_P(zav_put_number(fcinfo, PG_GETARG_FLOAT8(0), PG_GETARG_TEXT_PP(1)));
}

/* zav_put(numeric, text): a numeric formatted as the double its cast gives (zav_coding.c). */
Datum
zav_put_numeric(PG_FUNCTION_ARGS)
{
	PG_RETURN_TEXT_P(zav_put_number(fcinfo, zav_numeric_double(PG_GETARG_DATUM(0)), PG_GETARG_TEXT_PP(1)));
}

/* zav_put(text, text) and zav_puti(text, text, text, text): a text formatted. */
Datum
zav_put_text(PG_FUNCTION_ARGS)
{
	text	   *v = PG_GETARG_TEXT_PP(0);
	size_t		n;
	char	   *s = zav_format_value(zav_cached_format(fcinfo, PG_GETARG_TEXT_PP(1)), true, 0, VARDATA_ANY(v),
									 VARSIZE_ANY_EXHDR(v), &n);

	PG_RETURN_TEXT_P(cstring_to_text_with_len(s, (int) n));
}

/* zav_qmnorm(text [, int]): the level key, as character (compared without trailing blanks). */
Datum
zav_qmnorm(PG_FUNCTION_ARGS)
{
	text	   *t = PG_GETARG_TEXT_PP(0);
	size_t		len = VARSIZE_ANY_EXHDR(t);
	char	   *out = palloc(len + 1);
	long		n = zavpg_level_key(VARDATA_ANY(t), len, out, len + 1);

	if (n < 0 || (size_t) n > len + 1)
		ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("zav_qmnorm: out of memory")));
	PG_RETURN_BPCHAR_P((BpChar *) cstring_to_text_with_len(out, (int) n));
}

/*
 * zav_substr(bpchar, int [, int]) of schema syslib: the substring of the value without its trailing
 * blanks (as pg_catalog.substr of its text), kept character. A C function: the push-down
 * queries call it once per row, where a function with a search path of its own costs a
 * configuration change per call.
 */
Datum
zav_substr(PG_FUNCTION_ARGS)
{
	Datum		t = DirectFunctionCall1(rtrim1, PG_GETARG_DATUM(0));

	if (PG_NARGS() > 2)
		PG_RETURN_DATUM(DirectFunctionCall3(text_substr, t, PG_GETARG_DATUM(1), PG_GETARG_DATUM(2)));
	PG_RETURN_DATUM(DirectFunctionCall2(text_substr_no_len, t, PG_GETARG_DATUM(1)));
}

/* One value into its 8 bytes of a packed value (NULL and NaN as the transported missing value). */
static inline void
packOne(char *p, bool isnull, double v)
{
	uint64		bits;

	if (isnull || isnan(v))
		bits = ZAV_PACKED_MISSING;
	else
		memcpy(&bits, &v, 8);
	memcpy(p, &bits, 8);
}

/* Pack the elements of a float8 array (NULL and NaN as the transported missing value). */
static bytea *
pack(ArrayType *a, int32 form)
{
	Datum	   *elems;
	bool	   *nulls;
	int			n;
	bytea	   *out;
	char	   *p;
	int			i;

	if (ARR_NDIM(a) > 1)
		ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("zav_tovb takes a list of values")));
	deconstruct_array(a, FLOAT8OID, 8, FLOAT8PASSBYVAL, TYPALIGN_DOUBLE, &elems, &nulls, &n);
	p = zav_packed_new(&out, n, form, 8 * (size_t) n);
	for (i = 0; i < n; ++i)
		packOne(p + 8 * (size_t) i, nulls[i], nulls[i] ? 0 : DatumGetFloat8(elems[i]));
	return out;
}

Datum
zav_tovb(PG_FUNCTION_ARGS)
{
	PG_RETURN_BYTEA_P(pack(PG_GETARG_ARRAYTYPE_P(0), ZAV_PACKED_TOVB));
}

Datum
zav_tovbs(PG_FUNCTION_ARGS)
{
	PG_RETURN_BYTEA_P(pack(PG_GETARG_ARRAYTYPE_P(0), ZAV_PACKED_TOVBS));
}

/*
 * zav_tovb_args(v1, ..., vn) and zav_tovbs_args: what zav_tovb and zav_tovbs make of the same
 * values, taken as arguments of their own (double precision each) rather than as one array, so
 * that a row's values are not built into an array to be taken apart again. With VARIADIC and an
 * array, the array's values.
 */
static Datum
packArgs(FunctionCallInfo fcinfo, int32 form, const char *fn)
{
	int			n = PG_NARGS(),
				i;
	bytea	   *out;
	char	   *p;

	if (zav_args_checked(fcinfo, FLOAT8OID, FLOAT8ARRAYOID, fn))
	{
		if (PG_ARGISNULL(0))
			PG_RETURN_NULL();
		PG_RETURN_BYTEA_P(pack(PG_GETARG_ARRAYTYPE_P(0), form));
	}
	p = zav_packed_new(&out, n, form, 8 * (size_t) n);
	for (i = 0; i < n; ++i)
		packOne(p + 8 * (size_t) i, PG_ARGISNULL(i), PG_ARGISNULL(i) ? 0 : PG_GETARG_FLOAT8(i));
	PG_RETURN_BYTEA_P(out);
}

Datum
zav_tovb_args(PG_FUNCTION_ARGS)
{
	return packArgs(fcinfo, ZAV_PACKED_TOVB, "zav_tovb");
}

Datum
zav_tovbs_args(PG_FUNCTION_ARGS)
{
	return packArgs(fcinfo, ZAV_PACKED_TOVBS, "zav_tovbs");
}

Datum
zav_joinvb(PG_FUNCTION_ARGS)
{
	PG_RETURN_BYTEA_P(zav_packed_join(PG_GETARG_ARRAYTYPE_P(0), ZAV_PACKED_TOVB, 8, "zav_joinvb", "zav_tovb"));
}

Datum
zav_joinvbs(PG_FUNCTION_ARGS)
{
	PG_RETURN_BYTEA_P(zav_packed_join(PG_GETARG_ARRAYTYPE_P(0), ZAV_PACKED_TOVBS, 8, "zav_joinvbs", "zav_tovbs"));
}
