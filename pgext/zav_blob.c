/*
 * The session's information blob, kept decoded per process (zav_blob.h). The setting's text is
 * compared with the one decoded last, so a new blob is decoded once and an unchanged one never
 * again.
 */
#include "postgres.h"

#include "common/hashfn.h"
#include "utils/guc.h"
#include "utils/memutils.h"

#include "zav_blob.h"
#include "zav_unit.h"

static char *decoded = NULL;		/* the blob (TopMemoryContext) */
static size_t decoded_len = 0;
static uint32 decoded_hash = 0;		/* hash and length of the setting's text it came from */
static size_t decoded_hexlen = 0;

const char *
zavpg_blob(int key, size_t *len)
{
	const char *hex = GetConfigOption("zav.blob", true, false);
	size_t		hexlen = hex ? strlen(hex) : 0;
	uint32		h = hexlen ? DatumGetUInt32(hash_bytes((const unsigned char *) hex, (int) hexlen)) : 0;

	*len = 0;
	if (key != 1 || hexlen == 0)
		return NULL;
	if (!decoded || h != decoded_hash || hexlen != decoded_hexlen)
	{
		bytea	   *b = zav_unit_blob();
		char	   *copy;

		if (!b)
			return NULL;
		copy = MemoryContextAlloc(TopMemoryContext, VARSIZE_ANY_EXHDR(b) + 1);
		memcpy(copy, VARDATA_ANY(b), VARSIZE_ANY_EXHDR(b));
		if (decoded)
			pfree(decoded);
		decoded = copy;
		decoded_len = VARSIZE_ANY_EXHDR(b);
		decoded_hash = h;
		decoded_hexlen = hexlen;
		pfree(b);
	}
	*len = decoded_len;
	return decoded;
}
