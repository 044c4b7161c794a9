/* Packed values made and joined (zav_packing.h). */
#include "zav_packing.h"

#include <string.h>

#include "catalog/pg_type.h"
#include "utils/builtins.h"
#include "utils/memutils.h"

#include "zavpg_packed.h"

/* Builds packed values, joins several into one, and checks the argument types of variadic calls. A
   join makes two passes over the array: the first validates each element and adds up counts and
   body sizes, the second copies the bodies behind one new header. The allocation leaves the body
   unwritten, so the caller must fill exactly the bytes it asked for. */
char *
zav_packed_new(bytea **out, int32 count, int32 form, size_t body)
{
	ZavPackedHead head;
	char	   *p;

	*out = (bytea *) palloc(VARHDRSZ + sizeof head + body);
	SET_VARSIZE(*out, VARHDRSZ + sizeof head + body);
	head.count = count;
	head.form = form;
	p = VARDATA(*out);
	memcpy(p, &head, sizeof head);
	return p + sizeof head;
}

/* An empty array passes both loops and gives a header with count 0 and no body. */
bytea *
zav_packed_join(ArrayType *a, int32 form, size_t valuesize, const char *fname, const char *maker)
{
	Datum	   *elems;
	bool	   *nulls;
	int			n;
	int			i;
	int64		count = 0;
	size_t		total = 0;
	bytea	   *out;
	char	   *p;

	deconstruct_array(a, BYTEAOID, -1, false, TYPALIGN_INT, &elems, &nulls, &n);
	for (i = 0; i < n; ++i)
	{
		bytea	   *b;
		size_t		len;
		ZavPackedHead h;

		if (nulls[i])
			ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
							errmsg("%s: the packed value %d is NULL", fname, i + 1)));
		b = DatumGetByteaPP(elems[i]);
		len = VARSIZE_ANY_EXHDR(b);
		if (len < sizeof h)
			ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
							errmsg("%s: the value %d is not a packed value", fname, i + 1)));
		/* DatumGetByteaPP may keep a one-byte length header, leaving the data unaligned, so the
		   header is copied out rather than read in place. */
		memcpy(&h, VARDATA_ANY(b), sizeof h);
		/* With valuesize 8 and count 3, exactly 24 bytes must follow the header; with valuesize 0
		   the length is not compared with the count. */
		if (h.form != form || h.count < 0 || (valuesize > 0 && len != sizeof h + valuesize * (size_t) h.count))
			ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
							errmsg("%s: the value %d is not a packed value of %s", fname, i + 1, maker)));
		count += h.count;
		total += len - sizeof h;
	}
	/* Leaves room for both headers within palloc's limit and keeps the cast of count to int32
	   lossless. */
	if (total > MaxAllocSize - VARHDRSZ - sizeof(ZavPackedHead) || count > PG_INT32_MAX)
		ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("%s: too many values", fname)));
	p = zav_packed_new(&out, (int32) count, form, total);
	for (i = 0; i < n; ++i)
	{
		bytea	   *b = DatumGetByteaPP(elems[i]);
		size_t		len = VARSIZE_ANY_EXHDR(b) - sizeof(ZavPackedHead);

		memcpy(p, VARDATA_ANY(b) + sizeof(ZavPackedHead), len);
		p += len;
	}
	return out;
}

/*
 * The arguments of a VARIADIC "any" call checked once per call site (kept with it): called with
 * VARIADIC and an array (true), that array of type array, else every argument of type type
 * (the rewritten calls cast each value to it); an error naming the function otherwise.
 */
bool
zav_args_checked(FunctionCallInfo fcinfo, Oid type, Oid array, const char *fn)
{
	bool	   *variadic = (bool *) fcinfo->flinfo->fn_extra;
	int			i;

	if (variadic)
		return *variadic;
	/* Allocated in fn_mcxt so that the flag outlives this call, as fn_extra does. */
	variadic = MemoryContextAlloc(fcinfo->flinfo->fn_mcxt, sizeof(bool));
	*variadic = get_fn_expr_variadic(fcinfo->flinfo);
	for (i = 0; i < PG_NARGS(); ++i)
	{
		Oid			want = *variadic ? array : type;

		if (get_fn_expr_argtype(fcinfo->flinfo, i) != want)
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("%s: argument %d is not of type %s", fn, i + 1, format_type_be(want))));
	}
	/* Set only once all arguments have passed, so a kept flag implies a completed check. */
	fcinfo->flinfo->fn_extra = variadic;
	return *variadic;
}
