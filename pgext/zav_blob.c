/*
 * zav_buildvars(bytea, int): keep an information blob for the session's table functions.
 *
 * The blob goes into the setting zav.blob as "<key>:<hexadecimal bytes>", so that a parallel
 * worker of a later query receives it with the other settings of the session. Each process
 * decodes it once per value (a generation count that the setting's assign hook moves on).
 * However the setting is given a value (zav_buildvars, or a user's own SET), the value is
 * bounded as zav_buildvars bounds a blob: a larger one is refused before it is kept.
 */
#include "postgres.h"

#include "access/parallel.h"
#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/guc.h"
#include "utils/memutils.h"

#include "zav_blob.h"
#include "zav_bound.h"
#include "zav_unit.h"

PG_FUNCTION_INFO_V1(zav_buildvars);

static char *blob_setting = NULL;	/* zav.blob: "<key>:<hex>" or empty */
static uint64 blob_generation = 0;	/* moved on by every new value */

static uint64 decoded_generation = 0;	/* generation of the decoded copy */
static char *decoded = NULL;		/* decoded bytes (TopMemoryContext) */
static size_t decoded_len = 0;
static int	decoded_key = 0;
static void (*decoded_reversed) (char *, size_t) = NULL;	/* the routine applied to the copy */

static void
blob_assign(const char *newval, void *extra)
{
	++blob_generation;
}

/* What the session keeps of a blob of len bytes: the setting's hexadecimal text and a decoded copy. */
static int64
kept_bytes(int64 len)
{
	return zav_size_add(16 + 2 * len + 1, len + 1);
}

/*
 * A value of zav.blob, however it is set: refused when what the session would keep of it passes
 * zav.max_state_size (a parallel worker takes its leader's value as it is).
 */
static bool
blob_check(char **newval, void **extra, GucSource source)
{
	const char *colon;
	int64		bytes;

	if (InitializingParallelWorker || !*newval)
		return true;
	colon = strchr(*newval, ':');
	bytes = kept_bytes((int64) strlen(colon ? colon + 1 : *newval) / 2);
	if (bytes <= zav_state_bound())
		return true;
	GUC_check_errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED);
	GUC_check_errmsg("zav.blob: the state would take " INT64_FORMAT " bytes, more than zav.max_state_size allows ("
					 INT64_FORMAT " bytes)", bytes, zav_state_bound());
	GUC_check_errhint("A superuser may raise zav.max_state_size.");
	return false;
}

void
zavpg_blob_init(void)
{
	DefineCustomStringVariable("zav.blob",
							   "Information blob of the per-unit table functions (set by zav_buildvars).",
							   NULL, &blob_setting, "", PGC_USERSET,
							   GUC_NO_SHOW_ALL | GUC_NOT_IN_SAMPLE | GUC_NO_RESET_ALL | GUC_DISALLOW_IN_FILE,
							   blob_check, blob_assign, NULL);
}

const char *
zavpg_blob(int key, size_t *len)
{
	*len = 0;
	if (decoded_generation != blob_generation || decoded_reversed)
	{
		const char *s = blob_setting ? blob_setting : "";
		const char *colon = strchr(s, ':');

		if (decoded)
			pfree(decoded);
		decoded = NULL;
		decoded_len = 0;
		decoded_key = 0;
		if (colon)
		{
			size_t		hexlen = strlen(colon + 1);

			decoded = MemoryContextAlloc(TopMemoryContext, hexlen / 2 + 1);
			decoded_len = hex_decode(colon + 1, hexlen, decoded);
			decoded_key = atoi(s);
		}
		decoded_generation = blob_generation;
		decoded_reversed = NULL;
	}
	if (!decoded || decoded_key != key)
		return NULL;
	*len = decoded_len;
	return decoded;
}

const char *
zavpg_blob_native(int key, size_t *len, void (*reverse) (char *blob, size_t len))
{
	const char *b;

	*len = 0;
	if (!zav_units_reversed())
		return zavpg_blob(key, len);
	if (decoded_generation == blob_generation && decoded_reversed == reverse)
		b = decoded;
	else if ((b = zavpg_blob(key, len)) != NULL)
	{
		reverse(decoded, decoded_len);
		decoded_reversed = reverse;
	}
	if (!b || decoded_key != key)
		return NULL;
	*len = decoded_len;
	return b;
}

/* zav_buildvars(blob, key): keep the blob under key for the statements that follow; 0. */
Datum
zav_buildvars(PG_FUNCTION_ARGS)
{
	bytea	   *b;
	int32		key;
	size_t		len;
	char	   *value;
	int			head;

	if (PG_ARGISNULL(0) || PG_ARGISNULL(1))
		ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("zav_buildvars: the blob or its key is NULL")));
	b = PG_GETARG_BYTEA_PP(0);
	key = PG_GETARG_INT32(1);
	len = VARSIZE_ANY_EXHDR(b);
	/* what the session keeps of it: the setting's hexadecimal text and each process's decoded copy */
	{
		char	   *fn = get_func_name(fcinfo->flinfo->fn_oid);

		zav_state_check(fn ? fn : "zav_buildvars", kept_bytes((int64) len));
	}
	value = palloc(16 + 2 * len + 1);
	head = snprintf(value, 16, "%d:", (int) key);
	value[head + hex_encode(VARDATA_ANY(b), len, value + head)] = '\0';
	(void) set_config_option("zav.blob", value, PGC_USERSET, PGC_S_SESSION, GUC_ACTION_SET, true, 0, false);
	pfree(value);
	PG_RETURN_INT32(0);
}
