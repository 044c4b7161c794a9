/* The memory bounds of the server functions' states (zav_bound.h). */
#include "zav_bound.h"

#include <limits.h>

#include "common/int.h"
#include "utils/guc.h"

/* zav.max_state_size in kB: the largest state of a server function (default 256MB). */
static int	max_state_kb = 256 * 1024;

/* zav.max_total_state_size in kB: what the states of one server process hold together (1GB). */
static int	max_total_kb = 1024 * 1024;

/*
 * The bytes held in one memory context: a record in that context, whose reset callback gives
 * them back when the context is reset or deleted. The records of a process are chained (a
 * query has a few such contexts: its aggregates' and their calls' own).
 */
typedef struct Tally
{
	MemoryContextCallback cb;	/* gives the bytes back */
	MemoryContext cxt;			/* the context whose bytes these are */
	int64		bytes;			/* bytes held there */
	struct Tally *prev,
			   *next;			/* the process's chain */
} Tally;

static Tally *tallies = NULL;	/* the chain */
static int64 held = 0;			/* bytes held in all */

void
zav_bound_init(void)
{
	/* at most 1023MB: a state travels between the server's processes as one value (below 1GB) */
	DefineCustomIntVariable("zav.max_state_size",
							"Largest memory a state of a zav_* server function may take in one server process.",
							"A call whose arguments and uploaded blob ask for a larger state ends with an ERROR.",
							&max_state_kb, 256 * 1024, 1024, 1023 * 1024, PGC_SUSET, GUC_UNIT_KB, NULL, NULL, NULL);
	DefineCustomIntVariable("zav.max_total_state_size",
							"Largest memory the states of zav_* server functions may hold together in one server process.",
							"A statement whose calls would hold more ends with an ERROR before the state that passes it "
							"is allocated.",
							&max_total_kb, 1024 * 1024, 1024, INT_MAX, PGC_SUSET, GUC_UNIT_KB, NULL, NULL, NULL);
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

/* The reset callback of a context's tally: its bytes given back, the record out of the chain. */
static void
tally_release(void *arg)
{
	Tally	   *t = (Tally *) arg;

	held -= t->bytes;
	if (t->prev)
		t->prev->next = t->next;
	else
		tallies = t->next;
	if (t->next)
		t->next->prev = t->prev;
}

/* The tally of cxt, or NULL. */
static Tally *
tally_of(MemoryContext cxt)
{
	Tally	   *t;

	for (t = tallies; t; t = t->next)
		if (t->cxt == cxt)
			return t;
	return NULL;
}

void
zav_state_hold(MemoryContext cxt, const char *fn, int64 bytes)
{
	int64		total = (int64) max_total_kb * 1024;
	int64		after = zav_size_add(held, bytes);
	Tally	   *t;

	if (after > total)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("%s: the states of this server process would hold " INT64_FORMAT
						" bytes, more than zav.max_total_state_size allows (" INT64_FORMAT " bytes)",
						fn, after, total),
				 errdetail("The states this process holds take " INT64_FORMAT " bytes; this one asks for "
						   INT64_FORMAT " more.", held, bytes),
				 errhint("Call the functions fewer times in one statement, or have a superuser raise "
						 "zav.max_total_state_size.")));
	if (!(t = tally_of(cxt)))
	{
		t = MemoryContextAllocZero(cxt, sizeof(Tally));
		t->cxt = cxt;
		t->cb.func = tally_release;
		t->cb.arg = t;
		MemoryContextRegisterResetCallback(cxt, &t->cb);
		t->next = tallies;
		if (tallies)
			tallies->prev = t;
		tallies = t;
	}
	t->bytes += bytes;
	held = after;
}

void
zav_state_unhold(MemoryContext cxt, int64 bytes)
{
	Tally	   *t = tally_of(cxt);

	if (!t || bytes <= 0)
		return;
	bytes = Min(bytes, t->bytes);
	t->bytes -= bytes;
	held -= bytes;
}

int64
zav_state_room(void)
{
	return Max((int64) max_total_kb * 1024 - held, 0);
}
