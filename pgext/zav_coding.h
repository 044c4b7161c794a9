/*
 * Coding a row's values without going through text: numbers of type numeric to doubles, and a
 * class value to its level's index (zav_coding.c).
 */
#ifndef ZAVPG_CODING_H
#define ZAVPG_CODING_H

#include "postgres.h"

#include "fmgr.h"

/*
 * The double that the text route (numeric_out, then float8in) gives for a numeric value,
 * correctly rounded; values with more than 15 or 16 significant digits or a large exponent take
 * that route itself.
 */
double		zav_numeric_double(Datum num);

/*
 * The parsed format of a call's format text, kept with the call site (fn_extra) for as long as
 * the query runs, and made again when the text changes. An unreadable format is an ERROR.
 */
const void *zav_cached_format(FunctionCallInfo fcinfo, text *fmt);

/*
 * A number or a text formatted with a parsed format (into palloc'd memory); its length in *len.
 * An error of the formatting engine is an ERROR.
 */
char	   *zav_format_value(const void *spec, bool isText, double number, const char *txt, size_t txtlen, size_t *len);

/*
 * zav_put of a number: its formatted text, the format read once per query and the texts of the
 * last numbers seen kept (a class variable has few), so that a number met again is not formatted
 * again.
 */
text	   *zav_put_number(FunctionCallInfo fcinfo, double x, text *fmt);

#endif
