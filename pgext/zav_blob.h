/*
 * The information blob of the per-unit table functions: zav_buildvars(blob, key) keeps it for
 * the session, and the table functions of the statements that follow read it, in the session's
 * own process and in its parallel workers alike (it travels as the setting zav.blob, which the
 * server hands to every worker of a parallel query).
 */
#ifndef ZAV_BLOB_H
#define ZAV_BLOB_H

#include <stddef.h>

/* Define the setting that carries the blob (from _PG_init). */
void		zavpg_blob_init(void);

/*
 * The blob last built under key in this session, decoded (valid until the next zav_buildvars),
 * or NULL when none was built under that key; *len receives its size in bytes.
 */
const char *zavpg_blob(int key, size_t *len);

/*
 * The same blob with its numbers in this machine's order: when the units are byte-reversed
 * (zav_units_reversed), reverse(blob, len) is applied once to the decoded copy (it reverses the
 * numbers of the blob's own layout, and must not fail), then every call with the same routine
 * gets that copy.
 */
const char *zavpg_blob_native(int key, size_t *len, void (*reverse) (char *blob, size_t len));

#endif
