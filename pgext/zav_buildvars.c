/*
 * zav_buildvars(blob, key) and zav_buildqmvars(blob, key): the information blob of the next
 * table-function query (zav_blob.h). Each keeps its blob argument as the session's setting
 * zav.vars and returns its length in bytes. They change the session, so they run in the leader
 * only (PARALLEL UNSAFE); the table functions read the setting in every worker.
 */
#include "postgres.h"

#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/guc.h"

#include "zav_blob.h"

/* The largest blob (the extensions' information tables hold at most 256,000 bytes). */
#define ZAV_BLOB_MAX 256000

static char *zav_vars = NULL;

void
zav_blob_init(void)
{
	DefineCustomStringVariable("zav.vars",
							   "The information blob of the per-unit table functions (set by zav_buildvars).",
							   NULL, &zav_vars, "", PGC_USERSET,
							   GUC_NO_SHOW_ALL | GUC_NOT_IN_SAMPLE | GUC_DISALLOW_IN_FILE,
							   NULL, NULL, NULL);
}

static int
hexval(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

const char *
zav_blob_get(const char *fname, size_t *len)
{
	size_t		n = zav_vars ? strlen(zav_vars) : 0;
	char	   *out;
	size_t		i;

	if (n == 0)
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						errmsg("%s: no variable information was read (zav_buildvars) in this session", fname)));
	if (n % 2 != 0)
		ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED), errmsg("%s: the variable information is damaged", fname)));
	out = palloc(n / 2 + 1);
	for (i = 0; i < n / 2; ++i)
	{
		int			hi = hexval(zav_vars[2 * i]),
					lo = hexval(zav_vars[2 * i + 1]);

		if (hi < 0 || lo < 0)
			ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED), errmsg("%s: the variable information is damaged", fname)));
		out[i] = (char) (hi * 16 + lo);
	}
	*len = n / 2;
	return out;
}

/* Keep a blob as the session's zav.vars. */
static Datum
keep(FunctionCallInfo fcinfo, const char *fname)
{
	bytea	   *b = PG_GETARG_BYTEA_PP(0);
	size_t		n = VARSIZE_ANY_EXHDR(b);
	const unsigned char *p = (const unsigned char *) VARDATA_ANY(b);
	static const char digits[] = "0123456789abcdef";
	char	   *hex;
	size_t		i;

	if (n == 0 || n > ZAV_BLOB_MAX)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("%s: the blob has %zu bytes; 1 to %d are taken", fname, n, ZAV_BLOB_MAX)));
	hex = palloc(2 * n + 1);
	for (i = 0; i < n; ++i)
	{
		hex[2 * i] = digits[p[i] >> 4];
		hex[2 * i + 1] = digits[p[i] & 15];
	}
	hex[2 * n] = '\0';
	(void) set_config_option("zav.vars", hex, PGC_USERSET, PGC_S_SESSION, GUC_ACTION_SET, true, 0, false);
	pfree(hex);
	PG_RETURN_INT32((int32) n);
}

PG_FUNCTION_INFO_V1(zav_buildvars);
PG_FUNCTION_INFO_V1(zav_buildqmvars);

Datum
zav_buildvars(PG_FUNCTION_ARGS)
{
	return keep(fcinfo, "zav_buildvars");
}

Datum
zav_buildqmvars(PG_FUNCTION_ARGS)
{
	return keep(fcinfo, "zav_buildqmvars");
}
