/*
 * The information blob of the push-down extensions' table functions.
 *
 * A push-down extension uploads its blob into a volatile table and reads it back through
 * zav_buildvars (zav_buildqmvars for the level layout of zav_pelto); the function keeps the
 * blob as the session's setting zav.vars (hexadecimal). A setting travels with the session into
 * PostgreSQL's parallel workers, so the per-unit aggregates that the workers run find the blob
 * there as the leader does. A later upload replaces it; a failed statement rolls it back.
 */
#ifndef ZAVPG_BLOB_H
#define ZAVPG_BLOB_H

#include <stddef.h>

/* Define the setting zav.vars (called once, from the library's _PG_init). */
void		zav_blob_init(void);

/*
 * The current blob, decoded into the caller's memory context (palloc); *len its length in bytes.
 * An ERROR names fname when no blob has been read in this session.
 */
const char *zav_blob_get(const char *fname, size_t *len);

#endif
