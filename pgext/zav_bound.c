/* The memory bound of the server functions' states (zav_bound.h). */
#include "zav_bound.h"

#include "common/int.h"
#include "utils/guc.h"

/* zav.max_state_size in kB: the largest state of a server function (default 256MB). */
static int	max_state_kb = 256 * 1024;

void
zav_bound_init(void)
{
	/* at most 1023MB: a state travels between the server's processes as one value (below 1GB) */
	DefineCustomIntVariable("zav.max_state_size",
							"Largest memory a state of a zav_* server function may take in one server process.",
							"A call whose arguments and uploaded blob ask for a larger state ends with an ERROR.",
							&max_state_kb, 256 * 1024, 1024, 1023 * 1024, PGC_SUSET, GUC_UNIT_KB, NULL, NULL, NULL);
}

int64
zav_state_bound(void)
{
	return (int64) max_state_kb * 1024;
}

int64
zav_size_mul(int64 a, int64 b)
{
	int64		r;

	if (a < 0 || b < 0 || pg_mul_s64_overflow(a, b, &r))
		return PG_INT64_MAX;
	return r;
}

int64
zav_size_add(int64 a, int64 b)
{
	int64		r;

	if (a < 0 || b < 0 || pg_add_s64_overflow(a, b, &r))
		return PG_INT64_MAX;
	return r;
}

void
zav_state_check(const char *fn, int64 bytes)
{
	if (bytes > zav_state_bound())
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("%s: the state would take " INT64_FORMAT " bytes, more than zav.max_state_size allows ("
						INT64_FORMAT " bytes)", fn, bytes, zav_state_bound()),
				 errhint("A superuser may raise zav.max_state_size.")));
}
