/*
 * zav_text(value): a value of any type as text, the text its type's output function makes.
 *
 * The in-database client packs the texts of a row (zav_tovc) from values whose type it does not
 * know: a column may be of a type made in the database (an enum, a composite), whose owner may
 * have given it a cast to text that runs a function of the owner's. This function never takes a
 * cast: text and varchar are passed as they are, a character value loses its trailing blanks
 * (as the server's own cast of character to text does), and any other value is written by its
 * type's output function, as a cast through text would write it. NULL stays NULL (STRICT).
 */
#include "postgres.h"

#include "catalog/pg_type.h"
#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"

PG_FUNCTION_INFO_V1(zav_text);

/* The argument's type and its output function, looked up once per call site. */
typedef struct TextCall
{
	Oid			type;
	FmgrInfo	out;
} TextCall;

Datum
zav_text(PG_FUNCTION_ARGS)
{
	TextCall   *c = (TextCall *) fcinfo->flinfo->fn_extra;
	Oid			type = get_fn_expr_argtype(fcinfo->flinfo, 0);

	if (OidIsValid(type))
		type = getBaseType(type);	/* a domain's values are its base type's */
	if (!OidIsValid(type))
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("zav_text: the type of its argument cannot be told")));
	if (type == TEXTOID || type == VARCHAROID)
		PG_RETURN_DATUM(PG_GETARG_DATUM(0));
	if (type == BPCHAROID)
	{
		BpChar	   *v = PG_GETARG_BPCHAR_PP(0);
		const char *p = VARDATA_ANY(v);
		int			n = VARSIZE_ANY_EXHDR(v);

		while (n > 0 && p[n - 1] == ' ')
			--n;
		PG_RETURN_TEXT_P(cstring_to_text_with_len(p, n));
	}
	if (!c || c->type != type)
	{
		Oid			fn;
		bool		varlena;

		if (!c)
		{
			c = (TextCall *) MemoryContextAllocZero(fcinfo->flinfo->fn_mcxt, sizeof(TextCall));
			fcinfo->flinfo->fn_extra = c;
		}
		getTypeOutputInfo(type, &fn, &varlena);
		fmgr_info_cxt(fn, &c->out, fcinfo->flinfo->fn_mcxt);
		c->type = type;
	}
	PG_RETURN_TEXT_P(cstring_to_text(OutputFunctionCall(&c->out, PG_GETARG_DATUM(0))));
}
