/*
 * The host's formatting engine (host/data/formats.cpp, compiled into this library) and its
 * level keys, reached from C. Each routine writes into a caller's buffer and returns the
 * length it needs; when that is more than the capacity nothing useful was written and the
 * caller calls again with room enough. A negative result is an error whose message is in err.
 */
#ifndef ZAVPG_FORMAT_BRIDGE_H
#define ZAVPG_FORMAT_BRIDGE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Format a number with a format text ("COMMA12.2", "BEST12.", "8.3"). */
long zavpg_format_number(double value, const char *fmt, size_t fmtlen, char *out, size_t cap, char *err,
						 size_t errcap);
/* Format a text with a format text ("$10.", "$CHAR20."; a numeric format keeps the text's length). */
long zavpg_format_text(const char *text, size_t len, const char *fmt, size_t fmtlen, char *out, size_t cap,
					   char *err, size_t errcap);
/*
 * A format parsed once for many values (a query formats every row with one format text): a
 * handle, or null with the message in err. Release it with zavpg_format_release.
 */
void *zavpg_format_parse(const char *fmt, size_t fmtlen, char *err, size_t errcap);
void zavpg_format_release(void *spec);
/* A number or a text formatted with a parsed format (as zavpg_format_number and _text). */
long zavpg_format_number_spec(const void *spec, double value, char *out, size_t cap, char *err, size_t errcap);
long zavpg_format_text_spec(const void *spec, const char *text, size_t len, char *out, size_t cap, char *err,
							size_t errcap);
/* The level key of a formatted value (left-justified, upper case). */
long zavpg_level_key(const char *text, size_t len, char *out, size_t cap);

#ifdef __cplusplus
}
#endif

#endif
